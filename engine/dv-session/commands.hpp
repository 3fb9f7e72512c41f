#pragma once
// The rules of the interface's command texts that the session applies itself, apart from the game:
// the plain farm and season-day texts, the subtitle setting and the remembered pause.
#include "dv-core/json_write.hpp"
#include "dv-session/start_phase.hpp"
#include "dv-session/ui.hpp"

#include <optional>
#include <string_view>

namespace dv::session {

// What the session issues itself when farm work stops: free driving from where the player is.
inline constexpr std::string_view kFreeDriveText = R"({"type":"startMode","id":"free","opts":{"atCurrent":true}})";
// A farm field further than this from the player is not found.
inline constexpr double kFarmFieldReach = 400.0;
inline constexpr std::uint32_t kFarmToastMs = 3000;

struct PlainCommand {
    enum class Kind : std::uint8_t {
        None,       // not a plain text: read it as an interface command
        FarmStart,
        FarmStop,
        FarmOther,  // a "farm" text without a known action: ignored
        Day,        // "cropDay" or "seasonDay"
    };
    Kind kind = Kind::None;
    std::optional<double> day;  // Day: the season day to fix, none to release it
};

// Reads a text as one of the session's plain JSON commands.
PlainCommand read_plain_command(std::string_view text);

// The season day the crop fields use for a requested day.
float season_day(double day);

// The "hud.subtitle" value: on for true and for numbers other than 0.
bool subtitle_setting_on(const core::Json& value);

// The remembered pause and the game's pause flag after a command has gone to the game.
struct PauseMemory {
    bool game_paused = false;  // remembered by the start-phase machine
    bool game_flag = false;    // the game's own flag
    friend bool operator==(const PauseMemory&, const PauseMemory&) = default;
};
PauseMemory pause_after_command(const UiCommand& command, StartPhase phase, PauseMemory now);

}  // namespace dv::session
