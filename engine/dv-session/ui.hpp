#pragma once
// The interface's vocabulary: typed commands it sends the engine (read from the JSON text of a
// "command" message) and typed events the game sends back (written as JSON objects).
#include "dv-core/json_write.hpp"
#include "dv-core/result.hpp"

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

struct UiEvent {
    struct TravelRejected {
        std::string reason;
    };
    struct Toast {
        std::string text;
        std::uint32_t ms = 0;
    };
    struct OpenPause {};
    struct OpenMap {};
    struct ModeStarted {
        std::string id;
    };
    struct ModeFinished {
        std::string id;
        std::string title;
        std::vector<std::string> lines;
        std::optional<std::uint32_t> time_ms;  // written as null when absent
    };
    struct Busted {
        std::uint32_t fine = 0;
        std::string reason;
    };
    struct TrafficStop {
        std::string reason;
    };
    struct TrafficTalk {
        std::string head;
        std::string say;
        std::vector<std::string> choices;
    };
    struct Score {
        std::string kind;
        std::int32_t value = 0;
    };
    using Variant = std::variant<TravelRejected, Toast, OpenPause, OpenMap, ModeStarted, ModeFinished, Busted,
                                 TrafficStop, TrafficTalk, Score>;

    Variant v;

    static UiEvent toast(std::string text, std::uint32_t ms);

    std::string_view tag() const;
    // The event as a JSON object (members in key order). Fails for a text that is not UTF-8.
    Result<core::Json> serialize() const;
};

}  // namespace dv::session
