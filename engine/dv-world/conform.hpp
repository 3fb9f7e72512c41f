#pragma once
// Terrain bent to the roads once per world: corridor cells take a trimmed mean of the road's own
// height profile, cells by a bridge end lie on its approach ramp, then smoothing and a 4 cm drop.
#include "dv-core/slice.hpp"
#include "dv-core/task.hpp"
#include "dv-data/typed_map.hpp"
#include "dv-world/bridges.hpp"
#include "dv-world/height_grid.hpp"

#include <optional>
#include <vector>

namespace dv::world {

struct CorridorSegment {
    std::optional<ApproachRamp> approach;
    double x1 = 0, z1 = 0, x2 = 0, z2 = 0;
    double reach = 0;  // corridor half-width
};

// Every segment of every road that is not a bridge road, in road and segment order.
std::vector<CorridorSegment> collect_road_profile_segments(const data::MapData& map, const Bridges& bridges);
// Runs at most once per grid; a grid that is not present is left alone.
void conform_to_roads(HeightGrid& grid, const std::vector<CorridorSegment>& segments);
// The same work with checkpoints, for the sliced world build; `grid` must outlive the task.
core::Task<> conform_to_roads(HeightGrid& grid, std::vector<CorridorSegment> segments, core::SliceBudget& budget);

}  // namespace dv::world
