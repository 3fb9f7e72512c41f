#pragma once
// What the game tells the interface: ten kinds of event, appended by the game and its modes and
// turned into JSON by the play session.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dv::scene {

struct UiEvent {
    struct TravelRejected {
        std::string reason;
    };
    struct Toast {
        std::string text;  // finished text, already looked up in the current language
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
        std::optional<std::uint32_t> time_ms;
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
    using Body = std::variant<TravelRejected, Toast, OpenPause, OpenMap, ModeStarted, ModeFinished, Busted,
                              TrafficStop, TrafficTalk, Score>;
    Body body;

    static UiEvent toast(std::string text, std::uint32_t ms) { return UiEvent{Toast{std::move(text), ms}}; }
    const Toast* as_toast() const { return std::get_if<Toast>(&body); }
};

}  // namespace dv::scene
