#pragma once
// Story places "public/data/story-places.json": small hand-built yards added to a region's map
// data, each an anchor, a heading and parts in the place's own frame.
#include "dv-game/defs/read.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::game::story_places {

inline constexpr std::string_view kDocument = "public/data/story-places.json";

// A position with a heading, in the place frame (metres, degrees).
struct Spot {
    Point at{};
    double yaw = 0.0;
};

struct VehicleDef {
    std::string model;
    Point at{};
    double yaw = 0.0;
    std::string paint;
    bool rider = false;  // hidden while the player rides the same model nearby
};

struct TrackDef {
    std::string id;
    Spot start;
    std::vector<std::array<double, 3>> line;  // x, z and a value for the track's user
    double halfWidth = 2.5;
};

struct PlaceDef {
    std::string id;
    std::string region;
    std::string name;
    std::string address;
    std::string kind;
    OptText story;
    Point at{};         // latitude, longitude of the yard's centre
    double yaw = 0.0;   // compass heading of the place's +z axis
    double clear = 0.0;
    Spot start;
    Point gate{};
    std::vector<core::Json> parts;  // free-form parts, kept as read
    std::vector<VehicleDef> vehicles;
    std::optional<TrackDef> track;
};

struct File {
    std::uint32_t version = 0;
    std::vector<PlaceDef> places;
};

// "story-places.json: " and the reader's error, or the unknown-version text.
Result<File> read_story_places(std::string_view text);
// The compiled-in places; a failure is fatal.
File load_story_places();

// The radius the builder and the fit test use: the largest of "clear" and every coordinate of the
// start, the gate, the parts (colour texts aside), the vehicles and the track, plus 20 m.
double footprint_radius(const PlaceDef& place);

// A place-frame point in world metres, from the world position of the centre and the yaw.
Point place_to_world(const Point& centre, double yaw_deg, const Point& local);

}  // namespace dv::game::story_places

namespace dv::data {

template <>
struct RecordDecl<game::story_places::Spot> {
    using R = game::story_places::Spot;
    static constexpr std::string_view name = "Spot";
    static constexpr auto fields = std::tuple{field("at", &R::at, Required), field("yaw", &R::yaw)};
};

template <>
struct RecordDecl<game::story_places::VehicleDef> {
    using R = game::story_places::VehicleDef;
    static constexpr std::string_view name = "VehicleDef";
    static constexpr auto fields =
        std::tuple{field("model", &R::model, Required), field("at", &R::at, Required), field("yaw", &R::yaw),
                   field("paint", &R::paint), field("rider", &R::rider)};
};

template <>
struct RecordDecl<game::story_places::TrackDef> {
    using R = game::story_places::TrackDef;
    static constexpr std::string_view name = "TrackDef";
    static constexpr auto fields = std::tuple{field("id", &R::id, Required), field("start", &R::start, Required),
                                              field("line", &R::line, Required), field("halfWidth", &R::halfWidth)};
};

template <>
struct RecordDecl<game::story_places::PlaceDef> {
    using R = game::story_places::PlaceDef;
    static constexpr std::string_view name = "PlaceDef";
    static constexpr auto fields = std::tuple{
        field("id", &R::id, Required),     field("region", &R::region, Required), field("name", &R::name, Required),
        field("address", &R::address),    field("kind", &R::kind),               field("story", &R::story),
        field("at", &R::at, Required),     field("yaw", &R::yaw, Required),       field("clear", &R::clear),
        field("start", &R::start, Required), field("gate", &R::gate, Required),   field("parts", &R::parts),
        field("vehicles", &R::vehicles),   field("track", &R::track)};
};

template <>
struct RecordDecl<game::story_places::File> {
    using R = game::story_places::File;
    static constexpr std::string_view name = "File";
    static constexpr auto fields =
        std::tuple{field("version", &R::version, Required), field("places", &R::places, Required)};
};

}  // namespace dv::data
