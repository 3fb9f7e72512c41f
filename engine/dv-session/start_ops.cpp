// The session operations that hand over to the showroom and the status document.
#include "dv-session/session.hpp"

namespace dv::session {

void Session::begin_drive() {
    start_machine.started = true;
    if (!started) {
        started = true;
        drive_first_frame = 0;
        drive_frames = 0;
        if (menu_camera) {
            const bool was_on = menu_camera->on;
            menu_camera->on = false;
            if (was_on) game.set_scripted_view(std::nullopt);
        }
    }
    set_showroom(false);
}

void Session::start_driving() {
    begin_drive();
    set_paused(false);
}

void Session::set_paused(bool on) {
    const StartResume resume = start_machine.set_paused(on);
    perf.reset();
    last_render_now = 0.0;
    if (resume.restore != kNoLevel) {
        quality_machine.set_override(kNoOverride, start_machine.clock);
        renderer->set_quality_level(resume.restore);
    }
    game.paused = on;
    drive_view = !on;
    if (on) return;
    dusk = false;
    if (showroom_open && started) set_showroom(false);
}

core::Json Session::status_value() { return status_json(false); }

std::string Session::status_text() { return status_json(true).dump(); }

}  // namespace dv::session
