#include "dv-vehicle/climb.hpp"

#include "dv-vehicle/maths.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

bool bank_ahead(const world::WorldQuery& q, bool mode, double r, double x, double y, double z,
                const std::array<float, 3>& n) {
    const double horizontal = vehicle::hypot(n[0], n[2]);
    if (n[1] < 0.62f || !(horizontal >= 0.08)) return false;
    const double t = q.terrain_height(x, z);
    if (!(std::fabs(y - t) <= 0.6 || (mode && std::fabs(y - r) <= 0.6))) return false;
    const double dx = -n[0] / horizontal, dz = -n[2] / horizontal;
    if (!((q.terrain_height(x + 2.5 * dx, z + 2.5 * dz) - t) / 2.5 > 0.06)) return false;
    if (q.is_on_road(x, z, y)) return true;
    bool behind = false;
    for (double s : {0.0, 1.0, 2.0, 3.0, 4.5}) behind = behind || q.is_open_water(x - s * dx, z - s * dz, t);
    double highest = t;
    for (int i = 1; i <= 18; ++i) {
        const double s = 2.0 * i;
        const double px = x + s * dx, pz = z + s * dz;
        if (q.is_open_water(px, pz, t)) return highest - t >= 2.2;
        highest = std::max(highest, q.terrain_height(px, pz));
        if (highest - t >= 2.2) return true;
    }
    return !behind;
}

}  // namespace dv::vehicle
