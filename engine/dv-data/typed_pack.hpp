#pragma once
// Records of the chunk packs, vehicle models and tree lists: `PackChunk` with its meshes and
// geometry, physics tiles and light walls, ditch lines, `Tree` and the two shapes of `TreesRaw`,
// and the vehicle document's `RawVehicle` with its nodes and wheels.
#include "dv-data/typed_map.hpp"

#include <map>
#include <variant>

namespace dv::data {

struct Tree {
    std::string kind;
    std::string species;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double scale = 0.0;
    double stretch = 0.0;
    double rot = 0.0;
    bool solid = false;
};

// The column shape of a chunk's trees.
struct TreesPacked {
    std::vector<std::tuple<std::string, std::string>> kinds;  // kind, species
    TypedArrayRef pos;
    TypedArrayRef at;
    TypedArrayRef fl;
};

// Whichever shape the document holds: a list of trees, or the columns.
using TreesRaw = std::variant<std::vector<Tree>, TreesPacked>;

struct LightWall {
    std::uint32_t id = 0;
    double ax = 0, az = 0, bx = 0, bz = 0, h = 0;
};

struct PhysicsTile {
    std::string key;
    double x0 = 0, z0 = 0, scale = 0;
    std::vector<float> v;  // x, y, z per vertex
    std::vector<std::uint32_t> i;
    std::vector<std::vector<LightWall>> light;
};

// One ditch line: its points and every other member as it stands (references unresolved).
struct DitchRaw {
    std::vector<double> pts;
    std::map<std::string, core::Json> extra;
};

struct PackAttr {
    TypedArrayRef array;
    std::uint32_t size = 3;
    std::optional<float> scale;
    bool normalized = false;
};

struct PackGeometry {
    std::optional<std::array<float, 4>> sphere;
    std::map<std::string, PackAttr> attributes;
    std::optional<TypedArrayRef> index;
};

struct PackMesh {
    std::uint32_t material = 0;
    OptText name;
    bool shadow = false;
    bool receive = false;
    std::int32_t order = 0;
    std::optional<core::Json> prop;
    std::optional<std::uint32_t> shared;
    std::optional<TypedArrayRef> matrices;
    std::optional<TypedArrayRef> colors;
    std::optional<core::Json> poles;
    std::optional<PackGeometry> geometry;
};

using PackSegment = std::tuple<std::uint32_t, double, double, double, double, double>;
using PackCircle = std::tuple<std::uint32_t, double, double, double>;

struct PackChunk {
    std::string key;
    std::array<double, 4> bounds{};
    std::vector<Building> buildings;
    std::vector<Area> areas;
    std::vector<Feature> features;
    std::vector<Waterway> waterways;
    std::vector<Tree> trees;
    std::vector<PackMesh> meshes;
    std::vector<PhysicsTile> physics;
    std::vector<PackSegment> segments;
    std::vector<PackCircle> circles;
    std::vector<DitchRaw> ditches;
    std::vector<core::Json> gardens;
};

// A mesh of a world or vehicle document.
struct RawMesh {
    std::uint32_t n = 0;
    std::map<std::string, TypedArrayRef> attrs;
    std::optional<TypedArrayRef> index;
    std::optional<std::array<float, 6>> bounds;
};

struct VehicleWheel {
    std::optional<std::int32_t> steer;
    std::int32_t spin = 0;
    bool front = false;
    float radius = 0.0f;
};

struct NodeMesh {
    std::uint32_t geom = 0;
    std::uint32_t mat = 0;
    bool shadow = false;
    bool receive = false;
    std::int32_t order = 0;
    bool paint = false;
    std::map<std::string, core::Json> extra;
};

struct VehicleNode {
    std::int32_t parent = 0;
    std::vector<float> matrix;
    OptText name;
    OptText lod;
    std::optional<NodeMesh> mesh;
    std::map<std::string, core::Json> extra;
};

struct RawVehicle {
    std::string magic;
    std::string type;
    core::Json spec;
    std::optional<std::uint32_t> default_color;  // 0xRRGGBB
    OptText plate;
    std::optional<float> length;
    std::optional<float> wheel_radius;
    std::optional<float> near_detail_m;
    std::vector<VehicleNode> nodes;
    std::vector<RawMesh> geoms;
    std::vector<VehicleWheel> wheels;
    std::map<std::string, core::Json> extra;

    // The member position of a key (0 "magic" .. 10 "wheels"), or the key itself for `extra`.
    static FieldOrKey visit_field(std::string_view key);
};

// ---- declarations ----

struct TreesRawName {
    static constexpr std::string_view name = "TreesRaw";
};
using TreesRawKind = OneOfKind<TreesRawName, std::vector<Tree>, TreesPacked>;

template <>
struct Kind<TreesRaw> : TreesRawKind {};

template <>
struct RecordDecl<Tree> {
    static constexpr std::string_view name = "Tree";
    static constexpr auto fields = std::tuple{
        field("kind", &Tree::kind),       field("species", &Tree::species), field("x", &Tree::x, Required),
        field("y", &Tree::y),             field("z", &Tree::z, Required),   field("scale", &Tree::scale),
        field("stretch", &Tree::stretch), field("rot", &Tree::rot),         field("solid", &Tree::solid)};
};

template <>
struct RecordDecl<TreesPacked> {
    static constexpr std::string_view name = "TreesPacked";
    static constexpr bool object_only = true;
    static constexpr auto fields = std::tuple{field("kinds", &TreesPacked::kinds, Required),
                                              field<TypedRefKind>("pos", &TreesPacked::pos, Required),
                                              field<TypedRefKind>("at", &TreesPacked::at, Required),
                                              field<TypedRefKind>("fl", &TreesPacked::fl, Required)};
};

template <>
struct RecordDecl<LightWall> {
    static constexpr std::string_view name = "LightWall";
    static constexpr auto fields = std::tuple{
        field("id", &LightWall::id, Required), field("ax", &LightWall::ax, Required),
        field("az", &LightWall::az, Required), field("bx", &LightWall::bx, Required),
        field("bz", &LightWall::bz, Required), field("h", &LightWall::h, Required)};
};

template <>
struct RecordDecl<PhysicsTile> {
    using P = PhysicsTile;
    static constexpr std::string_view name = "PhysicsTile";
    static constexpr auto fields = std::tuple{
        field("key", &P::key, Required),       field("x0", &P::x0, Required),
        field("z0", &P::z0, Required),         field("scale", &P::scale, Required),
        field<F32ListKind>("v", &P::v, Required), field<U32ListKind>("i", &P::i, Required),
        field("light", &P::light)};
};

template <>
struct RecordDecl<DitchRaw> {
    static constexpr std::string_view name = "DitchRaw";
    static constexpr auto fields = std::tuple{field<F64ListKind>("pts", &DitchRaw::pts)};
    static constexpr auto extra = &DitchRaw::extra;
};

// An attribute's quantisation scale. A scale of 0, or one that is not finite as an f32, would
// turn every vertex into infinities or NaN: it reads as 1.
struct AttrScaleKind {
    template <class In>
    static bool read(In in, std::optional<float>& out) {
        if (!Kind<std::optional<float>>::read(in, out)) return false;
        if (out && (*out == 0.0f || !std::isfinite(*out))) out = 1.0f;
        return true;
    }
};

template <>
struct RecordDecl<PackAttr> {
    static constexpr std::string_view name = "PackAttr";
    static constexpr auto fields =
        std::tuple{field<TypedRefKind>("array", &PackAttr::array, Required), field("size", &PackAttr::size),
                   field<AttrScaleKind>("scale", &PackAttr::scale), field("normalized", &PackAttr::normalized)};
};

template <>
struct RecordDecl<PackGeometry> {
    static constexpr std::string_view name = "PackGeometry";
    static constexpr auto fields =
        std::tuple{field("sphere", &PackGeometry::sphere), field("attributes", &PackGeometry::attributes, Required),
                   field<OptTypedRefKind>("index", &PackGeometry::index)};
};

template <>
struct RecordDecl<PackMesh> {
    using P = PackMesh;
    static constexpr std::string_view name = "PackMesh";
    static constexpr auto fields = std::tuple{
        field("material", &P::material, Required),
        field("name", &P::name),
        field("shadow", &P::shadow),
        field("receive", &P::receive),
        field("order", &P::order),
        field("prop", &P::prop),
        field("shared", &P::shared),
        field<OptTypedRefKind>("matrices", &P::matrices),
        field<OptTypedRefKind>("colors", &P::colors),
        field("poles", &P::poles),
        field("geometry", &P::geometry)};
};

template <>
struct RecordDecl<PackChunk> {
    using P = PackChunk;
    static constexpr std::string_view name = "PackChunk";
    static constexpr auto fields = std::tuple{
        field("key", &P::key, Required),
        field("bounds", &P::bounds, Required),
        field("buildings", &P::buildings),
        field("areas", &P::areas),
        field("features", &P::features),
        field("waterways", &P::waterways),
        field("trees", &P::trees),
        field("meshes", &P::meshes),
        field("physics", &P::physics),
        field("segments", &P::segments),
        field("circles", &P::circles),
        field("ditches", &P::ditches),
        field("gardens", &P::gardens)};
};

template <>
struct RecordDecl<RawMesh> {
    static constexpr std::string_view name = "RawMesh";
    static constexpr auto fields = std::tuple{field("n", &RawMesh::n, Required),
                                              field("attrs", &RawMesh::attrs, Required),
                                              field<OptTypedRefKind>("index", &RawMesh::index),
                                              field("bounds", &RawMesh::bounds)};
};

template <>
struct RecordDecl<VehicleWheel> {
    static constexpr std::string_view name = "VehicleWheel";
    static constexpr auto fields =
        std::tuple{field("steer", &VehicleWheel::steer), field("spin", &VehicleWheel::spin, Required),
                   field("front", &VehicleWheel::front), field("radius", &VehicleWheel::radius, Required)};
};

template <>
struct RecordDecl<NodeMesh> {
    static constexpr std::string_view name = "NodeMesh";
    static constexpr auto fields =
        std::tuple{field("geom", &NodeMesh::geom, Required), field("mat", &NodeMesh::mat, Required),
                   field("shadow", &NodeMesh::shadow),       field("receive", &NodeMesh::receive),
                   field("order", &NodeMesh::order),         field("paint", &NodeMesh::paint)};
    static constexpr auto extra = &NodeMesh::extra;
};

template <>
struct RecordDecl<VehicleNode> {
    static constexpr std::string_view name = "VehicleNode";
    static constexpr auto fields = std::tuple{
        field("parent", &VehicleNode::parent, Required), field<F32ListKind>("matrix", &VehicleNode::matrix, Required),
        field("name", &VehicleNode::name), field("lod", &VehicleNode::lod), field("mesh", &VehicleNode::mesh)};
    static constexpr auto extra = &VehicleNode::extra;
};

template <>
struct RecordDecl<RawVehicle> {
    using V = RawVehicle;
    static constexpr std::string_view name = "RawVehicle";
    static constexpr auto fields = std::tuple{
        field("magic", &V::magic, Required),     field("type", &V::type, Required),
        field("spec", &V::spec),                 field("default_color", &V::default_color),
        field("plate", &V::plate),               field("length", &V::length),
        field("wheel_radius", &V::wheel_radius), field("near_detail_m", &V::near_detail_m),
        field("nodes", &V::nodes),               field("geoms", &V::geoms),
        field("wheels", &V::wheels)};
    static constexpr auto extra = &V::extra;
};

// ---- entries ----

// A chunk pack's root record, sharing the pack's arrays; object or array form.
Result<PackChunk> read_pack_chunk_shared(const TypedDocument& doc);
// A vehicle document's root record, sharing its arrays; object form only.
Result<RawVehicle> read_raw_vehicle_shared(const TypedDocument& doc);

}  // namespace dv::data
