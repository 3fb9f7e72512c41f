#pragma once
// Names the session's documents write for the output it draws to.
#include "dv-gpu/types.hpp"

#include <cstdint>
#include <string>

namespace dv::session {

// The output texture format in the renderer's naming, e.g. "Rgba8UnormSrgb".
std::string texture_format_label(gpu::TextureFormat format);
// The display mode byte (Srgb 0, P3 1, HdrLinear 2, HdrEncoded 3); unknown bytes read as Srgb.
const char* display_mode_label(std::uint8_t mode);

}  // namespace dv::session
