#include "dv-vehicle/climb.hpp"

#include "dv-vehicle/maths.hpp"
#include "dv-vehicle/car.hpp"
#include "dv-vehicle/vehicle.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

bool bank_ahead(const world::WorldQuery& q, bool mode, double r, double x, double y, double z,
                const std::array<float, 3>& n) {
    const double horizontal = vehicle::hypot(n[0], n[2]);
    if (n[1] < 0.62f || !(horizontal >= 0.08)) return false;
    const double t = q.terrain_height(x, z);
    if (!(std::fabs(y - t) <= 0.6 || (mode && std::fabs(y - r) <= 0.6))) return false;
    const double dx = -n[0] / horizontal, dz = -n[2] / horizontal;
    if (!((q.terrain_height(x + 2.5 * dx, z + 2.5 * dz) - t) / 2.5 > 0.06)) return false;
    if (q.is_on_road(x, z, y)) return true;
    bool behind = false;
    for (double s : {0.0, 1.0, 2.0, 3.0, 4.5}) behind = behind || q.is_open_water(x - s * dx, z - s * dz, t);
    double highest = t;
    for (int i = 1; i <= 18; ++i) {
        const double s = 2.0 * i;
        const double px = x + s * dx, pz = z + s * dz;
        if (q.is_open_water(px, pz, t)) return highest - t >= 2.2;
        highest = std::max(highest, q.terrain_height(px, pz));
        if (highest - t >= 2.2) return true;
    }
    return !behind;
}

Result<ClimbLanding> check_climb_out_landing(const Vehicle& v, const world::WorldQuery& q, bool relaxed) {
    const double fx = std::sin(v.heading), fz = std::cos(v.heading);
    const double lx = std::cos(v.heading), lz = -std::sin(v.heading);
    const double F = v.vx * fx + v.vz * fz;
    auto bank = [&](double x, double z) { return q.bed_or_terrain_height(x, z) + 1.0; };
    auto water = [&](double x, double z) { return q.is_water(x, z); };
    const bool eligible = v.amphibious && !v.rider_pose && !v.spec.twoWheeler && !v.spec.tractor && !v.spec.harvester;
    if (!v.afloat || !eligible || (!relaxed && !(F >= 3.0))) return fail("not afloat / slow");
    const double reach = relaxed ? 2.8 : 2.4;
    double o = 0.0;
    bool found = false;
    for (double m = 0.0; m <= reach; m += 0.2) {
        const double a = v.spec.L[1] + m;
        if (!water(v.x + fx * a, v.z + fz * a)) {
            o = a;
            found = true;
            break;
        }
    }
    if (!found) return fail("no edge");
    if (!relaxed && o - v.spec.L[1] < 0.45) return fail("no gap");
    for (double side : {-0.7 * v.spec.W / 2.0, 0.7 * v.spec.W / 2.0}) {
        const double a = o + 1.2;
        if (water(v.x + fx * a + lx * side, v.z + fz * a + lz * side)) return fail("corner water");
    }
    const double C = o + 0.5;
    const double J = bank(v.x + fx * C, v.z + fz * C);
    const double D = o - v.spec.L[0] + 0.5;
    const double E = v.spec.L[1] + D + 2.0;
    bool rising = false, special = false;
    double H = 1.2;
    if (!water(v.x + fx * E, v.z + fz * E) && !water(v.x + fx * (E + 4), v.z + fz * (E + 4)) &&
        !water(v.x + fx * (E + 8), v.z + fz * (E + 8))) {
        for (int i = 1; i <= 12 && !rising; ++i) {
            const double a = o + 0.5 + i;
            rising = bank(v.x + fx * a, v.z + fz * a) - J >= 0.5;
        }
        special = J > 1.2 ? q.shore_exit_allowed(v.x + fx * o, v.z + fz * o, fx, fz) : false;
        H = special ? 5.0 : 1.2;
    }
    if (!(J >= 0.25) || J > H) return fail(rising ? "too high (slope)" : "too high (level)");
    const double roof = v.spec.roofY.value_or(1.45);
    for (double K = C; K <= E; K += 1.0) {
        const double p = K - o - 0.5;
        const double upper = rising && special ? 0.6 * p + 0.35 : 0.35;
        const double lower = special ? -0.1 * p - 0.35 : -0.35;
        for (double off : {-v.spec.W / 2.0, 0.0, v.spec.W / 2.0}) {
            const double x = v.x + fx * K + lx * off, z = v.z + fz * K + lz * off;
            const double V = bank(x, z) - J;
            if (water(x, z)) return fail("top water");
            if (q.blocked_near(x, z, 0.6)) return fail("top blocked");
            if (V < lower || V > upper) return fail(V < 0.0 ? "top drops" : "top too steep");
            const auto [deck, lowest] = q.ground_contact_pair(x, z, J - 1.0);
            if (deck && lowest < J - 1.0 + roof + 0.4) return fail("deck");
        }
    }
    const double qx = v.x + fx * D, qz = v.z + fz * D;
    if (!q.line_of_sight(v.x, v.z, qx, qz)) return fail("wall in the way");
    if (q.push_out(qx, qz, v.spec.W / 2.0)) return fail("solid at landing");
    return ClimbLanding{qx, qz, q.bed_or_terrain_height(qx, qz), v.heading, relaxed ? std::max(F, 3.0) : F, J, o};
}

void Car::climb_out_tick(physics::Physics& physics, double dt) {
    if (!climb) return;
    climb->last_step = std::max(dt, 0.0);
    climb->elapsed += climb->last_step;
    climb_out_pose(physics);
}

void Car::climb_out_pose(physics::Physics& physics) {
    if (!climb) return;
    Vehicle& v = vehicle;
    const double e = climb->elapsed, d = climb->last_step;
    const auto P = climb->at(e), Q = climb->at(e - d);
    if (d > 0.0) {
        v.vx = (P[0] - Q[0]) / d, v.vy = (P[1] - Q[1]) / d, v.vz = (P[2] - Q[2]) / d;
    } else {
        v.vx = v.vy = v.vz = 0.0;
    }
    v.x = P[0], v.y = P[1], v.z = P[2];
    v.heading = climb->landing.heading;
    v.speed = v.vx * std::sin(v.heading) + v.vz * std::cos(v.heading);
    v.yaw_rate = 0.0;
    v.contacts = 0;
    // Heading about y, then the nose lifted by the pitch about the car's lateral axis.
    const double sy = std::sin(v.heading / 2.0), cy = std::cos(v.heading / 2.0);
    const double sx = std::sin(-P[3] / 2.0), cx = std::cos(-P[3] / 2.0);
    rotation = {float(cy * sx), float(sy * cx), float(-sy * sx), float(cy * cx)};
    const auto p = relative_position_f32(body.origin_x, body.origin_z, v.x, v.y, v.z);
    physics.set_body_pose(body.body_id, {{rotation[0], rotation[1], rotation[2], rotation[3]}, {p[0], p[1], p[2]}});
    physics.set_body_velocity(body.body_id, {});
    physics.set_body_spin(body.body_id, {});
}

void Car::end_climb(physics::Physics& physics, const world::WorldQuery& q) {
    if (!climb || climb->elapsed < climb->total) return;
    const ClimbLanding l = climb->landing;
    teleport(physics, q, l.x, l.z, l.heading, true, l.ground);
    Vehicle& v = vehicle;
    const double b = std::max(0.85 * l.speed, 3.0);
    v.vx = std::sin(v.heading) * b;
    v.vz = std::cos(v.heading) * b;
    v.speed = b;
    physics.set_body_velocity(body.body_id, {float(v.vx), 0.0f, float(v.vz)});
    v.water_exit = motion_event();
    back_on_land(physics);
}

namespace {

double smoothstep(double u) { return (3.0 - 2.0 * u) * u * u; }

}  // namespace

ClimbPlan ClimbPlan::make(std::array<double, 3> s, double front, const ClimbLanding& landing) {
    ClimbPlan p;
    p.start_x = s[0], p.start_y = s[1], p.start_z = s[2];
    p.front = front;
    p.landing = landing;
    const double rise = std::max(landing.ground - s[1], 0.0);
    const double r = std::clamp(std::sqrt(rise / 1.4), 1.0, 2.0) * 0.3;
    const double dist = std::max(vehicle::hypot(landing.x - s[0], landing.z - s[2]), 1e-6);
    const double h = std::max(landing.edge - front - 0.15, 0.0);
    p.phase_one = std::max({std::min(std::min(dist, h) * 0.5, r), std::min(rise * 0.12, r), 1.0 / 60.0});
    const double two = std::clamp(std::max(dist - std::min(dist, h), 0.0) / std::max(0.85 * landing.speed, 3.0), 0.15, 0.6);
    p.total = p.phase_one + two;
    return p;
}

std::array<double, 4> ClimbPlan::at(double t) const {
    const double T = total;
    t = std::isfinite(t) ? std::clamp(t, 0.0, T) : 0.0;
    const double dist = std::max(vehicle::hypot(landing.x - start_x, landing.z - start_z), 1e-6);
    const double h = std::max(landing.edge - front - 0.15, 0.0);
    const double e1 = std::min(dist, h);
    const double g = landing.ground + 0.06, lift = g + 0.25;
    double covered, y;
    if (t < phase_one) {
        const double u = t / phase_one;
        covered = e1 * u;
        y = start_y + smoothstep(u) * (lift - start_y);
    } else {
        const double u = T > phase_one ? std::clamp((t - phase_one) / (T - phase_one), 0.0, 1.0) : 1.0;
        covered = e1 + (dist - e1) * u;
        y = lift + smoothstep(u) * (g - lift);
    }
    const double k = covered / dist;
    return {start_x + (landing.x - start_x) * k, y, start_z + (landing.z - start_z) * k,
            T > 0.0 ? 0.22 * std::sin(3.141592653589793 * t / T) : 0.0};
}

}  // namespace dv::vehicle
