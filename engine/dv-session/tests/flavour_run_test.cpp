#include "dv-session/flavour_run.hpp"

#include "dv-core/thread.hpp"
#include "dv-session/hooks.hpp"
#include "session_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace dv::session {
namespace {

class FlavourRun : public testing::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        s_->flavour_state = std::make_shared<FlavourState>();
    }

    std::optional<LampPayload> wait_reply() {
        for (int i = 0; i < 2000; ++i) {
            if (auto r = take_flavour_reply(*s_)) return *r;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "no reply";
        return std::nullopt;
    }
};

TEST_F(FlavourRun, TheStateGoesToTheWorkerAndComesBack) {
    const auto state = s_->flavour_state;
    ASSERT_TRUE(start_flavour_run(*s_, 10.0, 20.0, core::spawn_named));
    EXPECT_FALSE(s_->flavour_state);  // lent out: at most one of state and worker is filled
    EXPECT_TRUE(s_->flavour_worker.has_value());
    EXPECT_FALSE(start_flavour_run(*s_, 10.0, 20.0, core::spawn_named));  // one run at a time
    (void)wait_reply();
    EXPECT_EQ(s_->flavour_state, state);
    EXPECT_FALSE(s_->flavour_worker.has_value());
    EXPECT_EQ(state->runs, 1u);
}

TEST_F(FlavourRun, AFailedSpawnRunsTheStepHere) {
    session_hooks_reset_for_tests();
    auto lines = std::make_shared<std::vector<std::string>>();
    session_set_log_sink([lines](std::string_view t) { lines->push_back(std::string(t)); });
    const ThreadSpawner refuse = [](std::string, std::function<void()>) -> Result<std::thread> {
        return fail("no threads left");
    };
    ASSERT_TRUE(start_flavour_run(*s_, 1.0, 2.0, refuse));
    auto reply = take_flavour_reply(*s_);  // already there: no waiting
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(s_->flavour_state);
    EXPECT_EQ(s_->flavour_state->runs, 1u);
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ(lines->front(), "dv-flavour: no threads left; running the step here");
    session_hooks_reset_for_tests();
}

TEST_F(FlavourRun, ARunOutlivesADroppedSession) {
    // The worker starts only after the session is gone, as after a world reset.
    std::function<void()> held;
    const ThreadSpawner later = [&](std::string, std::function<void()> body) -> Result<std::thread> {
        held = std::move(body);
        return std::thread([] {});
    };
    const std::weak_ptr<FlavourState> state = s_->flavour_state;
    ASSERT_TRUE(start_flavour_run(*s_, 1.0, 2.0, later));
    s_.reset();
    ASSERT_FALSE(state.expired());  // the worker keeps its state alive
    held();                         // the receiver is gone: the reply is dropped
    held = nullptr;
    EXPECT_TRUE(state.expired());
}

TEST_F(FlavourRun, NoStateNoRun) {
    s_->flavour_state.reset();
    EXPECT_FALSE(start_flavour_run(*s_, 0.0, 0.0, core::spawn_named));
    EXPECT_FALSE(take_flavour_reply(*s_).has_value());
}

}  // namespace
}  // namespace dv::session
