#pragma once
// Small planar helpers shared by the hull's contact and overlap code.
#include "dv-vehicle/hull.hpp"
#include "dv-vehicle/maths.hpp"

#include <cmath>

namespace dv::vehicle::hull_maths {

inline constexpr double kTiny = 1e-6;  // lengths below this are no direction

inline Point2 forward_of(double h) { return {std::sin(h), std::cos(h)}; }
inline Point2 lateral_of(double h) { return {std::cos(h), -std::sin(h)}; }
inline double dot(Point2 a, Point2 b) { return a.x * b.x + a.z * b.z; }

// Unit vector, or (0, 0) below the tiny length (or when not finite).
inline Point2 unit(double x, double z) {
    const double len = vehicle::hypot(x, z);
    if (!(len >= kTiny) || !std::isfinite(len)) return {0.0, 0.0};
    return {x / len, z / len};
}
inline bool is_zero(Point2 p) { return p.x == 0.0 && p.z == 0.0; }

// Against the motion when the car moves faster than 0.3 m/s, else backwards.
inline Point2 back_direction(const Vehicle& v) {
    const double s = vehicle::hypot(v.vx, v.vz);
    if (s > 0.3 && std::isfinite(s)) return {-v.vx / s, -v.vz / s};
    const Point2 f = forward_of(v.heading);
    return {-f.x, -f.z};
}

// Runs f with the car's pose moved, then puts the pose back.
template <class F>
auto at_pose(Vehicle& v, double x, double z, double heading, F&& f) {
    const double ox = v.x, oz = v.z, oh = v.heading;
    v.x = x, v.z = z, v.heading = heading;
    auto r = f();
    v.x = ox, v.z = oz, v.heading = oh;
    return r;
}

}  // namespace dv::vehicle::hull_maths
