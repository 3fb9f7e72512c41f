#include "dv-session/diagnostics.hpp"

#include "dv-core/json_write.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::session {
namespace {

TEST(Diagnostics, WholeDocument) {
    DiagFigures f;
    f.frames_submitted = 12;
    f.frames_acked = 9;
    f.gpu_completion = 10;
    f.max_in_flight = 3;
    f.throttled_frames = 4;
    f.gpu_ms = 4.25f;
    f.sim_leftover_s = 0.5f / 60.0f;
    f.steps_hist = {1, 50, 7, 0, 0, 2};
    f.quality = "max";
    f.format = "Rgba8UnormSrgb";
    f.display = "Srgb";
    f.width = 1280;
    f.height = 720;
    // gpuMs is an f32 figure: 4.3f widened.
    EXPECT_EQ(diag_json(f),
              R"({"alpha":0.5,"deviceLost":"","display":"Srgb","format":"Rgba8UnormSrgb","gpuMs":4.300000190734863,)"
              R"("inFlight":2,"maxInFlight":3,"quality":"max","size":[1280,720],"stepsHist":[1,50,7,0,0,2],"throttled":4})");
}

TEST(Diagnostics, FramesInFlightNeverGoNegative) {
    struct Case {
        std::uint32_t submitted, acked, completed, in_flight;
    };
    const Case cases[] = {{5, 7, 3, 0}, {5, 3, 7, 0}, {9, 3, 7, 2}, {9, 7, 3, 2}, {0, 0, 0, 0}, {4, 4, 4, 0}};
    for (const Case& c : cases) {
        DiagFigures f;
        f.frames_submitted = c.submitted;
        f.frames_acked = c.acked;
        f.gpu_completion = c.completed;
        EXPECT_EQ(core::Json::parse(diag_json(f))["inFlight"], c.in_flight) << c.submitted << " " << c.acked;
    }
}

TEST(Diagnostics, GpuTimeToOneDecimalAndAlphaWithinZeroToOne) {
    struct Case {
        float gpu_ms, leftover_s;
        float want_ms, want_alpha;
    };
    const Case cases[] = {
        {4.26f, 0.0f, 4.3f, 0.0f},
        {4.25f, 1.0f / 120.0f, 4.3f, 0.5f},
        {4.24f, 1.0f, 4.2f, 1.0f},     // a long stall still reads as a whole step
        {0.05f, -0.01f, 0.1f, 0.0f},   // half a tenth rounds up
        {-0.25f, 0.0f, -0.3f, 0.0f},   // halves away from zero
    };
    for (const Case& c : cases) {
        DiagFigures f;
        f.gpu_ms = c.gpu_ms;
        f.sim_leftover_s = c.leftover_s;
        const core::Json doc = core::Json::parse(diag_json(f));
        EXPECT_EQ(doc["gpuMs"].get<double>(), static_cast<double>(c.want_ms)) << c.gpu_ms;
        EXPECT_EQ(doc["alpha"].get<double>(), static_cast<double>(c.want_alpha)) << c.leftover_s;
    }
    DiagFigures broken;
    broken.gpu_ms = std::nanf("");
    EXPECT_TRUE(core::Json::parse(diag_json(broken))["gpuMs"].is_null());
}

}  // namespace
}  // namespace dv::session
