// The fetch worker pool: named threads, a pending count given back once per job, and jobs
// skipped once the pool is dropped.
#include "dv-native/net/worker_pool.hpp"

#include "dv-core/thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

namespace dv::native {
namespace {

bool wait_for(const std::function<bool()>& cond) {
    for (int i = 0; i < 10000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

TEST(WorkerPool, FourRunTogetherAndTheCountReturnsToZero) {
    WorkerPool pool("dv-fetch", 4);
    ASSERT_EQ(pool.threads(), 4u);
    std::mutex m;
    std::condition_variable cv;
    int running = 0, peak = 0;
    bool release = false;
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        pool.execute([&] {
            std::unique_lock lock(m);
            names.insert(core::thread_name());
            peak = std::max(peak, ++running);
            cv.wait(lock, [&] { return release; });
            --running;
        });
    }
    EXPECT_EQ(pool.pending(), 5u);
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard lock(m);
        return running == 4;
    }));
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(wait_for([&] { return pool.pending() == 0; }));
    EXPECT_EQ(peak, 4);
    for (const auto& n : names) EXPECT_TRUE(n.starts_with("dv-fetch-")) << n;
}

TEST(WorkerPool, QueuedJobsAreSkippedAfterTheDropAndStillCounted) {
    std::shared_ptr<std::atomic<std::uint64_t>> pending;
    std::atomic<int> ran{0};
    std::mutex gate;
    gate.lock();
    {
        WorkerPool pool("dv-test", 1);
        pending = pool.pending_handle();
        std::atomic<bool> started{false};
        pool.execute([&] {
            started = true;
            std::lock_guard g(gate);
            ++ran;
        });
        ASSERT_TRUE(wait_for([&] { return started.load(); }));
        for (int i = 0; i < 3; ++i) pool.execute([&] { ++ran; });
    }
    gate.unlock();
    ASSERT_TRUE(wait_for([&] { return pending->load() == 0; }));
    EXPECT_EQ(ran.load(), 1);
}

TEST(WorkerPool, AThrowingJobDoesNotEndItsWorker) {
    WorkerPool pool("dv-test", 1);
    std::atomic<int> ran{0};
    pool.execute([] { throw std::runtime_error("x"); });
    pool.execute([&] { ++ran; });
    ASSERT_TRUE(wait_for([&] { return pool.pending() == 0; }));
    EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace dv::native
