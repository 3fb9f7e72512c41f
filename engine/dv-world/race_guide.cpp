#include "dv-world/race_guide.hpp"

#include "dv-world/world.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <set>

namespace dv::world {

namespace {
constexpr double kSideReach = 15.0;    // guide-line clearance samples either side of the junction
constexpr double kSideMargin = 0.6 + 1.5;
constexpr double kWallReach = 40.0;
constexpr double kSpanHalf = 30.0;
}  // namespace

double GuideLine::distance_to(double px, double pz) const {
    const double h = length * 0.5;
    const double t = std::clamp((px - x) * dir_x + (pz - z) * dir_z, -h, h);
    return std::hypot(px - (x + dir_x * t), pz - (z + dir_z * t));
}

void race_guide_fence_spans(const World& world, const GuideCourse& course, std::vector<GuideItem>& items,
                            const std::vector<GuideLine>& guides) {
    for (GuideItem& item : items) {
        item.spans.clear();
        if (!item.active || item.closed_pairs.empty() || item.guide >= guides.size()) continue;
        if (item.node >= world.graph.node_count()) continue;  // no position to test walls at
        const GuideLine& guide = guides[item.guide];
        std::vector<FenceSpan> spans;
        std::size_t matches = 0;
        for (std::size_t i = 0; i < course.nodes.size(); ++i) {
            if (course.nodes[i] != item.node) continue;
            ++matches;
            const double f = course.distance_of(i);
            double plus = INFINITY, minus = INFINITY;
            for (int step = 0; step <= 2 * static_cast<int>(kSideReach); ++step) {
                const double s = f - kSideReach + step;
                const CourseSample c = course.sample_at(std::clamp(s, 0.0, course.length));
                const double w = c.width * 0.5 + kSideMargin;
                const double nx = c.tz * w, nz = -c.tx * w;
                plus = std::min(plus, guide.distance_to(c.x + nx, c.z + nz));
                minus = std::min(minus, guide.distance_to(c.x - nx, c.z - nz));
            }
            const double side = minus < plus ? -1.0 : 1.0;
            const auto at = world.graph.position(item.node);
            const CourseSample here = course.sample_at(std::clamp(f, 0.0, course.length));
            WallSideQuery q{false, at[0], at[1], kWallReach * kWallReach, side * here.tz, -side * here.tx};
            world.obstacles.wall_within_on_side(at[0], at[1], kWallReach, q);
            if (q.found) continue;
            spans.push_back({std::max(f - kSpanHalf, 0.0), std::min(f + kSpanHalf, course.length), side});
        }
        std::sort(spans.begin(), spans.end(), [](const FenceSpan& a, const FenceSpan& b) {
            if (auto c = std::strong_order(a.side, b.side); c != 0) return c < 0;
            if (auto c = std::strong_order(a.from, b.from); c != 0) return c < 0;
            return std::strong_order(a.to, b.to) < 0;
        });
        for (const FenceSpan& s : spans) {
            if (!item.spans.empty() && item.spans.back().side == s.side && !(s.from > item.spans.back().to))
                item.spans.back().to = std::max(item.spans.back().to, s.to);
            else
                item.spans.push_back(s);
        }
        item.walled = spans.empty() && matches > 0;
    }
}

std::vector<NodePair> race_guide_closed_edges(const GuideCourse& course, const std::vector<GuideItem>& items,
                                              const std::vector<NodePair>& gate_pairs) {
    std::set<NodePair> course_edges;
    for (std::size_t i = 0; i + 1 < course.nodes.size(); ++i)
        course_edges.insert(std::minmax(course.nodes[i], course.nodes[i + 1]));
    std::set<NodePair> closed;
    auto add = [&](const NodePair& p) {
        if (!course_edges.contains(std::minmax(p.first, p.second))) closed.insert(p);
    };
    for (const GuideItem& item : items)
        for (const NodePair& p : item.closed_pairs) add(p);
    for (const NodePair& p : gate_pairs) add(p);
    return {closed.begin(), closed.end()};
}

bool race_node_allowed(const World& world, const std::function<bool(double, double, double)>& provider,
                       std::uint32_t node) {
    if (!provider) return true;
    if (node >= world.graph.node_count()) return false;
    const auto at = world.graph.position(node);
    return provider(at[0], at[1], 180.0);
}

}  // namespace dv::world
