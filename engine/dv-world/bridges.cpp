#include "dv-world/bridges.hpp"

#include <cmath>
#include <limits>

namespace dv::world {

std::optional<BridgeProjection> project_on_bridge(const Bridge& b, double x, double z, std::uint64_t first,
                                                  std::uint64_t end) {
    end = std::min<std::uint64_t>(end, b.xs.size() ? b.xs.size() - 1 : 0);
    if (first >= end) return std::nullopt;
    std::optional<BridgeProjection> best;
    for (std::uint64_t i = first; i < end; ++i) {
        const double dx = b.xs[i + 1] - b.xs[i], dz = b.zs[i + 1] - b.zs[i];
        double q = dx * dx + dz * dz;
        if (q == 0.0) q = 1.0;
        const double t_raw = ((x - b.xs[i]) * dx + (z - b.zs[i]) * dz) / q;
        const double t = std::clamp(t_raw, 0.0, 1.0);
        const double ex = b.xs[i] + t * dx - x, ez = b.zs[i] + t * dz - z;
        const double d2 = ex * ex + ez * ez;
        if (!best || d2 < best->dist2) best = BridgeProjection{i, t, t_raw, d2};
    }
    return best;
}

double height_at_projection(const Bridge& b, const BridgeProjection& p) {
    const std::size_t n = b.heights.size();
    const std::uint64_t i = p.segment;
    if (i == 0 && p.t_raw < 0.0)
        return b.heights[0] + p.t_raw * std::hypot(b.xs[1] - b.xs[0], b.zs[1] - b.zs[0]) * b.ends[0].deck_grade;
    if (i == n - 2 && p.t_raw > 1.0)
        return b.heights[n - 1] -
               (p.t_raw - 1.0) * std::hypot(b.xs[n - 1] - b.xs[n - 2], b.zs[n - 1] - b.zs[n - 2]) * b.ends[1].deck_grade;
    return b.heights[i] + (static_cast<double>(b.heights[i + 1]) - b.heights[i]) * p.t;
}

const Bridge* Bridges::bridge_of(std::uint32_t road) const {
    auto it = bridge_of_road.find(road);
    if (it == bridge_of_road.end() || it->second.bridge >= bridges.size()) return nullptr;
    return &bridges[it->second.bridge];
}

std::optional<double> Bridges::bridge_deck_height(std::uint32_t road, double x, double z) const {
    auto it = bridge_of_road.find(road);
    if (it == bridge_of_road.end() || it->second.bridge >= bridges.size()) return std::nullopt;
    const Bridge& b = bridges[it->second.bridge];
    if (b.heights.empty() || b.heights.size() != b.xs.size()) return std::nullopt;
    const auto p = project_on_bridge(b, x, z, it->second.first, it->second.end);
    if (!p) return std::nullopt;
    return height_at_projection(b, *p);
}

std::optional<std::tuple<Bridge, std::uint64_t, std::uint64_t>> Bridges::bridge_with_span(std::uint32_t road) const {
    auto it = bridge_of_road.find(road);
    if (it == bridge_of_road.end() || it->second.bridge >= bridges.size()) return std::nullopt;
    const Bridge& b = bridges[it->second.bridge];
    if (b.heights.empty()) return std::nullopt;
    return std::tuple{b, it->second.first, it->second.end};
}

std::optional<ApproachRamp> Bridges::approach_end_near(std::uint32_t road, double ax, double az, double bx,
                                                       double bz) const {
    auto it = ends_of_road.find(road);
    if (it == ends_of_road.end()) return std::nullopt;
    std::optional<ApproachRamp> best;
    double best_d = 40.0;
    for (const auto& [bridge, end] : it->second) {
        if (bridge >= bridges.size() || end > 1) continue;
        const BridgeEnd& e = bridges[bridge].ends[end];
        const double d1 = std::hypot(ax - e.x, az - e.z), d2 = std::hypot(bx - e.x, bz - e.z);
        const double d = std::isnan(d2) ? d1 : std::min(d1, d2);
        if (d < best_d) {
            best_d = d;
            best = e.approach;
        }
    }
    return best;
}

void Bridges::for_each_deck_near(double x, double z, double r,
                                 const std::function<void(const Bridge&, double)>& accept) const {
    const double reach = r + widest;
    deck_grid.visit_segments(deck_grid.range_of(x - reach, z - reach, x + reach, z + reach), [&](std::uint32_t, const auto& s) {
        if (s.payload.bridge >= bridges.size()) return;
        const Bridge& b = bridges[s.payload.bridge];
        const std::uint64_t j = s.payload.segment;
        const std::size_t n = b.xs.size();
        if (j + 1 >= b.heights.size()) return;
        const double dx = s.x1 - s.x0, dz = s.z1 - s.z0;
        double q = dx * dx + dz * dz;
        if (q == 0.0) q = 1.0;
        double t = ((x - s.x0) * dx + (z - s.z0) * dz) / q;
        // Only the first segment reaches before the start and only the last past the end.
        if (!(j == 0 || t >= 0.0) || !(t <= 1.0 || j + 2 >= n)) return;
        t = std::clamp(t, 0.0, 1.0);
        if (std::hypot(x - (s.x0 + t * dx), z - (s.z0 + t * dz)) > b.half_width + r) return;
        accept(b, b.heights[j] + (static_cast<double>(b.heights[j + 1]) - b.heights[j]) * t);
    });
}

void Bridges::deck_query(double x, double z, double r, DeckVisit& visit) const {
    for_each_deck_near(x, z, r, [&](const Bridge& b, double h) {
        switch (visit.kind) {
            case DeckVisitor::HighestCar:
                if (!b.carries_cars) break;
                [[fallthrough]];
            case DeckVisitor::Highest:
                if (h > visit.best && h <= visit.limit) {
                    visit.best = h;
                    visit.found = true;
                }
                break;
            case DeckVisitor::NearHeight:
                if (std::abs(h - visit.reference) <= 1.0) visit.found = true;
                break;
            case DeckVisitor::Any: visit.found = true; break;
        }
    });
}

std::optional<std::pair<double, double>> Bridges::deck_contact_visit(double x, double z, double y) const {
    const double reach = widest + 0.3;
    std::optional<std::pair<double, double>> best;
    deck_grid.visit_segments(deck_grid.range_of(x - reach, z - reach, x + reach, z + reach), [&](std::uint32_t, const auto& s) {
        if (s.payload.bridge >= bridges.size()) return;
        const Bridge& b = bridges[s.payload.bridge];
        const std::uint64_t i = s.payload.segment;
        if (i + 1 >= b.heights.size() || i + 1 >= b.bottoms.size()) return;
        const SegmentNearest n = nearest_on_segment(x, z, s.x0, s.z0, s.x1, s.z1);
        if (n.dist > reach) return;
        const double top = b.heights[i] + (static_cast<double>(b.heights[i + 1]) - b.heights[i]) * n.t;
        const double under = b.bottoms[i] + (static_cast<double>(b.bottoms[i + 1]) - b.bottoms[i]) * n.t;
        if (!(top > y)) return;
        if (!best || under < best->first) best = std::pair{under, top};
    });
    return best;
}

void Bridges::visit_decks_near(double x, double z, double r, const std::function<void(double)>& add_overhead) const {
    for_each_deck_near(x, z, r, [&](const Bridge&, double h) { add_overhead(h); });
}

bool Bridges::deck_near(double x, double z, double r) const {
    bool near = false;
    for_each_deck_near(x, z, r, [&](const Bridge&, double) { near = true; });
    return near;
}

bool Bridges::deck_overhead(double x, double z, double r, double y) const {
    bool found = false;
    for_each_deck_near(x, z, r, [&](const Bridge&, double h) { found = found || h > y + 2.2; });
    return found;
}

}  // namespace dv::world
