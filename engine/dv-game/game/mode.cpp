#include "dv-game/game/mode.hpp"

#include "dv-game/game/game.hpp"

#include <stdexcept>

namespace dv::game {

void PlainFreeRoam::start(ModeCtx& ctx) {
    // Placing the player at the spawn and resetting the traffic around it belong to the
    // placement step, which is not in the engine yet.
    (void)ctx;
    throw std::logic_error("PlainFreeRoam::start: player placement at the start is not built");
}

std::vector<scene::UiEvent>& ModeCtx::ui_events() { return game.ui_events; }

void PlainFreeRoam::restart(ModeCtx& ctx) { ctx.ui_events().push_back({scene::UiEvent::ModeStarted{"free"}}); }

}  // namespace dv::game
