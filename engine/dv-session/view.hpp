#pragma once
// What the player is looking at (menu, fly-over, showroom, driving, pause menu, free camera), as a
// pure function of six bits the session gathers once per frame.
#include "dv-core/fsm.hpp"
#include "dv-core/json_write.hpp"

#include <cstdint>

namespace dv::session {

struct ViewBits {
    bool started = false;
    bool paused = false;
    bool camera = false;  // a scripted camera is set in the game
    bool studio = false;  // showroom open
    bool dusk = false;    // the renderer still shows its starting dusk light
    bool hud = false;     // drive view on and no fast-start hold

    friend bool operator==(const ViewBits&, const ViewBits&) = default;
};

struct ViewState {
    enum class Kind : std::uint8_t { Flyover, Studio, Menu, Drive, PauseMenu, Camera };
    Kind kind = Kind::Menu;
    bool studio = false;  // carried by PauseMenu only: the showroom bit when it paused

    friend bool operator==(const ViewState&, const ViewState&) = default;
};
const char* fsm_state_name(const ViewState& state);

// `dusk` and `hud` take no part.
ViewState derive_view_state(const ViewBits& bits);

struct ViewMachine {
    core::Fsm<ViewState> fsm{"view", ViewState{}};
    ViewBits bits;

    const ViewState& state() const { return fsm.current; }
    ViewState update(const ViewBits& next, double now);
    core::Json status_json() const;
};

}  // namespace dv::session
