#include "dv-vehicle/maths.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

double wrap_angle(double a) { return std::atan2(std::sin(a), std::cos(a)); }

std::array<double, 3> quat_rotate(const std::array<float, 4>& q, const std::array<double, 3>& v) {
    const double qx = q[0], qy = q[1], qz = q[2], qw = q[3];
    // t = 2 (q.xyz x v); v' = v + w t + q.xyz x t
    const double tx = 2.0 * (qy * v[2] - qz * v[1]);
    const double ty = 2.0 * (qz * v[0] - qx * v[2]);
    const double tz = 2.0 * (qx * v[1] - qy * v[0]);
    return {v[0] + qw * tx + (qy * tz - qz * ty), v[1] + qw * ty + (qz * tx - qx * tz),
            v[2] + qw * tz + (qx * ty - qy * tx)};
}

double hypot(double a, double b) {
    if (std::isinf(a) || std::isinf(b)) return INFINITY;
    if (std::isnan(a) || std::isnan(b)) return NAN;
    a = std::fabs(a);
    b = std::fabs(b);
    const double big = std::max(a, b), small = std::min(a, b);
    if (big == 0.0) return 0.0;
    const double r = small / big;
    // 1 + r^2 with the rounding error of the square carried (a two-term compensated sum).
    const double sq = r * r;
    const double err = std::fma(r, r, -sq);
    const double sum = 1.0 + sq;
    const double comp = (1.0 - sum) + sq + err;
    return big * std::sqrt(sum + comp);
}

double clamp_finite(double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0; }

void cap_planar_speed(Motion& m, double old_vx, double old_vz, double cap, double decay) {
    const double u = std::hypot(m.vx, m.vz);
    const double s = std::hypot(old_vx, old_vz);
    const double allowed = cap + decay * std::max(s - cap, 0.0);
    if (u > 0.0) {
        const double k = std::min(u, allowed) / u;
        m.vx *= k;
        m.vz *= k;
    }
}

}  // namespace dv::vehicle
