#include "dv-data/surface_logic.hpp"

#include "dv-core/env.hpp"
#include "dv-data/pack_routines.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dv::data {

namespace {

constexpr double kSpikeTurn = 2.705260340591211;   // 155 degrees
constexpr double kZigzagTurn = 0.6981317007977318;  // 40 degrees

double dist(const RingPoint& a, const RingPoint& b) { return std::hypot(a.x - b.x, a.z - b.z); }
double cross(double ax, double az, double bx, double bz) { return ax * bz - az * bx; }

double segment_distance(const RingPoint& p, const RingPoint& a, const RingPoint& b) {
    const double dx = b.x - a.x, dz = b.z - a.z;
    const double d = dx * dx + dz * dz;
    if (!(d > 1e-12)) return dist(p, a);
    const double t = std::clamp(((p.x - a.x) * dx + (p.z - a.z) * dz) / d, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.z - (a.z + t * dz));
}

int orient(const RingPoint& a, const RingPoint& b, const RingPoint& c) {
    const double v = cross(b.x - a.x, b.z - a.z, c.x - a.x, c.z - a.z);
    return (v > 0) - (v < 0);
}

}  // namespace

Ring dedupe_ring_points(const Ring& points, double t) {
    Ring out;
    for (const auto& p : points)
        if (out.empty() || dist(p, out.back()) > t) out.push_back(p);
    while (out.size() > 1 && dist(out.back(), out.front()) <= t) out.pop_back();
    return out;
}

Ring remove_ring_spikes(const Ring& points) {
    Ring r = dedupe_ring_points(points, 0.001);
    while (r.size() > 3) {
        const std::vector<double> turns = collect_turn_angles(r, 0, r.size());
        const auto found = std::find_if(turns.begin(), turns.end(), [](double t) { return std::abs(t) >= kSpikeTurn; });
        if (found == turns.end()) break;
        r.erase(r.begin() + (found - turns.begin()));
        r = dedupe_ring_points(r, 0.001);
    }
    return r;
}

Ring convex_hull(const Ring& points) {
    Ring p = points;
    std::sort(p.begin(), p.end(), [](const RingPoint& a, const RingPoint& b) { return a.x < b.x || (a.x == b.x && a.z < b.z); });
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() <= 2) return p;
    Ring h;
    auto turn_ok = [&](const RingPoint& q) {
        const RingPoint& a = h[h.size() - 2];
        const RingPoint& b = h.back();
        return cross(b.x - a.x, b.z - a.z, q.x - a.x, q.z - a.z) > 0;
    };
    for (const auto& q : p) {
        while (h.size() >= 2 && !turn_ok(q)) h.pop_back();
        h.push_back(q);
    }
    const std::size_t lower = h.size() + 1;
    for (std::size_t i = p.size() - 1; i-- > 0;) {
        while (h.size() >= lower && !turn_ok(p[i])) h.pop_back();
        h.push_back(p[i]);
    }
    h.pop_back();
    return h;
}

RectFit min_area_rect(const Ring& points) {
    const Ring h = convex_hull(points);
    RectFit best;
    if (h.size() <= 2) return best;
    double best_area = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < h.size(); ++i) {
        const RingPoint& a = h[i];
        const RingPoint& b = h[(i + 1) % h.size()];
        const double len = dist(a, b);
        if (!(len >= 1e-9)) continue;
        const double ux = (b.x - a.x) / len, uz = (b.z - a.z) / len;
        double amin = INFINITY, amax = -INFINITY, cmin = INFINITY, cmax = -INFINITY;
        for (const auto& p : h) {
            const double along = ux * p.x + uz * p.z;
            const double across = ux * p.z - uz * p.x;
            amin = std::min(amin, along);
            amax = std::max(amax, along);
            cmin = std::min(cmin, across);
            cmax = std::max(cmax, across);
        }
        const double along = amax - amin, across = cmax - cmin;
        const double area = along * across;
        if (!(area < best_area)) continue;
        best_area = area;
        if (across <= along) best = {ux, uz, along, across};
        else best = {-uz, ux, across, along};
    }
    return best;
}

void douglas_peucker(const Ring& points, const std::vector<std::size_t>& index, double t, std::vector<bool>& keep) {
    if (index.size() <= 2) return;
    std::vector<std::pair<std::size_t, std::size_t>> stack = {{0, index.size() - 1}};
    while (!stack.empty()) {
        const auto [first, last] = stack.back();
        stack.pop_back();
        if (last - first + 1 <= 2) continue;
        const RingPoint& a = points[index[first]];
        const RingPoint& b = points[index[last]];
        double worst = -1.0;
        std::size_t at = first;
        for (std::size_t k = first + 1; k < last; ++k) {
            const double d = segment_distance(points[index[k]], a, b);
            if (d > worst) {
                worst = d;
                at = k;
            }
        }
        if (!(worst > t)) continue;
        keep[index[at]] = true;
        stack.emplace_back(at, last);
        stack.emplace_back(first, at);
    }
}

double ring_area(const Ring& r) {
    double s = 0.0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        const RingPoint& a = r[i];
        const RingPoint& b = r[(i + 1) % r.size()];
        s += a.x * b.z - b.x * a.z;
    }
    return std::abs(s) / 2.0;
}

double ring_perimeter(const Ring& r) {
    double s = 0.0;
    for (std::size_t i = 0; i < r.size(); ++i) s += dist(r[i], r[(i + 1) % r.size()]);
    return s;
}

Ring simplify_ring(const Ring& points, double t) {
    const std::size_t n = points.size();
    if (n <= 4) return points;
    std::size_t f = 0;
    double far = -1.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = dist(points[i], points[0]);
        if (d >= far) {
            far = d;
            f = i;
        }
    }
    std::vector<bool> keep(n, false);
    keep[0] = keep[f] = true;
    const std::vector<std::size_t> index = wrapped_index_range(n, 0, n);  // 0 .. n - 1, then 0 again
    douglas_peucker(points, {index.begin(), index.begin() + static_cast<std::ptrdiff_t>(f) + 1}, t, keep);
    douglas_peucker(points, {index.begin() + static_cast<std::ptrdiff_t>(f), index.end()}, t, keep);
    Ring out = collect_kept_points(keep, points, 0, n);
    if (out.size() > 2 && ring_area(out) > 1e-6) return out;
    return points;
}

bool ring_self_intersects(const Ring& r) {
    const std::size_t n = r.size();
    if (n < 4) return false;
    std::vector<EdgeExtent> edges;
    edges.reserve(n);
    ring_edge_x_extents(r, 0, n, edges);
    // An edge whose x is not a number sorts last, so the order stays strict.
    const auto key = [](const EdgeExtent& e) { return std::isnan(e.min_x) ? INFINITY : e.min_x; };
    std::sort(edges.begin(), edges.end(), [&](const EdgeExtent& a, const EdgeExtent& b) {
        return key(a) < key(b) || (key(a) == key(b) && a.edge < b.edge);
    });
    for (std::size_t e = 0; e < n; ++e) {
        for (std::size_t f = e + 1; f < n && edges[f].min_x <= edges[e].max_x; ++f) {
            const std::size_t i = edges[e].edge, j = edges[f].edge;
            if ((i + 1) % n == j || (j + 1) % n == i) continue;
            const RingPoint &a0 = r[i], &a1 = r[(i + 1) % n], &b0 = r[j], &b1 = r[(j + 1) % n];
            const int o1 = orient(b0, b1, a0), o2 = orient(b0, b1, a1);
            const int o3 = orient(a0, a1, b0), o4 = orient(a0, a1, b1);
            if (o1 && o2 && o3 && o4 && o1 != o2 && o3 != o4) return true;
        }
    }
    return false;
}

RingShape fit_ring_shape(const Ring& points) {
    const Ring r = dedupe_ring_points(points, 0.001);
    RingShape s;
    s.vertices = r.size();
    const std::size_t n = r.size();
    if (n < 3) return s;
    s.area = ring_area(r);
    s.perimeter = ring_perimeter(r);
    s.mean_width = s.perimeter > 0.0 ? 2.0 * s.area / s.perimeter : 0.0;
    const std::vector<double> turns = collect_turn_angles(r, 0, n);
    for (std::size_t j = 0; j < n; ++j) {
        const double t = turns[j];
        if (std::abs(t) >= kSpikeTurn) {
            ++s.spikes;
            continue;
        }
        if (std::abs(t) < kZigzagTurn) continue;
        const double in = dist(r[(j + n - 1) % n], r[j]);
        const double out = dist(r[j], r[(j + 1) % n]);
        if (!(in < 1.6 && out < 1.6)) continue;
        const double next = turns[(j + 1) % n];
        if (std::abs(next) >= kZigzagTurn && (t >= 0.0) != (next >= 0.0)) ++s.zigzags;
    }
    const double simple = ring_perimeter(simplify_ring(r, 0.35));
    s.wiggle = simple > 1e-9 ? s.perimeter / simple : 1.0;
    const RectFit rect = min_area_rect(r);
    s.rect_long = rect.long_extent;
    s.rect_short = rect.short_extent;
    const double rect_area = rect.long_extent * rect.short_extent;
    s.fill = rect_area > 1e-9 ? std::min(s.area / rect_area, 1.0) : 0.0;
    s.self_intersecting = ring_self_intersects(r);
    return s;
}

std::pair<Ring, bool> classify_ring(const Ring& points) {
    const RingShape m = fit_ring_shape(points);
    const bool zig = m.zigzags >= 4 && m.wiggle > 1.08;
    if (m.spikes == 0 && !zig) return {points, false};
    Ring c = remove_ring_spikes(points);
    if (zig) c = remove_ring_spikes(simplify_ring(c, std::clamp(0.33 * m.mean_width, 0.35, 1.0)));
    if (c.size() < 3) return {points, false};
    return {std::move(c), true};
}

bool surface_logic_enabled() {
    static const bool enabled = core::env_switch("DV_SURFACE_LOGIC").value_or("") != "0";
    return enabled;
}

}  // namespace dv::data
