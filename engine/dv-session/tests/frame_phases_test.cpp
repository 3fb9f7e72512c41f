// The session's update gates, throttle and render phase on a created core-world session.
#include "dv-session/hooks.hpp"
#include "session_fixture.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace dv::session {
namespace {

using testing::core_world_store;
using testing::headless_gpu;
using testing::make_session;

class FramePhases : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = make_session(gpu, core_world_store());
        ASSERT_TRUE(s.has_value()) << s.error();
        session = *s;
    }
    // What a completed update leaves for the render phase.
    void pretend_updated() {
        session->updated = true;
        session->last_frame = scene::FrameOutput{};
    }
    // A shared-frame target of the session's own device.
    FrameTarget shared_target() {
        gpu::TextureDesc d;
        d.size = {64, 32, 1};
        d.format = gpu::TextureFormat::Bgra8Unorm;
        d.usage = gpu::texture_usage::RenderAttachment | gpu::texture_usage::CopySrc;
        texture = gpu.device.create_texture(d);
        FrameTarget t;
        t.kind = FrameTarget::Kind::Shared;
        t.view = gpu.device.create_view(texture);
        t.width = 64;
        t.height = 32;
        return t;
    }
    testing::Gpu gpu = headless_gpu();
    gpu::Texture texture;
    std::shared_ptr<Session> session;
};

TEST_F(FramePhases, HiddenSessionUpdatesNothingAndDrawsNothing) {
    session->visible = false;
    session->updated = true;  // a stale flag is cleared by the update
    EXPECT_FALSE(session->update(0.016f, 1000.0));
    EXPECT_FALSE(session->updated);
    EXPECT_EQ(session->started_at_ms, 0.0);
    session->render(FrameTarget{});
    EXPECT_EQ(session->frames_submitted, 0u);
    EXPECT_EQ(session->frame_count, 0u);
}

TEST_F(FramePhases, HeldFramesKeepLoadingAndRecordTheFirstUpdateTime) {
    session->frames_submitted = 2;
    session->frame_count = 2;
    for (int i = 0; i < 29; ++i) ASSERT_FALSE(session->update(0.02f, 1000.0 + i)) << i;
    EXPECT_EQ(session->started_at_ms, 1000.0);
    EXPECT_EQ(session->throttled_frames, 29u);
    EXPECT_FLOAT_EQ(session->held_dt, 29 * 0.02f);
    EXPECT_FALSE(session->updated);
    // The held frames ran the ring check: its time-out now counts from the first of them.
    ASSERT_TRUE(session->ring_wait_since.has_value());
    EXPECT_EQ(*session->ring_wait_since, 1000.0);
}

TEST_F(FramePhases, RenderDrawsOnceAfterAnUpdate) {
    const FrameTarget target = shared_target();
    const auto submissions = gpu.device.counters().submissions;
    session->render(target);  // nothing prepared
    EXPECT_EQ(session->frame_count, 0u);

    pretend_updated();
    session->render(target);
    EXPECT_EQ(session->frames_submitted, 1u);
    EXPECT_EQ(session->gpu_completion->load(), 1u);
    EXPECT_EQ(session->frame_count, 1u);
    EXPECT_FALSE(session->updated);
    EXPECT_FALSE(session->last_frame.has_value());
    EXPECT_EQ(gpu.device.counters().submissions, submissions + 1);

    session->render(target);  // the same turn again
    EXPECT_EQ(session->frames_submitted, 1u);
    EXPECT_EQ(session->frame_count, 1u);
}

TEST_F(FramePhases, CompletionRecordsOutliveTheSession) {
    pretend_updated();
    session->render(shared_target());
    const std::weak_ptr<std::atomic<std::uint32_t>> completion = session->gpu_completion;
    const std::shared_ptr<std::atomic<std::uint32_t>> held = session->gpu_completion;
    session.reset();
    EXPECT_FALSE(completion.expired());
    EXPECT_EQ(held->load(), 1u);
}

TEST_F(FramePhases, SkippedTurnsCountAndDropThePreparedFrame) {
    pretend_updated();
    session->skip_render();
    EXPECT_FALSE(session->updated);
    EXPECT_FALSE(session->last_frame.has_value());
    EXPECT_EQ(session->frame_count, 1u);
    EXPECT_EQ(session->frames_submitted, 0u);
    session->render(FrameTarget{});
    EXPECT_EQ(session->frame_count, 1u);
}

TEST_F(FramePhases, AssetSweepEveryThreeHundredFramesDrawnOrSkipped) {
    session->content.put("textures/unused.ktx2", {1, 2, 3});
    session->frame_count = 298;
    session->skip_render();
    EXPECT_TRUE(session->content.contains("textures/unused.ktx2"));
    session->skip_render();  // the 300th
    EXPECT_FALSE(session->content.contains("textures/unused.ktx2"));

    session->content.put("textures/unused.ktx2", {1, 2, 3});
    session->frame_count = 599;
    pretend_updated();
    session->render(FrameTarget{});
    EXPECT_FALSE(session->content.contains("textures/unused.ktx2"));
}

TEST_F(FramePhases, PausedFramesFeedNoPerfSampleAndRestartTheInterval) {
    session->start_machine.paused = true;
    session->last_render_now = 500.0;
    session->last_now_ms = 900.0;
    pretend_updated();
    session->render(FrameTarget{});
    EXPECT_EQ(session->last_render_now, 0.0);

    session->start_machine.paused = false;
    pretend_updated();
    session->render(FrameTarget{});
    EXPECT_EQ(session->last_render_now, 900.0);
    for (const auto& e : session->ui_events) EXPECT_NE(e.value("type", ""), "perf");
}

TEST_F(FramePhases, DriveFramesCountOnlyCleanStartedFrames) {
    session->started = true;
    session->dusk = false;
    session->drive_view = true;
    session->fast_start_hold = false;
    for (int i = 0; i < 3; ++i) {
        pretend_updated();
        session->render(FrameTarget{});
    }
    EXPECT_EQ(session->drive_frames, 3u);
    EXPECT_EQ(session->drive_first_frame, 1u);
    session->fast_start_hold = true;  // the warm-up hold spoils the frame
    pretend_updated();
    session->render(FrameTarget{});
    EXPECT_EQ(session->drive_frames, 0u);
    session->fast_start_hold = false;
    pretend_updated();
    session->render(FrameTarget{});
    EXPECT_EQ(session->drive_frames, 1u);
    EXPECT_EQ(session->drive_first_frame, 5u);
}

TEST_F(FramePhases, ResizeKeepsSizesPositive) {
    session->resize(0, 0, 1.0f);
    EXPECT_EQ(session->view_size, (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
    EXPECT_FLOAT_EQ(session->view.aspect, 1.0f);
    session->resize(800, 400, 2.0f);
    EXPECT_EQ(session->view_size, (std::pair<std::uint32_t, std::uint32_t>{800, 400}));
    EXPECT_FLOAT_EQ(session->view.aspect, 2.0f);
}

TEST_F(FramePhases, FrameDueWhileLoadingAtMostEveryTwoHundredMs) {
    ASSERT_EQ(session->start_machine.phase(), StartPhase::Loading);
    EXPECT_TRUE(session->frame_due(1000.0));
    EXPECT_FALSE(session->frame_due(1150.0));
    EXPECT_TRUE(session->frame_due(1250.0));
    session->ring_ready = true;
    EXPECT_TRUE(session->frame_due(1260.0));
}

}  // namespace
}  // namespace dv::session

namespace dv::session {
namespace {

TEST_F(FramePhases, FrameEventsInOrderModeEventsThenPersistWrites) {
    session->game.ui_events.push_back(scene::UiEvent{scene::UiEvent::ModeStarted{"pursuit"}});
    session->farm_overlay = std::make_shared<FarmOverlay>();
    session->game.hub.persist(*session->game.store, "velmar.drift.best", "10");
    session->game.hub.persist(*session->game.store, "velmar.drift.best", "12");
    session->events_step();
    ASSERT_EQ(session->ui_events.size(), 3u);
    EXPECT_EQ(session->ui_events[0]["type"], "modeStarted");
    EXPECT_EQ(core::json_text(session->ui_events[1]), R"({"key":"velmar.drift.best","type":"persist","value":"10"})");
    EXPECT_EQ(session->ui_events[2]["value"], "12");
    // Another mode than farming ends the farm overlay.
    EXPECT_EQ(session->farm_overlay, nullptr);
}

TEST_F(FramePhases, ControlsDuringTheWarmUpRunAreFullBrake) {
    session->start_machine.fsm.current = StartPhase::WarmRun;
    session->hw_input.throttle = 1.0f;
    session->hw_input.steer = 0.7f;
    session->controls_step();
    EXPECT_EQ(session->controls, warm_run_controls());
}

TEST_F(FramePhases, ControlsMergeHardwareWithTheTouchTilt) {
    session->start_machine.fsm.current = StartPhase::Driving;
    session->touch_ui = true;
    session->tilt_steer_ui = -0.4f;
    session->hw_input.steer = 0.3f;
    session->hw_input.throttle = 0.5f;
    session->controls_step();
    EXPECT_FLOAT_EQ(session->controls.steer, -0.4f);
    EXPECT_FLOAT_EQ(session->controls.throttle, 0.5f);
    session->touch_ui = false;
    session->controls_step();
    EXPECT_FLOAT_EQ(session->controls.steer, 0.3f);
}

TEST_F(FramePhases, HapticsOfTheFrameLeaveAsEventsAfterTheQueuedOnes) {
    session->pending_haptics.emplace_back("tick", 0.3f);
    session->game.audio_requests.push_back(audio::AudioRequest{audio::request::Crash{{}, 30.0f}});
    session->audio_step(scene::FrameOutput{});
    ASSERT_EQ(session->ui_events.size(), 2u);
    EXPECT_EQ(session->ui_events[0]["kind"], "impact");
    EXPECT_EQ(session->ui_events[1]["kind"], "tick");
    EXPECT_TRUE(session->pending_haptics.empty());
    EXPECT_TRUE(session->game.audio_requests.empty());
}

}  // namespace
}  // namespace dv::session
