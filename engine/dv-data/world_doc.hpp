#pragma once
// World documents ("DVBW"): a region's materials, texture descriptions, shared and global meshes,
// painted masks and minimap index; vehicle documents ("DVVEH"); and the merge of the fleet's
// materials into a region's world pack.
#include "dv-data/chunk_data.hpp"

#include <span>
#include <unordered_map>

namespace dv::data {

// A document mesh in the engine's form.
struct BoundedGeometry {
    MeshGeometry geometry;
    std::optional<std::array<float, 6>> bounds;
};

struct GlobalMesh {
    OptText layer;
    BoundedGeometry mesh;
    std::uint32_t mat = 0;
    std::int32_t order = 0;
    bool shadow = false;
    bool receive = false;
};

struct TileKeyHash {
    std::size_t operator()(const TilePair& k) const {
        return std::hash<std::uint64_t>()(std::uint64_t(std::uint32_t(k[0])) << 32 | std::uint32_t(k[1]));
    }
};

inline constexpr std::uint16_t kNoMinimapDir = 0xFFFF;

struct MinimapIndex {
    std::vector<std::string> dirs;  // at most 65535
    std::unordered_map<TilePair, std::uint16_t, TileKeyHash> tile_dir;  // kNoMinimapDir: no sub-folder
};

struct WorldPack {
    OptF64 minimap_pixels_per_metre;
    std::string region;
    std::vector<Material> materials;
    std::vector<BoundedGeometry> shared_geometry;
    std::vector<GlobalMesh> global_meshes;
    std::vector<PaintedMask> painted;
    std::vector<TilePair> minimap_tiles;
    MinimapIndex minimap;
    OptText vehicles;
    std::optional<std::uint32_t> terrain_material;
    double chunk_size = 0.0;
    std::map<std::string, TextureEntry> textures;
    double water_y = 0.0;
    std::uint32_t version = 0;
};

// The whole file, plain or gzip; counted under the palette/metadata memory category.
Result<WorldPack> decode_world_document(std::span<const std::uint8_t> bytes);
Result<WorldPack> check_world_document(TypedDocument doc);

// Attributes share the document's arrays; the index is copied at its own width.
Result<BoundedGeometry> bounded_geometry(RawMesh mesh);

struct VehicleModel {
    std::string type;
    std::vector<VehicleNode> nodes;
    std::vector<BoundedGeometry> geoms;
    std::vector<VehicleWheel> wheels;
    std::optional<core::Json> plate;
    OptF64 length;
    std::optional<core::Json> default_color;
    OptF64 wheel_radius;
    OptF64 near_detail_m;
    core::Json spec;
    std::map<std::string, core::Json> extra;
};

Result<VehicleModel> read_vehicle_document(std::span<const std::uint8_t> bytes);

// Appends the needed fleet materials (all when `needed` is empty) to the target once each, with
// their textures under "fleet/" names; returns each needed material's index in the target.
Result<std::vector<std::uint32_t>> merge_fleet_materials(WorldPack& target, const WorldPack& fleet,
                                                         std::span<const std::uint32_t> needed);

}  // namespace dv::data
