#include "dv-session/view.hpp"

namespace dv::session {

const char* fsm_state_name(const ViewState& state) {
    switch (state.kind) {
        case ViewState::Kind::Flyover: return "Flyover";
        case ViewState::Kind::Studio: return "Studio";
        case ViewState::Kind::Menu: return "Menu";
        case ViewState::Kind::Drive: return "Drive";
        case ViewState::Kind::PauseMenu: return "PauseMenu";
        case ViewState::Kind::Camera: return "Camera";
    }
    return "Menu";
}

ViewState derive_view_state(const ViewBits& b) {
    using K = ViewState::Kind;
    if (!b.started) return {b.studio ? K::Studio : b.camera ? K::Flyover : K::Menu};
    if (b.paused) return {K::PauseMenu, b.studio};
    return {b.camera ? K::Camera : K::Drive};
}

ViewState ViewMachine::update(const ViewBits& next, double now) {
    const ViewState state = derive_view_state(next);
    // The first bit that moved names the transition.
    const char* why = next.started != bits.started             ? "start"
                      : next.paused != bits.paused && next.paused ? "pause"
                      : next.paused != bits.paused                ? "resume"
                      : next.studio != bits.studio                ? "studio"
                                                                  : "camera";
    fsm.go(state, why, now);
    bits = next;
    return state;
}

core::Json ViewMachine::status_json() const {
    core::Json out = fsm.status_json();
    out["bits"] = core::Json{{"camera", bits.camera}, {"dusk", bits.dusk}, {"hud", bits.hud}, {"studio", bits.studio}};
    return out;
}

}  // namespace dv::session
