#pragma once
// The traffic reactions document "traffic-reactions.json": collision tiers, driver temperaments
// and horns, the vocabulary of reports, and the shouts, citizen calls and dispatch exchanges of
// road incidents; and the bank the road-rage system builds from it.
#include "dv-game/defs/read.hpp"
#include "dv-game/defs/text.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::game::bank {

struct RawTier {
    double closing_min = 0.0;
    std::optional<double> closing_max;
    std::optional<double> victim_damage_min;
    bool flipped = false;
};

struct RawColour {
    std::string rgb;  // hexadecimal digits
    std::string nl;
    std::string en;
};

// Conditions of a line; each present one must hold.
struct When {
    std::optional<bool> call;
    std::optional<bool> fled;
    std::optional<bool> stayed;
    std::optional<bool> flipped;
    std::optional<bool> van;
    std::optional<bool> player_police;
    std::optional<bool> near_water;
    std::optional<bool> night;
    std::optional<std::uint8_t> count_min;
    std::optional<std::uint8_t> heat_min;
    std::optional<std::vector<std::string>> tiers;
};

struct RawTemper {
    std::uint8_t weight = 0;
    std::string horn;
    std::map<std::string, double> call;  // chance of calling the police per tier
    std::vector<std::string> get_out;
    bool swerve = false;
    float pitch = 0.0f;
};

struct ModelName {
    OptText model;
    OptText brand;
    std::string noun;  // key of the "nouns" table
    bool van = false;
    bool verify = false;
};

struct Caller {
    Text label;
    std::string voice;
    std::string hint;
};

struct Role {
    Text label;
    OptText voice;
};

struct RawShout {
    std::string id;
    std::vector<std::string> tiers;
    std::optional<std::vector<std::string>> temper;  // absent or empty: every temperament
    When when;
    Text text;
    OptText say;
    std::map<std::string, std::string> audio;  // car brand or "*" to clip name
};

struct CallTurn {
    std::string role;  // "centralist" or the caller
    Text text;
    OptText say;
};

struct RawCall {
    std::string id;
    OptText about;  // none, "crops" or "power"
    std::string caller;
    bool victim_calls = false;
    std::vector<std::string> tiers;
    When when;
    std::vector<CallTurn> turns;
};

struct DispatchTurn {
    std::string role;  // "lead", "dispatch" or the second unit
    Text text;
    OptText say;
    OptText tone;
};

struct RawDispatch {
    std::string id;
    std::string event;
    When when;
    std::vector<DispatchTurn> turns;
};

using HornPattern = std::vector<std::array<float, 2>>;

// The document root (the dispatch radio's script table is a different record of the same name).
struct Raw {
    std::uint32_t version = 0;
    std::map<std::string, RawTier> tiers;
    std::map<std::string, RawTemper> temperaments;
    std::map<std::string, HornPattern> horns;
    std::map<std::string, ModelName> models;
    std::map<std::string, std::string> nouns;
    std::vector<RawColour> colours;
    std::map<std::string, std::map<std::string, Text>> damage;
    std::map<std::string, Caller> callers;
    std::map<std::string, Role> roles;
    std::vector<RawShout> shouts;
    std::vector<RawCall> calls;
    std::vector<RawDispatch> dispatch;
    std::map<std::string, Text> crops;
};

// The whole document, or the reader's failure.
Result<Raw> visit_road_rage_doc(std::string_view text);

// The incident tiers in rising severity.
enum class Tier : std::uint8_t { Tik, Klap, Total };
inline constexpr std::array<std::string_view, 3> kTierNames = {"tik", "klap", "total"};
std::optional<Tier> tier_of(std::string_view name);

// The situation a line's conditions are tested against.
struct Situation {
    bool call = false, fled = false, stayed = false, flipped = false, van = false, player_police = false,
         near_water = false, night = false;
    std::uint8_t count = 0;
    std::uint8_t heat = 0;
    Tier tier = Tier::Tik;
};

bool holds(const When& when, const Situation& s);

// A set of tiers as three bits: bit 0 tik, 1 klap, 2 total.
Result<std::uint8_t> parse_incident_tiers(const std::vector<std::string>& names);

struct Temperament {
    std::string name;
    std::uint8_t weight = 0;
    std::size_t horn = 0;            // position in RoadRageBank::horns
    std::array<double, 3> call{};    // tik, klap, total, each 0..1
    std::uint8_t get_out = 0;        // tier bits
    bool swerve = false;
    float pitch = 0.0f;
};

struct Shout {
    RawShout raw;
    std::uint8_t tiers = 0;
    std::vector<std::size_t> tempers;  // positions in the temperament list; empty: every one
};

struct Call {
    RawCall raw;
    std::uint8_t tiers = 0;
};

struct Colour {
    std::uint32_t rgb = 0;
    std::string nl;
    std::string en;
};

struct RoadRageBank {
    std::uint32_t version = 0;
    std::array<double, 3> closing_min{};
    double total_victim_damage_min = 0.85;
    std::vector<std::pair<std::string, HornPattern>> horns;  // by name, byte order
    std::vector<Temperament> temperaments;                   // by name, byte order
    std::vector<Colour> colours;
    std::vector<Shout> shouts;
    std::vector<Call> calls;
    std::vector<RawDispatch> dispatch;
    std::map<std::string, ModelName> models;
    std::map<std::string, std::string> nouns;
    std::map<std::string, std::map<std::string, Text>> damage;
    std::map<std::string, Text> crops;
    std::map<std::string, Caller> callers;
    std::map<std::string, Role> roles;

    // Reads and converts the document; the first failure is returned as text.
    static Result<std::shared_ptr<const RoadRageBank>> load(std::string_view text);
    static Result<RoadRageBank> from_raw(Raw raw);

    // The temperament for a uniform draw u in [0, 1): by weight over the sorted list; the first when
    // every weight is 0.
    std::size_t pick_temperament(double u) const;
};

// A colour code as an unsigned 32-bit hexadecimal number, optionally after "+".
Result<std::uint32_t> parse_rgb(std::string_view code);

}  // namespace dv::game::bank

namespace dv::data {

#define DV_BANK_RECORD(T, NAME, ...)                                                      \
    template <>                                                                           \
    struct RecordDecl<game::bank::T> {                                                    \
        using R = game::bank::T;                                                          \
        static constexpr std::string_view name = NAME;                                    \
        static constexpr auto fields = std::tuple{__VA_ARGS__};                           \
    };

DV_BANK_RECORD(RawTier, "RawTier", field("closing_min", &R::closing_min, Required),
               field("closing_max", &R::closing_max), field("victim_damage_min", &R::victim_damage_min),
               field("flipped", &R::flipped))
DV_BANK_RECORD(RawColour, "RawColour", field("rgb", &R::rgb, Required), field("nl", &R::nl, Required),
               field("en", &R::en, Required))
DV_BANK_RECORD(When, "When", field("call", &R::call), field("fled", &R::fled), field("stayed", &R::stayed),
               field("flipped", &R::flipped), field("van", &R::van), field("player_police", &R::player_police),
               field("near_water", &R::near_water), field("night", &R::night), field("count_min", &R::count_min),
               field("heat_min", &R::heat_min), field("tiers", &R::tiers))
DV_BANK_RECORD(RawTemper, "RawTemper", field("weight", &R::weight, Required), field("horn", &R::horn, Required),
               field("call", &R::call, Required), field("get_out", &R::get_out), field("swerve", &R::swerve),
               field("pitch", &R::pitch, Required))
DV_BANK_RECORD(ModelName, "ModelName", field("model", &R::model), field("brand", &R::brand),
               field("noun", &R::noun, Required), field("van", &R::van), field("verify", &R::verify))
DV_BANK_RECORD(Caller, "Caller", field("label", &R::label, Required), field("voice", &R::voice, Required),
               field("hint", &R::hint))
DV_BANK_RECORD(Role, "Role", field("label", &R::label, Required), field("voice", &R::voice))
DV_BANK_RECORD(RawShout, "RawShout", field("id", &R::id, Required), field("tiers", &R::tiers, Required),
               field("temper", &R::temper), field("when", &R::when), field("text", &R::text, Required),
               field("say", &R::say), field("audio", &R::audio))
DV_BANK_RECORD(CallTurn, "CallTurn", field("role", &R::role, Required), field("text", &R::text, Required),
               field("say", &R::say))
DV_BANK_RECORD(RawCall, "RawCall", field("id", &R::id, Required), field("about", &R::about),
               field("caller", &R::caller, Required), field("victim_calls", &R::victim_calls, Required),
               field("tiers", &R::tiers, Required), field("when", &R::when), field("turns", &R::turns, Required))
DV_BANK_RECORD(DispatchTurn, "DispatchTurn", field("role", &R::role, Required), field("text", &R::text, Required),
               field("say", &R::say), field("tone", &R::tone))
DV_BANK_RECORD(RawDispatch, "RawDispatch", field("id", &R::id, Required), field("event", &R::event, Required),
               field("when", &R::when), field("turns", &R::turns, Required))
DV_BANK_RECORD(Raw, "Raw", field("version", &R::version, Required), field("tiers", &R::tiers, Required),
               field("temperaments", &R::temperaments, Required), field("horns", &R::horns, Required),
               field("models", &R::models, Required), field("nouns", &R::nouns, Required),
               field("colours", &R::colours, Required), field("damage", &R::damage, Required),
               field("callers", &R::callers, Required), field("roles", &R::roles, Required),
               field("shouts", &R::shouts, Required), field("calls", &R::calls, Required),
               field("dispatch", &R::dispatch, Required), field("crops", &R::crops))
#undef DV_BANK_RECORD

}  // namespace dv::data
