// The host's feedback controllers: render scale, frame-rate cap, MSAA and power.
#include "dv-native/governors.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::native {
namespace {

TEST(RenderScaleGovernor, RangesAndIgnoredFrames) {
    RenderScaleGovernor g;
    for (float bad : {0.0f, NAN, 300.0f}) EXPECT_FALSE(g.update(bad, 16.6f, 5.0f));
    EXPECT_EQ(g.over, 0.0f);
    g.set_desktop(true);
    EXPECT_EQ(g.scale, 1.0f);
    g.set_level(3);
    EXPECT_EQ(g.min, 0.45f);
    EXPECT_EQ(g.max, 0.5f);
    EXPECT_EQ(g.scale, 0.5f);
    g.set_level(0);
    EXPECT_EQ(g.min, 0.75f);
    EXPECT_EQ(g.scale, 0.75f);  // clamped up into the new range
}

TEST(RenderScaleGovernor, HeavyLoadStepsDownLightLoadStepsUp) {
    RenderScaleGovernor g;  // phone: 0.6 .. 0.7, starts at 0.6
    g.set_level(1);         // 0.55 .. 0.65
    EXPECT_EQ(g.scale, 0.6f);
    bool changed = false;
    for (int i = 0; i < 400 && !changed; ++i) changed = g.update(40.0f, 16.6f, 0.0f);
    EXPECT_TRUE(changed);
    EXPECT_FLOAT_EQ(g.scale, 0.55f);
    EXPECT_EQ(g.hold, 1.5f);
    changed = false;
    for (int i = 0; i < 2000 && !changed; ++i) changed = g.update(10.0f, 16.6f, 0.0f);
    EXPECT_TRUE(changed);
    EXPECT_FLOAT_EQ(g.scale, 0.6f);
}

TEST(FrameRateCapGovernor, CapsUnderLoadAtMinimumScaleAndLiftsWhenCalm) {
    FrameRateCapGovernor g;
    GovernorVerdict v = GovernorVerdict::NoChange;
    int frames = 0;
    for (; frames < 1000 && v == GovernorVerdict::NoChange; ++frames) v = g.update(30.0f, true, 20.0f);
    EXPECT_EQ(v, GovernorVerdict::On);
    EXPECT_TRUE(g.capped);
    v = GovernorVerdict::NoChange;
    for (int i = 0; i < 1000 && v == GovernorVerdict::NoChange; ++i) v = g.update(33.0f, true, 5.0f);
    EXPECT_EQ(v, GovernorVerdict::Off);
    EXPECT_EQ(g.released, 1u);
    // Capped again within 20 s of the release: the calm needed next time doubles.
    v = GovernorVerdict::NoChange;
    for (int i = 0; i < 1000 && v == GovernorVerdict::NoChange; ++i) v = g.update(30.0f, true, 20.0f);
    EXPECT_EQ(v, GovernorVerdict::On);
    EXPECT_EQ(g.hold, 20.0f);
    // Not at the minimum scale, slow frames never cap.
    FrameRateCapGovernor free;
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(free.update(30.0f, false, 20.0f), GovernorVerdict::NoChange);
}

TEST(MsaaGovernor, OffAfterSlowFramesOnAfterLongQuiet) {
    MsaaGovernor g;
    g.on = true;
    GovernorVerdict v = GovernorVerdict::NoChange;
    for (int i = 0; i < 1000 && v == GovernorVerdict::NoChange; ++i) v = g.update(true, 40.0f, 16.6f, true, 30.0f);
    EXPECT_EQ(v, GovernorVerdict::Off);
    EXPECT_FALSE(g.on);
    v = GovernorVerdict::NoChange;
    int frames = 0;
    for (; frames < 20000 && v == GovernorVerdict::NoChange; ++frames) v = g.update(false, 16.0f, 16.6f, false, 5.0f);
    EXPECT_EQ(v, GovernorVerdict::On);
    EXPECT_GE(frames, 120 * 10);  // 120 s of quiet at 0.016 s a frame, dt capped
    MsaaGovernor slow;
    EXPECT_EQ(slow.update(false, 40.0f, 16.6f, false, 5.0f), GovernorVerdict::NoChange);
    EXPECT_EQ(slow.quiet_time, 0.0f);
}

TEST(PowerGovernor, RisesAtOnceFallsOneStepPerThirtySeconds) {
    PowerGovernor g;
    g.thermal = 1;
    EXPECT_EQ(g.update(0.0), 1);
    g.thermal = 0;
    EXPECT_EQ(g.update(1000.0), 1);
    EXPECT_EQ(g.update(30999.0), 1);
    EXPECT_EQ(g.update(31000.0), 0);
    g.desktop = true;
    g.thermal = 2;
    EXPECT_EQ(g.update(40000.0), 0);
    g.desktop = false;
    g.low_power = true;
    EXPECT_EQ(g.update(41000.0), 2);
}

}  // namespace
}  // namespace dv::native
