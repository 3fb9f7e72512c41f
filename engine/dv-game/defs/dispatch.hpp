#pragma once
// The dispatch radio's documents: the script table "radio.json" and the voice-clip gate
// "traffic-voices.json".
#include "dv-game/defs/read.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace dv::game::dispatch {

// [kind, value]: the value is kept whole for the radio to interpret.
using RawPart = std::tuple<std::string, core::Json>;
// [role, parts]
using RawTurn = std::tuple<std::string, std::vector<RawPart>>;
using RawVariant = std::vector<RawTurn>;

// The radio script table (the road-rage document root is a different record of the same name).
struct Raw {
    std::map<std::string, std::vector<std::string>> roles;
    std::map<std::string, float> crackle;
    std::map<std::string, std::vector<RawVariant>> lines;
    std::vector<std::string> have;
    std::vector<std::string> xhave;
    std::map<std::string, std::string> persona;  // a voice without one is "agent1"
    std::map<std::string, std::map<std::string, std::vector<std::string>>> emotions;
    std::vector<std::tuple<std::string, double, double>> streets;  // name, x, z
};

struct VoiceGate {
    bool shouts = false;
    bool callers = false;
    bool centralist = false;
    bool unit = false;
    std::map<std::string, std::string> clips;
    std::map<std::string, float> secs;
};

Result<Raw> read_radio_script(std::string_view text);
Result<VoiceGate> read_voice_gate(std::string_view text);

// Typed parts of a turn: "t" with a string (a text of the first sort), "s" with a string (the
// second sort), "p" with a number.
enum class PartKind : std::uint8_t { Text, Say, Pause };

struct TypedPart {
    PartKind kind = PartKind::Text;
    std::string text;
    float number = 0.0f;
};

struct TypedTurn {
    std::string role;
    std::vector<TypedPart> parts;
};

using TypedLines = std::map<std::string, std::vector<std::vector<TypedTurn>>>;

// Every turn of every variant with its parts typed in order; parts of another kind, or whose
// value has the wrong type, are dropped and the turn keeps its role.
TypedLines radio_part_kinds(const Raw& raw);

}  // namespace dv::game::dispatch

namespace dv::data {

template <>
struct RecordDecl<game::dispatch::Raw> {
    using R = game::dispatch::Raw;
    static constexpr std::string_view name = "Raw";
    static constexpr bool object_only = true;
    static constexpr auto fields =
        std::tuple{field("roles", &R::roles, Required),     field("crackle", &R::crackle, Required),
                   field("lines", &R::lines, Required),     field("have", &R::have, Required),
                   field("xhave", &R::xhave),               field("persona", &R::persona),
                   field("emotions", &R::emotions),         field("streets", &R::streets)};
};

template <>
struct RecordDecl<game::dispatch::VoiceGate> {
    using R = game::dispatch::VoiceGate;
    static constexpr std::string_view name = "VoiceGate";
    static constexpr bool object_only = true;
    static constexpr auto fields =
        std::tuple{field("shouts", &R::shouts), field("callers", &R::callers), field("centralist", &R::centralist),
                   field("unit", &R::unit),     field("clips", &R::clips),     field("secs", &R::secs)};
};

}  // namespace dv::data
