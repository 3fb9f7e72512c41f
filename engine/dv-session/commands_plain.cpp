#include "dv-core/json_read.hpp"
#include "dv-session/commands.hpp"

#include <algorithm>

namespace dv::session {

namespace {
// The crop fields' season runs over a leap year's days.
constexpr double kFirstDay = 1.0;
constexpr double kLastDay = 366.0;

bool mentions(std::string_view text, std::string_view quoted) { return text.find(quoted) != std::string_view::npos; }
}  // namespace

PlainCommand read_plain_command(std::string_view text) {
    // Only a text that names one of the words as a JSON string is parsed here; every other text
    // goes straight to the interface command reader.
    if (!mentions(text, "\"cropDay\"") && !mentions(text, "\"seasonDay\"") && !mentions(text, "\"farm\"")) return {};
    const std::optional<core::Json> value = core::parse_json(text);
    if (!value) return {};
    const std::optional<std::string> type = core::read_text(*value, "type");
    if (!type) return {};
    if (*type == "farm") {
        const std::optional<std::string> action = core::read_text(*value, "action");
        if (action == "start") return {PlainCommand::Kind::FarmStart, std::nullopt};
        if (action == "stop") return {PlainCommand::Kind::FarmStop, std::nullopt};
        return {PlainCommand::Kind::FarmOther, std::nullopt};
    }
    if (*type == "cropDay" || *type == "seasonDay") return {PlainCommand::Kind::Day, core::read_number(*value, "day")};
    return {};
}

float season_day(double day) {
    // Clamped before narrowing: a day beyond the f32 range must not reach the cast.
    return static_cast<float>(std::clamp(day, kFirstDay, kLastDay));
}

bool subtitle_setting_on(const core::Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    return false;
}

PauseMemory pause_after_command(const UiCommand& command, StartPhase phase, PauseMemory now) {
    if (std::holds_alternative<UiCommand::Pause>(command.v)) return {true, now.game_flag};
    if (std::holds_alternative<UiCommand::Resume>(command.v)) return {false, now.game_flag};
    // Before the start the remembered state wins; once loading has begun the game's does.
    if (phase == StartPhase::Paused || phase == StartPhase::Studio) return {now.game_paused, now.game_paused};
    return {now.game_flag, now.game_flag};
}

}  // namespace dv::session
