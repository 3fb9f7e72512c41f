#include "dv-vehicle/car.hpp"
#include "dv-vehicle/climb.hpp"
#include "dv-vehicle/two_wheeler.hpp"
#include "dv-vehicle/maths.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

namespace {

constexpr double kCrashSpeed = 4.0;     // faster impacts leave a crash record
constexpr double kRamRepeat = 0.25;     // seconds before the same body is pushed again

}  // namespace

ContactReport Car::on_contact(physics::Physics& physics, const world::WorldQuery& q, physics::Vec3 point,
                              physics::Vec3 normal, double speed, const std::optional<OtherBody>& other) {
    ContactReport report;
    report.kind = 2;
    Vehicle& v = vehicle;
    if (two_wheeler) {
        const std::shared_ptr<TwoWheelerState> state = std::move(two_wheeler);
        const bool fell = two_wheeler_fall(*state, v, physics, body, speed,
                                           {float(normal.x), float(normal.y), float(normal.z)}, other);
        two_wheeler = state;
        if (fell) after_physics(physics, q);
        report.kind = other ? 1 : 0;
        report.speed = speed;
        report.point = {float(point.x), float(point.y), float(point.z)};
        report.normal = {float(normal.x), float(normal.y), float(normal.z)};
        return report;
    }
    if ((other && other->ignore) || contacts_off) return report;
    const double now = clock;
    const double bx = v.body_velocity[0], bz = v.body_velocity[2];
    const double h = v.heading;
    double f_rec = speed;

    if (other) {
        if (v.player_physics) {
            const double nl = vehicle::hypot(normal.x, normal.z);
            const double nx = nl >= 1e-6 ? normal.x / nl : 0.0, nz = nl >= 1e-6 ? normal.z / nl : 0.0;
            const double c = nx * bx + nz * bz;
            const double rel = nx * other->vx + nz * other->vz - c;
            double w;
            bool push_check = true;
            if (other->is_vehicle) {
                f_rec = c < -3.0 && 0.55 * rel <= -c ? std::max(speed, rel) : speed;
                w = speed;
                if (other->parked) push_check = false;
            } else {
                w = std::max(speed, rel);
                f_rec = speed;
                if (other->parked) push_check = false;
            }
            if (push_check && !other->immovable && !other->no_push) {
                double dx = -nx, dz = -nz;
                const double dl = vehicle::hypot(dx, dz);
                if (dl > 0.0) dx /= dl, dz /= dl;
                const double u = dx * bx + dz * bz;
                const auto hit = recent_hits.find(other->id);
                const bool repeat = hit != recent_hits.end() && now - hit->second < kRamRepeat;
                if (u > 3.0 && w >= 3.0 && u >= 0.55 * w && !repeat) {
                    recent_hits[other->id] = now;
                    double base, k;
                    if (other->id >= 20000 && other->id <= 29999) {
                        base = (w - 0.8) * 0.25, k = 0.82;
                    } else if (other->traffic) {
                        base = (w - 1.5) / 5.5, k = 0.8;
                    } else {
                        base = (w - 3.0) * 0.125, k = 0.65;
                    }
                    const double s = std::clamp(base, 0.0, 1.0);
                    const double M = std::max(other->mass, 0.0);
                    const double J = w * M * k * s;
                    physics.apply_impulse_at(other->slot, {float(dx * J), float(0.06 * J), float(dz * J)}, point);
                    const double P = u * std::min(v.handling.mass, M) * 0.3 * s;
                    physics.apply_impulse_at(body.body_id, {float(std::sin(h) * P), 0.0f, float(std::cos(h) * P)},
                                             body.centre_of_mass_world(physics));
                    last_ram = RamRecord{w, other->id, now};
                    report.pushed = other->is_vehicle ? 1 : 0;
                    report.ram_factor = 0.9 * s + 0.6;
                } else if (repeat && u > 3.0 && w >= 3.0 && u >= 0.55 * w) {
                    report.ram_factor = hit->second;
                }
            }
        }
    } else if (!v.passive) {
        // Wall slide: at most once per tick, never in the air.
        const double nl = vehicle::hypot(normal.x, normal.z);
        if (!v.airborne && nl >= 0.7 && !v.wall_slid) {
            const double nx = normal.x / nl, nz = normal.z / nl;
            const double s = vehicle::hypot(bx, bz);
            const double c = nx * bx + nz * bz;
            if (c < -0.3 && s >= 5.0) {
                const double r = -c / s;
                const double tx = bx - nx * c, tz = bz - nz * c;
                double vx, vz;
                const physics::Vec3 w = physics.body_spin(body.body_id);
                bool slid = false;
                if (r > 0.82) {
                    if (c <= -6.0) {
                        const double out = std::min(-0.26 * c, 6.0);
                        vx = 0.5 * tx + nx * out;
                        vz = 0.5 * tz + nz * out;
                        physics.set_body_velocity(body.body_id, {float(vx), float(std::min(v.vy, 1.0)), float(vz)});
                        physics.set_body_spin(body.body_id, {0.3f * w.x, 0.5f * w.y, 0.3f * w.z});
                        v.stun_time = 0.3;
                        slid = true;
                    }
                } else {
                    const double keep = v.player_physics ? 0.97 - 0.25 * r : 0.9 - 0.38 * r;
                    const double bounce = std::min(-0.25 * c, 2.5) + 0.8;
                    vx = nx * bounce + tx * keep;
                    vz = nz * bounce + tz * keep;
                    physics.set_body_velocity(body.body_id, {float(vx), float(std::min(v.vy, 1.0)), float(vz)});
                    const double a = wrap_angle(std::atan2(tx, tz) - h);
                    if (std::fabs(a) < 1.4 && v.speed > 0.0) {
                        physics.set_body_spin(body.body_id,
                                              {0.3f * w.x, float(std::clamp(6.0 * a, -2.5, 2.5)), 0.3f * w.z});
                    }
                    v.stun_time = 0.45;
                    slid = true;
                }
                if (slid) {
                    v.wall_slid = true;
                    v.vx = vx;
                    v.vz = vz;
                    v.yaw_rate = 0.0;
                    last_wall_hit = std::pair{-c, now};
                }
            }
        }
        // A ledge that is no climbable bank caps the climb.
        const double px = point.x + body.origin_x, py = point.y, pz = point.z + body.origin_z;
        if (normal.y > 0.2f && !q.near_circle_marker(px, pz, 0.0)) {
            const auto [hit, height] = ground_height_below(physics, body.origin_x, body.origin_z, px, py + 1.0, pz, 2.0);
            if (!bank_ahead(q, hit, height, px, py, pz, {normal.x, normal.y, normal.z})) v.climb_cap_time = 0.3;
        }
    }

    // Record.
    if (!std::isnan(f_rec)) v.impact_speed = std::max(v.impact_speed, f_rec);
    if (f_rec > kCrashSpeed) {
        CrashRecord crash;
        if (!other) {
            crash.kind = "static";
        } else if (other->is_vehicle) {
            crash.kind = other->parked ? "parked" : "vehicle";
        } else {
            crash.kind = other->immovable ? "immovable" : "body";
        }
        crash.speed = f_rec;
        crash.time = now;
        crash.x = v.x;
        crash.z = v.z;
        crash.normal_x = normal.x;
        crash.normal_z = normal.z;
        crash.other_vx = other ? other->vx : 0.0;
        crash.other_vz = other ? other->vz : 0.0;
        crash.own_vx = bx;
        crash.own_vz = bz;
        last_crash = crash;
    }
    report.kind = other ? 1 : 0;
    report.other_id = other ? other->id : 0;
    report.speed = f_rec;
    report.point = {point.x, point.y, point.z};
    report.normal = {normal.x, normal.y, normal.z};
    return report;
}

}  // namespace dv::vehicle
