// The session's render phase: draws what the update prepared, tracks GPU completion, counts the
// clean drive frames and feeds the perf monitor; plus the turn without drawing, the draw pacing of
// the warm-up and resizing.
#include "dv-core/frame.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-core/num.hpp"
#include "dv-core/perf.hpp"
#include "dv-core/prof.hpp"
#include "dv-render/shaders.hpp"
#include "dv-session/hooks.hpp"
#include "dv-session/session.hpp"
#include "dv-session/update_steps.hpp"

#include <algorithm>
#include <string>

namespace dv::session {

namespace {

// The asset store drops files the renderer no longer uses every this many frames.
constexpr std::uint64_t kSweepEvery = 300;

// Sky colours the frame is cleared to, by day and by night.
constexpr std::array<double, 3> kDaySky{0.53, 0.70, 0.90};
constexpr std::array<double, 3> kNightSky{0.02, 0.03, 0.08};

gpu::Color sky_colour(float night) {
    const double t = std::clamp(static_cast<double>(night), 0.0, 1.0);
    return {kDaySky[0] + (kNightSky[0] - kDaySky[0]) * t, kDaySky[1] + (kNightSky[1] - kDaySky[1]) * t,
            kDaySky[2] + (kNightSky[2] - kDaySky[2]) * t, 1.0};
}

const char* quality_label(const QualityMachine& q) {
    if (q.power_mode >= 2) return "laag";
    return q.name.empty() ? nullptr : q.name.c_str();
}

void sweep_assets(const render::AssetStore& content, const render::Renderer* renderer) {
    if (!renderer) return;
    content.sweep_unused([renderer](std::span<const std::string> candidates) {
        return renderer->mark_used_assets(candidates);
    });
}

// The frame into the target: the world's passes are not part of this renderer yet, so the frame is
// its sky, cleared by the light of the frame's ambience. Returns the draw calls made.
std::uint32_t draw_frame(render::Renderer* renderer, const FrameTarget& target, const scene::FrameOutput& frame) {
    if (!renderer || !target.view) return 0;
    gpu::CommandEncoder encoder = renderer->device.create_command_encoder("h.render");
    gpu::RenderPassColorAttachment colour;
    colour.view = target.view;
    colour.clear_value = sky_colour(frame.ambience.night);
    gpu::RenderPassDesc desc;
    desc.label = "sky";
    desc.color_attachments.push_back(colour);
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(desc);
    pass.end();
    const gpu::CommandBuffer commands = encoder.finish();
    renderer->queue.submit(std::span<const gpu::CommandBuffer>(&commands, 1));
    return 0;
}

}  // namespace

void Session::render(const FrameTarget& target) {
    const core::CategoryScope category(core::MemCategory::RenderDrawScratch);
    const bool was_updated = updated;
    updated = false;
    if (!was_updated) return;
    std::optional<scene::FrameOutput> frame = std::move(last_frame);
    last_frame.reset();
    if (!frame) return;

    const double t0 = session_clock_now();
    std::uint32_t draw_calls = 0;
    const std::uint64_t triangles = 0;
    std::optional<scene::FrameOutput> showroom;
    {
        const core::ProfScope scope("h.render");
        showroom = showroom_frame(*frame);
        draw_calls = draw_frame(renderer.get(), target, showroom ? *showroom : *frame);
    }
    core::frame_phase_enter(core::FramePhase::Host);

    // The headless device finishes submitted work before submit returns, so the completion is
    // reported at once; the callback still holds only the shared records.
    frames_submitted = frames_submitted + 1;
    const std::uint32_t n = frames_submitted;
    const double t1 = session_clock_now();
    completion_callback(gpu_completion, gpu_timing, n, t1, [] { return session_clock_now(); })();

    if (started) {
        const bool clean = game.no_camera_override() && !showroom && !dusk && drive_view && !fast_start_hold;
        count_drive_frame(clean, n, drive_first_frame, drive_frames);
    }

    render_ms = static_cast<float>(session_clock_now() - t0);
    draws = draw_calls;
    frame_count = frame_count + 1;

    if (auto report = game.telemetry.take_report(false))
        ui_events.push_back(core::Json{{"type", "play"}, {"report", std::move(*report)}});

    if (start_machine.paused || showroom_open || !visible) {
        perf.reset();
        last_render_now = 0.0;
    } else {
        const float interval = last_render_now > 0.0 ? static_cast<float>(last_now_ms - last_render_now) : 0.0f;
        last_render_now = last_now_ms;
        const GpuTimeSample gpu = gpu_time_sample();
        core::frame_set_gpu_time(gpu.has ? gpu.ms : 0.0f, gpu.has && !gpu.estimated);

        const char* named = quality_label(quality_machine);
        const std::string quality = named ? named : "hoog";
        std::string region = game.region_id();
        if (region.empty()) region = "velmar";
        core::PerfActivity activity = core::PerfActivity::Free;
        if (game.mode_in_chase()) {
            activity = core::PerfActivity::Chase;
        } else if (game.mode) {
            const auto id = game.mode->id();
            if (id == "blacklist" || id == "streetrace") activity = core::PerfActivity::Race;
        }
        core::PerfContext context;
        context.scale = render_scale();
        context.target_fps = saturating_cast<std::int32_t>(perf_context.target_fps);
        context.low_power = perf_context.low_power;
        context.thermal = std::min<std::uint8_t>(perf_context.thermal, 3);
        context.gpu_source = static_cast<std::uint8_t>(!gpu.has        ? core::GpuTimeSource::None
                                                       : gpu.estimated ? core::GpuTimeSource::Done
                                                                       : core::GpuTimeSource::Timestamp);
        context.activity = static_cast<std::uint8_t>(activity);
        perf.set_context(quality, region, context);

        core::FrameSample sample;
        if (gpu.has) sample.gpu_ms = gpu.ms;
        sample.triangles = triangles;
        sample.frame_ms = interval;
        sample.sim_ms = game_ms;
        sample.render_ms = render_ms;
        sample.draws = draws;
        perf.sample(sample, last_now_ms);
        if (const auto summary = perf.close_window(last_now_ms))
            ui_events.push_back(core::Json{{"type", "perf"}, {"report", core::perf_report(*summary)}});
    }

    if (frame_count % kSweepEvery == 0) sweep_assets(content, renderer.get());
}

void Session::skip_render() {
    updated = false;
    last_frame.reset();
    frame_count = frame_count + 1;
    if (renderer) renderer->device.poll();
    if (frame_count % kSweepEvery == 0) sweep_assets(content, renderer.get());
}

bool Session::frame_due(double now_ms) {
    return session::frame_due(fast_start_x, fast_start_set, render::trick_enabled("fast_start"),
                              start_machine.phase(), ring_ready, now_ms);
}

void Session::resize(std::uint32_t width, std::uint32_t height, float scale) {
    const std::uint32_t w = std::max<std::uint32_t>(width, 1);
    const std::uint32_t h = std::max<std::uint32_t>(height, 1);
    view_size = {w, h};
    if (renderer) renderer->resize(w, h, scale);
    view.aspect = static_cast<float>(w) / static_cast<float>(h);
}

}  // namespace dv::session
