#pragma once
// The interface's vocabulary: typed commands it sends the engine (read from the JSON text of a
// "command" message) and typed events the game sends back (written as JSON objects).
#include "dv-core/json_write.hpp"
#include "dv-core/result.hpp"
#include "dv-scene/ui_event.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dv::data {
class JsonText;
}

namespace dv::session {

struct UiCommand {
    struct StartMode {
        std::string id;
        core::Json opts;  // the mode's start options, kept exactly as read
    };
    struct Pause {};
    struct Resume {};
    struct SetQuality {
        std::string tier;  // a tier name, never a number
    };
    struct TravelTo {
        float x = 0.0f;
        float z = 0.0f;
        std::optional<float> heading;
        bool approach = false;
    };
    struct WaterReturn {};
    struct SetSetting {
        std::string key;
        core::Json value;
    };
    using Variant = std::variant<StartMode, Pause, Resume, SetQuality, TravelTo, WaterReturn, SetSetting>;

    Variant v;

    // One command from a whole text; only white space may follow the value.
    static Result<UiCommand> parse(std::string_view text);
    // One command from the value ahead of the reader, in its object or its array form.
    static Result<UiCommand> deserialize(data::JsonText& reader);

    // The "type" tag of the held variant.
    std::string_view tag() const;
};

// The game fills the event list (it sits below the session), so the record lives with the scene
// records; the session writes it out.
using UiEvent = scene::UiEvent;

// The "type" tag of the held variant.
std::string_view event_tag(const UiEvent& event);
// The event as a JSON object (members in key order). Fails for a text that is not UTF-8.
Result<core::Json> serialize_event(const UiEvent& event);

}  // namespace dv::session
