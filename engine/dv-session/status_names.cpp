#include "dv-session/status_names.hpp"

#include <array>

namespace dv::session {

std::string texture_format_label(gpu::TextureFormat format) {
    // In enumeration order.
    static constexpr std::array<const char*, 30> kNames = {
        "Undefined",        "R8Unorm",           "Rg8Unorm",         "R8Uint",           "R32Uint",
        "Rgba8Uint",        "R16Float",          "Rg16Float",        "R32Float",         "Rg32Float",
        "Rgba8Unorm",       "Rgba8UnormSrgb",    "Bgra8Unorm",       "Bgra8UnormSrgb",   "Rgb10a2Unorm",
        "Rg11b10Ufloat",    "Rgba16Float",       "Rgba32Float",      "Depth32Float",     "Depth24Plus",
        "Bc7RgbaUnorm",     "Bc7RgbaUnormSrgb",  "Etc2Rgb8Unorm",    "Etc2Rgb8UnormSrgb", "Etc2Rgba8Unorm",
        "Etc2Rgba8UnormSrgb", "Astc4x4Unorm",    "Astc4x4UnormSrgb", "Astc6x6Unorm",     "Astc6x6UnormSrgb"};
    static_assert(static_cast<std::size_t>(gpu::TextureFormat::Astc6x6UnormSrgb) + 1 == kNames.size());
    const auto i = static_cast<std::size_t>(format);
    return i < kNames.size() ? kNames[i] : "Undefined";
}

const char* display_mode_label(std::uint8_t mode) {
    switch (mode) {
        case 1: return "P3";
        case 2: return "HdrLinear";
        case 3: return "HdrEncoded";
        default: return "Srgb";
    }
}

}  // namespace dv::session
