#include "dv-vehicle/water_steer.hpp"

#include "dv-vehicle/maths.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

double SteerProfile::yaw_target(double steer, double speed, double throttle, bool sharp) const {
    const double v = std::fabs(speed);
    double gain = 1.0;
    if (agile) {
        const double h = std::max(top_speed, 1.0);
        const double x = std::clamp((v - 0.6 * h) / (0.97 * h - 0.6 * h), 0.0, 1.0);
        gain = 1.0 + 1.5 * (1.0 - (3.0 - 2.0 * x) * x * x);
    }
    double scale = 1.0;
    if (speed_scaled && v > scale_from && scale_ref / v < 1.0) scale = scale_ref / v;
    const double authority = std::min(0.35 * std::clamp(throttle, 0.0, 1.0) + 0.11 * v, 1.4);
    double target = gain * steer * authority * turn_rate * scale;
    if (speed < -0.5) target = -target;
    if (sharp) target *= 1.5;
    return target;
}

double SteerProfile::respond(double& smoothed, double& yaw_rate, double& accel, double input, const SteerMotion& m,
                             double dt) const {
    if (!(dt > 0.0)) return 0.0;
    const double k = agile ? 12.0 : 6.0;
    smoothed += std::min(k * dt, 1.0) * (input - smoothed);
    const double target = yaw_target(smoothed, m.speed, m.throttle, m.sharp);
    double change;
    if (agile) {
        accel = std::clamp(accel + (-14.0 * accel + 100.0 * (target - yaw_rate)) * dt, -60.0, 60.0);
        change = accel * dt;
    } else {
        change = (target - yaw_rate) * std::min(2.5 * std::max(turn_rate, 1.0) * dt, 1.0);
        accel = 0.0;
    }
    yaw_rate += change;
    return change;
}

double scale_steer_input(double steer, bool boost) { return clamp_finite(boost ? steer * 1.3 : steer, -1.0, 1.0); }

}  // namespace dv::vehicle
