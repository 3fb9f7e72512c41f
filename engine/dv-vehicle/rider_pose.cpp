#include "dv-vehicle/maths.hpp"
#include "dv-vehicle/two_wheeler.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace dv::vehicle {

namespace {

double clamp01(double x) { return clamp_finite(x, 0.0, 1.0); }
double smooth(double x) { return (3.0 - 2.0 * x) * x * x; }
void blend(double& x, double target, double rate, double dt) { x += (1.0 - std::exp(-rate * dt)) * (target - x); }

}  // namespace

PackedRider pack_rider_pose(double lean_offset, double stand, double tuck, double crouch, double foot_down,
                            double bar_turn) {
    // The integer part past 1000 carries one value in hundredths, the fraction the other.
    const auto code = [](double whole, double part) {
        return 1000.0 + std::round(100.0 * (clamp_finite(whole, -1.0, 1.0) + 1.0)) +
               0.49 * (clamp_finite(part, -1.0, 1.0) + 1.0);
    };
    return {float(lean_offset), float(clamp_finite(stand, 0.0, 1.0)), float(code(tuck, 2.0 * crouch - 1.0)),
            float(code(foot_down, bar_turn))};
}

std::array<float, 4> two_wheeler_body_rotation(double heading, const RiderPose& pose) {
    using Q = std::array<double, 4>;
    const auto mul = [](const Q& a, const Q& b) {
        return Q{a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
                 a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
                 a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
                 a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
    };
    const Q yaw{0.0, std::sin(heading / 2.0), 0.0, std::cos(heading / 2.0)};
    const Q pitch{std::sin(-pose.body_pitch / 2.0), 0.0, 0.0, std::cos(-pose.body_pitch / 2.0)};
    const Q roll{0.0, 0.0, std::sin(pose.body_roll / 2.0), std::cos(pose.body_roll / 2.0)};
    const Q q = mul(mul(yaw, pitch), roll);
    return {float(q[0]), float(q[1]), float(q[2]), float(q[3])};
}

void two_wheeler_rider_geometry(TwoWheelerState& s, const Vehicle& v, const ChassisParams& p, double front_ground,
                                double rear_ground, std::array<bool, 2> contacts, double probe_height,
                                double slope_lift, bool in_air) {
    const ChassisState& c = s.chassis;
    RiderPose& pose = s.pose;
    const double zf = v.spec.wheelZ[0], zr = v.spec.wheelZ[1];
    const double span = std::max(zf - zr, 0.5);
    const double speed = v.speed;

    pose.lean_display = -c.lean;
    pose.body_roll = pose.lean_smooth = pose.air_lean - c.lean;
    pose.wheelie = std::max(c.pitch, 0.0);
    pose.stoppie = std::max(-c.pitch, 0.0);
    pose.slip_display = std::min(2.0 * std::fabs(c.slip_angle), 1.0);
    pose.slip_angle = c.slip_angle;
    pose.lock_blend = std::max(c.spin_blend, c.skid_blend);
    pose.accel_share = clamp01(c.long_accel / std::max(p.accel, 1.0));
    pose.hop_height = 0.0;
    pose.front_susp = c.front_strut.pos;
    pose.rear_susp = c.rear_strut.pos;
    pose.air_pitch_display = in_air ? s.air_pitch : 0.0;

    // Steering geometry of the lean at this speed, plus the slide and the lean's swing.
    const double delta = std::atan(std::tan(c.lean) * p.axle_base * 9.81 / std::max(speed * speed, 4.0));
    pose.fork_angle = clamp_finite(delta + 0.6 * c.slip_angle - 0.06 * c.lean_rate, -0.6, 0.6);

    // Where each tyre meets the ground under its strut.
    const double cf = std::min(c.front_strut.pos, 0.3), cr = std::min(c.rear_strut.pos, 0.3);
    const double t = std::tan(s.ground_pitch);
    double F = 0.0, G = 0.0;  // rear and front contact heights
    if (c.pitch <= 0.04 && contacts[0]) {
        G = front_ground - cf;
        F = c.pitch >= -0.04 && !contacts[1] ? G - t * span : rear_ground - cr;
    } else if (c.pitch >= -0.04 && !contacts[1]) {
        F = t * zr + probe_height;
        G = t * zf + probe_height;
    } else {
        F = rear_ground - cr;
        G = F + t * span;
    }
    if (in_air) {
        const double a = s.air_pitch;
        pose.body_pitch = a;
        pose.body_lift = 0.55 * (1.0 - std::cos(a)) - slope_lift - 0.07;
        pose.body_shift = 0.55 * std::sin(a);
    } else {
        pose.body_pitch = std::atan((G - F) / span) + c.pitch;
        const double centre = (F * zf - G * zr) / span;
        const double pivot = c.pitch >= 0.0 ? zr : zf;
        pose.body_lift = clamp_finite(centre - probe_height - 0.07 - std::sin(c.pitch) * pivot - slope_lift, -0.5, 1.2);
        pose.body_shift = (1.0 - std::cos(c.pitch)) * pivot;
    }
    pose.front_sag = cf;
    pose.rear_sag = cr;
    pose.pitch_display = pose.body_pitch;
}

void two_wheeler_rider_blends(TwoWheelerState& s, const ChassisParams& p, double dt, double speed, double steer,
                              bool in_air) {
    const ChassisState& c = s.chassis;
    const bool fallen = s.pose.fall_timer >= 0.0;
    const double J = s.surface.roughness;
    const double lean = c.lean, slip = c.slip_angle;
    const double fs = c.front_strut.pos, rs = c.rear_strut.pos;

    double stand = 0.0;
    if (fallen) {
        stand = 0.0;
    } else if (in_air) {
        stand = 1.0;
    } else if (c.pitch < -0.08) {
        stand = 1.0;  // up on the pegs in a stoppie
    } else if (s.hop_charge > 0.0) {
        stand = 0.0;
    } else {
        const double shake =
            smooth(clamp01(((std::fabs(c.front_strut.vel) + std::fabs(c.rear_strut.vel)) / 2.0 - 0.5) / 0.9));
        const double rough = smooth(clamp01(4.0 * (J - 0.35))) * smooth(clamp01((std::fabs(speed) - 4.0) / 4.0)) *
                             (1.0 - smooth(clamp01((std::fabs(lean) - 0.25) / 0.2)));
        stand = std::max(shake, rough);
    }

    double tuck = 0.0;
    if (in_air) {
        tuck = clamp_finite(s.air_pitch_rate / 3.2, -1.0, 1.0);
    } else {
        const double top = p.vmax;
        tuck = c.launch_blend - 0.7 * c.dive_blend -
               (1.0 - smooth(clamp01((std::fabs(lean) - 0.1) / 0.2))) *
                   smooth(clamp01((std::fabs(speed) - 0.72 * top) / (0.2 * top))) * (1.0 - J);
    }

    double foot = 0.0;
    if (fallen || in_air) {
        foot = 0.0;
    } else if (std::fabs(speed) < 0.6) {
        foot = 1.0;
    } else {
        foot = std::max(smooth(clamp01((std::fabs(slip) - 0.15) / 0.2)),
                        smooth(clamp01((J - 0.3) / 0.3)) * smooth(clamp01((std::fabs(lean) - 0.3) / 0.2)) *
                            (1.0 - smooth(clamp01((std::fabs(speed) - 12.0) / 6.0))));
        if (lean < 0.0) foot = -foot;
    }

    blend(s.stand, stand, 6.0, dt);
    blend(s.tuck, clamp_finite(tuck, -1.0, 1.0), 7.0, dt);
    blend(s.crouch, std::max(s.hop_charge, smooth(clamp01((std::max(fs, rs) - 0.1) / 0.15))), 12.0, dt);
    blend(s.foot_down, foot, 8.0, dt);
    blend(s.bar_turn, clamp_finite(0.8 * slip + 0.7 * steer, -1.0, 1.0), 8.0, dt);
    s.rider_lean = lean * (0.12 - 0.5 * J);

    RiderPose& pose = s.pose;
    pose.rider_lean = s.rider_lean;
    pose.stand = s.stand;
    pose.tuck = s.tuck;
    pose.crouch = s.crouch;
    pose.foot_down = s.foot_down;
    pose.bar_turn = s.bar_turn;
}

}  // namespace dv::vehicle
