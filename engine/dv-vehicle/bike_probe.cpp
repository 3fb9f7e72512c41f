#include "dv-vehicle/bike_probe.hpp"

#include "dv-vehicle/ramp.hpp"
#include "dv-vehicle/vehicle.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

namespace {

constexpr double kSurfaceLift = 0.07;

double world_height(const world::WorldQuery& world, double x, double z, double probe_y) {
    if (auto h = world.ramp_height(x, z, probe_y)) return *h;
    return world.terrain_height(x, z);
}

// The higher of two heights; a NaN side gives the other's value.
double higher(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

}  // namespace

std::pair<double, double> surface_height_at(const world::WorldQuery& world, const physics::Physics& physics,
                                            double origin_x, double origin_z, double x, double z, double y, double up,
                                            double down) {
    const double w = world_height(world, x, z, y + up);
    const auto [hit, h] = ground_height_below(physics, origin_x, origin_z, x, y + up, z, down);
    const double raw = higher(w, hit ? h : -INFINITY);
    return {raw + kSurfaceLift, raw};
}

BikeGroundProbe two_wheeler_ground_probe(const world::WorldQuery& world, const physics::Physics& physics,
                                         double origin_x, double origin_z, double x, double z, double y, double dx,
                                         double dz) {
    BikeGroundProbe p;
    const double g = y + 0.6;
    const double W = world_height(world, x, z, g);
    const auto o = relative_position_f32(origin_x, origin_z, x, g, z);
    const physics::RayHit ray = physics.raycast({o[0], o[1], o[2]}, {0.0f, -1.0f, 0.0f}, 2.1f);
    double hit_height = -INFINITY;
    if (ray.hit) {
        hit_height = g - ray.distance;
        if (hit_height >= W - 0.05) {
            const double ny = ray.normal.y;
            p.slope = -(ray.normal.z * dz + ray.normal.x * dx) / std::max(ny, 0.001);
            p.ramp_hit = ny > 0.0 && std::fabs(p.slope) <= 1.2;
        }
    }
    p.surface_height = higher(W, hit_height) + kSurfaceLift;
    p.world_height = W + kSurfaceLift;
    return p;
}

double limit_follow_speed(double a, double b, double v) {
    if (!(a * b > 0.0)) return 0.0;
    const double cap = std::min(1.2 * std::fabs(v), 20.0);
    return std::clamp(std::copysign(std::min(std::fabs(a), std::fabs(b)), a), -cap, cap);
}

}  // namespace dv::vehicle
