#pragma once
// Where water meets land near a point, whether that water is a harbour, and whether a point is in
// harbour water, on land cover or near a quay: the questions of the shore-exit test.
#include "dv-data/typed_map.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace dv::world {

struct World;

struct EdgeRect {
    std::uint32_t index = 0;
    float min_x = 0, min_z = 0, max_x = 0, max_z = 0;
    bool holds(double x, double z) const { return min_x <= x && x <= max_x && min_z <= z && z <= max_z; }
};

struct EdgeKindTable {
    std::vector<EdgeRect> harbour_water, land_cover, quays, edge_water;
};

struct WaterEdge {
    double x = 0, z = 0;
    double dir_x = 0, dir_z = 0;
    bool harbour = false;
};

EdgeKindTable build_edge_kind_table(const data::MapData& map);
bool edge_kind_in_polygons(const std::vector<EdgeRect>& list, const data::MapData& map, double x, double z);
bool edge_kind_near_lines(const std::vector<EdgeRect>& quays, const data::MapData& map, double x, double z);
std::optional<WaterEdge> edge_kind_near(const EdgeKindTable& table, const data::MapData& map, double x, double z,
                                        const World& world);

}  // namespace dv::world
