#include "dv-world/bridges.hpp"

#include "dv-core/log.hpp"
#include "dv-world/road_class.hpp"

#include <string>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace dv::world {

std::array<double, 3> point_along_polyline(const std::vector<double>& points, double d) {
    const std::size_t n = points.size() / 2;
    if (n == 0) return {0.0, 0.0, 0.0};
    if (n == 1) return {points[0], points[1], 0.0};
    double walked = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double ax = points[2 * i], az = points[2 * i + 1], bx = points[2 * i + 2], bz = points[2 * i + 3];
        const double len = std::hypot(bx - ax, bz - az);
        const double remaining = d - walked;
        if (remaining <= len) {
            const double t = len == 0.0 ? 0.0 : remaining / len;
            return {ax + (bx - ax) * t, az + (bz - az) * t, d};
        }
        walked += len;
    }
    return {points[2 * n - 2], points[2 * n - 1], walked};
}

namespace {

constexpr double kLongestSpan = 20000.0;

using NodeRoads = std::unordered_map<std::uint32_t, std::vector<std::uint32_t>, CellHasher>;

struct Piece {
    std::uint32_t road;
    bool reversed;
};

// Roads whose node indices all lie in the node list; the others take no part in bridges.
bool road_ok(const data::MapData& map, const data::Road& r) {
    const std::uint64_t n = map.nodes.size() / 2;
    return std::all_of(r.n.begin(), r.n.end(), [&](std::uint32_t k) { return k < n; });
}

std::optional<std::uint32_t> continuation(const data::MapData& map, const NodeRoads& node_roads, std::uint32_t k,
                                          std::uint32_t m) {
    auto it = node_roads.find(m);
    if (it == node_roads.end() || it->second.size() != 2) return std::nullopt;
    const std::uint32_t o = it->second[0] == k ? it->second[1] : it->second[0];
    const data::Road& ro = map.roads[o];
    const data::Road& rk = map.roads[k];
    if (!ro.b || ro.n.empty() || rk.n.empty()) return std::nullopt;
    if (m != ro.n.front() && m != ro.n.back()) return std::nullopt;
    if (m != rk.n.front() && m != rk.n.back()) return std::nullopt;
    return o;
}

std::array<double, 2> node_xy(const data::MapData& map, std::uint32_t k) { return {map.nodes[2 * k], map.nodes[2 * k + 1]}; }

BridgeEnd make_bridge_end(const Bridge& b, const data::MapData& map, const NodeRoads& node_roads,
                          const HeightGrid& heights, std::uint64_t end) {
    const std::size_t n = b.xs.size();
    const std::size_t a = end == 0 ? 0 : n - 1, nb = end == 0 ? 1 : n - 2;
    BridgeEnd e;
    e.end = end;
    e.node = end == 0 ? b.nodes.front() : b.nodes.back();
    e.x = b.xs[a];
    e.z = b.zs[a];
    double len = std::hypot(b.xs[nb] - e.x, b.zs[nb] - e.z);
    if (len == 0.0) len = 1.0;
    e.dir_x = (b.xs[nb] - e.x) / len;
    e.dir_z = (b.zs[nb] - e.z) / len;
    double best = 0.3;
    std::optional<std::vector<double>> kept;
    std::uint32_t kept_road = 0;
    if (auto it = node_roads.find(e.node); it != node_roads.end()) {
        for (std::uint32_t r : it->second) {
            const data::Road& road = map.roads[r];
            if (road.b || road.n.size() < 2) continue;
            std::vector<std::uint32_t> list;
            if (road.n.front() == e.node)
                list = road.n;
            else if (road.n.back() == e.node)
                list.assign(road.n.rbegin(), road.n.rend());
            else
                continue;
            std::vector<double> line;
            for (std::uint32_t k : list) {
                const auto p = node_xy(map, k);
                line.push_back(p[0]);
                line.push_back(p[1]);
            }
            double d = std::hypot(line[2] - e.x, line[3] - e.z);
            if (d == 0.0) d = 1.0;
            const double align = -((line[2] - e.x) * e.dir_x + (line[3] - e.z) * e.dir_z) / d;
            if (align > best) {
                best = align;
                kept = std::move(line);
                kept_road = r;
            }
        }
    }
    if (kept) {
        const auto p12 = point_along_polyline(*kept, 12.0), p32 = point_along_polyline(*kept, 32.0);
        const double h12 = heights.height_at(p12[0], p12[1]), h32 = heights.height_at(p32[0], p32[1]);
        const double grade = std::clamp((h12 - h32) / std::max(p32[2] - p12[2], 4.0), -0.06, 0.06);
        e.approach = ApproachRamp{e.x, e.z, e.dir_x, e.dir_z, h12 + p12[2] * grade, grade};
        e.approach_line = std::move(kept);
        e.approach_road = kept_road;
    } else {
        e.no_approach = true;
    }
    return e;
}

std::optional<Bridge> collect_bridge_candidates(const std::vector<Piece>& chain, const data::MapData& map,
                                                const NodeRoads& node_roads, const HeightGrid& heights,
                                                std::uint64_t index) {
    Bridge b;
    std::vector<std::uint32_t> seg_roads;  // road of the polyline segment ending at node j + 1
    for (std::size_t p = 0; p < chain.size(); ++p) {
        const auto& nodes = map.roads[chain[p].road].n;
        std::vector<std::uint32_t> list(nodes.begin(), nodes.end());
        if (chain[p].reversed) std::reverse(list.begin(), list.end());
        for (std::size_t i = p == 0 ? 0 : 1; i < list.size(); ++i) {
            if (!b.nodes.empty()) seg_roads.push_back(chain[p].road);
            b.nodes.push_back(list[i]);
        }
        b.pieces.push_back({0.0, chain[p].road, chain[p].reversed});
    }
    if (b.nodes.empty()) return std::nullopt;
    const auto first = node_xy(map, b.nodes[0]);
    b.xs = {first[0]};
    b.zs = {first[1]};
    b.dist = {0.0};
    b.road_dist = {0.0};
    double run = 0.0;
    std::optional<std::uint32_t> previous;
    for (std::size_t j = 0; j + 1 < b.nodes.size(); ++j) {
        const std::uint32_t R = seg_roads[j];
        const auto pa = node_xy(map, b.nodes[j]), pb = node_xy(map, b.nodes[j + 1]);
        const double H = std::hypot(pb[0] - pa[0], pb[1] - pa[1]);
        // Sampled every 2 m: a span beyond any real bridge only comes from a damaged map.
        if (!(H <= kLongestSpan)) {
            core::log_line("world: bridge road " + std::to_string(R) + " has a span of " + std::to_string(H) +
                           " m; no bridge made");
            return std::nullopt;
        }
        if (previous != R) run = 0.0;
        previous = R;
        for (auto& piece : b.pieces)
            if (piece.road == R) {
                piece.length += H;
                break;
            }
        if (H >= 0.001) {
            const auto k = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(H * 0.5)));
            for (std::uint64_t t = 1; t <= k; ++t) {
                const double f = static_cast<double>(t) / static_cast<double>(k);
                b.xs.push_back(pa[0] + (pb[0] - pa[0]) * f);
                b.zs.push_back(pa[1] + (pb[1] - pa[1]) * f);
                b.dist.push_back(b.dist.back() + H / static_cast<double>(k));
                b.segment_road.push_back(R);
                b.road_dist.push_back(static_cast<double>(t) * H / static_cast<double>(k) + run);
            }
        }
        run += H;
    }
    if (b.xs.size() < 2) return std::nullopt;
    b.length = b.dist.back();
    for (const auto& p : chain) {
        const data::Road& r = map.roads[p.road];
        b.carries_cars = b.carries_cars || is_car_road_kind(r.c);
        b.level = b.level || r.mv != 0;
        b.roads.push_back(p.road);
    }
    b.half_width = widest_road_half_width(map, b.roads, -INFINITY);
    b.index = index;
    b.ends[0] = make_bridge_end(b, map, node_roads, heights, 0);
    b.ends[1] = make_bridge_end(b, map, node_roads, heights, 1);
    return b;
}

}  // namespace

core::Task<Bridges> build_bridges(const data::MapData& map, const HeightGrid& heights, core::SliceBudget& budget,
                                  double water_level) {
    Bridges out;
    out.water_level = water_level;
    NodeRoads node_roads;
    for (std::uint32_t r = 0; r < map.roads.size(); ++r) {
        co_await budget.tick();
        const data::Road& road = map.roads[r];
        if (!road_ok(map, road)) continue;
        for (std::uint32_t k : road.n) {
            auto& list = node_roads[k];
            if (list.empty() || list.back() != r) {
                if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
            }
        }
    }
    std::unordered_set<std::uint32_t, CellHasher> chained;
    std::vector<std::vector<Piece>> chains;
    for (std::uint32_t r = 0; r < map.roads.size(); ++r) {
        const data::Road& road = map.roads[r];
        if (!road.b || chained.contains(r) || road.n.size() < 2 || !road_ok(map, road)) continue;
        co_await budget.checkpoint();
        std::unordered_set<std::uint32_t, CellHasher> seen{r};
        std::uint32_t k = r, m = road.n.front();
        for (;;) {
            const auto c = continuation(map, node_roads, k, m);
            if (!c || seen.contains(*c)) break;
            seen.insert(*c);
            const auto& cn = map.roads[*c].n;
            m = m == cn.front() ? cn.back() : cn.front();
            k = *c;
        }
        std::vector<Piece> chain;
        for (;;) {
            chained.insert(k);
            const auto& kn = map.roads[k].n;
            chain.push_back({k, m != kn.front()});
            m = m == kn.front() ? kn.back() : kn.front();
            const auto c = continuation(map, node_roads, k, m);
            if (!c || chained.contains(*c)) break;
            k = *c;
        }
        if (auto b = collect_bridge_candidates(chain, map, node_roads, heights, out.bridges.size())) {
            out.bridges.push_back(std::move(*b));
            chains.push_back(std::move(chain));
        }
    }
    for (const Bridge& b : out.bridges)
        for (std::uint32_t x : b.roads) {
            std::optional<std::uint64_t> lo, hi;
            for (std::uint64_t i = 0; i < b.segment_road.size(); ++i)
                if (b.segment_road[i] == x) {
                    if (!lo) lo = i;
                    hi = i;
                }
            if (lo) out.bridge_of_road[x] = RoadSpan{b.index, *lo, *hi + 1};
        }
    for (const Bridge& b : out.bridges)
        for (const BridgeEnd& e : b.ends)
            if (e.approach && e.approach_line) out.ends_of_road[e.approach_road].emplace_back(b.index, e.end);
    out.widest = 1.0;
    for (const Bridge& b : out.bridges)
        if (!std::isnan(b.half_width)) out.widest = std::max(out.widest, b.half_width);
    co_return out;
}

double widest_road_half_width(const data::MapData& map, std::span<const std::uint32_t> roads, double start) {
    double widest = start;
    for (const std::uint32_t r : roads) {
        if (r >= map.roads.size()) continue;
        const double hw = map.roads[r].w * 0.5;
        if (!std::isnan(hw)) widest = std::max(widest, hw);
    }
    return widest;
}

}  // namespace dv::world
