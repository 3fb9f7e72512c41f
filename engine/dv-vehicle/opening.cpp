#include "dv-vehicle/opening.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

bool OrientedBox::contains(double x, double z) const {
    const double dx = x - centre_x, dz = z - centre_z;
    const double along = dx * axis_x + dz * axis_z;
    const double across = dz * axis_x - dx * axis_z;
    return std::fabs(along) <= half_length && std::fabs(across) <= half_width;
}

bool OpeningWorldQuery::in_opening(double x, double z) const {
    return std::any_of(openings_.begin(), openings_.end(), [&](const OrientedBox& b) { return b.contains(x, z); });
}

bool OpeningWorldQuery::both_in_one(double x0, double z0, double x1, double z1) const {
    return std::any_of(openings_.begin(), openings_.end(),
                       [&](const OrientedBox& b) { return b.contains(x0, z0) && b.contains(x1, z1); });
}

bool OpeningWorldQuery::crossing_open(const world::ObstacleContact& hit, double x0, double z0, double x1,
                                      double z1) const {
    const double m = hit.normal_x * (x0 - x1) + hit.normal_z * (z0 - z1);
    const double t = m > 1e-9 ? std::min(hit.depth / m, 1.0) : 0.0;
    return extra_->is_open(x1 + t * (x0 - x1), z1 + t * (z0 - z1));
}

std::optional<world::ObstacleContact> OpeningWorldQuery::push_out(double x, double z, double radius) const {
    if (in_opening(x, z)) return std::nullopt;
    auto hit = inner_.push_out(x, z, radius);
    if (!hit) return std::nullopt;
    if (extra_) {
        const double reach = radius - hit->depth;
        if (extra_->is_open(x - hit->normal_x * reach, z - hit->normal_z * reach)) return std::nullopt;
    }
    return hit;
}

bool OpeningWorldQuery::blocked_near(double x, double z, double radius) const {
    if (in_opening(x, z)) return false;
    if (extra_) {
        if (auto hit = inner_.push_out(x, z, radius)) {
            const double reach = radius - hit->depth;
            if (extra_->is_open(x - hit->normal_x * reach, z - hit->normal_z * reach)) return false;
        }
    }
    return inner_.blocked_near(x, z, radius);
}

bool OpeningWorldQuery::line_of_sight(double x0, double z0, double x1, double z1) const {
    if (both_in_one(x0, z0, x1, z1)) return true;
    if (inner_.line_of_sight(x0, z0, x1, z1)) return true;
    if (!extra_) return false;
    auto hit = inner_.segment_hit(x0, z0, x1, z1);
    if (!hit) return true;
    return crossing_open(*hit, x0, z0, x1, z1);
}

std::optional<world::ObstacleContact> OpeningWorldQuery::segment_hit(double x0, double z0, double x1, double z1) const {
    if (both_in_one(x0, z0, x1, z1)) return std::nullopt;
    auto hit = inner_.segment_hit(x0, z0, x1, z1);
    if (!hit) return std::nullopt;
    if (extra_ && crossing_open(*hit, x0, z0, x1, z1)) return std::nullopt;
    return hit;
}

}  // namespace dv::vehicle
