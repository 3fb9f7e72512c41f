#pragma once
// Chunk files into ChunkData, in any of their three encodings (dvb "DVBC", game pack "DVGP",
// pack), plain or gzip-compressed: the world variant for the game world, the render variant for
// the renderer's chunk preparation. Also the id rebasing of national-map chunks.
#include "dv-data/chunk_data.hpp"
#include "dv-data/dvb_doc.hpp"

#include <span>

namespace dv::data {

// World variant: breakable-building data, no ditch meshes. Accepts all three encodings.
AssetResult<ChunkData> read_world_chunk(std::span<const std::uint8_t> bytes);
// Render variant: ditch meshes and lamp baskets, no breakable-building data. dvb or pack.
AssetResult<ChunkData> read_chunk_document(std::span<const std::uint8_t> bytes);
// Render variant whose meshes the filter rejects lose their vertex data before decoding (dvb only).
AssetResult<ChunkData> read_chunk_document_b(std::span<const std::uint8_t> bytes, const DvbMeshFilter& filter);

enum class ChunkVariant : std::uint8_t { World, Render };

// A chunk document's record as ChunkData.
AssetResult<ChunkData> convert_dvb_chunk(DvbChunk chunk, ChunkVariant variant);
// An inflated pack container holding a PackChunk.
AssetResult<ChunkData> decode_pack_chunk(std::span<const std::uint8_t> bytes);

// A ditch line as one JSON object: its other members plus "pts".
core::Json ditch_to_json(DitchRaw ditch);

// The remap record of one province of the national map.
struct ChunkRemap {
    std::vector<std::uint32_t> material_map;
    std::vector<std::uint32_t> shared_map;
    std::optional<std::uint32_t> default_terrain_material;
    std::uint32_t segment_base = 0;
    std::uint32_t circle_base = 0;
    std::uint32_t building_base = 0;
    std::uint32_t area_base = 0;
};

// Makes a chunk's local ids, material and shared-geometry indices global, in place.
void rebase_chunk_ids(ChunkData& chunk, const ChunkRemap& remap);

// Physics tile vertices with identical positions (by bits) merged, indices renumbered.
std::pair<std::vector<float>, std::vector<std::uint32_t>> weld_physics_tile(std::span<const float> v,
                                                                            std::span<const std::uint32_t> i);

// "path" 1, "track" 2, "lane" 3, "street" 4, "crossing" 5, anything else 0.
std::uint8_t bike_path_class(std::string_view kind);

}  // namespace dv::data
