#include "dv-session/diagnostics.hpp"
#include "dv-session/session.hpp"
#include "dv-session/status_names.hpp"

namespace dv::session {

std::string Session::diag_json() {
    DiagFigures f;
    f.frames_submitted = frames_submitted;
    f.frames_acked = frames_acked;
    f.gpu_completion = gpu_completion->load(std::memory_order_acquire);
    f.max_in_flight = max_in_flight;
    f.throttled_frames = throttled_frames;
    f.gpu_ms = gpu_timing->load(std::memory_order_acquire);
    f.sim_leftover_s = game.time_scale.first;
    f.steps_hist = sim_step_histogram;
    f.quality = quality_machine.name;
    f.device_lost = device_lost_text();
    f.format = texture_format_label(output_target);
    f.display = display_mode_label(display_mode);
    f.width = view_size.first;
    f.height = view_size.second;
    return session::diag_json(f);
}

}  // namespace dv::session
