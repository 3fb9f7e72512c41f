#pragma once
// POI packs "DVPOI": the points of interest of one tile, a JSON header of item classes, labels,
// cover masks and replacement rules followed by a column store of ten bytes per item. Items stay
// in the columns; a full item is built only on request.
#include "dv-data/asset_error.hpp"
#include "dv-data/poi_classes.hpp"
#include "dv-data/typed_read.hpp"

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

// The pack's own header records; other documents name their POI records alike.
namespace poi_pack {

struct PoiClass {
    std::string name;
    std::string kit;
    std::string beh = "smash";
    std::string group;
    float w = 1.0f, h = 1.0f, d = 1.0f;
    float hs = 0.0f, ws = 0.0f;
    float yield = 0.0f, near = 0.0f, far = 0.0f, cull = 0.0f, brk = 0.0f;
    bool faces = false;
};

struct Cover {
    double cell = 0.0;
    std::uint64_t cols = 0;
    std::uint64_t rows = 0;
    std::map<std::string, std::string> groups;
};

struct Header {
    std::string format;
    std::uint8_t version = 0;
    std::string tile;
    std::array<double, 2> origin{};
    std::uint64_t n = 0;
    std::vector<PoiClass> classes;
    std::map<std::string, std::string> text;
    std::optional<Cover> cover;
    std::map<std::string, std::vector<std::string>> replaces, replacesW2, replacesW3;
    double dedupe = 0.0;
    std::vector<std::string> stacks;
};

}  // namespace poi_pack

template <>
struct RecordDecl<poi_pack::PoiClass> {
    using C = poi_pack::PoiClass;
    static constexpr std::string_view name = "PoiClass";
    static constexpr auto fields = std::tuple{
        field("name", &C::name, Required), field("kit", &C::kit, Required), field("beh", &C::beh),
        field("group", &C::group), field("w", &C::w), field("h", &C::h), field("d", &C::d), field("hs", &C::hs),
        field("ws", &C::ws), field("yield", &C::yield), field("near", &C::near), field("far", &C::far),
        field("cull", &C::cull), field("break", &C::brk), field("faces", &C::faces)};
    static constexpr bool object_only = true;
};

template <>
struct RecordDecl<poi_pack::Cover> {
    using C = poi_pack::Cover;
    static constexpr std::string_view name = "Cover";
    static constexpr auto fields = std::tuple{field("cell", &C::cell), field("cols", &C::cols), field("rows", &C::rows),
                                              field("groups", &C::groups)};
    static constexpr bool object_only = true;
};

template <>
struct RecordDecl<poi_pack::Header> {
    using H = poi_pack::Header;
    static constexpr std::string_view name = "Header";
    static constexpr auto fields = std::tuple{
        field("format", &H::format, Required), field("version", &H::version, Required), field("tile", &H::tile),
        field("origin", &H::origin, Required), field("n", &H::n, Required), field("classes", &H::classes, Required),
        field("text", &H::text), field("cover", &H::cover), field("replaces", &H::replaces),
        field("replacesW2", &H::replacesW2), field("replacesW3", &H::replacesW3), field("dedupe", &H::dedupe),
        field("stacks", &H::stacks)};
    static constexpr bool object_only = true;
};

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
    std::vector<poi_pack::PoiClass> classes;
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
    const poi_pack::PoiClass& class_of(std::uint64_t i) const { return classes[body[i]]; }
    std::optional<PoiItem> item(std::uint64_t i) const;
    bool covered(std::string_view group, double x, double z) const;
    // Keeps the items within keep_radius(class) + extra + 25 m of the centre.
    void retain_near(double cx, double cz, const std::function<double(const poi_pack::PoiClass&)>& keep_radius,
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
