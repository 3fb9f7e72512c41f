#pragma once
// The process-wide choice of compressed texture family, made once from the device's features and
// the DV_TEX_FORMAT setting; texture loading reads it.
#include "dv-gpu/types.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace dv::render {

enum class TextureCompression : std::uint8_t { None = 0, Astc = 1, Bc = 2, Etc2 = 3 };

const char* texture_compression_name(TextureCompression c);  // "none", "astc", "bc", "etc2"

// The choice for a device and a setting: a forced family the device supports; an "off"-like value
// ("off", "none", "uncompressed", "raw", "rgba", "0", "false") for uncompressed textures; otherwise
// the first the device supports of ASTC, BC and ETC2. Letter case does not matter.
TextureCompression choose_texture_compression(const gpu::Features& features, std::optional<std::string_view> setting);

// Reads DV_TEX_FORMAT (once per process), chooses and stores the choice; returns it.
TextureCompression select_texture_compression(const gpu::Features& features);
// The stored choice; none until one was selected.
TextureCompression texture_compression();

}  // namespace dv::render
