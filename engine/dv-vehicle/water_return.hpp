#pragma once
// The water return: a floating car lifted out of the water onto a nearby road spot in one smooth
// 1.2 s arc, carried kinematically along it and put down facing along the road.
#include "dv-world/world_query.hpp"

#include <array>

namespace dv::vehicle {

struct WaterReturn {
    world::RoadHit spot;                // x, z, height and direction are read
    std::array<double, 3> start{};     // pose point when the return started
    double elapsed = 0.0;
    double last_step = 0.0;
};

inline constexpr double kWaterReturnSeconds = 1.2;

// The lift arc at fraction u (clamped to 0..1): smoothstep across, a hump of |a| + 1.4 on top.
std::array<double, 3> water_return_arc(const std::array<double, 3>& start, const world::RoadHit& spot, double u);

}  // namespace dv::vehicle
