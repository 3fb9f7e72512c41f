#include "dv-game/ground/road_spots.hpp"

#include <cmath>

namespace dv::game {

std::optional<SpawnPose> find_region_spawn(const world::World& world,
                                           const std::shared_ptr<const world::WaterMap>& /*water*/) {
    double cx = 0.0, cz = 0.0;
    if (world.map && world.map->region && world.map->region->spawn) {
        cx = (*world.map->region->spawn)[0];
        cz = (*world.map->region->spawn)[1];
    }
    if (!std::isfinite(cx) || !std::isfinite(cz)) return std::nullopt;
    const auto hit = world.nearest_road(cx, cz, kRegionSpawnRadius, std::nullopt);
    if (!hit.found || !(hit.dist < kRegionSpawnRadius)) return std::nullopt;
    const double height = world.road_or_terrain_height(hit.road, hit.x, hit.z);
    if (!std::isfinite(height)) return std::nullopt;
    SpawnPose pose;
    pose.x = hit.x;
    pose.z = hit.z;
    pose.y = height;
    pose.distance = hit.dist;
    // Heading convention: 0 faces +z, sin/cos of the heading are the direction's x and z.
    const bool has_dir = hit.dir_x != 0.0 || hit.dir_z != 0.0;
    pose.heading = has_dir ? std::atan2(hit.dir_x, hit.dir_z) : 0.0;
    pose.sin_heading = std::sin(pose.heading);
    pose.cos_heading = std::cos(pose.heading);
    pose.half_width = hit.half_width;
    pose.road = hit.road;
    return pose;
}

}  // namespace dv::game
