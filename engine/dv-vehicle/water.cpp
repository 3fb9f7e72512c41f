#include "dv-vehicle/car.hpp"
#include "dv-vehicle/hull_maths.hpp"
#include "dv-vehicle/maths.hpp"
#include "dv-vehicle/water_steer.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

using namespace hull_maths;

namespace {

double bank_height(const world::WorldQuery& q, double x, double z) { return q.bed_or_terrain_height(x, z) + 1.0; }
bool near_float(double y) { return std::fabs(y + 0.65) <= 0.32; }

}  // namespace

bool water_entry_probe(double y, double x, double z, const world::WorldQuery& q) {
    if (!q.is_open_water(x, z, y)) return false;
    if (y < 0.6) return true;
    return q.is_open_water(x + 1, z, y) && q.is_open_water(x - 1, z, y) && q.is_open_water(x, z + 1, y) &&
           q.is_open_water(x, z - 1, y);
}

WaterDecision water_decision(const Vehicle& v, const WaterState& w, const world::WorldQuery& q) {
    const bool pose_water = q.is_water(v.x, v.z);
    const double g = q.bed_or_terrain_height(v.x, v.z);
    const double b = g + 1.0;
    const double s = vehicle::hypot(v.vx, v.vz);
    if (w.surface_mode == 1) {
        if (v.contacts >= 3 && !pose_water && v.y > -0.85 && b < 1.6) return {WaterDecisionKind::Land, false};
        if (v.contacts < 2 && pose_water && hull::dry_point_count(v, q) == 0 && g < -2.0 && near_float(v.y)) {
            return {WaterDecisionKind::Float, !w.water_visit};
        }
        return {};
    }
    if (w.surface_mode == 3) {
        const std::uint32_t dry = hull::dry_point_count(v, q);
        const double shore = q.nearest_shore(v.x, v.z).distance;
        if (pose_water && near_float(v.y)) {
            if (v.contacts == 0 && g < -2.1 && dry == 0 && shore > 1.5) return {WaterDecisionKind::Float, false};
            if (v.contacts < 3 && g < -1.6 && s < 1.4) {
                return dry == 0 ? WaterDecision{WaterDecisionKind::Float, false} : WaterDecision{};
            }
            return dry == 0 && v.contacts < 3 && s < 1.0 ? WaterDecision{WaterDecisionKind::Float, false} : WaterDecision{};
        }
        if (v.contacts > 0 && !pose_water && v.y > -0.85 && shore < -3.0 && v.contacts >= 3 && hull::land_ahead(v, q)) {
            return {WaterDecisionKind::Land, w.water_visit != 0};
        }
    }
    return {};
}

std::pair<bool, double> afloat_drive(Vehicle& v, WaterState& w, const world::WorldQuery& q, const CarInput& input,
                                     double dt) {
    v.afloat_clock += dt;
    w.surface_mode = 2;
    w.contact = 0;
    double steer = std::isfinite(input.steer) ? input.steer : 0.0;
    if (input.buttons[5]) steer *= 1.3;
    steer = clamp_finite(steer, -1.0, 1.0);
    const double t = clamp_finite(input.throttle, 0.0, 1.0);
    const double k = std::isfinite(input.brake) ? std::min(std::max(input.brake, 0.0), 1.0) : 0.0;
    const bool sharp = input.buttons[0] != 0;
    double D = std::clamp(0.8 * std::max(v.handling.top_speed, 1.0), 30.0, 55.0);
    const Point2 f0 = forward_of(v.heading), l0 = lateral_of(v.heading);
    double F = v.vx * f0.x + v.vz * f0.z;

    double p = w.planing;
    if (v.boost_active) {
        p = 1.0;
        D += std::min(0.65 * D, 18.0);
        F += std::min(std::max((D - F) / 6.0, 0.0), 1.0) * 20.3 * dt;
    } else {
        p += std::min(1.6 * dt, 1.0) * (std::clamp((std::max(F, 0.0) - 9.0) / 7.0, 0.0, 1.0) - p);
    }
    w.planing = p;
    v.planing = p;

    if (t > 0.0) F += ((1.0 - std::max(F, 0.0) / D) * std::max(v.handling.accel, 0.0) * 1.08 + 1.2) * t * dt;
    if (k > 0.0) F -= k * (F > 0.0 ? 12.0 : 5.0) * dt;
    F = std::max(F, -6.0);
    if (F > D) F += std::min(2.0 * dt, 1.0) * (D - F);
    const double plough = std::clamp((F - 6.3) / 2.7, 0.0, 1.0) * (1.0 - p);
    const double c = t > 0.0 ? (1.0 - p) * 0.09 + 0.06 : (std::fabs(F) < 9.0 ? 0.35 : 0.1);
    F -= (0.5 * plough + 1.0) * c * F * dt;

    SteerProfile profile;
    profile.speed_scaled = true;
    profile.scale_from = 30.0;
    profile.scale_ref = 18.0;
    profile.turn_rate = v.handling.mass < 1400.0 ? 1.1 : 0.9;
    profile.top_speed = D;
    profile.agile = 1;
    profile.respond(w.steer_position, v.yaw_rate, w.yaw_accel, steer, SteerMotion{F, t, sharp}, dt);

    v.heading = wrap_angle(v.heading + v.yaw_rate * dt);
    double lat = 0.35 * w.lateral_speed + 0.65 * (v.vx * l0.x + v.vz * l0.z);
    lat *= std::exp((sharp ? -0.6 : -1.9) * dt);
    w.lateral_speed = lat;
    const Point2 f = forward_of(v.heading), l = lateral_of(v.heading);
    v.vx = f.x * F + l.x * lat;
    v.vz = f.z * F + l.z * lat;
    v.speed = F;
    v.steer_state = w.steer_position;

    const double s = vehicle::hypot(v.vx, v.vz);
    v.slip_angle = s > 3.0 ? std::atan2(v.vx * l.x + v.vz * l.z, std::max(std::fabs(F), 0.5)) : 0.0;
    if (sharp || std::fabs(v.slip_angle) > 0.25) {
        v.sliding = s > 7.0;
        if (s > 7.0) v.slide_time += dt;
    } else {
        v.sliding = false;
    }
    v.slide_strength = 0.7 * std::fabs(v.slip_angle);
    v.contacts = 0;
    v.airborne = false;

    const double bob = 0.03 * std::sin(0.15 * v.x + 1.7 * v.afloat_clock);
    v.bob = bob;
    double h = w.float_height;
    const double R = v.spec.roofY.value_or(1.45);
    double S = INFINITY;
    for (double a : {0.0, 1.0 + v.spec.L[1]}) {
        const auto [found, lower] = q.ground_contact_pair(v.x + f.x * a, v.z + f.z * a, h);
        if (found) S = std::min(S, lower);
    }
    double T = std::max(0.1 * p - 0.06 * (1.0 - std::min(std::max(s / 3.0, 0.0), 1.0)) - 0.65 + bob, -0.92);
    T = std::min(T, -0.4);
    if (h + R + 0.3 > S && S >= R - 0.75) {
        T = -0.9;
        h = std::min(h, S - R - 0.15);
    }
    w.heave_speed += (-3.2 * w.heave_speed + 8.0 * (T - h)) * dt;
    h = std::clamp(h + std::clamp(w.heave_speed * dt, -0.04, 0.04), -0.98, -0.32);
    w.float_height = h;
    w.float_rate = 0.0;
    v.vy = 0.0;
    v.y = h;

    const double a = std::min(3.0 * dt, 1.0);
    w.pitch += (0.03 * p + 0.1 * plough - w.pitch) * a;
    w.roll += (std::clamp(0.003 * F * w.steer_position + 0.015 * lat, -0.18, 0.18) - w.roll) * a;

    // Can the car drive onto the bank ahead?
    const world::ShoreHit shore = q.nearest_shore(v.x, v.z);
    const Point2 n = unit(shore.dir_x, shore.dir_z);
    const bool calm = is_zero(n) || !(v.vx * n.x + v.vz * n.z < -0.6 && dot(f, n) < -0.25);
    const bool ahead = hull::land_ahead(v, q);
    auto shallow = [&](double x, double z) { return ahead && q.is_shallow_water(x, z); };
    auto blocked = [&](double x, double z) {
        return q.blocked_near(x, z, 0.6) || hull::step_blocked(v, w, q, x, z, 0.15).first;
    };
    std::optional<bool> can_land;
    {
        const double x = v.x, z = v.z;
        const bool sh = shallow(x, z), water = q.is_water(x, z);
        if (sh || !water) {
            if (blocked(x, z)) {
                if (calm) can_land = false;
            } else {
                const double b = bank_height(q, x, z);
                if (sh) {
                    if (b >= -0.3 || calm) can_land = b >= -0.3;
                } else {
                    const bool in = b >= -0.3 && b <= 0.8;
                    if (in || calm) can_land = in;
                }
            }
        } else if (calm) {
            can_land = false;
        }
    }
    if (!can_land) {
        const double x = v.x + v.vx / 60.0, z = v.z + v.vz / 60.0;
        const bool sh = shallow(x, z), water = q.is_water(x, z);
        if ((sh || !water) && !blocked(x, z)) {
            const double b = bank_height(q, x, z);
            if ((sh && b >= -0.3) || (!water && b >= -0.3 && b <= 0.8)) can_land = true;
        }
    }
    if (!can_land) {
        bool result = false, fail = false;
        const Point2 bow{v.x + f.x * v.spec.L[1], v.z + f.z * v.spec.L[1]};
        for (double off : {-v.spec.W / 2.0, 0.0, v.spec.W / 2.0}) {
            const double x = bow.x + l.x * off, z = bow.z + l.z * off;
            const bool sh = shallow(x, z), water = q.is_water(x, z);
            if (!sh && water) continue;
            const double b = bank_height(q, x, z);
            if (blocked(x, z) || !q.line_of_sight(v.x, v.z, x, z) || (!sh && b > 0.8)) {
                fail = true;
                break;
            }
            if ((sh && b >= -0.3) || (!water && b >= -0.3 && b <= 0.8)) result = true;
        }
        can_land = !fail && result;
    }

    hull::step(v, w, q, t, dt, !*can_land);

    const double m = vehicle::hypot(v.x - w.stuck_anchor_x, v.z - w.stuck_anchor_z);
    const double speed = vehicle::hypot(v.vx, v.vz);
    if (!std::isfinite(speed)) {
        w.stuck_time = 0.0;
        w.stuck_anchor_x = v.x;
        w.stuck_anchor_z = v.z;
    } else if (m < 1.0 && t > 0.5 && speed < 1.0) {
        w.stuck_time += dt;
    } else if (m >= 1.0 || speed >= 1.0) {
        w.stuck_time = 0.0;
        w.stuck_anchor_x = v.x;
        w.stuck_anchor_z = v.z;
    }
    return {*can_land, m};
}

void Car::apply_water_decision(physics::Physics& physics, const WaterDecision& d) {
    Vehicle& v = vehicle;
    if (d.kind == WaterDecisionKind::Float) {
        if (d.event) v.water_entry = motion_event();
        water.surface_mode = 2;
        water.float_height = v.y;
        water.float_rate = 0.0;
        water.heave_speed = 0.0;
        water.ignore_terrain = 1;
        water.water_visit = 1;
        water.stuck_time = 0.0;
        water.stuck_anchor_x = v.x;
        water.stuck_anchor_z = v.z;
        v.afloat = true;
        v.afloat_clock = 0.0;
        v.vy = 0.0;
        physics.set_body_ignores_terrain(body.body_id, true);
    } else if (d.kind == WaterDecisionKind::Land) {
        if (d.event) v.water_exit = motion_event();
        back_on_land(physics);
        grip_sent.reset();
    }
}

void Car::back_on_land(physics::Physics& physics) {
    water.surface_mode = 0;
    water.ignore_terrain = 0;
    water.water_visit = 0;
    water.stuck_time = 0.0;
    vehicle.afloat = false;
    vehicle.afloat_clock = 0.0;
    physics.set_body_ignores_terrain(body.body_id, false);
}

bool Car::sample_water_entry(const world::WorldQuery& q) {
    const Vehicle& v = vehicle;
    const std::pair<double, double> now{v.x, v.z};
    const std::pair<double, double> from = water_sample.value_or(now);
    water_sample = now;
    if (v.y >= 0.6 && v.y - q.terrain_height(v.x, v.z) >= 1.6) return false;
    const double d = vehicle::hypot(now.first - from.first, now.second - from.second);
    const int n = !(d < 200.0) ? 1 : std::clamp(int(std::ceil(d / 0.9)), 1, 24);
    for (int i = 1; i <= n; ++i) {
        const double k = double(i) / n;
        if (water_entry_probe(v.y, from.first + (now.first - from.first) * k, from.second + (now.second - from.second) * k, q)) {
            return true;
        }
    }
    return false;
}

}  // namespace dv::vehicle
