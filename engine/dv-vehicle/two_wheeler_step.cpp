#include "dv-core/num.hpp"
#include "dv-vehicle/bike_probe.hpp"
#include "dv-vehicle/maths.hpp"
#include "dv-vehicle/two_wheeler.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace dv::vehicle {

namespace {

constexpr double kRideOffset = 0.164;  // body height above the ride height
constexpr std::array<std::uint16_t, 6> kTrickPoints{0, 80, 220, 260, 420, 600};

double finite_or_zero(double x) { return std::isfinite(x) ? x : 0.0; }
double clamp01(double x) { return clamp_finite(x, 0.0, 1.0); }
double smooth(double x) { return (3.0 - 2.0 * x) * x * x; }
void blend(double& x, double target, double rate, double dt) { x += (1.0 - std::exp(-rate * dt)) * (target - x); }

physics::Quat upright(double heading) {
    return {0.0f, float(std::sin(heading / 2.0)), 0.0f, float(std::cos(heading / 2.0))};
}

// What a ride model hands to the body; absent when a crash landing ended the tick.
struct BodyMotion {
    double vx = 0.0, vy = 0.0, vz = 0.0, yaw_rate = 0.0;
};

// A fallen bike slides to rest.
void slide_down(BodyMotion& m, const Vehicle& v, double dt) {
    const double k = std::exp(-8.0 * dt);
    m.vx = finite_or_zero(v.vx) * k;
    m.vz = finite_or_zero(v.vz) * k;
}

// The controls with non-finite values read as 0.
struct Controls {
    double throttle, brake, steer;
    bool handbrake, hop, trick;
};

Controls read_controls(const CarInput& in) {
    return {clamp_finite(in.throttle, 0.0, 1.0), clamp_finite(in.brake, 0.0, 1.0), clamp_finite(in.steer, -1.0, 1.0),
            in.buttons[0] != 0, in.buttons[2] != 0, in.buttons[7] != 0};
}

// Height of the body ends above a slope: the lift that keeps them clear of it.
double slope_lift(const Vehicle& v, double slope, bool riding) {
    if (!riding) return 0.0;
    const double end = slope > 0.0 ? v.spec.L[1] : -v.spec.L[0];
    return finite_or_zero(std::max(std::fabs(slope) * std::max(end, 0.0) - (v.spec.r + 0.08), 0.0));
}

// The rate of change of the probe height since the last tick.
double take_ground_rise(TwoWheelerState& s, double probe_height, double dt) {
    const double rise = std::isfinite(s.last_probe_height) && dt > 0.0 ? (probe_height - s.last_probe_height) / dt : 0.0;
    s.last_probe_height = probe_height;
    return finite_or_zero(rise);
}

// Follow speed toward the ground: along a usable slope, else the rise seen on two ticks in a row.
double ground_follow_speed(double slope, bool usable, double rise, double follow_rise, double speed) {
    if (usable) {
        const double cap = std::min(1.2 * std::fabs(speed), 20.0);
        return clamp_finite(slope * speed, -cap, cap);
    }
    return limit_follow_speed(rise, follow_rise, speed);
}

double ride_height_correction(double target_height, double height) {
    return clamp_finite((target_height - height) * 12.0 + kRideOffset, -4.0, 4.0);
}

void crash_landing(TwoWheelerState& s, Vehicle& v, physics::Physics& physics, const BodyHandle& body) {
    copy_rider_pose(s, v);
    two_wheeler_fall(s, v, physics, body, 12.0, {0.0f, 0.0f, -1.0f}, std::nullopt);
}

std::optional<BodyMotion> motocross_tick(TwoWheelerState& s, Vehicle& v, physics::Physics& physics,
                                         const BodyHandle& body, const world::WorldQuery& world, double dt,
                                         const CarInput& input) {
    RiderPose& pose = s.pose;
    const bool riding = pose.fall_timer < 0.0;
    const double h = finite_or_zero(v.heading);
    const double sh = std::sin(h), ch = std::cos(h);
    const double zf = v.spec.wheelZ[0], zr = v.spec.wheelZ[1];
    const double span = std::max(zf - zr, 0.5);
    const ChassisParams params = two_wheeler_chassis_params(v);

    // Ground under the bike and under each axle.
    const BikeGroundProbe probe =
        two_wheeler_ground_probe(world, physics, body.origin_x, body.origin_z, v.x, v.z, v.y, sh, ch);
    const double ph = probe.surface_height;
    std::array<double, 2> offset{};
    bool agree = true;
    if (probe.ramp_hit) {
        offset = {probe.slope * zf, probe.slope * zr};
    } else {
        const std::array<double, 2> axle{zf, zr};
        for (std::size_t i = 0; i < 2; ++i) {
            const double px = v.x + sh * axle[i], pz = v.z + ch * axle[i];
            const double sample = world.ramp_height(px, pz, v.y + 0.6).value_or(world.terrain_height(px, pz));
            const double reach = std::max(zf - zr, 0.5);
            offset[i] = clamp_finite(sample - probe.world_height, -reach, reach);
        }
        agree = std::fabs(offset[0] * zr - offset[1] * zf) / span < 0.12;
    }
    const std::array<double, 2> ground{offset[0] + ph, offset[1] + ph};

    const double tan_gp = std::tan(s.ground_pitch);
    const std::array<bool, 2> contact{s.air_latch || ground[0] >= zf * tan_gp + ph - 0.25,
                                      s.air_latch || ground[1] >= zr * tan_gp + ph - 0.25};
    const double slope =
        contact[0] && contact[1] ? clamp_finite((ground[0] - ground[1]) / span, -1.2, 1.2) : tan_gp;

    std::array<double, 2> ground_accel{};
    for (std::size_t i = 0; i < 2; ++i) {
        double speed = std::isfinite(s.wheel_ground[i]) && dt > 0.0 ? (ground[i] - s.wheel_ground[i]) / dt : 0.0;
        if (!std::isfinite(speed) || std::fabs(speed) > 16.0) speed = s.wheel_ground_speed[i];  // a glitch
        ground_accel[i] = dt > 0.0 ? clamp_finite((speed - s.wheel_ground_speed[i]) / dt, -600.0, 600.0) : 0.0;
        s.wheel_ground[i] = ground[i];
        s.wheel_ground_speed[i] = speed;
    }
    const double pitch = std::atan(slope);
    s.ground_pitch_rate = dt > 0.0 ? clamp_finite((pitch - s.ground_pitch) / dt, -3.0, 3.0) : 0.0;
    s.ground_pitch = finite_or_zero(pitch);

    if (s.surface_countdown == 0) {
        s.surface = surface_grip_for(v, world);
        s.surface_countdown = 6;
    }
    --s.surface_countdown;

    double lift_slope = 0.0;
    if (probe.ramp_hit) {
        lift_slope = probe.slope;
    } else if (s.air_latch) {
        lift_slope = 0.0;
    } else if (agree) {
        lift_slope = slope;
    } else {
        const auto axle_slope = [&](double g, double z) {
            return std::fabs(g - ph) <= 0.8 && z != 0.0 ? (g - ph) / z : 0.0;
        };
        const double a = axle_slope(ground[0], zf), b = axle_slope(ground[1], zr);
        lift_slope = std::fabs(a) >= std::fabs(b) ? a : b;
    }
    const double lift = slope_lift(v, lift_slope, riding);
    const double above = v.y - ph - lift;
    const bool in_air = (s.air_state == 1 && s.air_time > 0.0 && above > 0.05) ||
                        (s.flight_state == 1 && s.flight_time > 0.05) || above > 0.34;

    // Controls.
    const Controls c = read_controls(input);
    const bool boosting = v.boost_step(dt, input, riding && !in_air && s.chassis.pitch < 0.12);
    const double throttle = !riding ? 0.0 : boosting ? 1.0 : c.throttle;
    const double brake = riding ? c.brake : 1.0;
    const double steer = riding ? c.steer : 0.0;
    blend(v.steer_state, steer, 7.0, dt);
    double speed = finite_or_zero(v.speed);

    // Hop charge and the handbrake skid.
    const bool held = c.handbrake || c.hop;
    bool skid_slow = false, skid_turn = false;
    if (c.handbrake && throttle < 0.3 && riding && !in_air) {
        skid_slow = std::fabs(speed) < 1.0;
        skid_turn = speed > 4.0 && std::fabs(steer) > 0.35;
    }
    const double last_charge = s.hop_charge;
    bool clutch_launch = false;
    if (!((riding && in_air) || s.flight_state == 1) && s.air_state == 0) {
        if (held && !skid_turn) s.hop_time += dt;
        s.hop_charge = skid_turn || s.chassis.pitch >= 0.12 ? 0.0 : smooth(std::min(s.hop_time / 0.35, 1.0));
        clutch_launch = throttle > 0.5 && s.hop_time >= 0.18 && held;
    }
    const double rise = take_ground_rise(s, ph, dt);
    if (!held && s.hop_held && riding && !in_air && s.flight_state == 0 && s.air_state == 0 && last_charge > 0.15 &&
        s.chassis.pitch < 0.12) {
        s.flight_state = 1;
        s.flight_vy = std::min(std::max(rise, 0.0), 11.4) + 2.2 * last_charge + 1.4;
        s.flight_time = 0.0;
        s.hopped = true;
        s.chassis.front_strut.vel -= 1.2;
        s.chassis.rear_strut.vel -= 1.2;
    }
    if (!held) s.hop_time = s.hop_charge = 0.0;
    s.hop_held = held;

    const double margin = v.boost_active || v.boost_overspeed ? (v.spec.bicycle ? 1.944444 : 6.666667) : 0.0;

    // Chassis.
    double yaw_rate = 0.0;
    if (!riding) {
        const EngineState engine = s.chassis.engine;
        s.chassis = ChassisState{};
        s.chassis.engine = engine;
        motorbike_engine_step(s.chassis.engine, dt, params, speed, 0.0, false);
    } else {
        ChassisOutput out;
        const ChassisInputs ci{throttle, brake, steer, s.hop_charge, skid_slow || skid_turn, clutch_launch};
        GroundInputs gi;
        gi.front_accel = ground_accel[0];
        gi.rear_accel = ground_accel[1];
        gi.grip = s.surface.grip;
        gi.rolling = s.surface.rolling;
        gi.roughness = s.surface.roughness;
        gi.slope = in_air ? 0.0 : slope;
        gi.boost_margin = margin;
        gi.front_contact = contact[0];
        gi.rear_contact = contact[1];
        gi.in_air = in_air;
        motorbike_chassis_step(out, s.chassis, dt, params, ci, gi, speed);
        speed = finite_or_zero(out.speed);
        yaw_rate = finite_or_zero(out.yaw_rate);
        pose.wheel_speed = out.wheel_speed;
    }
    if (riding && !in_air) speed += finite_or_zero(v.speed_limit_step(speed, dt, &input, speed));

    // Landing wobble.
    double wobble_slip = 0.0;
    if (pose.wobble > 0.0 && !in_air) {
        wobble_slip = std::min(pose.wobble / 0.38, 1.0) * 0.05 * std::sin(22.0 * s.clock);
        pose.wobble = std::max(pose.wobble - dt, 0.0);
    }

    if (riding && in_air) {
        // Air control and tricks.
        if (!s.air_latch) {
            s.air_latch = true;
            s.air_pitch = pose.body_pitch;
            s.air_pitch_rate = clamp_finite(s.ground_pitch_rate + s.chassis.pitch_rate, -1.5, 1.5);
            s.chassis.pitch = s.chassis.pitch_rate = 0.0;
        }
        s.air_clock += dt;
        s.max_height = std::max(s.max_height, above);
        double target = s.ground_pitch + 0.05;
        if (s.air_state == 1) {
            target += clamp01(1.0 - s.air_time / std::max(s.jump_duration, 0.001)) * s.jump_pitch_kick;
        }
        const double rate_target = held            ? 3.2
                                   : brake > 0.35 ? -3.2
                                                   : (throttle > 0.6 ? 0.4 : 0.0) +
                                                         2.5 * (clamp_finite(target, -0.6, 0.6) - s.air_pitch);
        blend(s.air_pitch_rate, rate_target, 7.0, dt);
        s.air_pitch = clamp_finite(s.air_pitch + s.air_pitch_rate * dt, -0.8, 0.9);
        blend(pose.air_lean, std::fabs(steer) > 0.2 ? -0.62 * steer : 0.0, 5.0, dt);
        if (c.trick && !s.trick_latch && s.air_clock > 0.08 && !s.ramp_landed) {
            pose.trick_kind = held                       ? 4
                              : std::fabs(steer) > 0.65 ? 3
                              : std::fabs(steer) > 0.2  ? 2
                                                        : 5;
            pose.trick_timer = 0.0;
        }
        s.trick_latch = c.trick;
        if (pose.trick_kind != 0) pose.trick_timer += dt;
    } else if (!in_air && above < 0.18) {
        // Landing.
        const bool r0 = s.ramp_landed != 0;
        s.ramp_landed = s.air_state == 1 ? 1 : 0;
        if (s.air_latch) {
            s.air_latch = false;
            const double e = s.air_pitch - s.ground_pitch;
            const double m = 0.3 * clamp_finite(2.0 * e, -1.0, 1.0);
            s.chassis.front_strut.vel += clamp_finite((0.9 - m) * s.landing_speed, 0.0, 14.0);
            s.chassis.rear_strut.vel += clamp_finite((0.9 + m) * s.landing_speed, 0.0, 14.0);
            const bool hard = s.landing_speed > 9.0;
            s.landing_speed = 0.0;
            s.chassis.pitch = clamp_finite(e, -0.3, 0.6);
            s.chassis.pitch_rate = 0.0;
            const bool real = s.air_state == 0 && !r0 && s.air_clock > 0.3 && s.max_height > 0.65;
            double q = 1.0;
            if (s.air_state == 0 && !r0 && s.air_clock > 0.08) {
                q = clamp01(1.0 - (0.8 * std::fabs(pose.air_lean) + std::fabs(e)) / 1.5);
                const bool hop = s.hopped && !real;
                if (hop) q = std::max(q, 0.7);
                if (q > 0.66 || hop) {
                    pose.combo = dv::sat_add<std::uint32_t>(pose.combo, 1);
                    const std::uint32_t points = kTrickPoints[std::min<std::size_t>(pose.trick_kind, 5)];
                    pose.trick_score = dv::sat_add<std::uint32_t>(
                        pose.trick_score, (std::min<std::uint32_t>(pose.combo, 4) + 1) * points);
                } else if (q > 0.28) {
                    pose.wobble = 0.38;
                    pose.combo = 0;
                } else if (real) {
                    pose.combo = 0;
                }
                pose.landing_quality = q;
                if (hard) {
                    pose.wobble = std::max(pose.wobble, 0.2);
                    speed *= 0.94;
                }
            }
            pose.trick_kind = 0;
            pose.trick_timer = 0.0;
            pose.air_lean *= 0.35;
            s.hopped = false;
            s.air_clock = s.max_height = 0.0;
            if (real && q < 0.1) {
                v.speed = speed;
                two_wheeler_rider_geometry(s, v, params, ground[0], ground[1], contact, ph, lift, in_air);
                crash_landing(s, v, physics, body);
                return std::nullopt;
            }
        } else {
            s.air_clock = s.max_height = 0.0;
            blend(pose.air_lean, 0.0, 8.0, dt);
        }
    }

    // Vertical speed toward the ride height, or the flight's.
    double target = 0.0;
    if (riding && above < 0.18 && s.air_state == 0 && s.flight_state == 0) {
        target = ground_follow_speed(probe.slope, probe.ramp_hit, rise, s.follow_rise, speed);
    }
    s.follow_rise = rise;
    s.vertical_limit = std::fabs(target) + 4.0;
    target += ride_height_correction(ph + lift, v.y);
    const RampJumpStep jump = two_wheeler_ramp_jump(s, v, physics, body, world, target, ph, dt, speed,
                                                    riding && s.flight_state == 0);
    const double follow = two_wheeler_vertical_step(s, target, ph + lift, rise, v.y, finite_or_zero(v.vy), dt,
                                                    riding && s.air_state == 0);
    const double vy = jump.in_flight ? jump.vertical_speed : follow;
    s.lip_gate = riding && !in_air && s.air_state == 0 && s.flight_state == 0 ? 1 : 0;

    BodyMotion m;
    m.vy = vy;
    m.yaw_rate = yaw_rate;
    if (!riding) {
        slide_down(m, v, dt);
    } else {
        const double d = s.chassis.slip_angle + wobble_slip;
        const double travel = speed / std::max(std::cos(d), 0.75);
        m.vx = std::sin(h - d) * travel;
        m.vz = std::cos(h - d) * travel;
    }

    v.contacts = riding && in_air ? 0 : 2;
    v.engine_rpm = s.chassis.engine.rpm;
    v.gear = std::int32_t(s.chassis.engine.gear);
    v.wheel_slip = s.chassis.spin_blend;
    v.drift_level = s.chassis.slip_angle;
    pose.odometer += std::fabs(speed) * throttle * dt * 1.2;
    if (v.wheel_radius > 0.0) pose.wheel_turn += dt * speed / v.wheel_radius;
    v.speed = speed;

    two_wheeler_rider_geometry(s, v, params, ground[0], ground[1], contact, ph, lift, in_air);
    two_wheeler_rider_blends(s, params, dt, speed, steer, riding && in_air);
    return m;
}

std::optional<BodyMotion> light_tick(TwoWheelerState& s, Vehicle& v, physics::Physics& physics,
                                     const BodyHandle& body, const world::WorldQuery& world, double dt,
                                     const CarInput& input) {
    RiderPose& pose = s.pose;
    copy_rider_pose(s, v);
    const bool riding = pose.fall_timer < 0.0;
    const bool police = v.spec.is_police(), bicycle = v.spec.bicycle;
    const double h = finite_or_zero(v.heading);
    const Controls c = read_controls(input);
    double speed = finite_or_zero(v.speed);

    const bool boosting = v.boost_step(dt, input, pose.hop_height < 0.05 && riding && pose.wheelie < 0.12);
    const double throttle = !riding ? 0.0 : boosting ? 1.0 : c.throttle;
    const double brake = riding ? c.brake : 1.0;

    // Speed ceiling and the drive the gearbox lets through.
    double ceiling = 0.0, drive_factor = 1.0;
    if (s.gearbox) {
        std::tie(ceiling, drive_factor) = moped_gearbox_step(*s.gearbox, dt, speed, input);
    } else if (bicycle && boosting) {
        ceiling = 9.722222;
    } else {
        const double own = v.handling.top_speed, working = v.top_speed;
        ceiling = std::isfinite(own) ? std::min(own, working) : working;
    }

    const double steer_before = v.steer_state;
    blend(v.steer_state, riding ? c.steer : 0.0, 7.0, dt);

    // Power curve, drag and brakes.
    const double p = std::pow(std::max(speed, 0.0) / ceiling, police || bicycle ? 1.0 : 2.0);
    const double floor = s.gearbox ? 0.2 : 0.0;
    const double share = std::isnan(1.0 - p) ? floor : std::max(1.0 - p, floor);
    const double drive = throttle * drive_factor * finite_or_zero(v.handling.accel) * (bicycle && boosting ? 1.35 : 1.0);
    speed += share * drive * dt;
    speed *= std::exp(-(throttle == 0.0 ? 0.12 : 0.01) * dt);
    const double slowed = std::max(std::fabs(speed) - brake * finite_or_zero(v.handling.brake) * dt, 0.0);
    speed = std::copysign(slowed, speed);
    if (world.is_sand(v.x, v.z)) speed *= std::exp(-(bicycle ? 0.65 : 0.3) * dt);
    speed = std::max(finite_or_zero(speed), -2.0);
    if (riding) speed += finite_or_zero(v.speed_limit_step(speed, dt, &input, speed));

    // Steering, lean and wheelie.
    const double limit = (police ? 32.0 : 5.6) / std::max(std::fabs(speed), 1.0);
    double yaw_rate = (0.2 * pose.fork_angle + v.steer_state) * std::min(0.65 * std::fabs(speed), limit);
    if (pose.wheelie > 0.12) yaw_rate *= 0.65;
    yaw_rate = finite_or_zero(yaw_rate);
    blend(pose.lean_display, clamp_finite(speed * yaw_rate / -9.81, -0.55, 0.55), 8.0, dt);
    pose.fork_angle = 0.3 * v.steer_state - clamp_finite(3.0 * (v.steer_state - steer_before), -0.2, 0.2);
    const bool button = c.handbrake || c.hop;
    const bool wheelie = riding && speed > 2.0 && speed < 18.0 && throttle > 0.6 && button;
    blend(pose.wheelie, wheelie ? 0.42 : 0.0, 6.0, dt);
    const double nose =
        s.air_state == 1 ? clamp01(1.0 - s.air_time / std::max(s.jump_duration, 0.001)) * s.jump_pitch_kick : 0.0;
    blend(pose.pitch_display, 0.72 * pose.wheelie - 0.58 * pose.stoppie + nose, 9.0, dt);
    blend(pose.lean_smooth, pose.lean_display, 10.0, dt);

    // Bunny hop.
    if (bicycle && riding) {
        if (button && !s.hop_latch && brake < 0.5 && s.hop_timer < 0.0) s.hop_timer = 0.0;
        if (s.hop_timer >= 0.0) {
            s.hop_timer += dt;
            pose.hop_height = 0.28 * std::sin(std::min(s.hop_timer / 0.55, 1.0) * std::numbers::pi);
            if (s.hop_timer >= 0.7) {
                s.hop_timer = -1.0;
                pose.hop_height = 0.0;
            }
        }
    }
    s.hop_latch = button;
    pose.odometer += throttle * std::fabs(speed) * dt * 1.2;
    if (v.wheel_radius > 0.0) pose.wheel_turn += dt * speed / v.wheel_radius;

    // Ground, air time and landing.
    const BikeGroundProbe probe =
        two_wheeler_ground_probe(world, physics, body.origin_x, body.origin_z, v.x, v.z, v.y, std::sin(h), std::cos(h));
    const double ph = probe.surface_height;
    const double lift = slope_lift(v, probe.ramp_hit ? probe.slope : 0.0, riding);
    const double above = v.y - ph - lift;
    const bool in_air =
        riding && ((s.air_time > 0.0 && s.air_state == 1 && above > 0.05) || above > 0.4 || pose.hop_height > 0.08);
    if (in_air) {
        s.air_clock += dt;
        s.max_height = std::max(s.max_height, above);
    } else if (above < 0.18) {
        const bool r0 = s.ramp_landed != 0;
        s.ramp_landed = s.air_state == 1 ? 1 : 0;
        const bool crash = !r0 && s.air_state == 0 && s.max_height > 0.65 && s.air_clock > 0.3;
        s.air_clock = s.max_height = 0.0;
        if (crash) {
            v.speed = speed;
            crash_landing(s, v, physics, body);
            return std::nullopt;
        }
    }

    const double rise = take_ground_rise(s, ph, dt);
    double target = 0.0;
    if (riding && above < 0.18 && s.air_state == 0 && pose.hop_height < 0.02) {
        target = ground_follow_speed(probe.slope, probe.ramp_hit, rise, s.follow_rise, speed);
    }
    s.follow_rise = rise;
    s.vertical_limit = std::fabs(target) + 4.0;
    target += ride_height_correction(lift + ph + pose.hop_height, v.y);
    const RampJumpStep jump = two_wheeler_ramp_jump(s, v, physics, body, world, target, ph, dt, speed, riding);
    s.lip_gate = pose.hop_height < 0.02 && s.air_state == 0 && riding && !in_air ? 1 : 0;

    const double hop_share = clamp01(1.0 - pose.hop_height / 0.58);
    pose.front_susp = hop_share * 0.16;
    pose.rear_susp = clamp01(0.32 * pose.wheelie + hop_share) * 0.16;

    BodyMotion m;
    m.vy = jump.in_flight ? jump.vertical_speed : target;
    m.yaw_rate = yaw_rate;
    if (!riding) {
        slide_down(m, v, dt);
    } else {
        m.vx = speed * std::sin(h);
        m.vz = speed * std::cos(h);
    }
    v.contacts = in_air ? 0 : 2;
    if (bicycle) {
        v.engine_rpm = 0.0;
    } else if (!s.gearbox) {
        v.engine_rpm = ceiling > 0.0 ? std::fabs(speed) / ceiling * 5500.0 + 1400.0 : 1400.0;
    } else {
        v.engine_rpm = s.gearbox->rpm;
    }
    v.gear = s.gearbox ? std::int32_t(s.gearbox->gear) : 1;
    v.speed = speed;
    return m;
}

}  // namespace

double two_wheeler_vertical_step(TwoWheelerState& s, double target_vy, double target_height, double ground_rise,
                                 double height, double vy, double dt, bool allow_take_off) {
    const double rise = std::isfinite(ground_rise) && std::fabs(ground_rise) <= 16.0 ? ground_rise : 0.0;
    const double peak = std::max(s.ground_rise, s.ground_rise_prev);  // before this tick
    const double rising_for = s.ground_rise_time;
    s.ground_rise_prev = s.ground_rise;
    s.ground_rise = rise;
    s.ground_rise_time = rise > 1.8 ? s.ground_rise_time + dt : 0.0;

    double u = -7.848 * dt;  // 0.8 g
    const double a = finite_or_zero(target_vy) - kRideOffset;
    const bool flying = s.flight_state == 1;
    bool started = false;
    if (flying) {
        u = std::max(s.flight_vy + u, -22.0);
        const double closing = std::max(rise - u, 0.0);
        const bool below = height < target_height - 0.02;
        s.flight_time += dt;
        const auto land = [&] {
            s.flight_state = 0;
            s.landing_speed = closing;
        };
        const auto settle = [&] {
            return dt > 0.0 ? std::min(std::max((target_height - height) / dt, u), 4.0) : std::min(u, 4.0);
        };
        if (!allow_take_off) {
            land();
            u = a;
        } else if (s.flight_time <= 0.12) {
            s.flight_vy = u;
            if (below) u = std::max(u, std::min(a, 4.0));
        } else if (u <= 0.0 && height + u * dt <= target_height + 0.01) {
            land();
            u = below ? a : settle();
        } else if (below) {
            land();
            u = a;
        } else if (s.flight_time > 8.0) {
            land();
            u = settle();
        } else {
            s.flight_vy = u;
        }
    } else if (allow_take_off) {
        if (rise < peak - 1.2 && peak > 1.8 && rising_for >= 0.045 && rise < 0.6 * peak) {
            // Over a crest: the bike keeps the rise it had.
            s.flight_state = 1;
            s.flight_vy = u + std::min(1.15 * peak, 15.0);
            s.flight_time = dt;
            s.hopped = false;
            u = std::max(s.flight_vy, a);
            started = true;
        } else if (height - target_height > 0.3) {
            // Off a ledge.
            s.flight_state = 1;
            s.flight_vy = u + clamp_finite(vy, -4.0, 0.0);
            s.flight_time = dt;
            s.hopped = false;
            u = s.flight_vy;
            started = true;
        } else {
            u = a;
        }
    } else {
        u = a;
    }
    if (flying || started) s.vertical_limit = 22.0;
    return clamp_finite(u + kRideOffset, -s.vertical_limit, s.vertical_limit);
}

std::pair<double, double> moped_gearbox_step(MopedGearbox& g, double dt, double speed, const CarInput& controls) {
    static constexpr std::array<double, 5> kTop{0.0, 6.111111, 11.388889, 17.5, 24.444444};
    g.gear = std::clamp<std::uint64_t>(g.gear, 1, 4);
    speed = finite_or_zero(speed);
    g.shift_timer = std::max(g.shift_timer - dt, 0.0);
    bool up = false, down = false;
    if (g.automatic) {
        up = g.gear < 4 && speed > kTop[g.gear] * 0.9;
        down = g.gear >= 2 && speed < kTop[g.gear - 1] * 0.65;
    } else {
        up = controls.buttons[3] != 0;
        down = controls.buttons[4] != 0;
    }
    if (up && g.shift_timer == 0.0 && (g.automatic || !g.last_up)) {
        g.gear = std::min<std::uint64_t>(g.gear + 1, 4);
        g.shift_timer = 0.16;
    } else if (down && g.shift_timer == 0.0 && (g.automatic || !g.last_down)) {
        g.gear = std::max<std::uint64_t>(g.gear - 1, 1);
        g.shift_timer = 0.16;
    }
    g.last_up = up;
    g.last_down = down;
    // Pulling away in a high gear: the clutch drops it to first.
    if (g.launch_timer > 0.0) {
        g.launch_timer = std::max(g.launch_timer - dt, 0.0);
        if (g.launch_timer == 0.0) g.gear = 1;
    } else if (g.gear >= 3 && std::fabs(speed) < 1.0 && clamp_finite(controls.throttle, 0.0, 1.0) > 0.2) {
        g.launch_timer = 0.65;
    }
    const double ratio = std::fabs(speed) / kTop[g.gear];
    g.rpm = g.launch_timer != 0.0 ? 600.0 : std::min(6800.0 * ratio + 1400.0, 8200.0);
    g.at_limit = ratio >= 0.99;
    const double factor = g.shift_timer > 0.0 || g.launch_timer != 0.0 || g.at_limit
                              ? 0.0
                              : std::clamp(2.0 * ratio, 0.7, 1.0) * (1.4 - 0.15 * double(g.gear));
    return {kTop[g.gear], factor};
}

void two_wheeler_step(TwoWheelerState& s, Vehicle& v, physics::Physics& physics, const BodyHandle& body,
                      const world::WorldQuery& world, double dt, const CarInput& controls) {
    dt = std::isfinite(dt) && dt > 0.0 ? std::min(dt, 0.05) : 0.0;
    s.clock += dt;
    v.impact_speed = 0.0;
    v.damage = 0.0;
    RiderPose& pose = s.pose;
    pose.fall_cooldown = std::max(pose.fall_cooldown - dt, 0.0);
    const auto ask_road = [&] {
        if (s.clock < s.next_road_time) return;
        s.next_road_time = s.clock + 0.2;
        s.road = world.nearest_road_layered(v.x, v.z, 8.0, v.y);
    };

    if (pose.fall_timer >= 0.0) {
        pose.fall_timer += dt;
        if (pose.fall_timer >= 2.55) {
            // Back on the bike at the reset pose, standing still.
            pose.fall_timer = -1.0;
            const double x = v.reset_x, z = v.reset_z, heading = v.reset_heading;
            const double y = world.ramp_height(x, z, v.reset_y + 1.0).value_or(world.terrain_height(x, z)) + 0.06;
            const physics::Quat r = upright(heading);
            place_body(body, physics, {x, y, z}, {r.x, r.y, r.z, r.w});
            physics.set_body_velocity(body.body_id, {});
            physics.set_body_spin(body.body_id, {});
            v.x = x, v.y = y, v.z = z, v.heading = heading;
            v.speed = 0.0;
            v.body_velocity = {};
            ask_road();
            copy_rider_pose(s, v);
            return;
        }
    }

    const std::optional<BodyMotion> m = v.spec.motocross ? motocross_tick(s, v, physics, body, world, dt, controls)
                                                         : light_tick(s, v, physics, body, world, dt, controls);
    if (!m) return;  // a crash landing threw the rider off

    // No non-finite value reaches the physics world.
    const double vx = finite_or_zero(m->vx), vy = finite_or_zero(m->vy), vz = finite_or_zero(m->vz);
    physics::BodyPose bp = physics.body_pose(body.body_id);
    bp.rotation = upright(finite_or_zero(v.heading));
    physics.set_body_pose(body.body_id, bp);
    physics.set_body_velocity(body.body_id, {float(vx), float(vy), float(vz)});
    physics.set_body_spin(body.body_id, {0.0f, float(finite_or_zero(m->yaw_rate)), 0.0f});
    v.body_velocity = {vx, vy, vz};
    ask_road();
    copy_rider_pose(s, v);
}

}  // namespace dv::vehicle
