#pragma once
// POI packs "DVPOI": the points of interest of one tile, a JSON header of item classes, labels,
// cover masks and replacement rules followed by a column store of ten bytes per item. Items stay
// in the columns; a full item is built only on request.
#include "dv-data/asset_error.hpp"
#include "dv-data/poi_classes.hpp"
#include "dv-data/typed_index.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace dv::data {

struct ClassTune {
    float near = 0.0f, far = 0.0f, cull = 0.0f, brk = 0.0f;
    bool topple = false;
};

struct PoiItem {
    std::optional<std::string> label;
    double x = 0.0, z = 0.0;
    std::shared_ptr<const ClassTune> tune;
    float heading = 0.0f;
    float width = 0.0f, height = 0.0f, depth = 0.0f;
    std::uint8_t state = 0;
    FurnitureKind kind = 0;
    std::uint8_t variant = 0;

    float draw_distance() const;
    float break_speed() const;
};

struct PoiCover {
    double cell = 0.0;
    std::uint64_t cols = 0, rows = 0;
    std::map<std::string, std::vector<std::uint8_t>> masks;
};

struct PoiPack {
    std::string tile;
    std::vector<poi::PoiClass> classes;
    std::vector<std::string> stacks;
    std::vector<std::uint8_t> body;  // exactly 10 n bytes
    std::uint64_t n = 0;
    std::vector<FurnitureKind> kinds;
    std::vector<std::shared_ptr<const ClassTune>> tunes;
    std::map<std::string, std::string> text;
    PoiCover cover;
    std::array<std::vector<std::string>, kFurnitureKindCount> replacers;
    double origin_x = 0.0, origin_z = 0.0;
    std::uint64_t skipped = 0;
    double dedupe = 0.0;

    std::uint8_t class_index(std::uint64_t i) const { return body[i]; }
    std::pair<double, double> position_of(std::uint64_t i) const;
    const poi::PoiClass& class_of(std::uint64_t i) const { return classes[body[i]]; }
    std::optional<PoiItem> item(std::uint64_t i) const;
    bool covered(std::string_view group, double x, double z) const;
    // Keeps the items within keep_radius(class) + extra + 25 m of the centre.
    void retain_near(double cx, double cz, const std::function<double(const poi::PoiClass&)>& keep_radius,
                     double extra);
};

AssetResult<PoiPack> read_poi_pack(std::span<const std::uint8_t> bytes);

bool poi_in_radius(const PoiPack& pack, double cx, double cz, double r2, std::uint64_t i);

struct PoiReplaceIndex {
    std::vector<std::shared_ptr<const PoiPack>> packs;
    std::vector<std::string> groups;
    std::map<std::tuple<std::int32_t, std::uint32_t, std::int32_t>, std::vector<std::pair<double, double>>> cells;
    std::array<std::vector<std::string>, kFurnitureKindCount> replacers;
    double dedupe = 0.0;

    static PoiReplaceIndex build(std::vector<std::shared_ptr<const PoiPack>> packs, double cx, double cz, double radius);
    bool is_replaced(const PoiItem& item) const;
    bool lamp_covered(const PoiItem& item) const;
};

}  // namespace dv::data
