#include "dv-core/slice.hpp"

#include "dv-core/thread.hpp"
#include "testkit/capture.hpp"

#include <gtest/gtest.h>

namespace dv::core {
namespace {

double g_now = 0.0;
double fake_now() { return g_now; }

// A task of `n` ticks between two checkpoints that moves the clock by `cost` ms per unit.
Task<int> ticking(SharedBudget b, int n, double cost) {
    co_await b->checkpoint();
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        g_now += cost;
        co_await b->tick();
        sum += i;
    }
    co_await b->checkpoint();
    co_return sum;
}

TEST(Slice, NoDeadlineNeverYields) {
    testkit::on_fresh_thread([] {
        auto b = make_budget();
        auto t = ticking(b, 100, 0.0);
        EXPECT_TRUE(t.poll());
        EXPECT_EQ(t.take(), 4950);
        EXPECT_EQ(b->ticks, 0u);  // no deadline: ticks are not even counted
        EXPECT_EQ(b->yields, 0u);
    });
}

TEST(Slice, ZeroBudgetYieldsAtCheckpointsAndEvery32ndTick) {
    testkit::on_fresh_thread([] {
        g_now = 0.0;
        prof_install_clock(&fake_now);
        auto b = make_budget();
        auto job = SliceJob<int>::inline_job(ticking(b, 64, 0.0), b);
        int polls = 0;
        std::optional<int> v;
        while (!(v = job.step(0.0))) ++polls;
        // first checkpoint, ticks 32 and 64, last checkpoint
        EXPECT_EQ(polls, 4);
        EXPECT_EQ(*v, 2016);
        EXPECT_EQ(b->yields, 4u);
        EXPECT_EQ(b->ticks, 64u);
        EXPECT_EQ(job.steps(), 5u);
        EXPECT_THROW(job.step(1.0), std::logic_error);
        prof_install_clock(nullptr);
    });
}

Task<int> burn(SharedBudget b, double first, double second) {
    g_now += first;
    co_await b->checkpoint();
    g_now += second;
    co_return 1;
}

TEST(Slice, SlowStepRecords) {
    testkit::on_fresh_thread([] {
        g_now = 0.0;
        prof_install_clock(&fake_now);
        auto b = make_budget();
        auto job = SliceJob<int>::inline_job(burn(b, 30.04, 26.0), b);
        EXPECT_FALSE(job.step(10.0));  // overran before its first yield
        EXPECT_TRUE(job.step(10.0));   // 26 ms: over budget + 15, completes
        ASSERT_EQ(slow_steps().size(), 2u);
        EXPECT_EQ(slow_steps()[0].from, "start");
        EXPECT_DOUBLE_EQ(slow_steps()[0].ms, 30.0);
        EXPECT_NE(slow_steps()[0].to.find("slice_test.cpp:"), std::string::npos);
        EXPECT_EQ(slow_steps()[1].from, slow_steps()[0].to);
        EXPECT_EQ(slow_steps()[1].to, "end");
        EXPECT_DOUBLE_EQ(job.inline_state()->longest, 30.04);
        EXPECT_EQ(b->yields, 1u);

        // 25 ms on a 10 ms budget is not slow
        auto b2 = make_budget();
        auto quick = SliceJob<int>::inline_job(burn(b2, 25.0, 0.0), b2);
        EXPECT_FALSE(quick.step(10.0));
        EXPECT_EQ(slow_steps().size(), 2u);

        for (int i = 0; i < 20; ++i) record_slow_step("a", 1.0, "b");
        EXPECT_EQ(slow_steps().size(), kSlowStepCap);
        take_slow_steps();
        prof_install_clock(nullptr);
    });
}

TEST(Slice, FinishResumesASuspendedTask) {
    testkit::on_fresh_thread([] {
        g_now = 0.0;
        prof_install_clock(&fake_now);
        auto b = make_budget();
        auto job = SliceJob<int>::inline_job(ticking(b, 10, 0.0), b);
        EXPECT_FALSE(job.step(0.0));
        EXPECT_EQ(std::move(job).finish(), 45);
        EXPECT_FALSE(b->deadline);
        prof_install_clock(nullptr);
    });
}

TEST(Slice, BudgetedStepsAskTheJobDriver) {
    testkit::on_fresh_thread([] {
        testkit::ManualClock clock;
        frame_install_clock(&host_now_ms);
        prof_install_clock(&host_now_ms);
        frame_begin(1000.0f / 60.0f);
        jobs_begin_frame(false);
        auto b = make_budget();
        auto job = SliceJob<int>::inline_job(ticking(b, 10, 0.0), b);
        jobs_record_run(JobKind::ChunkInstall, 100.0, 100.0, false);  // the frame's time is gone
        EXPECT_FALSE(job.step_budgeted(JobKind::NationalWindow, 5.0));
        EXPECT_EQ(job.steps(), 0u);  // refused: the job was not touched
        frame_end();
        frame_begin(1000.0f / 60.0f);
        jobs_begin_frame(false);
        EXPECT_EQ(job.step_budgeted(JobKind::NationalWindow, 5.0), 45);
        EXPECT_EQ(jobs_status()["jobs"]["national_window"]["steps"], 1);
        EXPECT_EQ(jobs_status()["jobs"]["national_window"]["skipped"], 1);
        prof_install_clock(nullptr);
    });
}

TEST(Slice, ThreadJobs) {
    auto [tx, rx] = channel<int>();
    auto job = SliceJob<int>::thread_job(std::move(rx));
    EXPECT_FALSE(job.step(5.0));
    EXPECT_FALSE(job.step_budgeted(JobKind::NationalWindow, 5.0));
    auto worker = spawn_named("dv-window-build", [tx = std::move(tx)]() mutable {
        auto b = make_budget();
        tx.send(ticking(b, 10, 0.0).run());
    });
    ASSERT_TRUE(worker);
    EXPECT_EQ(std::move(job).finish(), 45);
    worker->join();

    auto [tx2, rx2] = channel<int>();
    auto lost = SliceJob<int>::thread_job(std::move(rx2));
    { auto drop = std::move(tx2); }
    EXPECT_THROW(lost.step(1.0), std::runtime_error);
}

}  // namespace
}  // namespace dv::core
