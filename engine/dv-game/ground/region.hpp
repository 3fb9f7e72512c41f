#pragma once
// Where on the road network a vehicle may be put down: road spots that are on land, off the water
// and clear of obstacles, and the player's start placement.
#include "dv-world/world.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace dv::game {

// A point on a road segment with the road's surface height there and a heading along the road.
struct RoadSpot {
    double x = 0.0, z = 0.0;
    double height = 0.0;
    double distance = 0.0;  // from the point the search was asked for
    double dx = 0.0, dz = 1.0;  // the segment's own direction, never reversed
    double heading = 0.0;       // atan2(dx, dz), or reversed when the search drove the segment backwards
    world::RoadSegmentPayload payload;
    std::uint32_t road = 0;
};

// The game's placement pose: position, height, heading with its sine and cosine, and the road.
struct SpawnPose {
    double x = 0.0, z = 0.0, y = 0.0;
    double distance = 0.0;
    double sin_heading = 0.0, cos_heading = 1.0;
    double heading = 0.0;
    double half_width = 0.0;
    std::uint32_t road = 0;

    static SpawnPose from_spot(const RoadSpot& spot);
};

using RoadFilter = std::function<bool(std::uint32_t road, std::int32_t segment)>;

// All nine footprint points of a car at (x, z) facing (dx, dz) are inside the water map, on land
// and not water.
bool spot_on_land(const world::World& world, const world::WaterMap& water, double x, double z, double dx, double dz);
// No obstacle within 0.95 m of the car's rear, centre and front along (dx, dz).
bool obstacle_free_along(const world::World& world, double x, double z, double dx, double dz);

// The nearest valid spot strictly within the radius; with the heading filter and a heading, only
// segments within about 40° of it (or against it on a two-way road).
std::optional<RoadSpot> find_road_spot(const world::World& world, const world::WaterMap& water, double x, double z,
                                       double radius, std::optional<double> heading, bool heading_filter,
                                       const RoadFilter& filter = {});

// Which sides of the road, seen along (dx, dz) at (x, z), carry a bike lane: (right, left).
std::pair<bool, bool> bike_lane_sides(const world::World& world, std::uint32_t road, double x, double z, double dx,
                                      double dz);
// The spot moved sideways into the middle of its driving band, clear of bike lanes.
RoadSpot keep_to_lane(const world::World& world, const world::WaterMap& water, const RoadSpot& spot);

// Search radius around the region's configured start.
inline constexpr double kStartRadius = 700.0;

// The start placement from the map's region (spawn point, approach, heading), else near (0, 0).
std::optional<RoadSpot> place_player_at_start(const world::World& world, const world::WaterMap& water);

}  // namespace dv::game
