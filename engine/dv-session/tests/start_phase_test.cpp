#include "dv-session/start_phase.hpp"

#include "transitions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dv::session {
namespace {

using test::listen_to_transitions;
using test::seen_transitions;

StartInput loaded(float ms, std::uint8_t level = 2, bool fast = false, bool idle = true) {
    return {.frame_ms = ms, .base_level = level, .world_in = true, .models_ready = true, .content_idle = idle, .fast = fast};
}

// Brings a fresh machine into the warm-up run (one update).
StartMachine in_warm_run(bool fast = false) {
    StartMachine m;
    EXPECT_TRUE(m.update(loaded(16.0f, 2, fast)).began);
    EXPECT_EQ(m.phase(), StartPhase::WarmRun);
    return m;
}

// Runs warm-up frames until the run finishes or `limit` frames ran; returns the run frame it finished on.
std::uint32_t run_until_finished(StartMachine& m, const StartInput& in, std::uint32_t limit = 200) {
    for (std::uint32_t i = 0; i < limit; ++i)
        if (m.update(in).finished) return m.run_frames;
    return 0;
}

TEST(StartMachine, FreshMachineIsLoading) {
    const StartMachine m;
    EXPECT_EQ(core::json_text(m.status_json()),
              R"({"from":"Loading","since":0.0,"state":"Loading","warm":{"runFrames":0,"waitFrames":0},"why":""})");
    EXPECT_EQ(m.warm_lo, 20u);
    EXPECT_EQ(m.warm_hi, 24u);
    EXPECT_EQ(m.restore_level, 2);
}

TEST(StartMachine, LoadsWaitsWarmsUpAndHoldsUntilTheStart) {
    listen_to_transitions();
    StartMachine m;
    m.clock = 1.0;
    EXPECT_EQ(m.update({.frame_ms = 16.0f}), StartStep{});
    EXPECT_EQ(m.fsm.transitions, 0u);  // still "Loading"

    m.clock = 2.0;
    EXPECT_EQ(m.update({.frame_ms = 16.0f, .world_in = true, .content_idle = true}), StartStep{});
    EXPECT_EQ(m.phase(), StartPhase::WarmWait);

    m.clock = 3.0;
    m.game_paused = true;
    EXPECT_EQ(m.update(loaded(16.0f, 3)), (StartStep{.began = true}));
    EXPECT_FALSE(m.game_paused);

    // Probes at run frames 20, 22 and 24; 16 ms frames reach 750 ms at run frame 47.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> probes;
    std::uint32_t finished_at = 0;
    for (int i = 0; i < 100 && finished_at == 0; ++i) {
        const StartStep s = m.update(loaded(16.0f, 3));
        EXPECT_FALSE(s.began);
        if (s.probe != kNoLevel) probes.emplace_back(m.run_frames, s.probe);
        if (s.finished) finished_at = m.run_frames;
    }
    EXPECT_EQ(probes, (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{20, 1}, {22, 0}, {24, 3}}));
    EXPECT_EQ(finished_at, 47u);
    EXPECT_EQ(m.restore_level, 3);
    EXPECT_TRUE(m.game_paused);
    EXPECT_EQ(m.phase(), StartPhase::Ready);
    EXPECT_EQ(m.wait_frames, 50u);

    // Once ready the update no longer counts anything.
    EXPECT_EQ(m.update(loaded(16.0f)), StartStep{});
    EXPECT_EQ(m.wait_frames, 50u);

    EXPECT_EQ(seen_transitions(), (std::vector<std::string>{"start: Loading -> WarmWait (world in) @2",
                                                            "start: WarmWait -> WarmRun (prepared) @3",
                                                            "start: WarmRun -> Ready (warmed up) @3"}));
    EXPECT_EQ(core::json_text(m.status_json()), R"({"from":"WarmRun","since":3.0,"state":"Ready","why":"warmed up"})");
}

TEST(StartMachine, ProbeLevelsFollowTheBaseLevel) {
    struct Case {
        std::uint8_t base;
        bool fast;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> probes;
    };
    const Case cases[] = {
        {3, false, {{20, 1}, {22, 0}, {24, 3}}},
        {2, false, {{20, 1}, {22, 0}, {24, 2}}},
        {1, false, {{22, 0}, {24, 1}}},
        {0, false, {{24, 0}}},
        {2, true, {{3, 1}, {5, 0}, {7, 2}}},
    };
    for (const Case& c : cases) {
        StartMachine m = in_warm_run(c.fast);
        std::vector<std::pair<std::uint32_t, std::uint8_t>> probes;
        for (int i = 0; i < 30; ++i) {
            const StartStep s = m.update(loaded(1.0f, c.base, c.fast));
            if (s.probe != kNoLevel) probes.emplace_back(m.run_frames, s.probe);
        }
        EXPECT_EQ(probes, c.probes) << int(c.base) << " fast " << c.fast;
        EXPECT_EQ(m.restore_level, c.base);
        EXPECT_EQ(m.warm_hi, c.fast ? 7u : 24u);
    }
}

TEST(StartMachine, WhenTheWarmUpRunFinishes) {
    struct Case {
        const char* what;
        StartInput in;
        std::uint32_t finished_at;
    };
    const Case cases[] = {
        {"never 750 ms: the frame cap", loaded(1.0f), 75},
        {"normal run, long frames: the minimum frame count", loaded(100.0f), 30},
        {"fast, content idle", loaded(100.0f, 2, true, true), 10},
        // 100 ms frames: waited long once more than 4000 ms passed since start-up, at run frame 40.
        {"fast, content pending: until waited long", loaded(100.0f, 2, true, false), 40},
        {"fast, content pending, short frames: the frame cap", loaded(1.0f, 2, true, false), 75},
    };
    for (const Case& c : cases) {
        StartMachine m;
        ASSERT_TRUE(m.update(c.in).began) << c.what;
        EXPECT_EQ(run_until_finished(m, c.in), c.finished_at) << c.what;
    }
}

TEST(StartMachine, StartsWaitingUntilModelsAreReadyAndContentSettles) {
    // Content still pending and no fast switch: waits until start-up has taken long.
    StartMachine m;
    StartInput pending = loaded(1.0f, 2, false, false);
    std::uint32_t began_at = 0;
    for (std::uint32_t i = 1; i <= 300 && began_at == 0; ++i)
        if (m.update(pending).began) began_at = i;
    EXPECT_EQ(began_at, 241u);

    // Models not ready: waits whatever else holds.
    StartMachine n;
    StartInput no_models = loaded(1.0f, 2, true, true);
    no_models.models_ready = false;
    for (int i = 0; i < 300; ++i) EXPECT_FALSE(n.update(no_models).began);
    EXPECT_EQ(n.phase(), StartPhase::WarmWait);

    // A world that drops out again during the run does not leave it.
    StartMachine r = in_warm_run();
    EXPECT_EQ(r.update({.frame_ms = 1.0f}), StartStep{});
    EXPECT_EQ(r.phase(), StartPhase::WarmRun);
    EXPECT_EQ(r.run_frames, 0u);
}

TEST(StartMachine, WhereAFinishedRunGoes) {
    struct Case {
        bool started, paused;
        StartPhase phase;
    };
    for (const Case c : {Case{false, false, StartPhase::Ready}, Case{false, true, StartPhase::Ready},
                         Case{true, true, StartPhase::Paused}, Case{true, false, StartPhase::Driving}}) {
        StartMachine m = in_warm_run();
        m.started = c.started;
        m.paused = c.paused;
        ASSERT_EQ(run_until_finished(m, loaded(1.0f)), 75u);
        EXPECT_EQ(m.phase(), c.phase) << c.started << c.paused;
    }
}

TEST(StartMachine, ResumeDuringTheRunRestoresTheLevelOnlyInsideTheProbeWindow) {
    struct Case {
        bool fast;
        std::uint32_t run_frames;
        std::uint8_t restore;
    };
    const Case cases[] = {
        {false, 19, kNoLevel}, {false, 20, 3}, {false, 23, 3}, {false, 24, kNoLevel}, {false, 40, kNoLevel},
        {true, 2, kNoLevel},   {true, 3, 3},   {true, 6, 3},   {true, 7, kNoLevel},
    };
    for (const Case& c : cases) {
        StartMachine m = in_warm_run(c.fast);
        // 0.1 ms frames keep the run going well past the probe window.
        while (m.run_frames < c.run_frames) ASSERT_FALSE(m.update(loaded(0.1f, 3, c.fast)).finished);
        const StartResume r = m.set_paused(false);
        EXPECT_EQ(r, (StartResume{true, c.restore})) << c.fast << " frame " << c.run_frames;
        EXPECT_EQ(m.phase(), StartPhase::Driving);
        EXPECT_STREQ(m.fsm.why, "resume");
    }
}

TEST(StartMachine, ResumeWhileLoadingDrivesAtOnceAndSkipsTheWarmUp) {
    StartMachine m;
    m.set_paused(true);
    EXPECT_EQ(m.phase(), StartPhase::Loading);
    EXPECT_EQ(m.fsm.transitions, 0u);
    EXPECT_EQ(m.set_paused(false), (StartResume{true, kNoLevel}));
    EXPECT_EQ(m.phase(), StartPhase::Driving);
    EXPECT_FALSE(m.paused);
    EXPECT_EQ(m.update(loaded(16.0f)), StartStep{});
    EXPECT_EQ(m.wait_frames, 0u);
}

TEST(StartMachine, PauseAndShowroom) {
    StartMachine m = in_warm_run();
    ASSERT_EQ(run_until_finished(m, loaded(1.0f)), 75u);
    ASSERT_EQ(m.phase(), StartPhase::Ready);
    const std::uint32_t count = m.fsm.transitions;

    // Before the start a pause keeps "Ready" and records nothing.
    EXPECT_EQ(m.set_paused(true), StartResume{});
    EXPECT_EQ(m.phase(), StartPhase::Ready);
    EXPECT_EQ(m.fsm.transitions, count);
    EXPECT_TRUE(m.game_paused);
    m.set_studio(true);  // not paused-phase: the showroom leaves the phase alone
    EXPECT_EQ(m.phase(), StartPhase::Ready);

    m.started = true;
    EXPECT_EQ(m.set_paused(false), (StartResume{false, kNoLevel}));
    EXPECT_EQ(m.phase(), StartPhase::Driving);
    m.clock = 9.0;
    m.set_paused(true);
    EXPECT_EQ(m.phase(), StartPhase::Paused);
    EXPECT_STREQ(m.fsm.why, "pause");
    const std::uint32_t paused_count = m.fsm.transitions;

    m.set_studio(true);
    EXPECT_EQ(m.phase(), StartPhase::Studio);
    EXPECT_EQ(core::json_text(m.status_json()),
              R"({"from":"Driving","since":9.0,"state":"Paused","studio":true,"why":"pause"})");
    m.set_studio(false);
    EXPECT_EQ(m.phase(), StartPhase::Paused);
    EXPECT_EQ(m.status_json()["studio"], false);
    EXPECT_EQ(m.fsm.transitions, paused_count);

    // Pausing again from the showroom phase keeps it.
    m.set_studio(true);
    m.set_paused(true);
    EXPECT_EQ(m.phase(), StartPhase::Studio);
}

}  // namespace
}  // namespace dv::session
