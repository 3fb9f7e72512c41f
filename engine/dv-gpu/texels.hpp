#pragma once
// Texel arithmetic of the layer: level sizes in blocks, copy layouts, and clear values in bytes.
#include "dv-gpu/gpu.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace dv::gpu {

struct LevelExtent {
    std::uint32_t width = 1;   // texels
    std::uint32_t height = 1;
    std::uint32_t blocks_wide = 1;
    std::uint32_t blocks_high = 1;
};
LevelExtent level_extent(const TextureDesc& d, std::uint32_t mip);
// Bytes of one layer of one level.
std::uint64_t level_bytes(const TextureDesc& d, std::uint32_t mip);

// Checks a copy region and its linear layout; on success the number of bytes the layout spans.
// `encoder` copies need rows aligned to 256 bytes; queue writes do not.
std::optional<std::string> check_texel_copy(const TexelCopyTexture& t, Extent3d size,
                                            const TexelCopyBufferLayout& layout, std::uint64_t data_size,
                                            bool encoder, bool to_texture);

// Moves a region between linear bytes and the texture's images (already validated).
void texel_region(TextureObj& t, const TexelCopyTexture& at, Extent3d size, std::uint8_t* linear,
                  const TexelCopyBufferLayout& layout, bool to_texture);

// One texel of the clear colour (or depth) in the format's bytes.
std::vector<std::uint8_t> clear_texel(TextureFormat f, const Color& c);
std::uint16_t f32_to_f16(float v);

}  // namespace dv::gpu
