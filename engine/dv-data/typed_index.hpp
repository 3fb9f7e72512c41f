#pragma once
// Records of the content indexes and small headers: the map index, the vehicle index, the logic
// tile header, the POI and bike pack headers, the street furniture document, and the two side
// records of dvb containers (minimap file entries and building facts).
#include "dv-data/typed_dvb.hpp"

namespace dv::data {

// ---- map index ----

struct PackChunkEntry {
    std::string key;
    std::array<double, 4> bounds{};
    std::uint64_t bytes = 0;
};

struct PackIndex {
    std::string version;
    double size = 0.0;
    OptF64 viewRadius;
    std::vector<PackChunkEntry> chunks;
    std::vector<std::string> maps;
    std::uint32_t buildings = 0;
};

// ---- vehicle index ----

struct VehicleIndexEntry {
    std::string file;
    std::string kind;
    core::Json spec;
    std::optional<std::uint32_t> default_color;
    OptText plate;
    std::uint64_t triangles_lod0 = 0;
    std::uint64_t triangles_far = 0;
    std::uint32_t wheels = 0;
    std::uint64_t bytes = 0;
};

struct VehicleIndex {
    std::uint32_t version = 0;
    std::vector<std::uint32_t> paints;
    OptText police_red;
    OptText police_blue;
    std::map<std::string, VehicleIndexEntry> types;
    std::vector<std::uint32_t> mat_map;
};

// ---- logic tile header ----

// Global ids of a tile's records, unique within the tile's province.
struct TileIds {
    std::vector<std::uint32_t> roads;
    std::vector<std::uint32_t> nodes;
    std::vector<std::uint32_t> waterways;
    std::vector<std::uint32_t> dikes;
    std::vector<std::uint32_t> features;
    std::vector<std::uint32_t> cycle;
    std::map<std::string, std::vector<std::uint32_t>> info;
};

// The header of a logic tile. The one-call reader decodes `core` as map data; the budgeted reader
// first keeps it as its exact JSON text, a slice of the header (`LogicTileTop`), and decodes it
// record by record.
template <class Core>
struct LogicTileOf {
    std::uint32_t v = 0;
    std::string key;
    std::uint32_t prov = 0;
    std::array<double, 4> rect{};
    Core core;
    TileIds ids;
};
using LogicTile = LogicTileOf<MapData>;
using LogicTileTop = LogicTileOf<JsonSlice>;


// ---- bike pack header ----

namespace bike {
struct Header {
    std::string format;
    std::uint8_t version = 0;
    std::string tile;
    Point2 origin{};
    std::uint64_t areas = 0;
    std::uint64_t points = 0;
    std::vector<std::string> kinds;
    std::vector<std::string> surfaces;
};
}  // namespace bike

// ---- POI pack header ----

namespace poi {
struct PoiClass {
    std::string name;
    std::string kit;
    std::string beh = "smash";
    std::string group;
    float w = 1.0f, h = 1.0f, d = 1.0f;
    float hs = 0.0f, ws = 0.0f, yield = 0.0f, near = 0.0f, far = 0.0f, cull = 0.0f, brk = 0.0f;
    bool faces = false;
};

struct Cover {
    double cell = 0.0;
    std::uint64_t cols = 0;
    std::uint64_t rows = 0;
    std::map<std::string, std::string> groups;
};

using NameLists = std::map<std::string, std::vector<std::string>>;

struct Header {
    std::string format;
    std::uint8_t version = 0;
    std::string tile;
    Point2 origin{};
    std::uint64_t n = 0;
    std::vector<PoiClass> classes;
    std::map<std::string, std::string> text;
    Cover cover;
    NameLists replaces, replacesW2, replacesW3;
    double dedupe = 0.0;
    std::vector<std::string> stacks;
};
}  // namespace poi

// ---- street furniture document ----

namespace furniture {
struct TuneRaw {
    float near = 0.0f, far = 0.0f, cull = 0.0f, brk = 0.0f;
    bool topple = false;
};

struct Doc {
    std::string format;
    std::uint32_t version = 0;
    std::string region;
    std::vector<std::string> types;
    std::uint64_t n = 0;
    std::vector<std::uint64_t> t;
    std::vector<double> x, z;
    std::vector<float> a, w, h, d;
    std::vector<std::uint8_t> v, s;
    std::map<std::string, std::string> text;
    std::vector<TuneRaw> tunes;
    std::vector<std::int32_t> k;
};
}  // namespace furniture

// ---- dvb container side records ----

namespace dvb {
// A minimap tile's file; the text is taken from the header bytes as written.
struct File {
    OptText file;
};
}  // namespace dvb

// One building fact of a chunk container.
struct Fact {
    OptF64 s;
    OptF64 y;
    std::optional<core::Json> hz;  // a written null is a present value
    double cx = 0.0;
    double cz = 0.0;
};

// ---- kinds ----

// An optional borrowed text: null gives none.
struct OptBorrowedTextKind {
    template <class In>
    static bool read(In in, OptText& out) {
        if (in.peek() == Peek::Null) {
            out.reset();
            return in.null();
        }
        return BorrowedTextKind::read(in, out.emplace());
    }
};

// Any value, null included, held as present.
struct PresentJsonKind {
    template <class In>
    static bool read(In in, std::optional<core::Json>& out) {
        return in.value(out.emplace());
    }
};

// ---- declarations ----

template <>
struct RecordDecl<PackChunkEntry> {
    static constexpr std::string_view name = "PackChunkEntry";
    static constexpr auto fields = std::tuple{field("key", &PackChunkEntry::key, Required),
                                              field("bounds", &PackChunkEntry::bounds, Required),
                                              field("bytes", &PackChunkEntry::bytes, Required)};
};

template <>
struct RecordDecl<PackIndex> {
    using P = PackIndex;
    static constexpr std::string_view name = "PackIndex";
    static constexpr auto fields =
        std::tuple{field("version", &P::version, Required), field("size", &P::size, Required),
                   field("viewRadius", &P::viewRadius),     field("chunks", &P::chunks, Required),
                   field("maps", &P::maps),                 field("buildings", &P::buildings)};
};

template <>
struct RecordDecl<VehicleIndexEntry> {
    using V = VehicleIndexEntry;
    static constexpr std::string_view name = "VehicleIndexEntry";
    static constexpr auto fields = std::tuple{
        field("file", &V::file, Required),     field("kind", &V::kind, Required),
        field("spec", &V::spec, Required),     field("default_color", &V::default_color),
        field("plate", &V::plate),             field("triangles_lod0", &V::triangles_lod0),
        field("triangles_far", &V::triangles_far), field("wheels", &V::wheels),
        field("bytes", &V::bytes)};
};

template <>
struct RecordDecl<VehicleIndex> {
    using V = VehicleIndex;
    static constexpr std::string_view name = "VehicleIndex";
    static constexpr auto fields =
        std::tuple{field("version", &V::version, Required), field("paints", &V::paints, Required),
                   field("police_red", &V::police_red),     field("police_blue", &V::police_blue),
                   field("types", &V::types, Required),     field("mat_map", &V::mat_map)};
};

template <>
struct RecordDecl<TileIds> {
    using T = TileIds;
    static constexpr std::string_view name = "TileIds";
    static constexpr auto fields =
        std::tuple{field("roads", &T::roads),       field("nodes", &T::nodes),
                   field("waterways", &T::waterways), field("dikes", &T::dikes),
                   field("features", &T::features), field("cycle", &T::cycle),
                   field("info", &T::info)};
};

template <class Core>
struct RecordDecl<LogicTileOf<Core>> {
    using T = LogicTileOf<Core>;
    static constexpr std::string_view name = std::is_same_v<Core, MapData> ? "LogicTile" : "Top";
    static constexpr auto fields =
        std::tuple{field("v", &T::v, Required),       field("key", &T::key, Required),
                   field("prov", &T::prov, Required), field("rect", &T::rect, Required),
                   field("core", &T::core, Required), field("ids", &T::ids, Required)};
};

template <>
struct RecordDecl<bike::Header> {
    using H = bike::Header;
    static constexpr std::string_view name = "Header";
    static constexpr auto fields = std::tuple{
        field("format", &H::format, Required), field("version", &H::version, Required), field("tile", &H::tile),
        field("origin", &H::origin, Required), field("areas", &H::areas, Required),     field("points", &H::points),
        field("kinds", &H::kinds, Required),   field("surfaces", &H::surfaces, Required)};
};

template <>
struct RecordDecl<poi::PoiClass> {
    using C = poi::PoiClass;
    static constexpr std::string_view name = "PoiClass";
    static constexpr auto fields = std::tuple{
        field("name", &C::name, Required), field("kit", &C::kit, Required), field("beh", &C::beh),
        field("group", &C::group),         field("w", &C::w),               field("h", &C::h),
        field("d", &C::d),                 field("hs", &C::hs),             field("ws", &C::ws),
        field("yield", &C::yield),         field("near", &C::near),         field("far", &C::far),
        field("cull", &C::cull),           field("break", &C::brk),         field("faces", &C::faces)};
};

template <>
struct RecordDecl<poi::Cover> {
    using C = poi::Cover;
    static constexpr std::string_view name = "Cover";
    static constexpr auto fields = std::tuple{field("cell", &C::cell), field("cols", &C::cols),
                                              field("rows", &C::rows), field("groups", &C::groups)};
};

template <>
struct RecordDecl<poi::Header> {
    using H = poi::Header;
    static constexpr std::string_view name = "Header";
    static constexpr auto fields = std::tuple{
        field("format", &H::format, Required), field("version", &H::version, Required),
        field("tile", &H::tile),               field("origin", &H::origin, Required),
        field("n", &H::n, Required),           field("classes", &H::classes, Required),
        field("text", &H::text),               field("cover", &H::cover),
        field("replaces", &H::replaces),       field("replacesW2", &H::replacesW2),
        field("replacesW3", &H::replacesW3),   field("dedupe", &H::dedupe),
        field("stacks", &H::stacks)};
};

template <>
struct RecordDecl<furniture::TuneRaw> {
    using T = furniture::TuneRaw;
    static constexpr std::string_view name = "TuneRaw";
    static constexpr auto fields = std::tuple{field("near", &T::near), field("far", &T::far),
                                              field("cull", &T::cull), field("break", &T::brk),
                                              field("topple", &T::topple)};
};

template <>
struct RecordDecl<furniture::Doc> {
    using D = furniture::Doc;
    static constexpr std::string_view name = "Doc";
    static constexpr auto fields = std::tuple{
        field("format", &D::format, Required), field("version", &D::version, Required), field("region", &D::region),
        field("types", &D::types, Required),   field("n", &D::n, Required),             field("t", &D::t, Required),
        field("x", &D::x, Required),           field("z", &D::z, Required),             field("a", &D::a, Required),
        field("w", &D::w, Required),           field("h", &D::h, Required),             field("d", &D::d, Required),
        field("v", &D::v, Required),           field("s", &D::s, Required),             field("text", &D::text),
        field("tunes", &D::tunes),             field("k", &D::k)};
};

template <>
struct RecordDecl<dvb::File> {
    static constexpr std::string_view name = "File";
    static constexpr auto fields = std::tuple{field<OptBorrowedTextKind>("file", &dvb::File::file)};
};

template <>
struct RecordDecl<Fact> {
    static constexpr std::string_view name = "Fact";
    static constexpr auto fields =
        std::tuple{field("s", &Fact::s), field("y", &Fact::y), field<PresentJsonKind>("hz", &Fact::hz),
                   field("cx", &Fact::cx), field("cz", &Fact::cz)};
};

}  // namespace dv::data
