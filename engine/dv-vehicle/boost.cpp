#include "dv-vehicle/maths.hpp"
#include "dv-vehicle/vehicle.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

namespace {

struct BoostKind {
    double margin;  // allowed above the working top speed, m/s
    double ramp;    // headroom ramp, m/s
    double thrust;  // base thrust, m/s2
};

BoostKind boost_kind(const Vehicle& v) {
    if (v.spec.bicycle) return {7.0 / 3.6, 2.0, 1.5};
    if (v.rider_pose) return {24.0 / 3.6, 2.0, 4.8};
    return {75.0 / 3.6, 5.0, 13.05};
}

}  // namespace

bool Vehicle::boost_step(double dt, const CarInput& input, bool allowed) {
    const bool held = input.buttons[1] != 0;
    const bool can_boost = player_physics || has_boost;
    if (!held) boost_spent = false;
    bool boosting = false;
    if (held && can_boost && !boost_spent && allowed && boost_gauge > 0.01 && speed > -1.0 && !returning &&
        damage < 1.0 && !spec.tractor && !spec.harvester && input.brake == 0.0) {
        if (input.buttons[0]) {
            boost_active = false;
        } else {
            if (!boost_active) {
                boost_active = true;
                if (!boost_profile || boost_profile->kind == 1) {
                    boost_time = 0.0;
                    boost_kick = 1.0;
                }
            }
            boost_overspeed = true;
            boost_time += dt;
            const double burn = boost_profile ? boost_profile->burn_rate * dt
                                              : dt / (3.2 * (1.0 + 0.2 * upgrade_levels[1]));
            boost_gauge = std::max(boost_gauge - burn, 0.0);
            if (boost_gauge <= 0.01) boost_spent = true;
            boosting = true;
        }
    }
    if (!boosting) {
        boost_active = false;
        if (can_boost) {
            const double kmh = std::fabs(speed) * 3.6;
            refill_boost((0.04 + 0.01 * std::clamp((kmh - 80.0) / 40.0, 0.0, 1.0)) * dt * refill_scale);
        }
    }
    boost_kick *= std::exp(-7.0 * dt);
    const double rate = boosting ? 14.0 : 4.0;
    boost_blend += std::min(rate * dt, 1.0) * ((boosting ? 1.0 : 0.0) - boost_blend);
    return boosting;
}

void Vehicle::refill_boost(double amount) {
    if (boost_active || passive || returning || damage >= 1.0 || spec.tractor || spec.harvester) return;
    if (rider_pose && fall_timer >= 0.0) return;
    if (vehicle::hypot(vx, vz) < 2.0) return;
    boost_gauge = std::min(boost_gauge + amount * (1.0 + 0.12 * upgrade_levels[1]), 1.0);
}

double Vehicle::speed_limit_step(double sp, double dt, const CarInput* input, double target_speed) {
    const double cap = top_speed;
    if (boost_active) {
        const BoostKind k = boost_kind(*this);
        const double headroom = std::clamp((cap + k.margin - sp) / k.ramp, 0.0, 1.0);
        const double thrust = k.thrust * (boost_profile ? boost_profile->thrust_factor : 1.0);
        const double strength = boost_profile ? boost_profile->kick_strength : 0.45;
        return dt * headroom * (1.0 + strength * boost_kick) * thrust;
    }
    bool keep = sp > cap && damage < 1.0 && !returning && !(stun_time > 0.0) && !(spin_hold > 0.0);
    if (input) keep = keep && input->brake == 0.0 && !input->buttons[0];
    if (!keep) boost_overspeed = false;
    double k = 0.18;
    const bool open = input && input->throttle > 0.8 && input->brake == 0.0;
    if (open) k = input->buttons[0] ? 0.18 : 0.035;
    double gain = 0.0;
    if (open && !input->buttons[0] && boost_overspeed && std::fabs(input->steer) < 0.2 &&
        std::fabs(vx * std::cos(heading) - vz * std::sin(heading)) < 2.0) {
        gain = 0.96 * std::min(6.0 * dt, std::max(target_speed - sp, 0.0));
    }
    return gain - (1.0 - std::exp(-k * dt)) * std::max(sp - cap, 0.0);
}

}  // namespace dv::vehicle
