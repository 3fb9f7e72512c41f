#pragma once
// The decoded map chunk, whichever of its three encodings it came from, and the engine's mesh
// records that chunk, world and vehicle documents share. Attribute arrays stay shared with the
// document they came from; everything else is owned.
#include "dv-data/asset_error.hpp"
#include "dv-data/typed_dvb.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dv::data {

enum class MeshKind : std::uint8_t { Triangles = 0, LineSegments = 1, LineStrip = 2 };

// Index lists keep the width of their source.
using IndexBuffer = std::variant<std::vector<std::uint16_t>, std::vector<std::uint32_t>>;

struct MeshAttribute {
    TypedArrayRef source;
    std::uint32_t size = 1;  // components per vertex
    float scale = 1.0f;      // stored values are divided by it when read as floats
    bool normalized = false;
};

// A copy of a u16 or u32 index array at its own width; none for any other element type.
std::optional<IndexBuffer> copy_index_buffer(const TypedArray& a);

// Elements of the attribute's array / size (a size of 0 counts as 1).
std::uint64_t attribute_vertex_count(const MeshAttribute& a);

struct MeshGeometry {
    std::optional<IndexBuffer> index;
    std::map<std::string, MeshAttribute> attributes;
    std::optional<std::array<float, 4>> sphere;
    std::uint32_t vertex_count = 0;
};

struct MeshInstances {
    std::vector<float> matrices;
    std::optional<std::vector<float>> colors;
    std::optional<core::Json> poles;
};

struct ChunkMesh {
    std::optional<MeshGeometry> geometry;
    OptText name;
    OptText layer;
    OptText lod;
    std::optional<MeshInstances> instances;
    std::optional<std::uint32_t> shared;
    std::optional<std::uint32_t> same_instances_as;
    std::optional<core::Json> prop;
    std::optional<std::array<float, 6>> bounds;
    std::uint32_t mat = 0;
    std::int32_t order = 0;
    bool shadow = false;
    bool receive = false;
    MeshKind kind = MeshKind::Triangles;
};

AssetResult<ChunkMesh> chunk_mesh_from_dvb(DvbMesh mesh);
AssetResult<ChunkMesh> chunk_mesh_from_pack(PackMesh mesh);

// An attribute over a fresh f32 list (scale 1), and the same stored under `name` in a map.
MeshAttribute float_attribute(std::vector<float> values, std::uint32_t components = 3, bool normalized = false);
void set_mesh_attribute(std::map<std::string, MeshAttribute>& attrs, const std::string& name,
                        TypedArray::Data values, std::uint32_t components, bool normalized);

struct ChunkSegment {
    double ax = 0, az = 0, bx = 0, bz = 0;
    std::uint32_t id = 0;
    float h = 0;
};

struct ChunkCircle {
    double x = 0, z = 0;
    double radius = 0;
    std::uint32_t id = 0;
};

struct BuildingFact {
    float s = 0;
    float cx = 0;
    float cz = 0;
    std::uint16_t y = 0;
    bool hz = false;
};

// ---- breakable-building data ----

// A light or heavy outbuilding or business building reduced to an oriented rectangle; 64 bytes.
struct ShedPart {
    double x = 0, z = 0;
    std::uint32_t seg0 = 0;   // first wall segment (a chunk segment id)
    std::uint32_t seg_n = 0;  // segment count
    // angle, half length, half width, height, floor area and three tuning values
    std::array<float, 8> values{};
    std::uint8_t kind = 0;  // structure class 0..6
    std::uint8_t light = 0;
    std::uint8_t state = 0;
};

// A small shop or house footprint that may be smashed, with its centre.
struct SmashBuilding {
    double cx = 0, cz = 0;
    std::vector<float> outline;  // x, z pairs, 3 to 16 corners
};

// A tiny cluster of free wall segments as its box: min x, min z, max x, max z.
using SmashIndexEntry = std::array<float, 4>;

using WallHeight = std::pair<std::uint32_t, float>;

struct ChunkData {
    std::optional<std::array<double, 4>> cell;
    std::string key;
    std::array<double, 4> bounds{};
    std::vector<ChunkMesh> meshes;
    std::vector<TerrainTile> terrain;
    std::optional<std::uint32_t> terrain_material;
    std::vector<PhysicsTile> physics;
    std::vector<ChunkSegment> segments;
    std::vector<ChunkCircle> circles;
    std::vector<Building> buildings;
    std::vector<Area> areas;
    std::vector<Feature> features;
    std::vector<Waterway> waterways;
    std::vector<Tree> trees;
    std::vector<core::Json> ditches;
    std::vector<core::Json> gardens;
    std::vector<ShedPart> shed_parts;
    std::vector<SmashBuilding> smash_buildings;
    std::vector<WallHeight> wall_heights;
    std::vector<SmashIndexEntry> smash_index;
    std::vector<BuildingFact> building_facts;
};

}  // namespace dv::data
