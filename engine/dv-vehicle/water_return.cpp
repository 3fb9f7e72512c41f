#include "dv-vehicle/water_return.hpp"

#include "dv-vehicle/car.hpp"
#include "dv-vehicle/maths.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

std::array<double, 3> water_return_arc(const std::array<double, 3>& S, const world::RoadHit& T, double u) {
    u = std::isfinite(u) ? std::clamp(u, 0.0, 1.0) : 0.0;
    const double s = (3.0 - 2.0 * u) * u * u;
    const double a = T.height + 0.06 - S[1];
    return {S[0] + (T.x - S[0]) * s, S[1] + a * s + 4.0 * u * (1.0 - u) * (std::fabs(a) + 1.4), S[2] + (T.z - S[2]) * s};
}

bool Car::in_water_return() const { return water_return != nullptr; }

bool Car::can_water_return_to(const world::WorldQuery& q, const world::RoadHit& spot) const {
    const Vehicle& v = vehicle;
    if (water_return || !v.afloat) return false;
    if (!v.amphibious || v.rider_pose || v.spec.twoWheeler || v.spec.tractor || v.spec.harvester) return false;
    if (!(vehicle::hypot(v.vx, v.vz) < 3.0)) return false;
    if (!(vehicle::hypot(spot.x - v.x, spot.z - v.z) <= q.probe_speed_cap(spot))) return false;
    if (!std::isfinite(spot.height) || !q.probe_on_road(spot) || q.is_water(spot.x, spot.z)) return false;
    const double roof = v.spec.roofY.value_or(1.45);
    for (int i = 0; i <= 16; ++i) {
        const auto p = water_return_arc({v.x, v.y, v.z}, spot, i / 16.0);
        const auto [found, lower] = q.ground_contact_pair(p[0], p[2], v.y);
        if (found && lower < p[1] + roof + 0.15) return false;
    }
    return true;
}

bool Car::start_water_return(physics::Physics& physics, const world::WorldQuery& q, const world::RoadHit& spot) {
    if (!can_water_return_to(q, spot)) return false;
    auto r = std::make_shared<WaterReturn>();
    r->spot = spot;
    r->start = {vehicle.x, vehicle.y, vehicle.z};
    water_return = std::move(r);
    vehicle.afloat = false;
    water.ignore_terrain = 1;
    physics.set_body_ignores_terrain(body.body_id, true);
    return true;
}

void Car::water_return_tick(physics::Physics& physics) {
    if (!water_return) return;
    Vehicle& v = vehicle;
    const WaterReturn& r = *water_return;
    const double e = r.elapsed, d = r.last_step;
    const auto P = water_return_arc(r.start, r.spot, e / kWaterReturnSeconds);
    const auto Q = water_return_arc(r.start, r.spot, (e - d) / kWaterReturnSeconds);
    v.x = P[0], v.y = P[1], v.z = P[2];
    if (d > 0.0) {
        v.vx = (P[0] - Q[0]) / d, v.vy = (P[1] - Q[1]) / d, v.vz = (P[2] - Q[2]) / d;
    } else {
        v.vx = v.vy = v.vz = 0.0;
    }
    v.speed = v.vx * std::sin(v.heading) + v.vz * std::cos(v.heading);
    v.yaw_rate = 0.0;
    v.contacts = 0;
    rotation = heading_rotation(v.heading);
    const auto p = relative_position_f32(body.origin_x, body.origin_z, v.x, v.y, v.z);
    physics.set_body_pose(body.body_id, {{rotation[0], rotation[1], rotation[2], rotation[3]}, {p[0], p[1], p[2]}});
    physics.set_body_velocity(body.body_id, {});
    physics.set_body_spin(body.body_id, {});
}

void Car::end_water_return(physics::Physics& physics, const world::WorldQuery& q) {
    if (!water_return || water_return->elapsed < kWaterReturnSeconds) return;
    const world::RoadHit spot = water_return->spot;
    teleport(physics, q, spot.x, spot.z, std::atan2(spot.dir_x, spot.dir_z), true, spot.height);
    MotionEvent e = motion_event();
    e.flag = 1;
    vehicle.water_exit = e;
    back_on_land(physics);
}

}  // namespace dv::vehicle
