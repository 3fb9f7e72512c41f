#include "dv-core/task.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace dv::core {
namespace {

Task<int> count_with_yields(int n, std::vector<int>& trace) {
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        trace.push_back(i);
        sum += i;
        co_await yield_now();
    }
    co_return sum;
}

Task<std::string> outer(std::vector<int>& trace) {
    const int a = co_await count_with_yields(2, trace);
    trace.push_back(100);
    const int b = co_await count_with_yields(3, trace);
    co_return std::to_string(a) + "," + std::to_string(b);
}

TEST(Task, IsLazyAndStepsOneSliceAtATime) {
    std::vector<int> trace;
    auto task = count_with_yields(3, trace);
    EXPECT_TRUE(trace.empty());
    EXPECT_FALSE(task.poll());
    EXPECT_EQ(trace, std::vector<int>{0});
    EXPECT_FALSE(task.poll());
    EXPECT_FALSE(task.poll());
    EXPECT_EQ(trace, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(task.poll());
    EXPECT_EQ(task.take(), 3);
}

TEST(Task, AYieldInsideAnAwaitedTaskSuspendsTheWholeChain) {
    std::vector<int> trace;
    auto task = outer(trace);
    int polls = 1;
    while (!task.poll()) ++polls;
    // One poll per yield (2 + 3) and the final one.
    EXPECT_EQ(polls, 6);
    EXPECT_EQ(trace, (std::vector<int>{0, 1, 100, 0, 1, 2}));
    EXPECT_EQ(task.take(), "1,3");
}

Task<void> failing() {
    co_await yield_now();
    throw std::runtime_error("boom");
}

Task<int> awaits_failing() {
    co_await failing();
    co_return 1;
}

TEST(Task, FailuresReachTheOwner) {
    auto task = awaits_failing();
    EXPECT_THROW(task.run(), std::runtime_error);
}

TEST(Task, DroppingASuspendedTaskReleasesItsState) {
    auto shared = std::make_shared<int>(5);
    {
        auto task = [](std::shared_ptr<int> held) -> Task<int> {
            co_await yield_now();
            co_return *held;
        }(shared);
        EXPECT_FALSE(task.poll());
        EXPECT_EQ(shared.use_count(), 2);
    }
    EXPECT_EQ(shared.use_count(), 1);
}

}  // namespace
}  // namespace dv::core
