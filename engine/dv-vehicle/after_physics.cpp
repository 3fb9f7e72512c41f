#include "dv-vehicle/car.hpp"
#include "dv-vehicle/two_wheeler.hpp"
#include "dv-vehicle/hull_maths.hpp"
#include "dv-vehicle/maths.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace dv::vehicle {

using namespace hull_maths;

namespace {

constexpr std::uint16_t kStallFrames = 119;  // frames before a stall fires

std::array<float, 4> slerp(std::array<float, 4> a, std::array<float, 4> b, double t) {
    double d = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2] + double(a[3]) * b[3];
    if (d < 0.0) {
        for (float& c : b) c = -c;
        d = -d;
    }
    std::array<double, 4> r;
    if (d > 0.9999999) {
        for (int i = 0; i < 4; ++i) r[std::size_t(i)] = a[std::size_t(i)] + (b[std::size_t(i)] - a[std::size_t(i)]) * t;
    } else {
        const double theta = std::acos(std::min(d, 1.0));
        const double s = std::sin(theta);
        const double wa = std::sin((1.0 - t) * theta) / s, wb = std::sin(t * theta) / s;
        for (int i = 0; i < 4; ++i) r[std::size_t(i)] = wa * a[std::size_t(i)] + wb * b[std::size_t(i)];
    }
    const double n = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    if (!(n > 0.0)) return b;
    return {float(r[0] / n), float(r[1] / n), float(r[2] / n), float(r[3] / n)};
}

// Turns a rotation by an angle about the vertical axis.
std::array<float, 4> turn_about_up(const std::array<float, 4>& q, double angle) {
    const double s = std::sin(angle / 2.0), c = std::cos(angle / 2.0);
    // (0, s, 0, c) * q
    return {float(c * q[0] + s * q[2]), float(c * q[1] + s * q[3]), float(c * q[2] - s * q[0]),
            float(c * q[3] - s * q[1])};
}

}  // namespace

std::vector<UnstickCandidate> unstick_candidates() {
    static constexpr double kTurns[] = {0, -0.15, 0.15, -0.3, 0.3, -0.5, 0.5, -0.8, 0.8};
    static constexpr double kRadii[] = {0, 0.25, 0.5, 1.0, 1.5, 2.0};
    std::vector<UnstickCandidate> out;
    out.reserve(728);
    for (double turn : kTurns) {
        for (double d : kRadii) {
            if (d == 0.0) {
                if (turn != 0.0) out.push_back({1.5 * std::fabs(turn), turn, 0.0, 0.0});
                continue;
            }
            for (int k = 0; k < 16; ++k) {
                const double theta = k * 2.0 * std::numbers::pi / 16.0;
                out.push_back({1.5 * std::fabs(turn) + d, turn, std::sin(theta) * d, std::cos(theta) * d});
            }
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const UnstickCandidate& a, const UnstickCandidate& b) { return a.cost < b.cost; });
    return out;
}

bool stall_detector(UnstickState& r, bool trying, double x, double z, bool moved) {
    if (r.last_point) {
        if (vehicle::hypot(x - r.last_point->first, z - r.last_point->second) <= 2.0) {
            r.stalled_frames = 0;
            r.moved_latch = 0;
            return false;
        }
        r.last_point.reset();
    }
    if (!trying) {
        r.stalled_frames = 0;
        r.moved_latch = 0;
        return false;
    }
    if (r.stalled_frames > 0 && vehicle::hypot(x - r.anchor_x, z - r.anchor_z) <= 0.75) {
        r.moved_latch |= moved ? 1 : 0;
        if (r.stalled_frames < std::numeric_limits<std::uint16_t>::max()) ++r.stalled_frames;
        return r.stalled_frames > kStallFrames && r.moved_latch;
    }
    r.anchor_x = x;
    r.anchor_z = z;
    r.stalled_frames = 1;
    r.moved_latch = moved ? 1 : 0;
    return false;
}

void Car::after_physics(physics::Physics& physics, const world::WorldQuery& q) {
    Vehicle& v = vehicle;
    if (water_return) {
        water_return_tick(physics);
        end_water_return(physics, q);
        update_wheel_visuals(&q);
        return;
    }
    if (climb) {
        climb_out_pose(physics);
        end_climb(physics, q);
        update_wheel_visuals(&q);
        return;
    }
    if (two_wheeler) two_wheeler_hold(*two_wheeler, v, physics, body);
    TickStartPose prev;
    if (tick_start_pose) {
        prev = *tick_start_pose;
        tick_start_pose.reset();
    } else {
        prev = {v.x, v.y, v.z, v.heading, rotation};
    }

    auto send_pose = [&] {
        const auto p = relative_position_f32(body.origin_x, body.origin_z, v.x, v.y, v.z);
        physics.set_body_pose(body.body_id, {{rotation[0], rotation[1], rotation[2], rotation[3]}, {p[0], p[1], p[2]}});
    };
    auto send_velocity = [&] { physics.set_body_velocity(body.body_id, {float(v.vx), float(v.vy), float(v.vz)}); };

    // Read back.
    const physics::BodyPose pose = physics.body_pose(body.body_id);
    v.x = pose.position.x + body.origin_x;
    v.y = pose.position.y;
    v.z = pose.position.z + body.origin_z;
    rotation = {pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w};
    const physics::Vec3 vel = physics.body_velocity(body.body_id);
    v.vx = vel.x, v.vy = vel.y, v.vz = vel.z;
    v.yaw_rate = physics.body_spin(body.body_id).y;
    const auto f3 = quat_rotate(rotation, {0, 0, 1});
    const auto u3 = quat_rotate(rotation, {0, 1, 0});
    if (!v.afloat && std::fabs(f3[0]) + std::fabs(f3[2]) > 0.05) v.heading = std::atan2(f3[0], f3[2]);
    Point2 f = forward_of(v.heading);
    v.speed = v.vx * f.x + v.vz * f.z;
    v.upside = u3[1] < 0.3;

    if (hull::lift_onto_deck(v, q, prev.y)) {
        send_pose();
        send_velocity();
    }
    if (stepped) {
        feed_velocity(sway, last_dt, v);
        stepped = 0;
    }
    v.airborne = v.contacts == 0;

    const double contact_speed = vehicle::hypot(water.contact_vx, water.contact_vz);
    const bool contact_push = (water.contact || water.push) && vehicle::hypot(v.vx, v.vz) < 1.0 && contact_speed >= 1.2;
    if (v.afloat) {
        v.y = water.float_height;
        v.vy = water.float_rate;
        if (contact_push) {
            v.vx = water.contact_vx;
            v.vz = water.contact_vz;
            v.speed = v.vx * f.x + v.vz * f.z;
        }
        rotation = heading_rotation(v.heading);
        send_pose();
        send_velocity();
        physics.set_body_spin(body.body_id, {0.0f, float(v.yaw_rate), 0.0f});
        v.contacts = 0;
        v.airborne = v.upside = false;
    } else if (contact_push) {
        v.vx = water.contact_vx;
        v.vz = water.contact_vz;
        send_velocity();
    }

    // Afloat creep.
    if (v.afloat && input.throttle > 0.3) {
        bool deck = false;
        for (int i = 0; i <= 24 && !deck; ++i) {
            const double a = i < 24 ? v.spec.L[1] + 0.25 * i : v.spec.L[1] + 6.0;
            deck = q.ground_contact(v.x + f.x * a, v.z + f.z * a, v.y).has_value();
        }
        bool land = false;
        const Point2 l = lateral_of(v.heading);
        for (double a : {v.spec.L[0], (v.spec.L[0] + v.spec.L[1]) / 2.0, v.spec.L[1]}) {
            for (double b : {-(v.spec.W / 2.0 + 0.15), v.spec.W / 2.0 + 0.15}) {
                land = land || hull::dry_land(q, v.x + f.x * a + l.x * b, v.z + f.z * a + l.z * b);
            }
        }
        const Point2 B{v.x + f.x * (v.spec.L[1] + 1.15), v.z + f.z * (v.spec.L[1] + 1.15)};
        bool skip;
        if (!q.is_water(B.x, B.z)) {
            const world::ShoreHit s = q.nearest_shore(B.x, B.z);
            const Point2 n = unit(s.dir_x, s.dir_z);
            skip = is_zero(n) ? (deck || land) : (deck || land || dot(f, n) < -0.25);
        } else {
            skip = deck || land;
        }
        skip = skip || q.push_out(B.x, B.z, 0.35).has_value();
        const double s = vehicle::hypot(v.vx, v.vz);
        if (!skip && q.line_of_sight(v.x, v.z, B.x, B.z) && s < 1.15 && v.vx * f.x + v.vz * f.z < 1.1) {
            const double lat_speed = v.vx * l.x + v.vz * l.z;
            v.vx = f.x * 1.1 + l.x * lat_speed;
            v.vz = f.z * 1.1 + l.z * lat_speed;
            send_velocity();
        }
    }

    leave_water_at_bank(physics, q);

    // Terrain guard.
    if (!v.afloat && (water.surface_mode == 1 || water.surface_mode == 3 || (water.surface_mode == 0 && hull_active(v))) &&
        !q.is_water(v.x, v.z)) {
        const double g = q.bed_or_terrain_height(v.x, v.z);
        if (g - 1.2 < v.y && v.y < g - 0.48 && (v.y < g - 0.5 || v.vy > -6.0)) {
            v.y = g - 0.48;
            v.vy = std::max(v.vy, 0.0);
            send_pose();
            send_velocity();
        }
    }

    // Slide display.
    {
        const Point2 l = lateral_of(v.heading);
        const double lateral = v.vx * l.x + v.vz * l.z;
        v.drifting = v.afloat ? false : (v.contacts >= 2 && std::fabs(lateral) > 3.5);
        if (v.afloat) {
            v.airborne = false;
            v.contacts = 0;
        }
        if (two_wheeler) v.drifting = false;
    }

    // Overlaps.
    bool acted = false;
    const double budget = water.surface_mode == 0 && input.brake > 0.08 && input.throttle < 0.1 ? 0.02 : 0.27;
    if (hull::resolve_overlaps(v, water, q, input.throttle, budget)) {
        acted = true;
        if (v.afloat) leave_water_at_bank(physics, q);
        if (v.afloat) rotation = heading_rotation(v.heading);
        send_pose();
        send_velocity();
    }
    const auto [restored, fraction] =
        hull::restore_pose(v, water, q, hull::PreviousPose{prev.x, prev.y, prev.z, prev.heading});
    if (restored) {
        acted = true;
        rotation = v.afloat ? heading_rotation(v.heading) : slerp(prev.rotation, rotation, fraction);
        send_pose();
        send_velocity();
        const physics::Vec3 w = physics.body_spin(body.body_id);
        physics.set_body_spin(body.body_id, {w.x, 0.0f, w.z});
    }

    // Stall.
    const bool trying = player_driven && !wall_nudge_off && !two_wheeler && !v.passive && !v.afloat &&
                        water.surface_mode == 0 && (input.throttle > 0.5 || input.brake > 0.5) &&
                        std::fabs(input.steer) >= 0.3;
    const bool moved = acted || wall_touch;
    wall_touch = 0;
    if (stall_detector(unstick, trying, v.x, v.z, moved)) {
        unstick.stall_events += 1;
        unstick.overlap_rejections = unstick.blocked_rejections = 0;
        if (spot_drivable(physics, q, v.x, v.z, v.heading)) {
            unstick.stalled_frames = 0;
            unstick.moved_latch = 0;
            unstick.unsticks += 1;
        } else {
            // Every candidate is measured from the pose the car stands at now.
            const double sx = v.x, sz = v.z, sh = v.heading;
            std::optional<UnstickCandidate> found;
            for (const UnstickCandidate& c : unstick_candidates()) {
                const double cx = sx + c.dx, cz = sz + c.dz, ch = sh + c.turn;
                if (spot_clear(physics, q, sx, sz, cx, cz, ch) && spot_drivable(physics, q, cx, cz, ch)) {
                    found = c;
                    break;
                }
            }
            if (found) {
                v.x = sx + found->dx;
                v.z = sz + found->dz;
                v.heading = wrap_angle(sh + found->turn);
                v.vx = v.vz = v.speed = v.yaw_rate = 0.0;
                water.lateral_speed = 0.0;
                water.contact_vx = water.contact_vz = 0.0;
                rotation = turn_about_up(rotation, found->turn);
                send_pose();
                physics.set_body_velocity(body.body_id, {});
                physics.set_body_spin(body.body_id, {});
                wall_push_frames = 0;
                wall_latch.reset();
                unstick.stalled_frames = 0;
                unstick.moved_latch = 0;
                unstick.unsticks += 1;
                unstick.last_point = std::pair{v.x, v.z};
            } else {
                unstick.stalled_frames = 0;
                unstick.moved_latch = 0;
                unstick.unsticks += 1;
            }
        }
    }

    update_wheel_visuals(&q);
    if (v.passive) {
        water_sample.reset();
        return;
    }
    if (recover_age < std::numeric_limits<std::uint32_t>::max()) ++recover_age;
    v.returning = false;

    // Water entry and the put-back rules.
    const bool entered = sample_water_entry(q);
    const auto b = q.play_bounds();
    const bool outside = v.x < b[0] - 50.0 || v.x > b[2] + 50.0 || v.z < b[1] - 50.0 || v.z > b[3] + 50.0;
    auto put_back = [&] {
        const double ox = v.x, oz = v.z;
        recover_careful(physics, q);
        if (vehicle::hypot(v.x - ox, v.z - oz) > 1.0) v.returning = true;
    };
    if (!v.afloat && water.surface_mode == 0) {
        if (hull_active(v)) {
            if (outside) return;
            if (v.y >= -3.0 && entered) {
                water.surface_mode = 1;
                water.stuck_anchor_x = v.x;
                water.stuck_anchor_z = v.z;
                water.stuck_time = 0.0;
                return;
            }
        }
        if (v.y < -3.0 || outside || entered) {
            recover_careful(physics, q);
            water_sample.reset();
        } else if (!v.airborne && !v.upside && q.is_on_road(v.x, v.z, v.y) && std::fabs(v.speed) > 2.0) {
            v.reset_x = v.x, v.reset_y = v.y, v.reset_z = v.z, v.reset_heading = v.heading;
        }
    } else if (v.afloat || water.surface_mode == 2) {
        if (q.shore_distance_far(v.x, v.z) > 400.0 && q.is_off_map_water(v.x, v.z)) {
            put_back();
        } else if (water.stuck_time > 6.15) {
            put_back();
        }
    }
}

void Car::leave_water_at_bank(physics::Physics& physics, const world::WorldQuery& q) {
    Vehicle& v = vehicle;
    if (!v.afloat || !hull_active(v)) return;
    const double bank = q.bed_or_terrain_height(v.x, v.z) + 1.0;
    if (!q.is_water(v.x, v.z) && bank >= -0.3 && bank <= 0.8 && !q.blocked_near(v.x, v.z, 0.6)) {
        v.afloat = false;
        water.surface_mode = 3;
        water.ignore_terrain = 0;
        physics.set_body_ignores_terrain(body.body_id, false);
    }
}

}  // namespace dv::vehicle
