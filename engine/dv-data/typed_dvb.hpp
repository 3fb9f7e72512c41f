#pragma once
// Records of the dvb documents (world pack, chunk document, ditch document) and the dvb
// container's header records.
#include "dv-data/typed_pack.hpp"

namespace dv::data {

// ---- world pack ----

struct Material {
    std::string recipe;
    core::Json params;  // the recipe's parameters (an object); null when absent
    std::map<std::string, std::string> textures;
    OptText origin;
};

struct PaintedMask {
    std::string id;
    std::string name;
    std::uint32_t size = 0;
    std::array<double, 4> bounds{};
};

// One texture description; members the record does not name are kept.
struct TextureEntry {
    std::string id;
    OptText file;
    OptText colorSpace;
    OptText semantic;
    std::optional<std::uint32_t> size;
    OptText wrapS;
    OptText wrapT;
    OptText filter;
    bool flipY = false;
    std::optional<std::uint32_t> width;   // lenient sizes: see LenientSizeKind
    std::optional<std::uint32_t> height;
    OptText format;
    OptText low_file;
    OptText phone_file;
    std::optional<std::uint32_t> phone_shift;
    std::map<std::string, core::Json> extra;

    // The member position of a key (0 "id" .. 14 "phone_shift"), or the key itself for `extra`.
    static FieldOrKey visit_field(std::string_view key);
};

// A mesh written inline beside its own members.
struct RawGlobalMesh {
    std::uint32_t mat = 0;
    bool shadow = false;
    bool receive = false;
    std::int32_t order = 0;
    OptText layer;
    RawMesh mesh;
};

using TilePair = std::array<std::int32_t, 2>;

struct RawWorld {
    std::string magic;
    std::uint32_t version = 0;
    std::string region;
    double chunk_size = 0.0;
    std::vector<Material> materials;
    std::map<std::string, TextureEntry> textures;
    std::vector<RawMesh> shared_geometry;
    std::vector<RawGlobalMesh> global_meshes;
    std::vector<PaintedMask> painted;
    std::vector<TilePair> minimap_tiles;
    OptF64 minimap_pixels_per_metre;
    std::map<std::string, std::vector<TilePair>> minimap_dirs;
    std::optional<std::uint32_t> terrain_material;
    double water_y = 0.0;
    OptText vehicles;
};

// ---- chunk document ----

struct DvbMesh {
    OptText name;
    std::uint32_t mat = 0;
    bool shadow = false;
    bool receive = false;
    std::int32_t order = 0;
    OptText layer;
    std::optional<core::Json> prop;
    OptText lod;
    OptText kind;
    std::optional<std::uint32_t> n;
    std::optional<std::map<std::string, TypedArrayRef>> attrs;
    std::optional<TypedArrayRef> index;
    std::optional<std::array<float, 6>> bounds;
    std::optional<std::uint32_t> shared;
    std::optional<TypedArrayRef> matrices;
    std::optional<TypedArrayRef> colors;
    std::optional<core::Json> poles;
    std::optional<std::uint32_t> same_instances_as;
};

// A square of (n + 1)² height samples from (x0, z0), `step` metres apart: sample (i, j), i along x
// and j along z, is heights[j·(n + 1) + i], and its normal's x and z are normals[2k] and
// normals[2k + 1] scaled by 127 (terrain_tile.hpp reads them).
struct TerrainTile {
    double x0 = 0, z0 = 0, size = 0, step = 0;
    std::uint32_t n = 0;
    std::vector<float> heights;
    TypedArrayRef normals;
    double skirt = 0.0;
};

// Packed segments (five numbers per id) or circles (three per id).
struct DvbSegments {
    TypedArrayRef ids;
    TypedArrayRef data;
};
struct DvbCircles {
    TypedArrayRef ids;
    TypedArrayRef data;
};

struct DitchRunRaw {
    std::uint32_t n = 0;
    double hw = 0.0;
    bool a = false;
    bool b = false;
    std::array<std::int64_t, 3> first{};
};

struct DitchStripRaw {
    std::uint32_t mat_bank = 0;
    std::uint32_t mat_water = 0;
    bool shadow = false;
    bool receive = true;
    std::vector<DitchRunRaw> runs;
    TypedArrayRef d;
};

struct DvbChunk {
    std::string magic;
    std::string key;
    std::optional<std::array<double, 4>> cell;
    std::array<double, 4> bounds{};
    std::vector<DvbMesh> meshes;
    std::vector<TerrainTile> terrain;
    std::optional<std::uint32_t> terrain_material;
    std::vector<PhysicsTile> physics;
    std::optional<DvbSegments> segments;
    std::optional<DvbCircles> circles;
    std::vector<Building> buildings;
    std::vector<Area> areas;
    std::vector<Feature> features;
    std::vector<Waterway> waterways;
    TreesRaw trees;
    std::vector<DitchRaw> ditches;
    std::vector<core::Json> gardens;
    std::vector<DitchStripRaw> ditch_strips;
    std::vector<std::uint32_t> wall_owned;
    std::vector<std::array<double, 5>> building_facts;
};

// ---- ditch document ----

namespace ditch {
struct Ring {
    std::optional<TypedArrayRef> p;
};
struct Doc {
    std::vector<Ring> buildings;
};
}  // namespace ditch

// ---- dvb container header ----

struct Quantization {
    std::string kind;
    std::optional<std::uint64_t> source;
    std::vector<double> min;
    std::vector<double> scale;
};

struct BufEntry {
    std::uint64_t o = 0;
    std::uint64_t n = 0;
    std::string t;
    std::uint32_t c = 1;
    std::optional<std::uint64_t> k;
    bool norm = false;
    OptText mode;
    OptText st;
    std::optional<std::uint64_t> sc;
    std::uint64_t stride = 0;
    std::uint64_t unique = 0;
    std::optional<Quantization> q;
};

// The exact text of one JSON value, checked but not parsed.
struct RawJson {
    std::string text;
};

namespace dvb {
struct Header {
    std::vector<BufEntry> buffers;
    core::Json doc;
};
struct Split {
    std::vector<BufEntry> buffers;
    std::map<std::string, RawJson> doc;
};
}  // namespace dvb

// ---- declarations ----

template <>
struct RecordDecl<Material> {
    static constexpr std::string_view name = "Material";
    static constexpr auto fields =
        std::tuple{field("recipe", &Material::recipe, Required), field("params", &Material::params),
                   field("textures", &Material::textures), field("origin", &Material::origin)};
};

template <>
struct RecordDecl<PaintedMask> {
    static constexpr std::string_view name = "PaintedMask";
    static constexpr auto fields =
        std::tuple{field("id", &PaintedMask::id, Required), field("name", &PaintedMask::name, Required),
                   field("size", &PaintedMask::size, Required), field("bounds", &PaintedMask::bounds, Required)};
};

template <>
struct RecordDecl<TextureEntry> {
    using T = TextureEntry;
    static constexpr std::string_view name = "TextureEntry";
    static constexpr auto fields = std::tuple{
        field("id", &T::id, Required),
        field("file", &T::file),
        field("colorSpace", &T::colorSpace),
        field("semantic", &T::semantic),
        field("size", &T::size),
        field("wrapS", &T::wrapS),
        field("wrapT", &T::wrapT),
        field("filter", &T::filter),
        field("flipY", &T::flipY),
        field<LenientSizeKind>("width", &T::width),
        field<LenientSizeKind>("height", &T::height),
        field("format", &T::format),
        field("low_file", &T::low_file),
        field("phone_file", &T::phone_file),
        field<LenientSizeKind>("phone_shift", &T::phone_shift)};
    static constexpr auto extra = &T::extra;
};

template <>
struct RecordDecl<RawGlobalMesh> {
    using G = RawGlobalMesh;
    static constexpr std::string_view name = "RawGlobalMesh";
    static constexpr auto fields =
        std::tuple{field("mat", &G::mat, Required), field("shadow", &G::shadow), field("receive", &G::receive),
                   field("order", &G::order), field("layer", &G::layer)};
    static constexpr auto embedded = &G::mesh;
};

template <>
struct RecordDecl<RawWorld> {
    using W = RawWorld;
    static constexpr std::string_view name = "RawWorld";
    static constexpr auto fields = std::tuple{
        field("magic", &W::magic, Required),
        field("version", &W::version, Required),
        field("region", &W::region, Required),
        field("chunk_size", &W::chunk_size, Required),
        field("materials", &W::materials, Required),
        field("textures", &W::textures, Required),
        field("shared_geometry", &W::shared_geometry),
        field("global_meshes", &W::global_meshes),
        field("painted", &W::painted),
        field("minimap_tiles", &W::minimap_tiles),
        field("minimap_pixels_per_metre", &W::minimap_pixels_per_metre),
        field("minimap_dirs", &W::minimap_dirs),
        field("terrain_material", &W::terrain_material),
        field("water_y", &W::water_y),
        field("vehicles", &W::vehicles)};
};

template <>
struct RecordDecl<DvbMesh> {
    using M = DvbMesh;
    static constexpr std::string_view name = "DvbMesh";
    static constexpr auto fields = std::tuple{
        field("name", &M::name),
        field("mat", &M::mat, Required),
        field("shadow", &M::shadow),
        field("receive", &M::receive),
        field("order", &M::order),
        field("layer", &M::layer),
        field("prop", &M::prop),
        field("lod", &M::lod),
        field("kind", &M::kind),
        field("n", &M::n),
        field("attrs", &M::attrs),
        field<OptTypedRefKind>("index", &M::index),
        field("bounds", &M::bounds),
        field("shared", &M::shared),
        field<OptTypedRefKind>("matrices", &M::matrices),
        field<OptTypedRefKind>("colors", &M::colors),
        field("poles", &M::poles),
        field("same_instances_as", &M::same_instances_as)};
};

template <>
struct RecordDecl<TerrainTile> {
    using T = TerrainTile;
    static constexpr std::string_view name = "TerrainTile";
    static constexpr auto fields = std::tuple{
        field("x0", &T::x0, Required),     field("z0", &T::z0, Required), field("size", &T::size, Required),
        field("step", &T::step, Required), field("n", &T::n, Required),
        field<F32ListKind>("heights", &T::heights, Required), field("normals", &T::normals, Required),
        field("skirt", &T::skirt)};
};

template <>
struct RecordDecl<DvbSegments> {
    static constexpr std::string_view name = "DvbSegments";
    static constexpr auto fields =
        std::tuple{field("ids", &DvbSegments::ids, Required), field("data", &DvbSegments::data, Required)};
};

template <>
struct RecordDecl<DvbCircles> {
    static constexpr std::string_view name = "DvbCircles";
    static constexpr auto fields =
        std::tuple{field("ids", &DvbCircles::ids, Required), field("data", &DvbCircles::data, Required)};
};

template <>
struct RecordDecl<DitchRunRaw> {
    static constexpr std::string_view name = "DitchRunRaw";
    static constexpr auto fields =
        std::tuple{field("n", &DitchRunRaw::n, Required), field("hw", &DitchRunRaw::hw, Required),
                   field("a", &DitchRunRaw::a), field("b", &DitchRunRaw::b),
                   field("first", &DitchRunRaw::first, Required)};
};

template <>
struct RecordDecl<DitchStripRaw> {
    using D = DitchStripRaw;
    static constexpr std::string_view name = "DitchStripRaw";
    static constexpr auto fields = std::tuple{
        field("mat_bank", &D::mat_bank, Required), field("mat_water", &D::mat_water, Required),
        field("shadow", &D::shadow),               field("receive", &D::receive),
        field("runs", &D::runs, Required),         field("d", &D::d, Required)};
};

template <>
struct RecordDecl<DvbChunk> {
    using C = DvbChunk;
    static constexpr std::string_view name = "DvbChunk";
    static constexpr auto fields = std::tuple{
        field("magic", &C::magic, Required),
        field("key", &C::key, Required),
        field("cell", &C::cell),
        field("bounds", &C::bounds, Required),
        field("meshes", &C::meshes),
        field("terrain", &C::terrain),
        field("terrain_material", &C::terrain_material),
        field("physics", &C::physics),
        field("segments", &C::segments),
        field("circles", &C::circles),
        field("buildings", &C::buildings),
        field("areas", &C::areas),
        field("features", &C::features),
        field("waterways", &C::waterways),
        field("trees", &C::trees),
        field("ditches", &C::ditches),
        field("gardens", &C::gardens),
        field("ditch_strips", &C::ditch_strips),
        field("wall_owned", &C::wall_owned),
        field("building_facts", &C::building_facts)};
};

template <>
struct RecordDecl<ditch::Ring> {
    static constexpr std::string_view name = "Ring";
    static constexpr auto fields = std::tuple{field<OptTypedRefKind>("p", &ditch::Ring::p)};
};

template <>
struct RecordDecl<ditch::Doc> {
    static constexpr std::string_view name = "Doc";
    static constexpr auto fields = std::tuple{field("buildings", &ditch::Doc::buildings)};
};

template <>
struct RecordDecl<Quantization> {
    static constexpr std::string_view name = "Quantization";
    static constexpr auto fields =
        std::tuple{field("kind", &Quantization::kind, Required), field("source", &Quantization::source),
                   field("min", &Quantization::min), field("scale", &Quantization::scale)};
};

template <>
struct RecordDecl<BufEntry> {
    using B = BufEntry;
    static constexpr std::string_view name = "BufEntry";
    static constexpr auto fields = std::tuple{
        field("o", &B::o, Required), field("n", &B::n, Required), field("t", &B::t, Required),
        field("c", &B::c),           field("k", &B::k),           field("norm", &B::norm),
        field("mode", &B::mode),     field("st", &B::st),         field("sc", &B::sc),
        field("stride", &B::stride), field("unique", &B::unique), field("q", &B::q)};
};

// The exact text of a value: from JSON text its slice, from a value tree its compact text.
template <>
struct Kind<RawJson> {
    static bool read(TextIn in, RawJson& out) { return in.raw(out.text); }
    static bool read(NodeIn in, RawJson& out) {
        out.text = core::json_text(*in.v);
        return true;
    }
};

template <>
struct RecordDecl<dvb::Header> {
    static constexpr std::string_view name = "Header";
    static constexpr auto fields =
        std::tuple{field("buffers", &dvb::Header::buffers, Required), field("doc", &dvb::Header::doc, Required)};
};

// Texts taken straight from the header bytes: a string or key written with an escape cannot be
// and is refused. From a value tree every text is accepted.
inline constexpr Expect kBorrowedExpect = Expect::of("a borrowed string");

inline bool in_source(const JsonText& r, std::string_view s) {
    const auto t = r.text();
    return s.data() >= t.data() && s.data() <= t.data() + t.size();
}

struct BorrowedTextKind {
    static bool read(TextIn in, std::string& out) {
        if (in.peek() != Peek::String) return in.invalid_type(kBorrowedExpect);
        const std::size_t start = in.r->index();
        if (!in.r->parse_string(out)) return false;
        if (in.r->text().substr(start, in.r->index() - start).find('\\') != std::string_view::npos)
            return in.fail(invalid_type_text(describe_string(out), kBorrowedExpect));
        return true;
    }
    static bool read(NodeIn in, std::string& out) { return in.string(out, kBorrowedExpect); }
};

// A map of raw member texts whose keys are borrowed; a repeated key keeps its last value.
struct BorrowedRawMapKind {
    static bool read(TextIn in, std::map<std::string, RawJson>& out) {
        out.clear();
        TextIn::Obj o;
        if (!in.obj_begin(o, Expect::of("a map"))) return false;
        std::string_view key;
        for (;;) {
            const int r = in.obj_next(o, key);
            if (r < 0) return false;
            if (r == 0) break;
            if (!in_source(*in.r, key)) return in.fail(invalid_type_text(describe_string(key), kBorrowedExpect));
            std::string k(key);
            RawJson v;
            if (!in.obj_colon(o) || !in.raw(v.text)) return false;
            out.insert_or_assign(std::move(k), std::move(v));
        }
        return in.obj_end(o);
    }
    static bool read(NodeIn in, std::map<std::string, RawJson>& out) {
        return Kind<std::map<std::string, RawJson>>::read(in, out);
    }
};

template <>
struct RecordDecl<dvb::Split> {
    static constexpr std::string_view name = "Split";
    static constexpr auto fields = std::tuple{field("buffers", &dvb::Split::buffers, Required),
                                              field<BorrowedRawMapKind>("doc", &dvb::Split::doc, Required)};
};

// The member position of a world pack manifest key: 0 "magic" .. 14 "vehicles"; 15 for every
// other key, which the reader skips.
int world_pack_field_id(std::string_view key);

// ---- entries ----

// Counting reads: the document's arrays move into the read and the last reference to each array
// takes it over.
Result<RawWorld> read_raw_world_doc(TypedDocument doc);
Result<DvbChunk> read_dvb_chunk_doc(TypedDocument doc);
Result<ditch::Doc> read_buildings_doc(TypedDocument doc);

}  // namespace dv::data
