#pragma once
// Small maths shared by all vehicle code.
#include "dv-vehicle/drive_input.hpp"

#include <array>

namespace dv::vehicle {

// atan2(sin a, cos a): an angle brought into -pi..pi.
double wrap_angle(double a);

// Rotates an f64 vector by a unit quaternion of four f32 (x, y, z, w).
std::array<double, 3> quat_rotate(const std::array<float, 4>& q, const std::array<double, 3>& v);

// sqrt(a^2 + b^2) without overflow: infinite when either is infinite, NaN when either is NaN and
// neither is infinite, 0 for (0, 0).
double hypot(double a, double b);

// clamp that reads a non-finite value as 0 first, so NaN never passes through.
double clamp_finite(double v, double lo, double hi);

// Scales the planar velocity down to what a speed cap allows: the cap plus the old overspeed
// decayed by `decay` (a car above the cap slows toward it, never below it in one step).
void cap_planar_speed(Motion& m, double old_vx, double old_vz, double cap, double decay);

}  // namespace dv::vehicle
