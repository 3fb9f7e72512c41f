#pragma once
// The display output: which format the final image is stored in, which view the renderer writes
// through, the surface's colour mode and the renderer's output encoding.
#include "dv-gpu/gpu.hpp"

#include <cstdint>
#include <vector>

namespace dv::native {

enum class OutputEncoding : std::uint8_t { Srgb = 0, P3 = 1, HdrLinear = 2, HdrEncoded = 3 };
const char* output_encoding_name(OutputEncoding e);
// Colour modes 0 to 7 by name: "Auto", "Srgb", "ExtendedSrgbLinear", "DisplayP3", ...
const char* colour_mode_name(std::uint32_t mode);

inline constexpr std::uint32_t kColourAuto = 0, kColourExtendedSrgbLinear = 2, kColourDisplayP3 = 3;

struct DisplayChoice {
    std::uint32_t colour_mode = kColourAuto;
    gpu::TextureFormat target = gpu::TextureFormat::Bgra8Unorm;
    gpu::TextureFormat view = gpu::TextureFormat::Bgra8UnormSrgb;
    OutputEncoding encoding = OutputEncoding::Srgb;
    bool operator==(const DisplayChoice&) const = default;
};

struct DisplayState {
    DisplayChoice choice;
    gpu::TextureFormat base = gpu::TextureFormat::Bgra8Unorm;
    float peak_ratio = 1.0f;
    bool p3_support = false;
    bool extended_support = false;
    float white_level = 1.0f;
    std::uint8_t policy = 0;     // HdrPolicy: auto 0, on 1, off 2
    std::uint8_t srgb_path = 0;  // 0 view formats, 1 the surface's sRGB twin, 2 none

    // Without a capability query both support flags stay false and the peak ratio 1.
    static DisplayState make(gpu::TextureFormat base, std::uint8_t srgb_path);
};

gpu::TextureFormat srgb_twin(gpu::TextureFormat f);
std::uint8_t srgb_output_path(bool view_formats_on_surfaces, const std::vector<gpu::TextureFormat>& surface_formats,
                              gpu::TextureFormat base);
// Target and view format for the state's sRGB path.
std::pair<gpu::TextureFormat, gpu::TextureFormat> display_formats(const DisplayState& s);
DisplayChoice choose_display_mode(const DisplayState& s, std::uint8_t level, bool low_power);
// Writes format and view formats into the configuration; returns the colour mode.
std::uint32_t apply_to_surface(const DisplayState& s, gpu::SurfaceConfiguration& config);
// The renderer's white scale for an encoding: 1, or the white level clamped to 1..8 for HDR.
float display_scale_factor(OutputEncoding e, float white_level);

}  // namespace dv::native
