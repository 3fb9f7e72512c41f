// The display output choice: formats per sRGB path and the colour mode per policy and power.
#include "dv-native/display.hpp"
#include "dv-native/host.hpp"
#include "testkit/capture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::native {
namespace {

using F = gpu::TextureFormat;

TEST(Display, StandardWithoutCapabilityQuery) {
    for (std::uint8_t policy : {0, 1, 2, 7})
        for (std::uint8_t level = 0; level < 4; ++level) {
            auto s = DisplayState::make(F::Bgra8Unorm, 0);
            s.policy = policy;
            const auto c = choose_display_mode(s, level, false);
            EXPECT_EQ(c.encoding, OutputEncoding::Srgb);
            EXPECT_EQ(c.target, F::Bgra8Unorm);
            EXPECT_EQ(c.view, F::Bgra8UnormSrgb);
        }
    gpu::SurfaceConfiguration config;
    EXPECT_EQ(apply_to_surface(DisplayState::make(F::Bgra8Unorm, 0), config), kColourAuto);
    EXPECT_EQ(config.view_formats, std::vector<F>{F::Bgra8UnormSrgb});
    apply_to_surface(DisplayState::make(F::Rgba8Unorm, 2), config);
    EXPECT_EQ(config.format, F::Rgba8Unorm);
    EXPECT_TRUE(config.view_formats.empty());
    EXPECT_EQ(display_formats(DisplayState::make(F::Bgra8Unorm, 1)), std::make_pair(F::Bgra8UnormSrgb, F::Bgra8UnormSrgb));
}

TEST(Display, PolicyTable) {
    struct Case {
        std::uint8_t policy;
        float peak;
        bool extended, p3;
        std::uint8_t level;
        bool low;
        OutputEncoding want;
    };
    const Case cases[] = {
        {0, 1.001f, true, true, 0, false, OutputEncoding::Srgb},
        {0, 1.002f, true, false, 0, false, OutputEncoding::HdrLinear},
        {0, 1.002f, true, true, 2, false, OutputEncoding::P3},
        {0, 1.002f, true, true, 0, true, OutputEncoding::P3},
        {0, 1.002f, true, false, 0, true, OutputEncoding::Srgb},
        {0, NAN, true, true, 0, false, OutputEncoding::Srgb},
        {1, 1.002f, true, false, 2, false, OutputEncoding::HdrLinear},
        {1, 1.002f, true, false, 3, false, OutputEncoding::Srgb},
        {1, 1.0f, false, true, 3, false, OutputEncoding::P3},
        {2, 4.0f, true, true, 0, false, OutputEncoding::Srgb},
    };
    for (const auto& c : cases) {
        auto s = DisplayState::make(F::Bgra8Unorm, 0);
        s.policy = c.policy;
        s.peak_ratio = c.peak;
        s.extended_support = c.extended;
        s.p3_support = c.p3;
        const auto got = choose_display_mode(s, c.level, c.low);
        EXPECT_EQ(got.encoding, c.want) << int(c.policy) << " " << c.peak << " " << int(c.level) << " " << c.low;
        if (got.encoding == OutputEncoding::HdrLinear) {
            EXPECT_EQ(got.target, F::Rgba16Float);
        }
    }
    EXPECT_EQ(srgb_output_path(true, {}, F::Bgra8Unorm), 0);
    EXPECT_EQ(srgb_output_path(false, {F::Bgra8UnormSrgb}, F::Bgra8Unorm), 1);
    EXPECT_EQ(srgb_output_path(false, {F::Rgba8UnormSrgb}, F::Bgra8Unorm), 2);
    EXPECT_EQ(display_scale_factor(OutputEncoding::HdrLinear, 20.0f), 8.0f);
    EXPECT_EQ(display_scale_factor(OutputEncoding::Srgb, 20.0f), 1.0f);
}

TEST(Display, HdrMessageAndPowerReChoose) {
    testkit::LogCapture log;
    Host h(GpuRecord{}, 64, 64, 1.0f, std::nullopt);
    h.display.peak_ratio = 2.0f;
    h.display.extended_support = true;
    h.display.p3_support = true;
    h.handle_message(R"({"type":"hdr","mode":"on"})");
    EXPECT_EQ(h.display.choice.encoding, OutputEncoding::HdrLinear);
    EXPECT_EQ(h.colour_mode, kColourExtendedSrgbLinear);
    EXPECT_TRUE(log.contains("display: Srgb -> HdrLinear ("));
    h.handle_message(R"({"type":"power","thermal":3})");
    EXPECT_EQ(h.display.choice.encoding, OutputEncoding::P3);
    h.handle_message(R"({"type":"hdr","mode":"uit"})");
    EXPECT_EQ(h.display.choice.encoding, OutputEncoding::Srgb);
    EXPECT_EQ(h.surface_config.view_formats, std::vector<F>{F::Bgra8UnormSrgb});
}

}  // namespace
}  // namespace dv::native
