#include "dv-game/game/mode.hpp"

#include "dv-game/game/game.hpp"
#include "dv-game/game/step.hpp"


namespace dv::game {

void PlainFreeRoam::start(ModeCtx& ctx) {
    respawn_at_start(ctx);
    restart(ctx);
}

std::vector<scene::UiEvent>& ModeCtx::ui_events() { return game.ui_events; }

void PlainFreeRoam::restart(ModeCtx& ctx) { ctx.ui_events().push_back({scene::UiEvent::ModeStarted{"free"}}); }

}  // namespace dv::game
