#pragma once
// Tree layer packs "DVTREE": the mapped trees of one tile as column arrays, and an optional coarse
// raster of tree cover. Trees and cells are decoded on demand from the kept bytes.
#include "dv-core/result.hpp"
#include "dv-data/chunk_data.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::data {

struct PackedTree {
    double x = 0.0;
    double z = 0.0;
    float height = 0.0f;  // metres
    float crown = 0.0f;   // crown radius, metres
    std::uint8_t species = 0;
    std::uint8_t cls = 0;  // 0x04 conifer; 0x08, 0x10 prominent
};

struct TreeCell {
    float cover = 0.0f;
    float height = 0.0f;
    float conifer = 0.0f;
    std::uint8_t count = 0;
};

struct TreeRaster {
    std::size_t offset = 0;  // plane 0
    std::uint32_t width = 0;
    float cell = 0.0f;
    std::uint32_t height = 0;
};

inline constexpr std::uint32_t kTreeMaxCount = 0x400000;

struct TreePack {
    std::vector<std::uint8_t> bytes;
    std::vector<std::pair<std::size_t, std::size_t>> palette;  // name byte ranges
    double origin_x = 0.0;
    double origin_z = 0.0;
    double size = 0.0;
    std::uint32_t count = 0;
    std::size_t columns = 0;
    std::optional<TreeRaster> raster;

    // Tree i < count; any other index is a contract violation and throws.
    PackedTree tree(std::uint32_t i) const;
    std::optional<TreeCell> cell(std::uint32_t col, std::uint32_t row) const;
    std::string_view palette_name(std::size_t i) const;
};

Result<TreePack> read_tree_pack(std::span<const std::uint8_t> bytes);

// What a tree layer build did; for diagnostics only.
struct TreeLayerStats {
    std::uint64_t impostors = 0;  // impostor meshes; once groups are found, the crowns' instances
    std::uint64_t mapped = 0;
    std::uint64_t filled = 0;   // trees scattered over the cover raster
    std::uint64_t dropped = 0;  // candidates not placed
    std::uint64_t solid = 0;    // obstacle circles made
    std::uint64_t budget = 0;   // the size budget, rounded
    float cost = 0.0f;          // size cost of the placed trees
    bool skipped = false;       // no crown with a trunk: the chunk is unchanged
};

// Replaces a render chunk's baked trees (instances of the crown and trunk meshes, tree records,
// trunk obstacles) by the mapped trees of the tile's layer, then trees scattered over its cover
// raster, within the size budget of the baked trees and at most 4000 trees. Deterministic.
TreeLayerStats build_tree_layer(ChunkData& chunk, const TreePack& pack);

// base + chunk name (without a leading "far/") + ".bin.gz".
std::string chunk_layer_file(std::string_view base, std::string_view chunk);

}  // namespace dv::data
