#include "dv-core/jobs.hpp"

#include "dv-core/frame.hpp"
#include "testkit/capture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::core {
namespace {

using testkit::ManualClock;
using testkit::on_fresh_thread;

constexpr float kTarget = 1000.0f / 60.0f;

// Ends one frame whose time outside jobs and present is `non_job_ms`, then begins the next frame
// and the driver's frame on it.
void next_frame(ManualClock& clock, double non_job_ms, bool loading = false) {
    if (frame_active()) {
        frame_phase_enter(FramePhase::Sim);
        clock.advance(non_job_ms);
        frame_end();
    }
    frame_begin(kTarget);
    jobs_begin_frame(loading);
}

TEST(Jobs, UndrivenGrantsWhatIsAsked) {
    on_fresh_thread([] {
        const JobGrant g = jobs_request_budget(JobKind::DockSearch, 123.25);
        EXPECT_TRUE(g.granted);
        EXPECT_EQ(g.ms, 123.25);
        EXPECT_EQ(jobs_status()["state"], "Undriven");
        EXPECT_EQ(json_text(jobs_status()["avgBudgetMs"]), "0.0");
    });
}

TEST(Jobs, BudgetFollowsTheNonJobTime) {
    on_fresh_thread([] {
        ManualClock clock;
        frame_install_clock(&host_now_ms);
        struct Case {
            double non_job;
            const char* budget;
            int floor_frames;
        };
        // Each case runs on a fresh thread so that the smoothing starts from the case's own value.
        const Case cases[] = {{4.0, "5.83", 0}, {10.0, "1.67", 0}, {12.0, "0.5", 1}};
        for (const auto& c : cases) {
            on_fresh_thread([&] {
                frame_install_clock(&host_now_ms);
                frame_begin(kTarget);
                next_frame(clock, c.non_job);
                const Json s = jobs_status();
                EXPECT_EQ(json_text(s["budgetMs"]), c.budget) << c.non_job;
                EXPECT_EQ(s["floorFrames"], c.floor_frames);
                EXPECT_EQ(s["state"], "Idle");
            });
        }
        // A last frame over its target gives the floor whatever else.
        frame_begin(kTarget);
        frame_phase_enter(FramePhase::Jobs);
        clock.advance(17.0);
        next_frame(clock, 0.1);
        EXPECT_EQ(json_text(jobs_status()["budgetMs"]), "0.5");
        EXPECT_EQ(jobs_status()["floorFrames"], 1);
    });
}

TEST(Jobs, ReserveForPendingHigherKindsAndSmallAsks) {
    on_fresh_thread([] {
        ManualClock clock;
        frame_install_clock(&host_now_ms);
        frame_begin(kTarget);
        // 0.7 * 16.67 - m = 2  ->  m = 9.6667
        next_frame(clock, 0.7 * kTarget - 2.0);
        EXPECT_NEAR(frame_budget_info().smoothed_non_job, 9.6667, 1e-3);
        jobs_set_pending(JobKind::ChunkInstall, true);
        JobGrant g = jobs_request_budget(JobKind::RenderStream, 2.0);
        EXPECT_TRUE(g.granted);
        EXPECT_NEAR(g.ms, 1.5, 1e-5);
        // A kind asking for less than its minimum slice needs only that much.
        jobs_record_run(JobKind::RenderStream, g.ms, 1.35, false);
        // remaining 2 - 1.35 - 0.5 (reserved for chunk_install) = 0.15
        g = jobs_request_budget(JobKind::WaterTiles, 0.1);
        EXPECT_TRUE(g.granted);
        EXPECT_NEAR(g.ms, 0.1, 1e-9);
        EXPECT_FALSE(jobs_request_budget(JobKind::WaterTiles, 0.2).granted);
        g = jobs_request_budget(JobKind::ChunkInstall, 1.0);
        EXPECT_TRUE(g.granted);  // nothing is reserved above the first kind
        EXPECT_NEAR(g.ms, 0.65, 1e-5);

        g = jobs_request_budget(JobKind::ChunkHandover, std::nan(""));
        EXPECT_FALSE(g.granted);
        EXPECT_EQ(jobs_status()["state"], "Working");
    });
}

TEST(Jobs, StarvedKindGetsItsNeedOnTheSeventhFrame) {
    on_fresh_thread([] {
        ManualClock clock;
        frame_install_clock(&host_now_ms);
        frame_begin(kTarget);
        for (int frame = 1; frame <= 7; ++frame) {
            next_frame(clock, 13.0);  // floor budget
            jobs_record_run(JobKind::ChunkInstall, 0.5, 0.5, true);
            const JobGrant g = jobs_request_budget(JobKind::DockSearch, 1.0);
            if (frame < 7) {
                EXPECT_FALSE(g.granted) << frame;
            } else {
                EXPECT_TRUE(g.granted);
                EXPECT_EQ(g.ms, 0.25);
            }
        }
        EXPECT_EQ(jobs_status()["jobs"]["dock_search"]["skipped"], 6);
        EXPECT_EQ(jobs_status()["state"], "Starved");
        jobs_record_run(JobKind::DockSearch, 0.25, 0.2, true);
        next_frame(clock, 13.0);
        jobs_record_run(JobKind::ChunkInstall, 0.5, 0.5, true);
        EXPECT_FALSE(jobs_request_budget(JobKind::DockSearch, 1.0).granted);  // the streak restarted
    });
}

TEST(Jobs, OverrunsAndStatus) {
    on_fresh_thread([] {
        ManualClock clock;
        frame_install_clock(&host_now_ms);
        frame_begin(kTarget);
        next_frame(clock, 4.0);
        jobs_record_run(JobKind::TileRoads, 3.0, 3.5, true);  // exactly 0.5 over: no overrun
        EXPECT_TRUE(jobs_status()["jobs"]["tile_roads"]["worstOverrun"].is_null());
        jobs_record_run(JobKind::TileRoads, 3.0, 3.51, false);
        jobs_record_run(JobKind::WaterTiles, 1.0, 2.0, true);
        jobs_record_run(JobKind::WaterTiles, 0.5, 1.2, true);
        jobs_record_run(JobKind::WaterTiles, INFINITY, 100.0, true);  // an unbounded grant never overruns
        const Json s = jobs_status();
        EXPECT_EQ(json_text(s["jobs"]["water_tiles"]),
                  R"({"ms":103.2,"overruns":2,"pending":true,"skipped":0,"steps":3,"worstMs":100.0,)"
                  R"("worstOverrun":[1.0,2.0]})");
        EXPECT_EQ(json_text(s["lastOverrun"]), R"({"frame":1,"job":"water_tiles","ms":1.2,"sliceMs":0.5})");
        EXPECT_EQ(s["jobs"]["tile_roads"]["overruns"], 1);
        EXPECT_EQ(s["state"], "Working");
        // The runs reached the frame timer as this frame's slowest job.
        frame_phase_enter(FramePhase::Jobs);
        clock.advance(30.0);
        frame_update_pace(40.0f);
        frame_end();
        EXPECT_STREQ(frame_last_hitch()->job, "water_tiles");

        frame_begin(kTarget);
        jobs_begin_frame(true);
        EXPECT_EQ(jobs_status()["state"], "Loading");
        EXPECT_EQ(jobs_request_budget(JobKind::ChunkInstall, 50.0).ms, 50.0);
    });
}

}  // namespace
}  // namespace dv::core
