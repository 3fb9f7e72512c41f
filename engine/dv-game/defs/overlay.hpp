#pragma once
// The hand-made region overlays "public/data/overlays.json": which regions lie on top of the
// national map, in ownership order.
#include "dv-game/defs/read.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace dv::game::overlay {

inline constexpr std::string_view kDocument = "public/data/overlays.json";

struct Row {
    std::string id;
    std::string palette;
    Point origin{};                 // latitude, longitude of the region's own origin
    std::array<double, 4> bbox{};   // south, west, north, east
    OptText province;
};

struct File {
    double insetM = 0.0;
    std::vector<Row> overlays;  // earlier rows own overlapping ground
};

Result<File> read_overlays(std::string_view text);
// The compiled-in document (read once; a failure is fatal).
const File& overlays();

}  // namespace dv::game::overlay

namespace dv::data {

template <>
struct RecordDecl<game::overlay::Row> {
    using R = game::overlay::Row;
    static constexpr std::string_view name = "Row";
    static constexpr auto fields =
        std::tuple{field("id", &R::id, Required), field("palette", &R::palette, Required),
                   field("origin", &R::origin, Required), field("bbox", &R::bbox, Required),
                   field("province", &R::province)};
};

template <>
struct RecordDecl<game::overlay::File> {
    using R = game::overlay::File;
    static constexpr std::string_view name = "File";
    static constexpr auto fields =
        std::tuple{field("insetM", &R::insetM, Required), field("overlays", &R::overlays, Required)};
};

}  // namespace dv::data
