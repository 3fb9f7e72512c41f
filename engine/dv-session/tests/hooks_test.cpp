#include "dv-session/hooks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dv::session {
namespace {

struct HooksTest : ::testing::Test {
    void SetUp() override { session_hooks_reset_for_tests(); }
    void TearDown() override { session_hooks_reset_for_tests(); }
};

TEST_F(HooksTest, ClockReadsZeroUntilInstalledThenFirstOneWins) {
    EXPECT_EQ(session_clock_now(), 0.0);
    double t = 12.5;
    EXPECT_TRUE(session_set_clock([&] { return t; }));
    EXPECT_EQ(session_clock_now(), 12.5);
    t = 40.0;
    EXPECT_EQ(session_clock_now(), 40.0);
    EXPECT_FALSE(session_set_clock([] { return 99.0; }));
    EXPECT_EQ(session_clock_now(), 40.0);
}

TEST_F(HooksTest, EmptyHooksAreRefusedAndLeaveTheSlotFree) {
    EXPECT_FALSE(session_set_clock({}));
    EXPECT_FALSE(session_set_log_sink({}));
    EXPECT_TRUE(session_set_clock([] { return 1.0; }));
    EXPECT_EQ(session_clock_now(), 1.0);
}

TEST_F(HooksTest, LogGoesToStandardErrorWithPrefixUntilASinkIsInstalled) {
    ::testing::internal::CaptureStderr();
    session_log("renderer built in 3 ms");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "dv-session: renderer built in 3 ms\n");

    std::vector<std::string> got;
    EXPECT_TRUE(session_set_log_sink([&](std::string_view text) { got.emplace_back(text); }));
    EXPECT_FALSE(session_set_log_sink([](std::string_view) {}));
    ::testing::internal::CaptureStderr();
    session_log("a");
    session_log("");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(got, (std::vector<std::string>{"a", ""}));
}

}  // namespace
}  // namespace dv::session
