#pragma once
// The steering response shared by boats and amphibious cars afloat: smoothed input, a target yaw
// rate from speed and throttle, and a yaw rate that follows it directly or through a stiff spring.
#include <cstdint>

namespace dv::vehicle {

struct SteerMotion {
    double speed = 0.0;  // signed
    double throttle = 0.0;
    bool sharp = false;
};

struct SteerProfile {
    bool speed_scaled = false;
    double scale_from = 18.0;  // m/s
    double scale_ref = 18.0;   // m/s
    double turn_rate = 0.0;    // rad/s at full lock
    double top_speed = 0.0;
    std::uint8_t agile = 0;

    double yaw_target(double steer, double speed, double throttle, bool sharp) const;
    // Updates the three state values; returns the yaw-rate change of the tick.
    double respond(double& smoothed_steer, double& yaw_rate, double& yaw_accel, double steer_input,
                   const SteerMotion& motion, double dt) const;
};

// Steer clamped to -1..1, times 1.3 first when boosting; non-finite gives 0.
double scale_steer_input(double steer, bool boost);

}  // namespace dv::vehicle
