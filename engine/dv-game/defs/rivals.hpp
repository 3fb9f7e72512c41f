#pragma once
// The rival list "blacklist.json": the blacklist rivals, the racers of the story races, their
// cars, requirements, events, lines and the race routes.
#include "dv-game/defs/read.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::game::rivals {

struct RivalCar {
    std::string name;
    std::string type;
    std::string model;
    std::string paint;
    core::Json upgrades;  // {"engine", "turbo", "tyres", "suspension", "weight"}, kept as read
};

struct Requirement {
    std::string metric;  // "wins" or a career statistic
    std::uint64_t target = 0;
    OptText region;      // for "wins": none means the hub's current region
};

struct EventRef {
    std::string id;
    std::string route;
};

// Default texts per situation; line n of kind k has the text key "rival.<id>.<k>.<n>".
struct Lines {
    std::vector<std::string> intro;
    std::vector<std::string> taunt;
    std::vector<std::string> losing;
    std::vector<std::string> winning;
    std::vector<std::string> radio;
    std::vector<std::string> roam;
};

struct Rival {
    std::string id;
    std::uint32_t rank = 0;  // 15 is challenged first, 1 last
    std::string name;
    std::string nickname;
    std::string home;
    std::string region;
    RivalCar car;
    Lines lines;
    std::vector<Requirement> requirements;
    std::vector<EventRef> events;
    std::uint64_t reward = 0;
    std::string personality;
    std::string backstory;
    std::string portraitImage;
    std::string portraitThumb;
};

struct Route {
    std::string region;
    std::string name;
    std::string theme;
    OptText surface;
    std::vector<std::string> towns;
    std::vector<Point> anchors;  // latitude, longitude
    std::optional<double> deadlineFactor;  // the race uses 1.6 without one
};

struct File {
    std::string title;
    std::map<std::string, Route> routes;
    std::vector<Rival> rivals;
    std::vector<Rival> story;
};

Result<File> parse_rival_file(std::string_view text);

// The five upgrade levels engine, turbo, tyres, suspension, weight: each number rounded down and
// clamped to 0..3; missing or not a finite number gives 0.
std::array<std::uint8_t, 5> upgrade_levels(const core::Json& upgrades);

// Label key of a requirement's metric ("metric.<name>" for the known names, else empty).
std::string metric_label_key(std::string_view metric);

// The text key of line n of a kind.
std::string rival_line_key(std::string_view rival_id, std::string_view kind, std::size_t n);

inline constexpr double kDefaultDeadlineFactor = 1.6;

}  // namespace dv::game::rivals

namespace dv::data {

template <>
struct RecordDecl<game::rivals::RivalCar> {
    using R = game::rivals::RivalCar;
    static constexpr std::string_view name = "RivalCar";
    static constexpr auto fields =
        std::tuple{field("name", &R::name, Required), field("type", &R::type, Required), field("model", &R::model),
                   field("paint", &R::paint, Required), field("upgrades", &R::upgrades)};
};

template <>
struct RecordDecl<game::rivals::Requirement> {
    using R = game::rivals::Requirement;
    static constexpr std::string_view name = "Requirement";
    static constexpr auto fields = std::tuple{field("metric", &R::metric, Required),
                                              field("target", &R::target, Required), field("region", &R::region)};
};

template <>
struct RecordDecl<game::rivals::EventRef> {
    using R = game::rivals::EventRef;
    static constexpr std::string_view name = "EventRef";
    static constexpr auto fields = std::tuple{field("id", &R::id, Required), field("route", &R::route, Required)};
};

template <>
struct RecordDecl<game::rivals::Lines> {
    using R = game::rivals::Lines;
    static constexpr std::string_view name = "Lines";
    static constexpr auto fields =
        std::tuple{field("intro", &R::intro),   field("taunt", &R::taunt), field("losing", &R::losing),
                   field("winning", &R::winning), field("radio", &R::radio), field("roam", &R::roam)};
};

template <>
struct RecordDecl<game::rivals::Rival> {
    using R = game::rivals::Rival;
    static constexpr std::string_view name = "Rival";
    static constexpr auto fields = std::tuple{
        field("id", &R::id, Required),
        field("rank", &R::rank, Required),
        field("name", &R::name, Required),
        field("nickname", &R::nickname, Required),
        field("home", &R::home),
        field("region", &R::region, Required),
        field("car", &R::car, Required),
        field("lines", &R::lines),
        field("requirements", &R::requirements),
        field("events", &R::events, Required),
        field("reward", &R::reward, Required),
        field("personality", &R::personality),
        field("backstory", &R::backstory),
        field("portraitImage", &R::portraitImage),
        field("portraitThumb", &R::portraitThumb)};
};

template <>
struct RecordDecl<game::rivals::Route> {
    using R = game::rivals::Route;
    static constexpr std::string_view name = "Route";
    static constexpr auto fields =
        std::tuple{field("region", &R::region, Required), field("name", &R::name, Required), field("theme", &R::theme),
                   field("surface", &R::surface),           field("towns", &R::towns),
                   field("anchors", &R::anchors, Required), field("deadlineFactor", &R::deadlineFactor)};
};

template <>
struct RecordDecl<game::rivals::File> {
    using R = game::rivals::File;
    static constexpr std::string_view name = "File";
    static constexpr auto fields = std::tuple{field("title", &R::title), field("routes", &R::routes),
                                              field("rivals", &R::rivals), field("story", &R::story)};
};

}  // namespace dv::data
