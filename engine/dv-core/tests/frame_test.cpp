#include "dv-core/frame.hpp"

#include "dv-core/memtrack.hpp"
#include "testkit/capture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::core {
namespace {

using testkit::ManualClock;
using testkit::on_fresh_thread;

// One frame: `phases` lists (phase, ms) spent in order; `interval` < 0 skips the pace report.
float run_frame(ManualClock& clock, float target, std::initializer_list<std::pair<FramePhase, double>> phases,
                float interval = -1.0f) {
    frame_begin(target);
    for (const auto& [phase, ms] : phases) {
        frame_phase_enter(phase);
        clock.advance(ms);
    }
    if (interval >= 0.0f) frame_update_pace(interval);
    return frame_end();
}

TEST(FrameTimer, WithoutAClockNothingIsTimed) {
    on_fresh_thread([] {
        frame_begin(16.0f);
        EXPECT_FALSE(frame_active());
        EXPECT_EQ(frame_phase_enter(FramePhase::Sim), FramePhase::Sim);
        EXPECT_EQ(frame_end(), 0.0f);
        const Json report = frame_timer_report();
        EXPECT_EQ(report["window"], 0);
        EXPECT_TRUE(report["lastHitch"].is_null());
        EXPECT_EQ(report["gpuSrc"], "done");
        EXPECT_EQ(json_text(report["worst"]), R"({"ms":0.0,"phase":"Input"})");
        EXPECT_EQ(json_text(report["avgMs"]["total"]), "0.0");
        EXPECT_EQ(json_text(report["machine"]), R"({"from":"OnTime","since":0.0,"state":"OnTime","why":""})");
    });
}

TEST(FrameTimer, TargetIsAtLeastOneMillisecond) {
    on_fresh_thread([] {
        ManualClock clock;
        frame_install_clock(&host_now_ms);
        frame_begin(0.5f);
        EXPECT_EQ(frame_budget_info().target, 1.0f);
        frame_begin(std::nanf(""));  // starts over without recording the unfinished frame
        EXPECT_EQ(frame_budget_info().target, 1.0f);
        frame_end();
        frame_begin(20.0f);
        frame_abort();
        EXPECT_FALSE(frame_active());
        EXPECT_EQ(frame_timer_report()["frames"], 1);
    });
}

TEST(FrameTimer, PhasesSplitTheFrameAndNestedSectionsRestore) {
    on_fresh_thread([] {
        ManualClock clock(1000.0);
        frame_install_clock(&host_now_ms);
        frame_begin(16.666666f);
        clock.advance(2.0);  // input
        {
            PhaseScope sim(FramePhase::Sim);
            clock.advance(5.0);
            {
                PhaseScope jobs(FramePhase::Jobs);
                clock.advance(3.0);
            }
            clock.advance(1.0);  // back in sim
        }
        clock.advance(0.5);  // back in input
        frame_add_sim_steps(2);
        EXPECT_FLOAT_EQ(frame_end(), 11.5f);

        const Json r = frame_timer_report();
        EXPECT_EQ(json_text(r["avgMs"]),
                  R"({"cull":0.0,"host":0.0,"input":2.5,"interpolate":0.0,"jobs":3.0,"present":0.0,)"
                  R"("record":0.0,"sim":6.0,"submit":0.0,"total":11.5})");
        EXPECT_EQ(json_text(r["worst"]), R"({"ms":6.0,"phase":"Sim"})");
        EXPECT_EQ(json_text(r["simSteps"]), "[0,0,1,0]");
        EXPECT_EQ(r["window"], 1);
        EXPECT_EQ(json_text(r["targetMs"]), "16.67");

        const FrameBudgetInfo b = frame_budget_info();
        EXPECT_FLOAT_EQ(b.last_non_job, 8.5f);
        EXPECT_FLOAT_EQ(b.smoothed_non_job, 8.5f);
        EXPECT_FALSE(b.over);
        run_frame(clock, 16.666666f, {{FramePhase::Sim, 18.5}});
        EXPECT_FLOAT_EQ(frame_budget_info().smoothed_non_job, 8.5f + (18.5f - 8.5f) * 0.1f);
        EXPECT_TRUE(frame_budget_info().over);
    });
}

TEST(FrameTimer, HitchesAndIdleHitches) {
    on_fresh_thread([] {
        ManualClock clock;
        frame_install_clock(&host_now_ms);
        const float target = 1000.0f / 60.0f;

        // Over target but not drawn: no hitch.
        run_frame(clock, target, {{FramePhase::Sim, 20.0}});
        EXPECT_FALSE(frame_last_hitch().has_value());

        // Over target and drawn.
        run_frame(clock, target, {{FramePhase::Sim, 12.0}, {FramePhase::Submit, 8.0}}, 20.0f);
        auto h = frame_last_hitch();
        ASSERT_TRUE(h.has_value());
        EXPECT_FALSE(h->idle);
        EXPECT_EQ(h->worst, FramePhase::Sim);
        EXPECT_EQ(h->frame, 2u);

        // A short frame after a frame within target, with a long interval: the time was lost
        // outside the frame. The previous frame was over, so first one normal frame.
        run_frame(clock, target, {{FramePhase::Sim, 5.0}}, 16.0f);
        run_frame(clock, target, {{FramePhase::Jobs, 6.0}, {FramePhase::Sim, 4.0}}, 30.0f);
        h = frame_last_hitch();
        ASSERT_TRUE(h.has_value());
        EXPECT_TRUE(h->idle);
        EXPECT_EQ(h->frame, 4u);
        const Json r = frame_timer_report();
        EXPECT_EQ(r["lastHitch"]["phase"], "Idle");
        EXPECT_EQ(r["hitches"], 2);
        EXPECT_EQ(json_text(r["intervalMaxMs"]), "30.0");

        // The same frame without a pace report records nothing new.
        run_frame(clock, target, {{FramePhase::Sim, 10.0}});
        EXPECT_EQ(frame_last_hitch()->frame, 4u);
    });
}

TEST(FrameTimer, JobsHitchNamesTheSlowestJobAndTiesGoToTheEarlierPhase) {
    on_fresh_thread([] {
        ManualClock clock(500.4);
        frame_install_clock(&host_now_ms);
        frame_begin(10.0f);
        frame_phase_enter(FramePhase::Jobs);
        frame_note_job("water_tiles", 2.0f);
        frame_note_job("chunk_install", 7.0f);
        frame_note_job("tile_roads", std::nanf(""));
        frame_note_job("render_stream", 7.0f);  // not strictly slower
        clock.advance(9.0);
        frame_phase_enter(FramePhase::Present);
        clock.advance(9.0);
        frame_update_pace(18.0f);
        frame_end();
        const Json r = frame_timer_report();
        EXPECT_EQ(json_text(r["lastHitch"]),
                  R"({"at":500.0,"frame":1,"frameMs":18.0,"intervalMs":18.0,"job":"chunk_install",)"
                  R"("jobMs":7.0,"ms":9.0,"phase":"Jobs"})");
    });
}

TEST(FrameTimer, PaceClassification) {
    on_fresh_thread([] {
        ManualClock clock(3270.0);
        frame_install_clock(&host_now_ms);
        struct Case {
            float interval;
            const char* state;
        };
        const Case cases[] = {{30.0f, "OnTime"}, {30.5f, "Late"}, {40.5f, "Late"}, {40.6f, "Hitch"},
                              {20.0f, "OnTime"}, {std::nanf(""), "OnTime"}};
        for (const auto& c : cases) {
            frame_begin(20.0f);
            frame_phase_enter(FramePhase::Present);
            frame_update_pace(c.interval);
            frame_end();
            EXPECT_EQ(frame_timer_report()["machine"]["state"], c.state) << c.interval;
        }
        EXPECT_EQ(json_text(frame_timer_report()["machine"]),
                  R"({"from":"Hitch","since":3.27,"state":"OnTime","why":"Present"})");
    });
}

TEST(FrameTimer, HistoryKeepsTheLastSecondOfTheLast256Frames) {
    on_fresh_thread([] {
        ManualClock clock;
        frame_install_clock(&host_now_ms);
        for (int i = 0; i < 300; ++i) run_frame(clock, 16.0f, {{FramePhase::Sim, 1.0}});
        Json r = frame_timer_report();
        EXPECT_EQ(r["frames"], 300);
        EXPECT_EQ(r["window"], 256);
        // Frames older than one second before the newest fall out of the window.
        for (int i = 0; i < 5; ++i) run_frame(clock, 16.0f, {{FramePhase::Sim, 300.0}});
        r = frame_timer_report();
        EXPECT_EQ(r["window"], 4);
        EXPECT_EQ(json_text(r["maxMs"]["sim"]), "300.0");
    });
}

TEST(FrameTimer, NarrowCountersSaturate) {
    on_fresh_thread([] {
        ManualClock clock;
        frame_install_clock(&host_now_ms);
        frame_begin(16.0f);
        frame_phase_enter(FramePhase::Cull);
        for (int i = 0; i < 70000; ++i) tracked_dealloc(tracked_alloc(8, 8), 8, 8);
        frame_add_sim_steps(300);
        frame_add_sim_steps(4);
        frame_phase_enter(FramePhase::Record);
        frame_end();
        const Json r = frame_timer_report();
        EXPECT_EQ(json_text(r["allocsPerFrame"]["byPhase"]["cull"]), "65535.0");
        EXPECT_EQ(r["allocsPerFrame"]["max"].get<std::uint32_t>(), 65535u);
        EXPECT_EQ(json_text(r["simSteps"]), "[0,0,0,1]");
    });
}

TEST(FrameTimer, OtherThreadsHaveTheirOwnInactiveTimer) {
    ManualClock clock;
    on_fresh_thread([] {
        frame_install_clock(&host_now_ms);
        frame_begin(16.0f);
        EXPECT_TRUE(frame_active());
        on_fresh_thread([] { EXPECT_FALSE(frame_active()); });
        frame_set_gpu_time(3.456f, true);
        frame_end();
        EXPECT_EQ(json_text(frame_timer_report()["gpuMs"]), "3.46");
        EXPECT_EQ(frame_timer_report()["gpuSrc"], "timestamp");
    });
}

}  // namespace
}  // namespace dv::core
