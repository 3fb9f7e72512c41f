#include "dv-vehicle/car.hpp"
#include "dv-vehicle/maths.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::vehicle {

void Car::update_wheel_visuals(const world::WorldQuery* query) {
    Vehicle& v = vehicle;
    // Two-wheelers draw from their rider pose, which their own model keeps.
    if (v.rider_pose) return;
    const auto& q = rotation;
    const double upright = 1.0 - 2.0 * (double(q[0]) * q[0] + double(q[2]) * q[2]);
    const std::size_t n = std::min(v.wheels.size(), wheel_visuals.size());
    for (std::size_t i = 0; i < n; ++i) {
        const WheelState& w = v.wheels[i];
        WheelVisual& e = wheel_visuals[i];
        const double gap = v.afloat || !w.previous_distance ? 0.21
                                                            : std::clamp(*w.previous_distance - w.radius, 0.02, 0.4);
        const double squash = v.tyre_limp ? 0.65 : v.tyres.health[std::min<std::size_t>(i, 3)] * 0.35 + 0.65;
        e.offset = std::clamp(1.0 - (squash - 0.65) / 0.35, 0.0, 1.0) * (-0.2 * w.radius) + (w.rest_length - gap);
        e.squash = squash;
        if (query && !v.afloat && upright > 0.6) {
            const auto r = quat_rotate(q, {w.mount_x, e.offset, w.mount_z});
            const double wx = v.x + r[0], wz = v.z + r[2];
            const double ground = query->ramp_height(wx, wz, v.y + 0.85).value_or(query->terrain_height(wx, wz));
            const double c = squash * w.radius + ground - v.y - r[1];
            if (c > 0.0) e.offset += c / upright;
        }
        const double turn = v.afloat ? 0.0 : (v.speed / 60.0) / w.radius;
        double extra = 0.0;
        if (w.steered) {
            e.steer = 0.5 * v.steer_state;
        } else {
            e.steer = 0.0;
            if (v.wheel_slip > 0.05) extra = 0.9 * v.wheel_slip;
        }
        double spin = std::fmod(turn + extra + e.spin, 2.0 * std::numbers::pi);
        if (spin < 0.0) spin += 2.0 * std::numbers::pi;
        e.spin = std::isfinite(spin) ? spin : 0.0;
    }
}

}  // namespace dv::vehicle
