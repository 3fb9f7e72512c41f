#pragma once
// Local-life data: the street-life text of a national window, the logic file "local-life.json"
// and the supersede member of a tile's furniture document.
#include "dv-data/typed_map.hpp"
#include "dv-game/defs/read.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::game::local_life {

// One line along which riders travel; "tram" marks a tram line.
struct FileMover {
    std::string type;
    double start = 0.0;       // metres along the line of the first rider
    std::vector<double> line;  // flat x0, z0, x1, z1, ...
};

struct LaneFile {
    std::vector<double> p;
    OptText l;  // parking style on each side: "parallel", "perpendicular", "diagonal"
    OptText r;
    std::string c;
};

struct LotFile {
    std::vector<double> p;
    std::string k;  // "street_side" and "lane" fill densest
};

struct SpaceFile {
    double x = 0.0;
    double z = 0.0;
    std::optional<double> h;  // heading, radians
};

struct ParkingFile {
    std::vector<LaneFile> lanes;
    std::vector<LotFile> lots;
    std::vector<SpaceFile> spaces;
    std::vector<double> bays;  // x, z, direction in hundredths of a radian, flag; four per bay
};

struct WindowFile {
    std::optional<data::CrowdConfig> crowd;
    std::vector<FileMover> movers;
    std::optional<ParkingFile> parking;
};

struct File {
    OptText region;
    std::optional<data::CrowdConfig> crowd;
    std::vector<FileMover> movers;
    std::optional<ParkingFile> parking;
};

struct SupersedeRaw {
    std::vector<std::string> types;
    double margin = 0.0;
    std::vector<std::vector<double>> areas;
};

struct SupersedeDoc {
    std::optional<SupersedeRaw> supersede;
};

Result<WindowFile> read_window_file(std::string_view text);
Result<File> read_local_life_file(std::string_view text);
Result<SupersedeDoc> read_supersede_doc(std::string_view text);

// One parking bay of the flat list.
struct Bay {
    double x = 0.0;
    double z = 0.0;
    double direction = 0.0;  // radians
    bool low_fill = false;   // the flag: the lower of the two fill chances
};
// Whole quadruples only; a trailing remainder is ignored.
std::vector<Bay> parking_bays(const std::vector<double>& flat);

// What the flavour step keeps of a supersede rule: the margin limited to 0..5 m and the areas of at
// least three points and an even count of numbers, each with its box widened by the margin.
struct SupersedeArea {
    std::vector<double> points;
    double min_x = 0.0, min_z = 0.0, max_x = 0.0, max_z = 0.0;
};
struct SupersedeRule {
    std::vector<std::string> types;  // sorted, unique
    double margin = 0.0;
    std::vector<SupersedeArea> areas;
};
SupersedeRule supersede_rule(const SupersedeRaw& raw);

}  // namespace dv::game::local_life

namespace dv::data {

template <>
struct RecordDecl<game::local_life::FileMover> {
    using R = game::local_life::FileMover;
    static constexpr std::string_view name = "FileMover";
    static constexpr auto fields = std::tuple{field("type", &R::type, Required), field("start", &R::start),
                                              field("line", &R::line, Required)};
};

template <>
struct RecordDecl<game::local_life::LaneFile> {
    using R = game::local_life::LaneFile;
    static constexpr std::string_view name = "LaneFile";
    static constexpr auto fields =
        std::tuple{field("p", &R::p, Required), field("l", &R::l), field("r", &R::r), field("c", &R::c)};
};

template <>
struct RecordDecl<game::local_life::LotFile> {
    using R = game::local_life::LotFile;
    static constexpr std::string_view name = "LotFile";
    static constexpr auto fields = std::tuple{field("p", &R::p, Required), field("k", &R::k)};
};

template <>
struct RecordDecl<game::local_life::SpaceFile> {
    using R = game::local_life::SpaceFile;
    static constexpr std::string_view name = "SpaceFile";
    static constexpr auto fields =
        std::tuple{field("x", &R::x, Required), field("z", &R::z, Required), field("h", &R::h)};
};

template <>
struct RecordDecl<game::local_life::ParkingFile> {
    using R = game::local_life::ParkingFile;
    static constexpr std::string_view name = "ParkingFile";
    static constexpr auto fields = std::tuple{field("lanes", &R::lanes), field("lots", &R::lots),
                                              field("spaces", &R::spaces), field("bays", &R::bays)};
};

template <>
struct RecordDecl<game::local_life::WindowFile> {
    using R = game::local_life::WindowFile;
    static constexpr std::string_view name = "WindowFile";
    static constexpr auto fields =
        std::tuple{field("crowd", &R::crowd), field("movers", &R::movers), field("parking", &R::parking)};
};

template <>
struct RecordDecl<game::local_life::File> {
    using R = game::local_life::File;
    static constexpr std::string_view name = "File";
    static constexpr auto fields = std::tuple{field("region", &R::region), field("crowd", &R::crowd),
                                              field("movers", &R::movers, Required), field("parking", &R::parking)};
};

template <>
struct RecordDecl<game::local_life::SupersedeRaw> {
    using R = game::local_life::SupersedeRaw;
    static constexpr std::string_view name = "SupersedeRaw";
    static constexpr auto fields = std::tuple{field("types", &R::types, Required), field("margin", &R::margin),
                                              field("areas", &R::areas, Required)};
};

template <>
struct RecordDecl<game::local_life::SupersedeDoc> {
    using R = game::local_life::SupersedeDoc;
    static constexpr std::string_view name = "SupersedeDoc";
    // The one value is required in the array form, though it may be null there.
    static constexpr auto fields = std::tuple{field("supersede", &R::supersede, Absent::None)};
};

}  // namespace dv::data
