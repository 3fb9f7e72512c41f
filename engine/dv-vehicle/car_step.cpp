#include "dv-vehicle/car.hpp"
#include "dv-vehicle/gevp.hpp"
#include "dv-vehicle/maths.hpp"
#include "dv-vehicle/ramp.hpp"
#include "dv-vehicle/suspension.hpp"
#include "dv-vehicle/two_wheeler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dv::vehicle {

namespace {

using V3 = std::array<double, 3>;

bool finite3(const V3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

constexpr double kStallRecover = 1.5;  // seconds stalled before the car is put back

}  // namespace

void Car::step(physics::Physics& physics, const world::WorldQuery& q,
               std::span<const std::pair<double, double>> exemptions, double dt, const CarInput& given) {
    Vehicle& v = vehicle;
    wall_impact.reset();
    water.contact = 0;
    water.push = 0;
    if (hull_active(v)) {
        tick_start_pose = TickStartPose{v.x, v.y, v.z, v.heading, rotation};
    } else {
        tick_start_pose.reset();
    }
    v.water_entry.reset();
    v.water_exit.reset();
    if (dt > 0.0) {
        v.float_blend += std::min(dt / 0.6, 1.0) * ((v.afloat ? 1.0 : 0.0) - v.float_blend);
        const double lift_target = v.afloat ? 0.72 + 0.08 * double(v.water_lift) : 0.0;
        float_lift += (v.afloat ? std::min(dt / 0.5, 1.0) : std::min(dt / 0.2, 1.0)) * (lift_target - float_lift);
    }
    if (dt > 0.0 && live && water_return) {
        water_return->last_step = std::max(dt, 0.0);
        water_return->elapsed += water_return->last_step;
        water_return_tick(physics);
        clock += dt;
        return;
    }
    if (dt > 0.0 && live && climb) {
        climb_out_tick(physics, dt);
        clock += dt;
        return;
    }
    if (dt > 0.0 && live && two_wheeler) {
        ramp_hint.reset();
        input = given;
        // Held out of the car while it runs, as the other mode ticks are.
        const std::shared_ptr<TwoWheelerState> state = std::move(two_wheeler);
        state->jump_enabled = jump_assist;
        two_wheeler_step(*state, v, physics, body, q, dt, input);
        two_wheeler = state;
        clock += dt;
        return;
    }
    input = given;

    // Damage from the previous step's hardest impact.
    const double threshold = v.player_physics ? 8.0 : 6.0;
    const double impact = v.impact_speed;
    if (v.impact_speed > threshold) {
        v.damage = std::min(v.damage + (v.impact_speed - threshold) * (v.player_physics ? 0.0055 : 0.01), 1.0);
    }
    v.impact_speed = 0.0;

    if ((v.afloat || water.surface_mode == 2) && dt > 0.0 && live && !two_wheeler) {
        afloat_tick(physics, q, dt);
        return;
    }
    if (!(live && dt > 0.0)) return;

    clock += dt;
    v.wall_slid = false;
    const double grip = v.player_physics ? 0.05 : 0.3;
    if (grip_sent != grip) {
        physics.set_body_grip(body.body_id, float(grip));
        grip_sent = grip;
    }

    const physics::BodyPose pose = physics.body_pose(body.body_id);
    const double x = pose.position.x + body.origin_x, y = pose.position.y, z = pose.position.z + body.origin_z;
    const physics::Vec3 bv = physics.body_velocity(body.body_id);
    const physics::Vec3 bw = physics.body_spin(body.body_id);
    const V3 vel{bv.x, bv.y, bv.z}, spin{bw.x, bw.y, bw.z};
    if (!finite3({x, y, z}) || !finite3(vel) || !finite3(spin)) {
        teleport(physics, q, v.reset_x, v.reset_z, v.reset_heading, true, v.reset_y);
        return;
    }
    v.body_velocity = vel;
    last_dt = dt;
    stepped = 1;

    const std::array<float, 4> qr{pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w};
    const V3 up = quat_rotate(qr, {0, 1, 0});
    const V3 fw = quat_rotate(qr, {0, 0, 1});
    const double h = std::fabs(fw[0]) + std::fabs(fw[2]) > 0.05 ? std::atan2(fw[0], fw[2]) : v.heading;
    const double sh = std::sin(h), ch = std::cos(h);
    const double t = vehicle::hypot(vel[0], vel[2]);
    const double u = sh * vel[0] + ch * vel[2];
    air_time = std::max(air_time - dt, 0.0);
    jump_cooldown = std::max(jump_cooldown - dt, 0.0);

    // Suspension.
    v.heading = h;
    SuspensionInput si;
    si.rotation = qr;
    si.position = {x, y, z};
    si.velocity = vel;
    si.spin = spin;
    si.dt = dt;
    si.air_time = air_time;
    si.jump_active = jump_active != 0;
    const SuspensionResult sus = suspension_pass(v, physics, body, si);
    const auto previous_slope = slope_normal;
    slope_normal = sus.slope_normal;
    const bool grounded = sus.grounded;

    const bool slippery = v.stun_time > 0.0, spun = v.spin_hold > 0.0;
    if (slippery) v.stun_time -= dt;
    if (spun) v.spin_hold -= dt;

    // Drive model.
    DriveInput di;
    di.vx = vel[0];
    di.vz = vel[2];
    di.yaw_rate = spin[1];
    di.heading = h;
    di.forward_x = sh, di.forward_z = ch;
    di.right_x = ch, di.right_z = -sh;
    di.planar_speed = t;
    di.front_load = sus.front_load;
    di.rear_load = sus.rear_load;
    di.throttle = input.throttle;
    di.brake = input.brake;
    di.steer = input.steer;
    di.buttons = input.buttons;
    di.on_ground = grounded ? 1 : 0;
    di.use_solver = v.player_physics ? 1 : 0;
    di.slippery = slippery ? 1 : 0;
    di.spun = spun ? 1 : 0;
    drive_input = input;

    std::optional<std::pair<double, double>> edge_push;
    std::optional<std::pair<double, double>> wall_dir;
    if (v.player_physics) {
        if (wall_contact_full) wall_dir = wall_contact_normal(*wall_contact_full, x, y, z);
        edge_push = edge_assist.update(wall_dir, x, z, h, input.steer, input.throttle, impact);
    }
    DriveResult r;
    const bool may_boost = grounded && up[1] > 0.8;
    if (v.passive) {
        v.boost_active = false;
        r = v.coast_step(dt, di);
    } else if (v.player_physics) {
        const bool boosting = v.boost_step(dt, input, may_boost);
        drive_input.buttons[1] = 0;
        if (boosting) drive_input.throttle = 1.0;
        di.throttle = drive_input.throttle;
        di.buttons = drive_input.buttons;
        if (!solver) {
            // A layout the solver cannot take (fewer than four wheels) keeps the arcade model.
            if (auto built = Gevp::for_car(v)) solver = std::make_shared<Gevp>(std::move(*built));
        }
        if (solver) {
            Gevp& g = *solver;
            g.edge_assist_on = edge_push ? solver_assist : 0;
            g.block_b = wall_contact || wall_dir ? 1 : 0;
            g.obstacle_ahead = std::fabs(u) < 13.0 && q.segment_hit(x, z, x + 12.0 * sh, z + 12.0 * ch) ? 1 : 0;
            GevpInput gi;
            gi.vx = vel[0];
            gi.vz = vel[2];
            gi.yaw_rate = spin[1];
            gi.heading = h;
            gi.throttle = drive_input.throttle;
            gi.brake = drive_input.brake;
            gi.steer = drive_input.steer;
            gi.buttons = drive_input.buttons;
            gi.grounded = grounded ? 1 : 0;
            gi.assists_on = 1;
            gi.slip_strong = slippery ? 1 : 0;
            gi.slip_light = spun ? 1 : 0;
            const GevpOutput o = gevp_step(g, v, q, dt, gi);
            r = DriveResult{o.vx, o.vz, o.yaw_rate, o.throttle, o.brake, o.forward_speed, std::uint8_t(o.burnout ? 1 : 0)};
            v.boost_active = boosting;
            if (grounded) {
                const double e = v.speed_limit_step(r.vx * sh + r.vz * ch, dt, &input, u);
                r.vx += e * sh;
                r.vz += e * ch;
            } else {
                for (GevpWheel& w : g.wheels) {
                    const double cap = (std::max(u, 0.0) + 1.5) / w.radius;
                    if (w.spin > cap) w.spin = cap;
                }
            }
        } else {
            r = v.arcade_step(dt, di);
            v.boost_active = boosting;
            if (grounded && boosting) {
                const double e = v.speed_limit_step(r.forward_speed, dt, &input, u);
                r.vx += e * sh;
                r.vz += e * ch;
            }
        }
    } else if (v.has_boost) {
        const bool boosting = v.boost_step(dt, input, may_boost);
        r = v.arcade_step(dt, di);
        v.boost_active = boosting;
        if (grounded && boosting) {
            const double e = v.speed_limit_step(r.forward_speed, dt, nullptr, r.forward_speed);
            r.vx += e * sh;
            r.vz += e * ch;
        }
    } else {
        r = v.arcade_step(dt, di);
        v.boost_active = false;
    }
    Motion m{r.vx, r.vz, r.yaw_rate};
    v.surface_step(q, m, di, dt);
    tyre_limp_governor(v.tyre_limp, true, v.handling.top_speed, m, di, dt);
    v.tyres.roll(dt);
    v.tyres.apply(v.handling.top_speed, m, di, dt);

    double yaw = m.yaw_rate;
    if (grounded && v.spin_time > 0.0) {
        const double T = v.spin_time;
        v.spin_time -= dt;
        const double k = std::min(T / std::max(0.35 * v.spin_duration, 1e-6), 1.0);
        yaw = k * v.spin_rate + (1.0 - k) * yaw;
    }

    // Tilt control.
    double ax, az, fx = 0.0, fz = 0.0;
    if (slope_normal) {
        const V3& n = *slope_normal;
        ax = up[1] * n[2] - up[2] * n[1];
        az = up[0] * n[1] - up[1] * n[0];
        if (previous_slope) {
            const V3& n0 = *previous_slope;
            fx = (n[2] * n0[1] - n0[2] * n[1]) / dt;
            fz = (n0[0] * n[1] - n[0] * n0[1]) / dt;
            const double len = vehicle::hypot(fx, fz);
            if (len > 2.5) fx *= 2.5 / len, fz *= 2.5 / len;
        }
    } else {
        ax = -up[2];
        az = up[0];
    }
    const double alen = vehicle::hypot(ax, az);
    const double tau = alen + (up[1] < 0.0 ? 1.0 : 0.0);
    const double horizontal_spin = vehicle::hypot(spin[0], spin[2]);
    double rate, tilt_threshold;
    if (grounded) {
        rate = 6.0;
        tilt_threshold = slope_normal ? sus.lateral_threshold : 0.09;
    } else if (tau < 0.35 && horizontal_spin < 1.5) {
        rate = 8.0;
        tilt_threshold = slope_normal ? sus.lateral_threshold : 0.02;
    } else {
        rate = 1.5;
        tilt_threshold = slope_normal ? sus.lateral_threshold : 0.17;
    }
    if (jump_cooldown > 0.0) tilt_threshold = 0.0;
    const double decay = std::exp(-rate * dt);
    double spx = fx + (spin[0] - fx) * decay, spz = fz + (spin[2] - fz) * decay;
    if (tau > tilt_threshold) {
        const double g = grounded ? 7.0 : 4.0;
        const double scale = dt * g * std::min(tau - tilt_threshold, 1.0) * 6.0 / (alen > 0.0 ? alen : 1.0);
        spx += ax * scale;
        spz += az * scale;
    }
    const double cap = grounded ? 1.5 : 3.0;
    if (const double s = vehicle::hypot(spx, spz); s > cap) spx *= cap / s, spz *= cap / s;

    double vx = m.vx, vz = m.vz, vy = vel[1];
    if (v.climb_cap_time > 0.0) {
        v.climb_cap_time -= dt;
        vy = std::min(vy, 0.3);
    }

    // Assists: ramp jump.
    const std::optional<RampHint> hint = ramp_hint;
    ramp_hint.reset();
    const RampJumpTuning tuning = v.player_physics ? RampJumpTuning::solver() : RampJumpTuning::arcade();
    const bool lip = sus.best_lip > 0.0;
    if (jump_assist && jump_cooldown <= 0.0 && (lip || hint) && up[1] > 0.9 && grounded && !jump && !v.passive &&
        v.climb_cap_time <= 0.0 && !v.drifting) {
        double a, Y;
        bool refused = false;
        const double front = std::max(v.spec.L[1], 0.0);
        if (lip) {
            const double dx = t > 0.5 ? vel[0] / t : sh, dz = t > 0.5 ? vel[2] / t : ch;
            Y = sus.best_lip;
            const GroundSampler ground = [&](double px, double pz) {
                const auto [hit, hy] = ground_height_below(physics, body.origin_x, body.origin_z, px, y + 0.5, pz, 1.5);
                return hit ? hy : -INFINITY;
            };
            a = ramp_shape_factor(ground, sus.lip_x, sus.lip_z, dx, dz, sus.lip_y, Y);
            const double T0 = tuning.flight_time(t, a, Y);
            if (T0 > 0.0) {
                const auto rising = rising_ground_ahead(ground, sus.lip_x, sus.lip_z, dx, dz, sus.lip_y, t * (T0 + 0.5));
                const double low = body.collider_offset.y;
                const double high = std::max(low, v.spec.roofY ? *v.spec.roofY - 0.17 : 1.28);
                refused = rising.first ||
                          obstacle_fan_ahead(physics, body.origin_x, body.origin_z, x, z, y, dx, dz,
                                             v.spec.W / 2.0 - 0.1, low, high, front + 0.75 * T0 * t, T0 * t + front + 2.0);
            }
        } else {
            a = std::min(hint->run / std::max(t, 0.1), 1.0);
            Y = hint->height;
        }
        const double T = refused ? 0.0 : tuning.flight_time(t, a, Y);
        if (T > 0.0) {
            const double extra = v.player_physics && a >= 0.9 ? std::clamp((T - 0.07) / 0.1, 0.0, 1.0) : 0.0;
            const double H = 9.81 * T * T / 8.0;
            const double b = extra > 0.0 ? std::max(Y + 0.14 * extra, 0.0) : 0.0;
            const double launch = std::sqrt((b + H) * 19.62);
            jump = JumpKick{launch, 0};
            jump_active = extra > 0.0 ? 1 : 0;
            if (v.player_physics) {
                const double k = a * std::min(1.2 * T, 0.5) * (u > 0 ? 1.0 : u < 0 ? -1.0 : 0.0);
                spx -= ch * k;
                spz += sh * k;
            }
            air_time = launch / 9.81 + std::sqrt(2.0 * H / 9.81) + 2.0 * dt;
            jump_cooldown = air_time + 0.35 + std::min(v.spec.W / std::max(a * t, 0.5), 1.5);
            jump_count += 1;
            jump_flight_time = T;
        } else if (hint && !lip) {
            vy = hint->extra_lift + std::max(vy, 0.0);
            jump_cooldown = 0.35;
        }
    }
    // Jump kick over four ticks.
    const bool kicking = jump.has_value();
    if (jump) {
        vy = std::max(vy, (jump->tick + 1) * 0.25 * jump->launch_vy);
        if (jump->tick >= 3) {
            jump.reset();
        } else {
            jump->tick += 1;
        }
    }
    // Kerb hop and down-force.
    bool skip_downforce = false;
    if (sus.kick > 0.0) {
        if (grounded && !kicking) {
            const double p2 = vx * vx + vz * vz;
            const double hop = std::min(0.5 * sus.kick, 3.0) + std::max(vy, 0.0);
            const double e = hop * hop - std::max(vy, 0.0) * std::max(vy, 0.0);
            if (p2 > e) {
                const double k = std::sqrt((p2 - e) / p2);
                vx *= k;
                vz *= k;
                vy = std::max(hop, vy);
            }
        } else if (!grounded) {
            skip_downforce = true;
        }
    }
    if (!skip_downforce && grounded && t > 15.0 && !(air_time > 0.0 && jump_active)) {
        const double f = -9.81 * v.handling.mass * std::min((t - 15.0) * 0.02, 0.6);
        physics.add_force_at(body.body_id, {0.0f, float(f), 0.0f}, body.centre_of_mass_world(physics));
    }
    // Wall helpers.
    {
        const auto full = wall_contact_full;
        wall_contact_full.reset();
        wall_slide(full, x, y, z, vx, vz);
        if (edge_push) wall_push_shaping(edge_push->first, edge_push->second, vx, vz, edge_assist.fast != 0);
    }
    // Wall latch and nudge.
    if (player_driven && !two_wheeler) {
        bool fresh = false;
        const auto contact = wall_contact;
        wall_contact.reset();
        const double nl = contact ? vehicle::hypot(contact->normal_x, contact->normal_z) : 0.0;
        if (contact && nl > 0.5 && vehicle::hypot(contact->point_x - x, contact->point_z - z) < 4.0) {
            wall_touch = 1;
            wall_latch = std::pair{contact->normal_x / nl, contact->normal_z / nl};
            wall_anchor = {x, z};
            wall_report_age = 0;
            fresh = true;
        } else {
            wall_touch = 0;
            if (wall_report_age < std::numeric_limits<std::uint16_t>::max()) ++wall_report_age;
            if (wall_report_age >= 121) wall_latch.reset();
        }
        [&] {
            if (!wall_latch) {
                wall_push_frames = 0;
                return;
            }
            if (vehicle::hypot(x - wall_anchor.first, z - wall_anchor.second) > 2.0) {
                wall_latch.reset();
                wall_push_frames = 0;
                return;
            }
            if (wall_nudge_off) {
                wall_push_frames = 0;
                return;
            }
            if (!(input.throttle > 0.5 && input.brake < 0.15 && t < 0.5555555555555556 && sus.contacts >= 2 &&
                  !v.passive)) {
                wall_push_frames = 0;
                return;
            }
            if (wall_nudge) {
                if (vehicle::hypot(x - wall_nudge->first, z - wall_nudge->second) < 3.0) {
                    wall_push_frames = 0;
                    return;
                }
                wall_nudge.reset();
            }
            wall_push_frames += 1;
            if (fresh && wall_push_frames >= 60) {
                const auto [nx, nz] = *wall_latch;
                if (facing_wall(nx, nz, h, input.steer)) {
                    wall_push_frames = 0;
                    return;
                }
                const double along = nx * vx + nz * vz;
                if (along < 1.5) {
                    vx += (1.5 - along) * nx;
                    vz += (1.5 - along) * nz;
                }
                const double nxp = x + 0.25 * nx, nzp = z + 0.25 * nz;
                const auto p = relative_position_f32(body.origin_x, body.origin_z, nxp, y, nzp);
                physics.set_body_pose(body.body_id, {pose.rotation, {p[0], p[1], p[2]}});
                v.x = nxp;
                v.z = nzp;
                wall_push_frames = 0;
                wall_latch.reset();
                wall_nudge = std::pair{nxp, nzp};
            }
        }();
    } else {
        wall_latch.reset();
        wall_push_frames = 0;
        wall_touch = 0;
    }
    // Stall push: a player car whose driven wheels hang in the air while the others carry it.
    if (!solver) {
        stall_frames = 0;
    } else {
        const Gevp& g = *solver;
        const auto carries = [&](const WheelState& w) { return w.on_ground && w.load >= 50.0; };
        bool hanging = true;
        for (const GevpWheel& w : g.wheels) {
            if ((w.front != 0) == (g.awd_base >= 0.5) && carries(v.wheels[w.spec_index])) hanging = false;
        }
        const bool loaded = std::any_of(v.wheels.begin(), v.wheels.end(), carries);
        const bool wants = input.throttle > 0.5 || (input.brake > 0.5 && g.gear == -1);
        if (player_driven && !two_wheeler && !v.passive && wants && hanging && loaded && t < 3.0 &&
            water.surface_mode == 0) {
            if (stall_frames < std::numeric_limits<std::uint16_t>::max()) ++stall_frames;
        } else {
            stall_frames = 0;
        }
        if (stall_frames >= 18) {
            const double sign = g.gear == -1 ? -1.0 : 1.0;
            const double dx = sign * sh, dz = sign * ch;
            const double along = dx * vx + dz * vz;
            if (along < 2.5) {
                vx += (2.5 - along) * dx;
                vz += (2.5 - along) * dz;
            }
        }
    }

    if (!std::isfinite(vx) || !std::isfinite(vz) || !std::isfinite(yaw) || !std::isfinite(spx) || !std::isfinite(spz)) {
        vx = vz = yaw = spx = spz = 0.0;
    }
    if (!std::isfinite(vy)) vy = 0.0;
    physics.set_body_velocity(body.body_id, {float(vx), float(vy), float(vz)});
    physics.set_body_spin(body.body_id, {float(spx), float(yaw), float(spz)});

    // Upside down.
    if (up[1] < 0.45 && water.surface_mode == 0 && !v.passive) {
        v.upside_time += t < 5.0 ? dt : 0.6 * dt;
        if (v.upside_time > (v.player_physics ? 1.0 : 2.0)) {
            teleport(physics, q, x, z, h, false, 0.0);
            return;
        }
    } else {
        v.upside_time = 0.0;
    }

    // Stall recovery.
    if (v.player_physics && water.surface_mode == 0 && t < 1.0) {
        bool stalled = sus.contacts < 2 || (sus.contacts == 2 && up[1] < 0.97);
        if (sus.contacts >= 3) stalled = false;
        const bool exempt = std::any_of(exemptions.begin(), exemptions.end(), [&](const auto& p) {
            return vehicle::hypot(p.first - x, p.second - z) <= 7.0;
        });
        if (stalled && !exempt && (r.throttle > 0.0 || r.brake > 0.0)) {
            v.stuck_time += dt;
        } else {
            v.stuck_time = 0.0;
        }
        if (v.stuck_time > kStallRecover) {
            v.stuck_time = 0.0;
            if (sus.contacts >= 2) {
                recover_plain(physics, q);
            } else {
                teleport(physics, q, x, z, h, false, 0.0);
            }
            return;
        }
    }

    // Surface modes: on land, the hull's wall sweep for amphibious cars; in water, buoyancy, the
    // hull and the float-or-land decision.
    if (water.surface_mode == 0 && hull_active(v)) {
        v.x = x, v.z = z, v.vx = vx, v.vz = vz, v.heading = h, v.yaw_rate = yaw;
        wall_impact = hull::wall_sweep(v, water, q, dt);
        physics.set_body_velocity(body.body_id, {float(v.vx), float(vy), float(v.vz)});
    } else if (water.surface_mode == 1 || water.surface_mode == 3) {
        const double m = v.handling.mass;
        if (y - 0.35 < -0.98 && q.is_water(x, z)) {
            const double lift = m * ((-y - 0.65) * 40.0 + 9.81 - 14.0 * vy);
            const physics::Vec3 at = body.centre_of_mass_world(physics);
            if (lift > 0.0) physics.add_force_at(body.body_id, {0.0f, float(lift), 0.0f}, at);
            const double k = std::clamp((-y - 0.65) * 2.0, 0.0, 1.0);
            if (k > 0.0) {
                physics.add_force_at(body.body_id, {float(-0.4 * k * m * vx), 0.0f, float(-0.4 * k * m * vz)}, at);
                if (water.surface_mode == 3) {
                    const double thrust = k * std::min(std::max(input.throttle, 0.0), 1.0) * 6.0 * m;
                    physics.add_force_at(body.body_id, {float(thrust * sh), 0.0f, float(thrust * ch)}, at);
                }
            }
        }
        v.x = x, v.y = y, v.z = z, v.vx = vx, v.vz = vz, v.heading = h, v.yaw_rate = yaw;
        hull::step(v, water, q, input.throttle, dt, false);
        physics.set_body_velocity(body.body_id, {float(v.vx), float(vy), float(v.vz)});
        if (vehicle::hypot(v.x - x, v.z - z) > 0.0001) {
            const auto p = relative_position_f32(body.origin_x, body.origin_z, v.x, y, v.z);
            physics.set_body_pose(body.body_id, {pose.rotation, {p[0], p[1], p[2]}});
        }
        v.vy = vy;
        apply_water_decision(physics, water_decision(v, water, q));
    }

    // Play-area edge.
    if (const auto edge = q.play_area_edge(x, z)) {
        const physics::Vec3 c = physics.body_velocity(body.body_id);
        const double cn = edge->dir_x * c.x + edge->dir_z * c.z;
        double wanted = std::max(cn, -1.4 * std::max(edge->margin, 0.0));
        if (edge->margin < 0.0) wanted = std::max(wanted, std::clamp(-0.5 * edge->margin, 0.5, 3.0));
        if (std::fabs(wanted - cn) > 1e-6) {
            const double nvx = c.x + edge->dir_x * (wanted - cn), nvz = c.z + edge->dir_z * (wanted - cn);
            physics.set_body_velocity(body.body_id, {float(nvx), c.y, float(nvz)});
            v.vx = nvx;
            v.vz = nvz;
        }
        v.near_edge = edge->margin < 8.0;
    } else {
        v.near_edge = false;
    }

    v.update_engine(dt, std::fabs(r.forward_speed), r.throttle, r.flag != 0, clock);
    v.braking = r.forward_speed > 0.5 && r.brake > 0.0 && !v.passive;
}

void Car::afloat_tick(physics::Physics& physics, const world::WorldQuery& q, double dt) {
    Vehicle& v = vehicle;
    water.surface_mode = 2;
    v.afloat = true;
    const physics::BodyPose pose = physics.body_pose(body.body_id);
    const physics::Vec3 bv = physics.body_velocity(body.body_id);
    v.x = pose.position.x + body.origin_x;
    v.z = pose.position.z + body.origin_z;
    v.vx = bv.x;
    v.vz = bv.z;
    if (!std::isfinite(v.x + v.z + v.vx + v.vz)) {
        teleport(physics, q, v.reset_x, v.reset_z, v.reset_heading, true, v.reset_y);
        clock += dt;
        return;
    }
    v.boost_active = (v.player_physics || v.has_boost) ? v.boost_step(dt, input, true) : false;
    if (grip_sent != 0.02) {
        physics.set_body_grip(body.body_id, 0.02f);
        grip_sent = 0.02;
    }
    // Climb-out: at once when the strict check finds a landing, after 0.4 s of throttle when only
    // the relaxed one does.
    std::optional<ClimbLanding> landing;
    if (auto strict = check_climb_out_landing(v, q, false)) {
        landing = *strict;
    } else if (input.throttle > 0.5) {
        if (auto relaxed = check_climb_out_landing(v, q, true)) {
            climb_wait += dt;
            if (climb_wait >= 0.4) landing = *relaxed;
        } else {
            climb_wait = std::max(climb_wait - dt, 0.0);
        }
    } else {
        climb_wait = 0.0;
    }
    if (landing) {
        climb_wait = 0.0;
        climb = std::make_shared<ClimbPlan>(ClimbPlan::make({v.x, v.y, v.z}, v.spec.L[1], *landing));
        v.afloat = false;
        water.ignore_terrain = 1;
        physics.set_body_ignores_terrain(body.body_id, true);
        climb_out_tick(physics, dt);
        clock += dt;
        return;
    }
    const auto [can_land, from_anchor] = afloat_drive(v, water, q, input, dt);
    (void)from_anchor;
    if (can_land) {
        water.surface_mode = 3;
        water.ignore_terrain = 0;
        water.stuck_time = 0.0;
        v.afloat = false;
        grip_sent.reset();
        physics.set_body_ignores_terrain(body.body_id, false);
    }
    rotation = heading_rotation(v.heading);
    const auto p = relative_position_f32(body.origin_x, body.origin_z, v.x, water.float_height, v.z);
    physics.set_body_pose(body.body_id, {{rotation[0], rotation[1], rotation[2], rotation[3]}, {p[0], p[1], p[2]}});
    v.y = water.float_height;
    if (live) physics.set_body_velocity(body.body_id, {float(v.vx), float(v.vy), float(v.vz)});
    physics.set_body_spin(body.body_id, {0.0f, float(v.yaw_rate), 0.0f});
    if (v.afloat) {
        for (WheelState& w : v.wheels) w.on_ground = 0;
    }
    v.update_engine(dt, std::fabs(v.speed), input.throttle, false, clock);
    v.braking = input.brake > 0.0 && v.speed > 0.5;
    clock += dt;
}

}  // namespace dv::vehicle
