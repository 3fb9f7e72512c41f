#pragma once
// Where on the road network a vehicle may be put down.
#include "dv-world/world.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace dv::game {

// A placement on a road: position, height, heading (with its sine and cosine), the road's half
// width and index.
struct SpawnPose {
    double x = 0.0, z = 0.0, y = 0.0;
    double distance = 0.0;  // from the search point
    double sin_heading = 0.0, cos_heading = 1.0;
    double heading = 0.0;
    double half_width = 0.0;
    std::uint32_t road = 0;
};

// Search radius around the region's configured start.
inline constexpr double kRegionSpawnRadius = 700.0;

// The start spot of a world: the road spot nearest to the region's spawn point ((0, 0) without a
// region or spawn point) within 700 m, heading along the road. None when no road is that close.
std::optional<SpawnPose> find_region_spawn(const world::World& world,
                                           const std::shared_ptr<const world::WaterMap>& water);

}  // namespace dv::game
