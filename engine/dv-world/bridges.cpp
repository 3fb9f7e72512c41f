#include "dv-world/bridges.hpp"

#include <cmath>
#include <limits>

namespace dv::world {

std::optional<double> Bridges::bridge_deck_height(std::uint32_t road, double x, double z) const {
    auto it = bridge_of_road.find(road);
    if (it == bridge_of_road.end() || it->second.bridge >= bridges.size()) return std::nullopt;
    const Bridge& b = bridges[it->second.bridge];
    const std::uint64_t end = std::min<std::uint64_t>({it->second.end, b.xs.size(), b.zs.size(), b.heights.size()});
    if (it->second.first >= end) return std::nullopt;
    if (end - it->second.first == 1) return b.heights[it->second.first];
    double best = std::numeric_limits<double>::infinity();
    double height = b.heights[it->second.first];
    for (std::uint64_t i = it->second.first; i + 1 < end; ++i) {
        const SegmentNearest n = nearest_on_segment(x, z, b.xs[i], b.zs[i], b.xs[i + 1], b.zs[i + 1]);
        if (n.dist < best) {
            best = n.dist;
            height = b.heights[i] + (b.heights[i + 1] - b.heights[i]) * n.t;
        }
    }
    return height;
}

bool Bridges::deck_overhead(double x, double z, double r, double y) const {
    bool found = false;
    deck_grid.visit_segments(deck_grid.range_of(x - r, z - r, x + r, z + r), [&](std::uint32_t, const auto& s) {
        if (found || s.payload.bridge >= bridges.size()) return;
        const Bridge& b = bridges[s.payload.bridge];
        const std::uint64_t i = s.payload.segment;
        if (i + 1 >= b.heights.size()) return;
        const SegmentNearest n = nearest_on_segment(x, z, s.x0, s.z0, s.x1, s.z1);
        if (n.dist > r + b.half_width) return;
        const double deck = b.heights[i] + (b.heights[i + 1] - b.heights[i]) * n.t;
        if (deck > y + 2.2) found = true;
    });
    return found;
}

}  // namespace dv::world
