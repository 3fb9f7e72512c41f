#include "dv-world/ramp_shapes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::world {

namespace {
constexpr double kTau = 2.0 * std::numbers::pi;

double smooth01(double e) { return e * e * (3.0 - 2.0 * e); }

// Angle of the point from the arc's start, in [0, 2π), and the span.
std::pair<double, double> arc_angle(const RampShape& s, double dx, double dz) {
    double rel = std::fmod(std::atan2(dx, dz) - s.start_heading, kTau);
    if (rel < 0.0) rel += kTau;
    return {rel, s.end_heading - s.start_heading};
}
}  // namespace

std::optional<double> RampShape::surface_height(double px, double pz) const {
    const double dx = px - x, dz = pz - z;
    if (kind == 0) {
        const double s = std::sin(heading), c = std::cos(heading);
        const double lateral = std::abs(c * dx - s * dz);
        if (lateral > half_width) return std::nullopt;
        const double along = s * dx + c * dz;
        if (std::abs(along) > half_length || profile.empty()) return std::nullopt;
        double h = 0.0;
        if (along < profile.front().first) {
            h = 0.0;
        } else if (along == profile.front().first) {
            h = profile.front().second;
        } else if (along >= profile.back().first) {
            h = along == profile.back().first ? profile.back().second : 0.0;
        } else {
            std::size_t i = 0;
            while (profile[i].first < along) ++i;
            const auto& a = profile[i - 1];
            const auto& b = profile[i];
            double u = a.first < b.first ? (along - a.first) / (b.first - a.first) : 1.0;
            if (smooth) u = smooth01(u);
            h = a.second + (b.second - a.second) * u;
        }
        if (lateral <= flat_half_width) return h;
        return h * std::clamp((half_width - lateral) / std::max(half_width - flat_half_width, 1e-6), 0.0, 1.0);
    }
    const double r = std::hypot(dx, dz);
    if (r < inner_radius || r > std::max(peak_radius, outer_radius)) return std::nullopt;
    const auto [rel, span] = arc_angle(*this, dx, dz);
    if (rel > span) return std::nullopt;
    const double a = smooth01(std::clamp(std::min(rel, span - rel) / std::max(fade_angle, 1e-6), 0.0, 1.0));
    const double q = r <= peak_radius ? (r - inner_radius) / (peak_radius - inner_radius)
                                      : (outer_radius - r) / std::max(outer_radius - peak_radius, 1e-6);
    return a * q * peak_height;
}

bool RampShape::contains(double px, double pz) const {
    const double dx = px - x, dz = pz - z;
    if (kind == 0) {
        const double s = std::sin(heading), c = std::cos(heading);
        return std::abs(c * dx - s * dz) <= half_width && std::abs(s * dx + c * dz) <= half_length;
    }
    if (std::hypot(dx, dz) > std::max(peak_radius, outer_radius)) return false;
    const auto [rel, span] = arc_angle(*this, dx, dz);
    return rel <= span;
}

RampShapes RampShapes::from_shapes(std::vector<RampShape> shapes) {
    RampShapes out;
    out.box = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const auto& s : shapes) {
        const double R = s.kind == 1 ? s.outer_radius : std::hypot(s.half_width, s.half_length);
        auto lower = [](double& v, double c) { if (!std::isnan(c) && c < v) v = c; };
        auto raise = [](double& v, double c) { if (!std::isnan(c) && c > v) v = c; };
        lower(out.box[0], s.x - R);
        lower(out.box[1], s.z - R);
        raise(out.box[2], s.x + R);
        raise(out.box[3], s.z + R);
    }
    out.shapes = std::move(shapes);
    return out;
}

bool RampShapes::ground_at(double x, double z) const {
    if (shapes.empty() || !(box[0] <= x && x <= box[2] && box[1] <= z && z <= box[3])) return false;
    for (const auto& s : shapes)
        if (s.ground && s.contains(x, z)) return true;
    return false;
}

std::optional<double> RampShapes::surface_height(double x, double z, double ceiling, double slack) const {
    if (shapes.empty() || !(box[0] <= x && x <= box[2] && box[1] <= z && z <= box[3])) return std::nullopt;
    const double limit = ceiling + slack;
    std::optional<double> best;
    for (const auto& s : shapes) {
        const auto h = s.surface_height(x, z);
        if (!h || !(*h > 1e-4)) continue;
        const double f = *h + s.base_height;
        if (f <= limit && (!best || f > *best)) best = f;
    }
    return best;
}

}  // namespace dv::world
