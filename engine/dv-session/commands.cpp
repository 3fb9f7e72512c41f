#include "dv-session/commands.hpp"

#include "dv-core/i18n.hpp"
#include "dv-session/hooks.hpp"
#include "dv-session/session.hpp"

#include <cmath>
#include <string>

namespace dv::session {

namespace {

// A refused travel is explained this long.
constexpr std::uint32_t kRefusalToastMs = 2800;

// The game's side of an interface command. The game keeps no mode starts, water return or
// settings handling yet: those commands are logged as not carried out instead of pretending.
void carry_out_in_game(game::Game& game, const UiCommand& command) {
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, UiCommand::Pause>) {
                game.paused = true;
            } else if constexpr (std::is_same_v<C, UiCommand::Resume>) {
                game.paused = false;
            } else if constexpr (std::is_same_v<C, UiCommand::SetQuality>) {
                if (game.store) game.store->set(game::kQualityKey, c.tier);
                game.quality = c.tier;
            } else if constexpr (std::is_same_v<C, UiCommand::TravelTo>) {
                if (game.mode && game.mode->blocks_travel()) {
                    game.ui_events.push_back(scene::UiEvent{scene::UiEvent::TravelRejected{"blocked"}});
                    game.push_toast(core::i18n_text("toast.notNowHeld"), kRefusalToastMs);
                    return;
                }
                const double heading = c.heading ? static_cast<double>(*c.heading) : game.player.vehicle.heading;
                game.request_travel(c.x, c.z, heading, 0.0);
            } else if constexpr (std::is_same_v<C, UiCommand::SetSetting>) {
                // The game's settings and the traffic stop that "traffic.answer" answers are not
                // built; the game's text commands would stop the engine for any other text.
                session_log("command not carried out: setting " + c.key);
            } else {
                session_log("command not carried out: " + std::string(command.tag()));
            }
        },
        command.v);
}

}  // namespace

bool Session::handle_command(std::string_view text) {
    const PlainCommand plain = read_plain_command(text);
    switch (plain.kind) {
        case PlainCommand::Kind::FarmStop:
            farm_overlay.reset();
            return handle_command(kFreeDriveText);
        case PlainCommand::Kind::FarmStart: {
            // Crop streaming keeps no field data in this build, so no farm field is ever near.
            if (auto toast = serialize_event(UiEvent::toast(core::i18n_text("farm.noField"), kFarmToastMs)))
                ui_events.push_back(std::move(*toast));
            return true;
        }
        case PlainCommand::Kind::FarmOther: return false;
        case PlainCommand::Kind::Day:
            crop_day = plain.day ? std::optional(season_day(*plain.day)) : std::nullopt;
            return true;
        case PlainCommand::Kind::None: break;
    }

    Result<UiCommand> parsed = UiCommand::parse(text);
    if (!parsed) return false;
    const UiCommand& command = *parsed;
    if (std::holds_alternative<UiCommand::StartMode>(command.v) || std::holds_alternative<UiCommand::TravelTo>(command.v))
        set_showroom(false);
    if (const auto* s = std::get_if<UiCommand::SetSetting>(&command.v)) {
        if (s->key == "hud.subtitle") {
            hud_subtitles = subtitle_setting_on(s->value);
            return true;
        }
        // "night" would first clear the renderer's night override once play has started; the
        // renderer keeps no override in this build, so the setting goes straight to the game.
    }

    const std::optional<std::pair<double, double>> focus_before = game.focus_position();
    carry_out_in_game(game, command);
    const PauseMemory after =
        pause_after_command(command, start_machine.phase(), {start_machine.game_paused, game.paused});
    start_machine.game_paused = after.game_paused;
    game.paused = after.game_flag;
    if (refocus_streaming(focus_before)) {
        // The ring around the new place is checked from the start.
        ring_ready = false;
        ring_wait_since.reset();
    }
    return true;
}

}  // namespace dv::session
