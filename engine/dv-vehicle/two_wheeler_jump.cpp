#include "dv-vehicle/bike_probe.hpp"
#include "dv-vehicle/ramp.hpp"
#include "dv-vehicle/two_wheeler.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

namespace {
constexpr double kG = 9.81;
}

RampJumpStep two_wheeler_ramp_jump(TwoWheelerState& s, const Vehicle& v, const physics::Physics& physics,
                                   const BodyHandle& body, const world::WorldQuery& world, double follow_vy,
                                   double ground, double dt, double speed, bool allowed) {
    const RampJumpTuning tuning = v.player_physics ? RampJumpTuning::solver() : RampJumpTuning::arcade();
    const bool active = allowed && s.jump_enabled;
    if (active) {
        const bool fast = std::fabs(speed) > 0.8 * tuning.min_speed;
        if (fast != (s.jump_fast != 0)) {
            s.lip = RampLipDetector{};
            s.jump_fast = fast ? 1 : 0;
        }
        if (fast) {
            const double surface =
                surface_height_at(world, physics, body.origin_x, body.origin_z, v.x, v.z, v.y, 0.6, 1.2).first;
            ground = std::max(ground, surface);
        }
    } else if (s.jump_fast) {
        s.lip = RampLipDetector{};
        s.jump_fast = 0;
    }
    const double level = s.level_offset + ground;
    const auto [crossed, rise] = update_lip(s.lip, ground, dt, active && s.lip_gate);

    if (active && s.air_state == 0 && crossed) {
        const double dx = std::sin(v.heading), dz = std::cos(v.heading);
        const GroundSampler sample = [&](double px, double pz) {
            const auto [hit, hy] = ground_height_below(physics, body.origin_x, body.origin_z, px, v.y + 0.5, pz, 1.5);
            return hit ? hy : -INFINITY;
        };
        const double shape = ramp_shape_factor(sample, v.x, v.z, dx, dz, ground, rise);
        const double D = tuning.flight_time(speed, shape, rise);
        if (D > 0.0) {
            const double sp = std::fabs(speed);
            const double front = std::max(v.spec.L[1], 0.0);
            const double low = body.collider_offset.y;
            const double top = v.spec.roofY ? *v.spec.roofY - 0.05 - 0.12 : 1.28;
            const bool blocked =
                rising_ground_ahead(sample, v.x, v.z, dx, dz, ground, (0.5 + D) * sp).first ||
                obstacle_fan_ahead(physics, body.origin_x, body.origin_z, v.x, v.z, v.y, dx, dz, v.spec.W / 2.0 - 0.1,
                                   low, std::max(top, low), 0.75 * sp * D + front, front + sp * D + 2.0);
            if (!blocked) {
                const double apex = kG * D * D / 8.0;
                const double vy = std::sqrt((std::max(level - v.y, 0.0) + apex) * 19.62);
                s.air_state = 1;
                s.air_vy = vy;
                s.air_time = 0.0;
                s.jump_planned_time = D;
                s.jump_pitch_kick = std::min(tuning.pitch_kick * D, tuning.pitch_cap);
                s.jump_duration = std::sqrt(2.0 * apex / kG) + vy / kG;
                s.ramp_landed = 1;
                s.jump_count += 1;
                s.last_jump_time = D;
                s.hop_timer = -1.0;
                s.level_offset = 0.0;
            }
        }
    }
    if (s.air_state == 0) return {false, follow_vy};

    const double vy = std::max(s.air_vy - kG * dt, -4.0);
    const double t = dt + s.air_time;
    bool goes_on;
    if (vy > 0.0) {
        goes_on = active && t <= 2.0;
    } else {
        goes_on = active && !(t > 2.0) && !(t > 0.05 && v.y <= level + 0.01);
    }
    if (!goes_on) {
        s.air_state = 0;
        return {false, follow_vy};
    }
    s.air_state = 1;
    s.air_vy = vy;
    s.air_time = t;
    const double held = v.y < level ? std::max(vy, std::min(follow_vy - 0.164, 4.0)) : vy;
    return {true, std::clamp(held + 0.164, -4.0, 4.0)};
}

}  // namespace dv::vehicle
