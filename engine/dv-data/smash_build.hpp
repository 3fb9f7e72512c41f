#pragma once
// The breakable-building data of a decoded chunk: sheds and business buildings as oriented
// rectangles, smashable shop and house outlines, tiny clusters of free wall segments, wall
// heights, and the destruction document that carries the same records ready made.
#include "dv-data/chunk_data.hpp"
#include "dv-data/smash.hpp"

#include <span>

namespace dv::data {

bool is_breakable_candidate(const Building& b);

struct EdgeRectangle {
    double cx = 0, cz = 0;
    double angle = 0;
    double half_length = 0;
    double half_width = 0;
};

// The smallest box aligned with one of the polygon's edges of 0.3 m or more; none without such an edge.
std::optional<EdgeRectangle> fit_edge_rectangle(std::span<const std::array<double, 2>> points);

// Light and heavy outbuildings and business buildings with their wall segments.
std::vector<ShedPart> smash_shed_parts(std::span<const Building> buildings, std::span<const ChunkSegment> segments);

// Outlines of smashable candidates, leaving out buildings a garden names under "building".
std::vector<SmashBuilding> smash_buildings_from_chunk(std::span<const Building> buildings,
                                                      std::span<const ChunkSegment> segments,
                                                      std::span<const core::Json> gardens);

// (seg0, segN) of every building with both and segN above 0.
std::vector<std::pair<std::uint32_t, std::uint32_t>> collect_smash_keys(std::span<const Building> buildings);

// Boxes of tiny groups of short wall segments that belong to no building range and touch no long wall.
std::vector<SmashIndexEntry> smash_chunk_index(std::span<const ChunkSegment> segments,
                                               std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges);

// (seg0, height) of buildings with walls and a positive second height.
std::vector<WallHeight> collect_wall_heights(std::span<const Building> buildings);

// Destruction document building entries as breakable records: position, two counts, eight values,
// kind, a double flag (in `light`) and a tall flag (in `state`).
std::vector<ShedPart> pack_smash_buildings(std::span<const SmashBuildingEntry> entries);

// A waste container or recycling bank placed at a waste site: kinds 0 to 2 are banks, 3 a large
// container.
struct BinSpot {
    double x = 0, z = 0;
    float angle = 0;
    std::uint8_t kind = 0;
};

// Appends the spots of one waste site.
void waste_site_bin_spots(const WasteSite& site, std::vector<BinSpot>& out);

struct PackedWasteSite {
    double x = 0, z = 0;
    float angle = 0;
    std::uint8_t kind = 0;
};

struct SmashData {
    std::string region;
    std::vector<ShedPart> buildings;
    std::vector<PackedWasteSite> waste;
};

// "smash.json.gz": gzip or plain, format "dv-smash", version 0 or 1.
AssetResult<SmashData> load_smash_document(std::span<const std::uint8_t> bytes);

}  // namespace dv::data
