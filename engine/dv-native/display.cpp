#include "dv-native/display.hpp"

#include <algorithm>
#include <cmath>

namespace dv::native {

const char* output_encoding_name(OutputEncoding e) {
    switch (e) {
    case OutputEncoding::Srgb: return "Srgb";
    case OutputEncoding::P3: return "P3";
    case OutputEncoding::HdrLinear: return "HdrLinear";
    case OutputEncoding::HdrEncoded: return "HdrEncoded";
    }
    return "Srgb";
}

const char* colour_mode_name(std::uint32_t mode) {
    static constexpr const char* kNames[] = {"Auto",      "Srgb",      "ExtendedSrgbLinear", "DisplayP3",
                                             "Bt2100Pq",  "Bt2100Hlg", "ExtendedSrgb",       "ExtendedDisplayP3"};
    return mode < 8 ? kNames[mode] : "Auto";
}

gpu::TextureFormat srgb_twin(gpu::TextureFormat f) {
    using F = gpu::TextureFormat;
    switch (f) {
    case F::Bgra8Unorm: return F::Bgra8UnormSrgb;
    case F::Rgba8Unorm: return F::Rgba8UnormSrgb;
    case F::Bc7RgbaUnorm: return F::Bc7RgbaUnormSrgb;
    case F::Etc2Rgb8Unorm: return F::Etc2Rgb8UnormSrgb;
    case F::Etc2Rgba8Unorm: return F::Etc2Rgba8UnormSrgb;
    case F::Astc4x4Unorm: return F::Astc4x4UnormSrgb;
    case F::Astc6x6Unorm: return F::Astc6x6UnormSrgb;
    default: return f;
    }
}

std::uint8_t srgb_output_path(bool view_formats_on_surfaces, const std::vector<gpu::TextureFormat>& formats,
                              gpu::TextureFormat base) {
    if (view_formats_on_surfaces) return 0;
    if (std::find(formats.begin(), formats.end(), srgb_twin(base)) != formats.end()) return 1;
    return 2;
}

std::pair<gpu::TextureFormat, gpu::TextureFormat> display_formats(const DisplayState& s) {
    switch (s.srgb_path) {
    case 0: return {s.base, srgb_twin(s.base)};
    case 1: return {srgb_twin(s.base), srgb_twin(s.base)};
    default: return {s.base, s.base};
    }
}

DisplayChoice choose_display_mode(const DisplayState& s, std::uint8_t level, bool low_power) {
    const bool hdr_ready = s.peak_ratio > 1.001f && s.extended_support;
    enum { Hdr, P3, Standard } pick = Standard;
    if (s.policy == 0) {
        if (!low_power && level < 2 && hdr_ready) pick = Hdr;
        else if (hdr_ready && s.p3_support) pick = P3;
    } else if (s.policy == 1) {
        if (level < 3 && hdr_ready) pick = Hdr;
        else if (s.p3_support) pick = P3;
    }
    DisplayChoice c;
    if (pick == Hdr) {
        c.colour_mode = kColourExtendedSrgbLinear;
        c.target = c.view = gpu::TextureFormat::Rgba16Float;
        c.encoding = OutputEncoding::HdrLinear;
        return c;
    }
    const auto [target, view] = display_formats(s);
    c.target = target;
    c.view = view;
    c.colour_mode = pick == P3 ? kColourDisplayP3 : kColourAuto;
    c.encoding = pick == P3 ? OutputEncoding::P3 : OutputEncoding::Srgb;
    return c;
}

DisplayState DisplayState::make(gpu::TextureFormat base, std::uint8_t srgb_path) {
    DisplayState s;
    s.base = base;
    s.srgb_path = srgb_path;
    s.choice = choose_display_mode(s, 0, false);
    return s;
}

std::uint32_t apply_to_surface(const DisplayState& s, gpu::SurfaceConfiguration& config) {
    config.format = s.choice.target;
    config.view_formats.clear();
    if (s.choice.view != s.choice.target) config.view_formats.push_back(s.choice.view);
    return s.choice.colour_mode;
}

float display_scale_factor(OutputEncoding e, float white_level) {
    if ((e == OutputEncoding::HdrLinear || e == OutputEncoding::HdrEncoded) && std::isfinite(white_level))
        return std::clamp(white_level, 1.0f, 8.0f);
    return 1.0f;
}

}  // namespace dv::native
