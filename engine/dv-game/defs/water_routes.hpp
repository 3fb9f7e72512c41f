#pragma once
// Waterway routes ("boat-outings.json" and texts of the same form held by the boat activities)
// and the spoken lines of the recurring character Merlo.
#include "dv-game/defs/read.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::game {

inline constexpr std::string_view kBoatOutingsDocument = "boat-outings.json";
inline constexpr std::string_view kCharacterLinesDocument = "merlo-lines.json";

struct WaterRoute {
    OptText region;
    std::string id;
    std::string name;
    OptText harbour;
    std::vector<Point> points;  // [x, z] metres of the region's world
    bool sanctioned = false;
    std::optional<double> time_limit;
};

struct RawLine {
    std::string id;  // "merlo.<context>.<nn>", the key of the line's texts
    std::uint8_t stage = 0;  // 1..5 on the frustration arc; 0 fits every stage
    std::string context;
    std::string speaker;  // "merlo" or "dispatch"
};

struct RawLines {
    std::vector<RawLine> lines;
};

// A list of routes from any text of the "boat-outings.json" form.
Result<std::vector<WaterRoute>> read_water_routes(std::string_view text);
// The compiled-in routes (built once; a failure is fatal).
const std::vector<WaterRoute>& embedded_water_routes();

Result<RawLines> read_character_lines(std::string_view text);
// The compiled-in lines (built once); a document that does not read gives no lines.
const std::vector<RawLine>& character_lines();

}  // namespace dv::game

namespace dv::data {

template <>
struct RecordDecl<game::WaterRoute> {
    using R = game::WaterRoute;
    static constexpr std::string_view name = "WaterRoute";
    static constexpr auto fields =
        std::tuple{field("region", &R::region),         field("id", &R::id, Required),
                   field("name", &R::name, Required),   field("harbour", &R::harbour),
                   field("points", &R::points, Required), field("sanctioned", &R::sanctioned),
                   field("time_limit", &R::time_limit)};
};

template <>
struct RecordDecl<game::RawLine> {
    using R = game::RawLine;
    static constexpr std::string_view name = "RawLine";
    static constexpr auto fields = std::tuple{field("id", &R::id, Required), field("stage", &R::stage, Required),
                                              field("context", &R::context, Required), field("speaker", &R::speaker)};
};

template <>
struct RecordDecl<game::RawLines> {
    static constexpr std::string_view name = "RawLines";
    static constexpr auto fields = std::tuple{field("lines", &game::RawLines::lines, Required)};
};

}  // namespace dv::data
