#pragma once
// Nearest-road searches over the world's road grid with a caller's entry filter, and the road-spot
// search that asks the caller to accept or refuse points along the roads.
#include "dv-world/world.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <unordered_set>

namespace dv::world {

// The nearest road point within `radius`, taking only segments `keep(road)` admits. With `ref` and
// a world that has bridges, segments whose surface is more than 3.5 m from `ref` are skipped.
template <class Keep>
RoadHit scan_nearest_road(const World& w, double x, double z, double radius, std::optional<double> ref, Keep&& keep) {
    const bool check_height = ref && !w.bridges.empty();
    RoadHit hit;
    double best = radius;
    w.road_grid.visit_segments(
        w.road_grid.range_of(x - radius, z - radius, x + radius, z + radius),
        [&](std::uint32_t, const RoadGrid::Record& s) {
            const double dx = s.x1 - s.x0, dz = s.z1 - s.z0;
            double l2 = dx * dx + dz * dz;
            if (l2 == 0.0) l2 = 1.0;
            const double t = std::clamp(((x - s.x0) * dx + (z - s.z0) * dz) / l2, 0.0, 1.0);
            const double px = s.x0 + t * dx, pz = s.z0 + t * dz;
            const double d = std::hypot(x - px, z - pz);
            if (!(d < best) || !keep(s.payload.road)) return;
            if (check_height && std::abs(w.road_or_terrain_height(s.payload.road, px, pz) - *ref) > 3.5) return;
            best = d;
            const double l = std::sqrt(l2);
            hit = RoadHit{true, px, pz, d, dx / l, dz / l, s.payload.half_width, 0.0, s.payload.road};
        });
    if (hit.found) hit.height = w.road_or_terrain_height(hit.road, hit.x, hit.z);
    return hit;
}

// Car roads of `classes`' map (fuel stations, shop fronts).
RoadHit nearest_road_point(const World& w, double x, double z, double radius, std::optional<double> ref,
                           const World& classes);
// Every road but tracks and service roads (creatures that drive by themselves).
RoadHit nearest_road_point_autodrive(const World& w, double x, double z, double radius, std::optional<double> ref,
                                     const World& classes);
// Only the roads in `roads` (race guidance).
RoadHit nearest_road_point_c(const World& w, double x, double z, double radius, std::optional<double> ref,
                             const std::unordered_set<std::uint32_t>& roads);
// Car roads other than service roads (pursuit reports).
RoadHit nearest_car_road_point_b(const World& w, double x, double z, double radius, std::optional<double> ref,
                                 const World& classes);

// A candidate point of the road-spot search: a RoadHit without its `found`.
struct RoadSpot {
    double x = 0.0, z = 0.0, dist = 0.0, dir_x = 0.0, dir_z = 0.0, half_width = 0.0, height = 0.0;
    std::uint32_t road = 0;
};

// The nearest point along the roads within `radius` that `accept` takes; candidates run every 2 m
// on both sides of each segment's nearest point, nearest point and segment ends first.
RoadHit nearest_road_spot(const World& w, double x, double z, double radius,
                          const std::function<bool(const RoadSpot&)>& accept);

}  // namespace dv::world
