#include "dv-session/update_steps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dv::session {
namespace {

using scene::Controls;

TEST(FrameThrottle, HoldsTwentyNineFramesThenGivesUpAndCountsFromTheNewMark) {
    FrameThrottle t;
    t.max_in_flight = 2;
    t.frames_submitted = 2;
    const std::uint64_t frames = 2;
    for (int i = 0; i < 29; ++i) ASSERT_FALSE(throttle_frame(t, 0, frames, 0.01f)) << i;
    EXPECT_EQ(t.throttled_frames, 29u);
    EXPECT_TRUE(throttle_frame(t, 0, frames, 0.01f));
    EXPECT_EQ(t.frames_acked, 2u);
    EXPECT_EQ(t.throttle_streak, 0u);
    // One more frame is drawn, then two are in flight again from the acknowledged mark.
    t.frames_submitted = 3;
    EXPECT_TRUE(throttle_frame(t, 0, frames + 1, 0.01f));
    t.frames_submitted = 4;
    EXPECT_FALSE(throttle_frame(t, 0, frames + 2, 0.01f));
}

TEST(FrameThrottle, NoLimitNoFramesYetOrCaughtUpGpuAlwaysRun) {
    struct Case {
        std::uint32_t limit, submitted, completed;
        std::uint64_t frames;
        bool runs;
    };
    const Case cases[] = {
        {0, 50, 0, 10, true},  // no limit
        {2, 2, 0, 0, true},    // nothing rendered yet
        {2, 2, 1, 2, true},    // one in flight
        {2, 3, 1, 3, false},   // two in flight
        {2, 1, 5, 3, true},    // completion ahead of submission never underflows
    };
    for (const Case& c : cases) {
        FrameThrottle t;
        t.max_in_flight = c.limit;
        t.frames_submitted = c.submitted;
        t.throttle_streak = 7;
        EXPECT_EQ(throttle_frame(t, c.completed, c.frames, 0.016f), c.runs) << c.limit << " " << c.submitted;
        if (c.runs) {
            EXPECT_EQ(t.throttle_streak, 0u);
        }
    }
}

TEST(FrameStep, HeldTimeJoinsTheNextStepButTheStepStaysWithinATenth) {
    struct Case {
        float dt, held, step;
    };
    const Case cases[] = {
        {0.016f, 0.0f, 0.016f},
        {0.016f, 0.05f, 0.066f},
        {0.016f, 0.5f, 0.1f},
        {-0.2f, 0.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        float held = c.held;
        EXPECT_FLOAT_EQ(take_frame_step(c.dt, held), c.step) << c.dt << " " << c.held;
        EXPECT_EQ(held, 0.0f);
    }
}

TEST(FrameThrottle, HeldFramesGatherTheirTimeStep) {
    FrameThrottle t;
    t.max_in_flight = 1;
    t.frames_submitted = 1;
    ASSERT_FALSE(throttle_frame(t, 0, 1, 0.04f));
    ASSERT_FALSE(throttle_frame(t, 0, 1, 0.04f));
    ASSERT_FALSE(throttle_frame(t, 0, 1, 0.04f));
    EXPECT_FLOAT_EQ(t.held_dt, 0.12f);
    EXPECT_FLOAT_EQ(take_frame_step(0.016f, t.held_dt), 0.1f);
}

Controls controls(float throttle, float brake, float steer, std::initializer_list<std::size_t> set = {}) {
    Controls c;
    c.throttle = throttle;
    c.brake = brake;
    c.steer = steer;
    for (const std::size_t i : set) c.flags[i] = 1;
    return c;
}

TEST(MergeControls, LargerAxesAndTheStrongerSteerWithItsMarks) {
    const Controls touch = controls(0.2f, 0.0f, -0.4f, {7, 8, 3});
    Controls m = merge_controls(controls(0.6f, 0.1f, 0.3f), touch, false);
    EXPECT_FLOAT_EQ(m.throttle, 0.6f);
    EXPECT_FLOAT_EQ(m.brake, 0.1f);
    EXPECT_FLOAT_EQ(m.steer, -0.4f);
    EXPECT_EQ(m.flags[7], 1);
    EXPECT_EQ(m.flags[8], 1);
    EXPECT_EQ(m.flags[3], 1);

    m = merge_controls(controls(0.0f, 0.0f, 0.5f), touch, false);
    EXPECT_FLOAT_EQ(m.steer, 0.5f);
    EXPECT_EQ(m.flags[7], 0);
    EXPECT_EQ(m.flags[8], 0);
}

TEST(MergeControls, NitroAndHandbrakeFlags) {
    struct Case {
        Controls hw, touch;
        bool nitro;
        std::uint8_t flag0, flag1;
    };
    const Case cases[] = {
        {controls(0, 0, 0, {1}), controls(0, 0, 0), false, 0, 1},  // keyboard nitro held
        {controls(0, 0, 0), controls(0, 0, 0, {1}), false, 0, 0},  // touch button alone is not the burst
        {controls(0, 0, 0), controls(0, 0, 0), true, 0, 1},        // the burst
        {controls(0, 0, 0, {0}), controls(0, 0, 0), false, 1, 0},
        {controls(0, 0, 0), controls(0, 0, 0, {0}), false, 1, 0},
    };
    for (const Case& c : cases) {
        const Controls m = merge_controls(c.hw, c.touch, c.nitro);
        EXPECT_EQ(m.flags[0], c.flag0);
        EXPECT_EQ(m.flags[1], c.flag1);
    }
}

TEST(MergeControls, NanTouchKeepsTheHardwareValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Controls m = merge_controls(controls(0.3f, 0.4f, 0.0f), controls(nan, nan, 0.0f), false);
    EXPECT_FLOAT_EQ(m.throttle, 0.3f);
    EXPECT_FLOAT_EQ(m.brake, 0.4f);
}

TEST(WarmRun, FullBrakeWithHandbrakeOnly) {
    const Controls c = warm_run_controls();
    EXPECT_EQ(c, controls(0.0f, 1.0f, 0.0f, {0}));
}

TEST(ForwardOf, RotationsOfTheCamera) {
    struct Case {
        std::array<float, 4> q;
        std::array<float, 3> f;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {{0, 0, 0, 1}, {0, 0, -1}},
        {{0, h, 0, h}, {-1, 0, 0}},  // a quarter turn left about +y
        {{0, 1, 0, 0}, {0, 0, 1}},   // half a turn
        {{h, 0, 0, h}, {0, 1, 0}},   // pitched up a quarter turn
    };
    for (const Case& c : cases) {
        const auto f = forward_of(c.q);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(f[i], c.f[i], 1e-6f) << i;
    }
}

TEST(SimSteps, BucketsZeroToFiveAndMore) {
    std::array<std::uint32_t, 6> hist{};
    std::uint64_t last = 10;
    count_sim_steps(10, last, hist);  // no step
    count_sim_steps(17, last, hist);  // seven
    count_sim_steps(18, last, hist);
    count_sim_steps(3, last, hist);   // went backwards
    EXPECT_EQ(hist, (std::array<std::uint32_t, 6>{2, 1, 0, 0, 0, 1}));
    EXPECT_EQ(last, 3u);
}

TEST(Haptics, FirstFrameOnlyRecordsThenChangesPulse) {
    HapticMemory l;
    std::vector<Haptic> out;
    HapticInput in;
    in.gear = 2;
    in.tyre_damage = true;
    in.nitro_on = true;
    haptic_pulses(l, in, 0.016f, out);
    EXPECT_TRUE(out.empty());

    in.gear = 3;
    in.tyre_damage = true;
    haptic_pulses(l, in, 0.016f, out);
    EXPECT_EQ(out, (std::vector<Haptic>{{"shift", 0.35f}}));

    out.clear();
    HapticInput fresh;
    fresh.gear = 3;
    haptic_pulses(l, fresh, 0.016f, out);  // damage and nitro cleared
    fresh.tyre_damage = true;
    fresh.nitro_on = true;
    haptic_pulses(l, fresh, 0.016f, out);
    EXPECT_EQ(out, (std::vector<Haptic>{{"spike", 1.0f}, {"nitro", 0.9f}}));
}

TEST(Haptics, GearChangesThatDoNotShift) {
    struct Case {
        std::int32_t from, to;
        bool water_return;
        bool shifts;
    };
    const Case cases[] = {{0, 1, false, false}, {1, 0, false, false}, {-1, 1, false, false},
                          {1, 2, true, false},  {2, 1, false, true}};
    for (const Case& c : cases) {
        HapticMemory l;
        std::vector<Haptic> out;
        HapticInput in;
        in.gear = c.from;
        haptic_pulses(l, in, 0.016f, out);
        in.gear = c.to;
        in.water_return = c.water_return;
        haptic_pulses(l, in, 0.016f, out);
        EXPECT_EQ(!out.empty(), c.shifts) << c.from << "->" << c.to;
    }
}

TEST(Haptics, ImpactsAtMostOnePerHold) {
    struct Case {
        std::vector<float> strengths;
        std::vector<Haptic> pulses;
    };
    const Case cases[] = {
        {{30.0f, 30.0f}, {{"impact", 1.0f}}},
        {{2.5f}, {}},
        {{11.0f}, {{"impact", 0.5f}}},
        {{3.0f}, {{"impact", 0.3f}}},
        {{1.0f, 11.0f}, {{"impact", 0.5f}}},  // a weak one does not start the hold
    };
    for (const Case& c : cases) {
        HapticMemory l;
        l.initialised = true;
        std::vector<Haptic> out;
        HapticInput in;
        in.crash_strengths = c.strengths;
        haptic_pulses(l, in, 0.016f, out);
        EXPECT_EQ(out, c.pulses);
    }
    HapticMemory l;
    l.initialised = true;
    std::vector<Haptic> out;
    HapticInput in;
    in.crash_strengths = {30.0f};
    haptic_pulses(l, in, 0.016f, out);
    haptic_pulses(l, in, 0.1f, out);  // 0.1 s later: still held
    EXPECT_EQ(out.size(), 1u);
    haptic_pulses(l, in, 0.1f, out);  // past 0.18 s
    EXPECT_EQ(out.size(), 2u);
}

TEST(Haptics, SlideLatchedDuringTheHoldNeverPulses) {
    HapticMemory l;
    l.initialised = true;
    l.slide_timer = 0.5f;
    std::vector<Haptic> out;
    HapticInput in;
    in.speed = 12.0;
    in.drift = 0.3;
    haptic_pulses(l, in, 0.016f, out);
    EXPECT_TRUE(l.slide);
    EXPECT_TRUE(out.empty());
    // The hold runs out but the slide is latched until the drift falls below 0.12.
    for (int i = 0; i < 60; ++i) haptic_pulses(l, in, 0.016f, out);
    in.drift = 0.15;
    haptic_pulses(l, in, 0.016f, out);
    EXPECT_TRUE(l.slide);
    EXPECT_TRUE(out.empty());
    in.drift = 0.1;
    haptic_pulses(l, in, 0.016f, out);
    EXPECT_FALSE(l.slide);
    in.drift = -0.3;
    haptic_pulses(l, in, 0.016f, out);
    EXPECT_EQ(out, (std::vector<Haptic>{{"grip", 0.5f}}));
}

TEST(Haptics, GripRisingAboveHalf) {
    HapticMemory l;
    l.initialised = true;
    std::vector<Haptic> out;
    HapticInput in;
    in.grip = 0.4f;
    haptic_pulses(l, in, 0.016f, out);
    in.grip = 0.6f;
    haptic_pulses(l, in, 0.016f, out);
    haptic_pulses(l, in, 0.016f, out);
    EXPECT_EQ(out, (std::vector<Haptic>{{"grip", 0.75f}}));
}

TEST(Haptics, EventShape) {
    EXPECT_EQ(core::json_text(haptic_event({"tick", 0.3f})),
              R"({"kind":"tick","strength":0.30000001192092896,"type":"haptic"})");
}

TEST(JobBudgets, ChunkAndLateData) {
    EXPECT_TRUE(std::isinf(chunk_budget(true, 1.0, true)));
    EXPECT_EQ(chunk_budget(false, -1.0, true), 1.5);
    EXPECT_EQ(chunk_budget(false, -1.0, false), 3.0);
    EXPECT_EQ(chunk_budget(false, 0.0, true), 0.0);
    EXPECT_EQ(chunk_budget(false, 5.0, false), 5.0);
    EXPECT_TRUE(std::isinf(late_data_budget(kUnlimitedMs, 40.0)));
    EXPECT_EQ(late_data_budget(3.0, 1.0), 2.0);
    EXPECT_EQ(late_data_budget(3.0, 2.9), 0.25);
}

TEST(JobBudgets, StreamUploads) {
    struct Case {
        core::JobGrant grant;
        double upload, recorded;
    };
    const Case cases[] = {{{false, 0.0}, 0.1, 0.2}, {{true, 1.6}, 0.8, 1.6}, {{true, 0.1}, 0.1, 0.1}};
    for (const Case& c : cases) {
        const StreamBudget b = stream_budget(c.grant);
        EXPECT_DOUBLE_EQ(b.upload_ms, c.upload);
        EXPECT_DOUBLE_EQ(b.recorded_ms, c.recorded);
    }
}

TEST(RingCheck, LatchesOnReadinessOrTwentySecondsAfterTheFirstCheck) {
    bool ready = false;
    std::optional<double> since;
    ring_check(ready, since, 1000.0, true, false);
    EXPECT_FALSE(ready);
    ring_check(ready, since, 20999.0, true, false);
    EXPECT_FALSE(ready);
    ring_check(ready, since, 21000.0, false, false);
    EXPECT_TRUE(ready);
    ring_check(ready, since, 21001.0, false, false);  // never clears
    EXPECT_TRUE(ready);

    bool ready2 = false;
    std::optional<double> since2;
    ring_check(ready2, since2, 5.0, true, true);
    EXPECT_TRUE(ready2);
}

TEST(FrameDue, PacesWarmUpDrawsUntilTheRingIsReady) {
    struct Case {
        bool fast;
        StartPhase phase;
        bool ring;
        double after;
        bool due;
    };
    const Case cases[] = {
        {false, StartPhase::Loading, false, 10.0, true},
        {true, StartPhase::Loading, false, 150.0, false},
        {true, StartPhase::WarmWait, false, 150.0, false},
        {true, StartPhase::Loading, false, 250.0, true},
        {true, StartPhase::Loading, true, 10.0, true},
        {true, StartPhase::WarmRun, false, 10.0, true},
        {true, StartPhase::Loading, false, -150.0, false},  // the clock stepped back
    };
    for (const Case& c : cases) {
        double last = 0.0;
        bool set = false;
        ASSERT_TRUE(frame_due(last, set, c.fast, c.phase, c.ring, 1000.0));
        EXPECT_EQ(frame_due(last, set, c.fast, c.phase, c.ring, 1000.0 + c.after), c.due) << c.after;
    }
}

TEST(DriveFrames, SaturatesAndRestartsAfterAnUncleanFrame) {
    std::uint64_t first = 0;
    std::uint32_t frames = 0;
    count_drive_frame(true, 7, first, frames);
    count_drive_frame(true, 8, first, frames);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(frames, 2u);
    frames = 4294967295u;
    count_drive_frame(true, 9, first, frames);
    EXPECT_EQ(frames, 4294967295u);
    count_drive_frame(false, 10, first, frames);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(frames, 0u);
    count_drive_frame(true, 11, first, frames);
    EXPECT_EQ(first, 11u);
}

TEST(HudEvent, ButtonsToActions) {
    EXPECT_FALSE(hud_event(255));
    EXPECT_FALSE(hud_event(2));
    EXPECT_EQ(core::json_text(*hud_event(0)), R"({"action":"pause","type":"hud"})");
    EXPECT_EQ((*hud_event(1))["action"], "map");
    EXPECT_EQ((*hud_event(3))["action"], "controls");
    EXPECT_EQ((*hud_event(254))["action"], "controls");
}

TEST(GpuCompletion, CallbackOutlivesItsOwnerAndOnlyRaisesTheCounter) {
    std::function<void()> late, early;
    std::weak_ptr<std::atomic<std::uint32_t>> watch;
    {
        auto completion = std::make_shared<std::atomic<std::uint32_t>>(0);
        auto timing = std::make_shared<std::atomic<float>>(0.0f);
        watch = completion;
        late = completion_callback(completion, timing, 5, 100.0, [] { return 112.5; });
        early = completion_callback(completion, timing, 3, 90.0, [] { return 95.0; });
    }
    // The owner is gone; the callbacks keep the records alive and write into them safely.
    ASSERT_FALSE(watch.expired());
    late();
    early();
    EXPECT_EQ(watch.lock()->load(), 5u);
}

TEST(GpuCompletion, TimingIsTheDelayFromSubmission) {
    auto completion = std::make_shared<std::atomic<std::uint32_t>>(0);
    auto timing = std::make_shared<std::atomic<float>>(0.0f);
    completion_callback(completion, timing, 1, 100.0, [] { return 112.5; })();
    EXPECT_FLOAT_EQ(timing->load(), 12.5f);
    EXPECT_EQ(completion->load(), 1u);
}

TEST(GroundHeights, BatchesOf256WithTheClockReadBetweenBatches) {
    double now = 0.0;
    const auto clock = [&now] { return now += 1.0; };  // each reading one ms later
    const auto pos = [](std::size_t i) { return std::array<double, 2>{double(i), 2.0 * double(i)}; };
    const auto ground = [](double x, double z) { return x + z; };
    std::vector<float> heights;
    int frames = 0;
    bool done = false;
    while (!done && frames < 10) {
        done = fill_ground_heights(1000, pos, ground, heights, 0.5, clock);
        ++frames;
        if (!done) {
            EXPECT_EQ(heights.size(), 256u * frames);
        }
    }
    EXPECT_EQ(frames, 4);
    ASSERT_EQ(heights.size(), 1000u);
    EXPECT_EQ(heights[999], 2997.0f);
}

TEST(GroundHeights, UnlimitedGrantFinishesInOneCall) {
    std::vector<float> heights;
    EXPECT_TRUE(fill_ground_heights(
        700, [](std::size_t) { return std::array<double, 2>{0, 0}; }, [](double, double) { return 1.5; }, heights,
        kUnlimitedMs, [] { return 1e9; }));
    EXPECT_EQ(heights.size(), 700u);
    std::vector<float> none;
    EXPECT_TRUE(fill_ground_heights(
        0, [](std::size_t) { return std::array<double, 2>{0, 0}; }, [](double, double) { return 0.0; }, none, 0.0,
        nullptr));
}

}  // namespace
}  // namespace dv::session
