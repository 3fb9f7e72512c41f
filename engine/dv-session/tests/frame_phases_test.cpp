// The session's update gates, throttle and render phase on a created core-world session.
#include "dv-core/frame.hpp"
#include "dv-session/hooks.hpp"
#include "frame_fixture.hpp"
#include "session_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <memory>
#include <thread>

namespace dv::session {
namespace {

using testing::core_world_store;
using testing::headless_gpu;
using testing::make_session;
using testing::deliver_every_chunk;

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

namespace dv::session {
namespace {

TEST_F(FramePhases, FullFramesRunTheGameAndHandTheFrameToTheRenderPhase) {
    const FrameTarget target = shared_target();
    double now = 1000.0;
    bool ran = false;
    for (int i = 0; i < 120; ++i, now += 16.0) {
        ran = session->update(0.016f, now);
        ASSERT_TRUE(ran) << i;
        ASSERT_TRUE(session->updated);
        ASSERT_TRUE(session->last_frame.has_value());
        if (session->frame_due(now)) {
            session->render(target);
        } else {
            session->skip_render();
        }
        // The headless device finishes each frame at once, so the throttle never holds one.
        ASSERT_EQ(session->throttled_frames, 0u);
    }
    EXPECT_EQ(session->started_at_ms, 1000.0);
    EXPECT_EQ(session->last_now_ms, now - 16.0);
    EXPECT_FLOAT_EQ(session->dt, 0.016f);
    EXPECT_EQ(session->frame_count, 120u);
    EXPECT_GT(session->frames_submitted, 0u);
    EXPECT_EQ(session->gpu_completion->load(), session->frames_submitted);
    // Every frame is counted in the steps histogram, and the view follows the game's camera.
    std::uint32_t counted = 0;
    for (const auto n : session->sim_step_histogram) counted += n;
    EXPECT_EQ(counted, 120u);
    const float len = std::hypot(session->view.dir[0], session->view.dir[1], session->view.dir[2]);
    EXPECT_NEAR(len, 1.0f, 1e-4f);
    // The ring times out at the latest 20 s after the first check; 120 frames are 2 s.
    EXPECT_TRUE(session->ring_wait_since.has_value());
}

TEST_F(FramePhases, TimeStepsAreClampedAndHeldTimeIsSpent) {
    ASSERT_TRUE(session->update(-1.0f, 1000.0));
    EXPECT_EQ(session->dt, 0.0f);
    session->skip_render();
    ASSERT_TRUE(session->update(0.5f, 1500.0));
    EXPECT_FLOAT_EQ(session->dt, 0.1f);
    EXPECT_EQ(session->started_at_ms, 1000.0);
}

}  // namespace
}  // namespace dv::session

namespace dv::session {
namespace {

TEST_F(FramePhases, DeliveredChunksAreInstalledThenTheRingAndTheWarmUpFollow) {
    ASSERT_FALSE(session->game.stream.chunks.empty());
    deliver_every_chunk(*session);
    ASSERT_GT(session->game.work_pending(), 0u);
    double now = 1000.0;
    int frames = 0;
    for (; frames < 600 && session->start_machine.starting_up(); ++frames, now += 16.0) {
        ASSERT_TRUE(session->update(0.016f, now));
        session->skip_render();
    }
    EXPECT_EQ(session->game.work_pending(), 0u);
    EXPECT_EQ(session->installs, session->game.stream.chunks.size());
    EXPECT_TRUE(session->game.is_live());
    EXPECT_TRUE(session->ring_ready);
    // Long before the ring's 20 s time-out.
    ASSERT_LT(frames, 600);
    EXPECT_FALSE(session->start_machine.starting_up());
    EXPECT_GE(session->start_machine.run_frames, 1u);
}

}  // namespace
}  // namespace dv::session

namespace dv::session {
namespace {

// Runs frames until the game is live; the clock goes on from `now`.
double run_until_live(Session& s, double now) {
    deliver_every_chunk(s);
    for (int i = 0; i < 100 && !s.game.is_live(); ++i, now += 16.0) {
        s.update(0.016f, now);
        s.skip_render();
    }
    return now;
}

TEST_F(FramePhases, FlavourRunsTwiceASecondOnceTheWorldRuns) {
    auto state = std::make_shared<FlavourState>();
    session->flavour_state = state;
    double now = 1000.0;
    for (int i = 0; i < 10; ++i, now += 16.0) session->update(0.016f, now);
    EXPECT_EQ(state->runs, 0u);  // not while loading
    now = run_until_live(*session, now);
    ASSERT_TRUE(session->game.is_live());
    EXPECT_EQ(state->runs, 0u);
    // The timer ran down while loading, so the next frame runs at once; without a timed host frame
    // the run is inline. One second later two more have run, the last of them just now.
    session->update(0.0625f, now);
    EXPECT_EQ(state->runs, 1u);
    for (int i = 0; i < 15; ++i) {
        now += 62.5;
        session->update(0.0625f, now);
        session->skip_render();
    }
    EXPECT_EQ(state->runs, 2u);
    session->update(0.0625f, now + 62.5);
    EXPECT_EQ(state->runs, 3u);
    EXPECT_EQ(session->flavour_state, state);
}

TEST_F(FramePhases, FlavourWorkerOfATimedFrameHandsTheStateBack) {
    auto state = std::make_shared<FlavourState>();
    double now = run_until_live(*session, 1000.0);
    session->flavour_state = state;
    session->flavour_timer = 0.0f;
    core::frame_install_clock([] { return 0.0; });
    core::frame_begin(16.6f);
    session->update(0.016f, now);
    core::frame_end();
    core::frame_install_clock(nullptr);
    // The state is with the worker until its reply is taken by a later frame.
    EXPECT_EQ(session->flavour_state, nullptr);
    ASSERT_TRUE(session->flavour_worker.has_value());
    for (int i = 0; i < 200 && !session->flavour_state; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        now += 16.0;
        session->update(0.016f, now);
    }
    EXPECT_EQ(session->flavour_state, state);
    EXPECT_FALSE(session->flavour_worker.has_value());
    EXPECT_EQ(state->runs, 1u);
}

}  // namespace
}  // namespace dv::session

namespace dv::session {
namespace {

// The first texel (B, G, R, A) of a drawn 64 x 32 shared frame.
std::array<std::uint8_t, 4> first_texel(const gpu::Device& device, const gpu::Texture& texture) {
    gpu::Device dev = device;
    auto rb = dev.create_buffer({"rb", 256u * 32u, gpu::buffer_usage::MapRead | gpu::buffer_usage::CopyDst});
    auto enc = dev.create_command_encoder();
    enc.copy_texture_to_buffer({texture}, rb, {0, 256, 32}, {64, 32, 1});
    const gpu::CommandBuffer cb = enc.finish();
    dev.queue().submit(std::span<const gpu::CommandBuffer>(&cb, 1));
    dev.map_async(rb, gpu::MapMode::Read, 0, 256u * 32u, [](gpu::MapStatus) {});
    dev.poll();
    const auto r = dev.mapped_range(rb, 0, 4);
    std::array<std::uint8_t, 4> texel{r[0], r[1], r[2], r[3]};
    dev.unmap(rb);
    return texel;
}

TEST_F(FramePhases, SharedFramesShowTheSkyOfTheFramesLight) {
    const FrameTarget target = shared_target();
    session->updated = true;
    session->last_frame = scene::FrameOutput{};
    session->render(target);
    const auto day = first_texel(gpu.device, texture);
    EXPECT_GT(day[0], day[2]);  // blue above red
    EXPECT_EQ(day[3], 255);

    scene::FrameOutput night;
    night.ambience.night = 1.0f;
    session->updated = true;
    session->last_frame = night;
    session->render(target);
    const auto dark = first_texel(gpu.device, texture);
    EXPECT_LT(dark[0], 30);
    EXPECT_LT(dark[1], 30);
    EXPECT_LT(dark[2], 30);
}

}  // namespace
}  // namespace dv::session

namespace dv::session {
namespace {

TEST_F(FramePhases, WithoutRenderChunksTheRingWaitsForItsTimeOut) {
    deliver_every_chunk(*session, false);
    double now = 1000.0;
    for (int i = 0; i < 30; ++i, now += 16.0) session->update(0.016f, now);
    ASSERT_TRUE(session->game.is_live());
    EXPECT_FALSE(session->ring_ready);
    ASSERT_TRUE(session->ring_wait_since.has_value());
    const double first_check = *session->ring_wait_since;
    session->frame_count = 0;  // the check runs on every third frame
    session->update(0.016f, first_check + 19990.0);
    EXPECT_FALSE(session->ring_ready);
    session->frame_count = 0;
    session->update(0.016f, first_check + 20000.0);
    EXPECT_TRUE(session->ring_ready);
}

}  // namespace
}  // namespace dv::session

namespace dv::session {
namespace {

TEST_F(FramePhases, AnOpenShowroomIsDrawnInsteadAndSpoilsTheDriveRun) {
    deliver_every_chunk(*session);
    double now = 1000.0;
    for (int i = 0; i < 600 && session->start_machine.starting_up(); ++i, now += 16.0) {
        session->update(0.016f, now);
        session->skip_render();
    }
    ASSERT_TRUE(session->game.is_live());
    session->started = true;
    session->dusk = false;
    session->drive_view = true;
    session->fast_start_hold = false;
    ASSERT_TRUE(session->update(0.016f, now += 16.0));
    session->render(FrameTarget{});
    EXPECT_EQ(session->drive_frames, 1u);

    session->showroom_open = true;
    session->ui_events.clear();
    ASSERT_TRUE(session->update(0.016f, now += 16.0));
    ASSERT_FALSE(session->last_frame->vehicles.empty());
    session->render(FrameTarget{});
    EXPECT_EQ(session->drive_frames, 0u);
    bool announced = false;
    for (const auto& e : session->ui_events) announced = announced || e.value("type", "") == "showroomCar";
    EXPECT_TRUE(announced);
}

}  // namespace
}  // namespace dv::session
