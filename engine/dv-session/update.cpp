// The session's per-frame update: the gates in front of the frame, the frames-in-flight throttle,
// the time step and the fixed sequence of phases.
#include "dv-core/frame.hpp"
#include "dv-core/jobs.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-core/num.hpp"
#include "dv-core/prof.hpp"
#include "dv-render/shaders.hpp"
#include "dv-session/hooks.hpp"
#include "dv-session/session.hpp"
#include "dv-session/update_steps.hpp"

#include <cmath>
#include <optional>

namespace dv::session {

namespace {

double engine_clock() { return session_clock_now(); }

}  // namespace

bool Session::update(float frame_dt, double now_ms) {
    const core::CategoryScope category(core::MemCategory::RenderGpuHost);
    updated = false;
    if (!visible) return false;

    if (started_at_ms == 0.0) started_at_ms = now_ms;

    // Frames in flight: held frames only keep loading going while the GPU catches up.
    FrameThrottle throttle{frames_submitted, frames_acked, max_in_flight, throttled_frames, throttle_streak, held_dt};
    const bool runs = throttle_frame(throttle, gpu_completion->load(std::memory_order_acquire), frame_count, frame_dt);
    frames_acked = throttle.frames_acked;
    throttled_frames = throttle.throttled_frames;
    throttle_streak = throttle.throttle_streak;
    held_dt = throttle.held_dt;
    if (!runs) {
        const bool warming = start_machine.starting_up();
        if (game.is_live() && ring_ready && !warming) return false;
        const core::ProfScope scope("h.held_load");
        held_load(now_ms, warming);
        return false;
    }

    if (phone) update_memory_gauges();

    dt = take_frame_step(frame_dt, held_dt);
    const double frame_start = session_clock_now();
    core::prof_install_clock(&engine_clock);

    std::optional<scene::FrameOutput> out;
    {
        const core::ProfScope frame_scope("h.frame");
        {
            const core::ProfScope pre("h.pre_game");
            {
                const core::ProfScope warm("h.warm");
                warm_step();
            }
            {
                const core::ProfScope chunks("h.chunks");
                chunk_step();
            }
            {
                const core::ProfScope flavour("h.flavour_step");
                flavour_phase();
            }
            {
                const core::ProfScope controls_scope("h.controls");
                controls_step();
            }
            game.touch_ui = touch_ui;
        }

        out = game_step();
        after_game_step(*out);

        {
            const core::ProfScope events("h.events");
            events_step();
        }
        {
            const core::ProfScope audio("h.audio");
            audio_step(*out);
        }

        const double stream_start = session_clock_now();
        std::array<float, 3> focus{};
        {
            const core::ProfScope stream("h.stream");
            focus = game.render_stream_focus(view.eye);
        }
        core::frame_phase_enter(core::FramePhase::Host);
        {
            const core::ProfScope tail("h.host_tail");
            host_tail(now_ms, focus);
        }
        view_step();

        game_ms = static_cast<float>(stream_start - frame_start);
        last_now_ms = now_ms;
    }
    last_frame = std::move(out);
    updated = true;
    return true;
}

void Session::held_load(double now_ms, bool warming) {
    if (warming && render::trick_enabled("fast_start")) fast_start_models();
    installs = sat_add<std::uint32_t>(installs, saturating_cast<std::uint32_t>(run_chunk_install(kUnlimitedMs)));
    const auto focus = game.render_stream_focus(view.eye);
    check_ring_ready(now_ms, {focus[0], focus[2]}, game.get_origin().first, game.get_origin().second);
}

}  // namespace dv::session
