#include "dv-world/road_graph.hpp"

#include "dv-core/frame.hpp"
#include "dv-core/jobs.hpp"
#include "dv-core/log.hpp"
#include "dv-core/prof.hpp"
#include "dv-core/num.hpp"
#include "dv-world/dist_heap.hpp"
#include "dv-world/road_class.hpp"
#include "dv-world/spatial_grid.hpp"
#include "dv-world/world.hpp"

#include <algorithm>
#include <bit>
#include <compare>
#include <cmath>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>

namespace dv::world {

// The passability cache and the recheck queue change through shared references, each under its
// own mutex; no operation holds both.
struct RoadGraph::Shared {
    std::mutex cache_mutex;
    std::unordered_map<std::uint64_t, std::unordered_map<std::uint64_t, bool, CellHasher>, CellHasher> edge_cache;
    std::mutex queue_mutex;
    std::deque<std::uint64_t> recheck_queue;
};

namespace {
constexpr std::size_t kRecheckQueueCap = 40000;
constexpr double kLayerHeightSlack = 3.5;

std::int32_t edge_cell(double v) { return saturating_cast<std::int32_t>(std::floor(v / kEdgeCell)); }
}  // namespace

RoadGraph::RoadGraph() : shared_(std::make_unique<Shared>()) {}
RoadGraph::RoadGraph(RoadGraph&&) noexcept = default;
RoadGraph& RoadGraph::operator=(RoadGraph&&) noexcept = default;
RoadGraph::~RoadGraph() = default;

void RoadGraph::add_edge(std::uint32_t a, std::uint32_t b, double factor, std::uint32_t road) {
    if (node_slot[a] == kNoSlot) {
        node_slot[a] = static_cast<std::uint32_t>(adjacency.size());
        adjacency.push_back({a, {}});
    }
    const auto pa = position(a), pb = position(b);
    const double length = std::hypot(pb[0] - pa[0], pb[1] - pa[1]);
    adjacency[node_slot[a]].neighbours.push_back({factor * length, b, road});
}

std::span<const GraphNeighbour> RoadGraph::neighbours(std::uint32_t node) const {
    if (node >= node_slot.size() || node_slot[node] == kNoSlot) return {};
    return adjacency[node_slot[node]].neighbours;
}

bool RoadGraph::has_node(std::uint32_t node) const { return node < node_slot.size() && node_slot[node] != kNoSlot; }

void RoadGraph::remove_edge(std::uint32_t a, std::uint32_t b) {
    auto unlink = [&](std::uint32_t from, std::uint32_t to) {
        if (!has_node(from)) return;
        auto& list = adjacency[node_slot[from]].neighbours;
        list.erase(std::remove_if(list.begin(), list.end(), [&](const GraphNeighbour& n) { return n.to == to; }),
                   list.end());
    };
    unlink(a, b);
    unlink(b, a);
    const std::uint32_t lo = std::min(a, b), hi = std::max(a, b);
    std::vector<std::uint32_t> gone;
    for (std::uint32_t k = 0; k < edges.size(); ++k)
        if (edges[k].a == lo && edges[k].b == hi) {
            gone.push_back(k);
            edges[k].removed = true;
        }
    if (!gone.empty())
        for (auto& [cell, list] : edge_grid)
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](std::uint32_t k) {
                                          return std::find(gone.begin(), gone.end(), k) != gone.end();
                                      }),
                       list.end());
    {
        std::lock_guard lock(shared_->cache_mutex);
        const std::uint64_t p = pair_index(node_count(), a, b);
        for (auto& [radius, map] : shared_->edge_cache) map.erase(p);
    }
    ++version;
}

std::uint64_t RoadGraph::memory_bytes() const {
    std::uint64_t bytes = node_xz.capacity() * sizeof(double) + adjacency.capacity() * sizeof(AdjacencyEntry) +
                          node_slot.capacity() * 4 + graph_nodes.capacity() * 4 +
                          edges.capacity() * sizeof(GraphEdge);
    for (const auto& e : adjacency) bytes += e.neighbours.capacity() * sizeof(GraphNeighbour);
    for (const auto& [cell, list] : edge_grid) bytes += list.capacity() * 4;
    return bytes;
}

// ---- build ----

core::Task<RoadGraph> build_road_graph(const World& world, core::SliceBudget& budget) {
    const data::MapData& map = *world.map;
    RoadGraph g;
    g.node_xz.assign(map.nodes.begin(), map.nodes.begin() + static_cast<std::ptrdiff_t>(map.nodes.size() / 2 * 2));
    const std::uint64_t n = g.node_count();
    g.node_slot.assign(n, kNoSlot);
    for (std::uint32_t r = 0; r < map.roads.size(); ++r) {
        co_await budget.tick();
        const data::Road& road = map.roads[r];
        if (!is_car_road_kind(road.c)) continue;
        const double factor = road_kind_cost_factor(road.c);
        for (std::size_t i = 0; i + 1 < road.n.size(); ++i) {
            const std::uint32_t p = road.n[i], q = road.n[i + 1];
            if (p >= n || q >= n) {
                core::log_line("world: road " + std::to_string(r) + " segment " + std::to_string(i) +
                               " names a node beyond the node list; skipped");
                continue;
            }
            if (map.chunked) {
                if (std::find(road.blocked.begin(), road.blocked.end(), i) != road.blocked.end()) continue;
            } else {
                const auto pa = g.position(p), pb = g.position(q);
                if (world.segment_blocked(pa[0], pa[1], pb[0], pb[1])) continue;
            }
            if (world.is_overpass_pair(r, static_cast<std::uint32_t>(i))) continue;
            g.add_edge(p, q, factor, r);
            g.add_edge(q, p, factor, r);
        }
    }
    g.graph_nodes.reserve(g.adjacency.size());
    for (const auto& e : g.adjacency) g.graph_nodes.push_back(e.node);
    for (const auto& e : g.adjacency)
        for (const auto& nb : e.neighbours)
            if (nb.to >= e.node) g.edges.push_back({e.node, nb.to, nb.road, false});
    co_await budget.checkpoint();
    for (std::uint32_t k = 0; k < g.edges.size(); ++k) {
        co_await budget.tick();
        const auto pa = g.position(g.edges[k].a), pb = g.position(g.edges[k].b);
        const std::int32_t cx0 = edge_cell(nan_min(pa[0], pb[0])), cx1 = edge_cell(nan_max(pa[0], pb[0]));
        const std::int32_t cz0 = edge_cell(nan_min(pa[1], pb[1])), cz1 = edge_cell(nan_max(pa[1], pb[1]));
        if (CellRange{cx0, cx1, cz0, cz1}.cells() > kMaxRecordCells) continue;  // only the full scan finds it
        for (std::int64_t cx = cx0; cx <= cx1; ++cx)
            for (std::int64_t cz = cz0; cz <= cz1; ++cz)
                g.edge_grid[{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cz)}].push_back(k);
    }
    if (!world.bridges.empty()) {
        for (const auto& e : g.adjacency) {
            if (e.neighbours.empty()) continue;
            bool all_bridge = true;
            for (const auto& nb : e.neighbours) all_bridge = all_bridge && world.is_bridge_edge(nb.road);
            if (!all_bridge) continue;
            const auto p = g.position(e.node);
            g.node_height[e.node] = world.road_or_terrain_height(e.neighbours[0].road, p[0], p[1]);
        }
    }
    co_return g;
}

// ---- snapping ----

std::optional<NearestEdge> RoadGraph::nearest_edge_within(const World& world, double x, double z,
                                                          std::optional<double> height, double max_distance) const {
    std::optional<NearestEdge> best;
    const double reach = std::max(max_distance, 0.0);
    double best_d2 = reach * reach;
    std::uint64_t best_k = std::numeric_limits<std::uint64_t>::max();
    const bool check_height = height && std::isfinite(*height) && !world.bridges.empty();
    auto test = [&](std::uint32_t k) {
        const GraphEdge& e = edges[k];
        const auto pa = position(e.a), pb = position(e.b);
        const double dx = pb[0] - pa[0], dz = pb[1] - pa[1];
        double l2 = dx * dx + dz * dz;
        if (l2 == 0.0) l2 = 1.0;
        const double s = std::clamp(((x - pa[0]) * dx + (z - pa[1]) * dz) / l2, 0.0, 1.0);
        const double px = pa[0] + s * dx, pz = pa[1] + s * dz;
        const double d2 = (px - x) * (px - x) + (pz - z) * (pz - z);
        if (d2 > best_d2) return;
        if (d2 == best_d2 && best && k >= best_k) return;
        if (check_height && !(std::abs(world.road_or_terrain_height(e.road, px, pz) - *height) < kLayerHeightSlack))
            return;
        best = NearestEdge{px, pz, e.a, e.b};
        best_d2 = d2;
        best_k = k;
    };
    if (edges.empty()) return std::nullopt;
    const std::int32_t qx = edge_cell(x), qz = edge_cell(z);
    for (std::int64_t r = 0; r <= 7; ++r) {
        for (std::int64_t cx = qx - r; cx <= qx + r; ++cx) {
            for (std::int64_t cz = qz - r; cz <= qz + r; ++cz) {
                if (std::max(std::abs(cx - qx), std::abs(cz - qz)) != r) continue;
                if (cx < INT32_MIN || cx > INT32_MAX || cz < INT32_MIN || cz > INT32_MAX) continue;
                auto it = edge_grid.find({static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cz)});
                if (it == edge_grid.end()) continue;
                for (std::uint32_t k : it->second) test(k);
            }
        }
        const double left = x - kEdgeCell * static_cast<double>(qx - r);
        const double right = kEdgeCell * static_cast<double>(qx + r + 1) - x;
        const double low = z - kEdgeCell * static_cast<double>(qz - r);
        const double high = kEdgeCell * static_cast<double>(qz + r + 1) - z;
        const double t = std::min({left, right, low, high});
        if (best && best_d2 < t * t) return best;
    }
    // Removed edges were blocked for a reason: the fallback must not snap onto them.
    for (std::uint32_t k = 0; k < edges.size(); ++k)
        if (!edges[k].removed) test(k);
    return best;
}

std::optional<NearestEdge> RoadGraph::nearest_edge(const World& world, double x, double z,
                                                   std::optional<double> height) const {
    return nearest_edge_within(world, x, z, height, std::numeric_limits<double>::infinity());
}

std::optional<RoadAhead> RoadGraph::point_ahead(const World& world, double x, double z, std::optional<double> height,
                                                double dx, double dz, double distance) const {
    const auto snap = nearest_edge(world, x, z, height);
    if (!snap) return std::nullopt;
    const auto pa = position(snap->a), pb = position(snap->b);
    std::uint32_t ahead = snap->a, behind = snap->b;
    if ((pb[0] - pa[0]) * dx + (pb[1] - pa[1]) * dz >= 0.0) {
        ahead = snap->b;
        behind = snap->a;
    }
    RoadAhead out;
    for (const auto& nb : neighbours(behind))
        if (nb.to == ahead) {
            out.road_known = true;
            out.road = nb.road;
            break;
        }
    std::vector<std::uint32_t> visited{behind};
    double cx = snap->x, cz = snap->z;
    double remaining = distance;
    for (int move = 0; move < 100; ++move) {
        const auto pn = position(ahead);
        const double h = std::hypot(pn[0] - cx, pn[1] - cz);
        double ux = dx, uz = dz;
        if (h > 0.001) {
            ux = (pn[0] - cx) / h;
            uz = (pn[1] - cz) / h;
        }
        if (remaining <= h) {
            out.x = cx + remaining * ux;
            out.z = cz + remaining * uz;
            out.dir_x = ux;
            out.dir_z = uz;
            return out;
        }
        cx = pn[0];
        cz = pn[1];
        visited.push_back(ahead);
        remaining -= h;
        double best_cos = -0.4;
        std::optional<GraphNeighbour> pick;
        for (const auto& nb : neighbours(ahead)) {
            if (std::find(visited.begin(), visited.end(), nb.to) != visited.end()) continue;
            const auto pt = position(nb.to);
            double len = std::hypot(pt[0] - cx, pt[1] - cz);
            if (len == 0.0) len = 1.0;
            const double c = (ux * (pt[0] - cx) + uz * (pt[1] - cz)) / len;
            if (c > best_cos) {
                best_cos = c;
                pick = nb;
            }
        }
        if (!pick) return std::nullopt;
        ahead = pick->to;
        out.road_known = true;
        out.road = pick->road;
    }
    return std::nullopt;
}

// ---- passability ----

bool RoadGraph::edge_open(const World& world, std::uint32_t a, std::uint32_t b, double radius) const {
    const std::uint64_t p = pair_index(node_count(), a, b);
    const std::uint64_t key = std::bit_cast<std::uint64_t>(radius);
    {
        std::lock_guard lock(shared_->cache_mutex);
        auto it = shared_->edge_cache.find(key);
        if (it != shared_->edge_cache.end()) {
            auto hit = it->second.find(p);
            if (hit != it->second.end()) return hit->second;
        }
    }
    const auto pa = position(a), pb = position(b);
    const double dx = pb[0] - pa[0], dz = pb[1] - pa[1];
    std::uint64_t steps = saturating_cast<std::uint64_t>(std::ceil(std::hypot(dx, dz) * 0.5));
    steps = std::clamp<std::uint64_t>(steps, 1, std::uint64_t{1} << 20);
    bool open = true;
    if (!world.obstacles.has_cells()) steps = 0;  // nothing to touch: one sample says so
    for (std::uint64_t i = 0; i <= steps && open; ++i) {
        const double f = static_cast<double>(i) / static_cast<double>(steps);
        if (world.obstacles.push_out_circle(pa[0] + dx * f, pa[1] + dz * f, radius)) open = false;
    }
    std::lock_guard lock(shared_->cache_mutex);
    shared_->edge_cache[key][p] = open;
    return open;
}

void RoadGraph::clear_edge_cache() const {
    std::lock_guard lock(shared_->cache_mutex);
    shared_->edge_cache.clear();
}

namespace {
bool pair_overlaps(const RoadGraph& g, std::uint64_t p, double xmin, double zmin, double xmax, double zmax) {
    const std::uint64_t n = g.node_count();
    const auto a = static_cast<std::uint32_t>(p / n), b = static_cast<std::uint32_t>(p % n);
    if (a >= n) return false;
    const auto pa = g.position(a), pb = g.position(b);
    return xmin <= std::max(pa[0], pb[0]) && xmax >= std::min(pa[0], pb[0]) && zmin <= std::max(pa[1], pb[1]) &&
           zmax >= std::min(pa[1], pb[1]);
}
}  // namespace

void RoadGraph::invalidate_box(double xmin, double zmin, double xmax, double zmax) const {
    const std::uint64_t n = node_count();
    if (n == 0) return;
    {
        std::lock_guard lock(shared_->cache_mutex);
        for (auto& [radius, map] : shared_->edge_cache)
            std::erase_if(map, [&](const auto& kv) { return pair_overlaps(*this, kv.first, xmin, zmin, xmax, zmax); });
    }
    std::lock_guard lock(shared_->queue_mutex);
    for (std::uint32_t v : graph_nodes) {
        const auto pv = position(v);
        if (!(xmin <= pv[0] && pv[0] <= xmax && zmin <= pv[1] && pv[1] <= zmax)) continue;
        for (const auto& nb : neighbours(v))
            if (v < nb.to) shared_->recheck_queue.push_back(std::uint64_t{v} * n + nb.to);
    }
    while (shared_->recheck_queue.size() > kRecheckQueueCap) shared_->recheck_queue.pop_front();
}

void RoadGraph::mark_box(double xmin, double zmin, double xmax, double zmax) {
    if (node_count() == 0) return;
    std::erase_if(examined_pairs, [&](std::uint64_t p) { return pair_overlaps(*this, p, xmin, zmin, xmax, zmax); });
}

bool RoadGraph::pair_flag(std::uint32_t a, std::uint32_t b) {
    return !examined_pairs.insert(pair_index(node_count(), a, b)).second;
}

std::uint64_t RoadGraph::recheck_edges(const World& world, std::uint64_t count) const {
    const std::uint64_t n = node_count();
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t p = 0;
        {
            std::lock_guard lock(shared_->queue_mutex);
            if (shared_->recheck_queue.empty()) return 0;
            p = shared_->recheck_queue.back();
            shared_->recheck_queue.pop_back();
        }
        edge_open(world, static_cast<std::uint32_t>(p / n), static_cast<std::uint32_t>(p % n), 1.2);
    }
    return recheck_queue_length();
}

bool ground_ready_along(const TilePending& pending, double x0, double z0, double x1, double z1) {
    constexpr double kSample = 64.0, kTile = 256.0, kMaxSamples = 128.0;
    const double c = std::ceil(std::max(std::abs(x1 - x0), std::abs(z1 - z0)) / kSample);
    if (c > kMaxSamples || std::isnan(c)) return false;
    const std::uint64_t n = c < 1.0 ? 1 : static_cast<std::uint64_t>(c);
    for (std::uint64_t i = 0; i <= n; ++i) {
        const double f = static_cast<double>(i) / static_cast<double>(n);
        const double x = x0 + (x1 - x0) * f, z = z0 + (z1 - z0) * f;
        if (pending(saturating_cast<std::int32_t>(std::floor(x / kTile)), saturating_cast<std::int32_t>(std::floor(z / kTile))))
            return false;
    }
    return true;
}

std::vector<UncheckedEdge> RoadGraph::unchecked_edges_near(double x, double z, double radius, std::size_t max_count,
                                                           const TilePending& pending) const {
    struct Candidate {
        double d;
        std::uint32_t a, b;
        std::int32_t road;
    };
    std::vector<Candidate> found;
    const std::uint64_t n = node_count();
    const std::int64_t cx0 = edge_cell(x - radius), cx1 = edge_cell(x + radius);
    const std::int64_t cz0 = edge_cell(z - radius), cz1 = edge_cell(z + radius);
    for (std::int64_t cx = cx0; cx <= cx1; ++cx)
        for (std::int64_t cz = cz0; cz <= cz1; ++cz) {
            const auto it = edge_grid.find({static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cz)});
            if (it == edge_grid.end()) continue;
            for (const std::uint32_t k : it->second) {
                const GraphEdge& e = edges[k];
                if (examined_pairs.contains(pair_index(n, e.a, e.b))) continue;
                const auto pa = position(e.a), pb = position(e.b);
                const double d = std::hypot((pa[0] + pb[0]) * 0.5 - x, (pa[1] + pb[1]) * 0.5 - z);
                if (d > radius) continue;
                if (!ground_ready_along(pending, pa[0], pa[1], pb[0], pb[1])) continue;
                found.push_back({d, e.a, e.b, static_cast<std::int32_t>(e.road)});
            }
        }
    std::sort(found.begin(), found.end(), [](const Candidate& p, const Candidate& q) {
        if (auto c = std::strong_order(p.d, q.d); c != 0) return c < 0;
        return std::pair(p.a, p.b) < std::pair(q.a, q.b);
    });
    std::vector<UncheckedEdge> out;
    for (std::size_t i = 0; i < found.size() && out.size() < max_count; ++i) {
        if (i > 0 && found[i].a == found[i - 1].a && found[i].b == found[i - 1].b) continue;
        out.push_back({found[i].a, found[i].b, found[i].road});
    }
    return out;
}

std::uint64_t RoadGraph::scan_edges_near(const World& world, double x, double z, double radius,
                                         std::uint64_t max_new) const {
    const core::JobGrant grant = core::jobs_request_budget(core::JobKind::PoliceWarm, 0.75);
    if (!grant.granted) return max_new;
    const core::PhaseScope phase(core::FramePhase::Jobs);
    const double start = core::prof_now();
    const double deadline = start + grant.ms;
    const std::int32_t cx0 = edge_cell(x - radius), cx1 = edge_cell(x + radius);
    const std::int32_t cz0 = edge_cell(z - radius), cz1 = edge_cell(z + radius);
    // An edge's first node may sit up to a cell's diagonal away from the cells it is listed in.
    const double limit = radius + 130.0;
    const std::uint64_t key = std::bit_cast<std::uint64_t>(1.2);
    const std::uint64_t n = node_count();
    std::uint64_t tested = 0;
    bool stopped = false;
    for (std::int64_t cx = cx0; cx <= cx1 && !stopped; ++cx)
        for (std::int64_t cz = cz0; cz <= cz1 && !stopped; ++cz) {
            const auto it = edge_grid.find({static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cz)});
            if (it == edge_grid.end()) continue;
            for (const std::uint32_t k : it->second) {
                const GraphEdge& e = edges[k];
                const auto pa = position(e.a);
                if (std::hypot(pa[0] - x, pa[1] - z) > limit) continue;
                {
                    std::lock_guard lock(shared_->cache_mutex);
                    const auto radius_map = shared_->edge_cache.find(key);
                    if (radius_map != shared_->edge_cache.end() && radius_map->second.contains(pair_index(n, e.a, e.b)))
                        continue;
                }
                edge_open(world, e.a, e.b, 1.2);
                ++tested;
                if (tested >= max_new || core::prof_now() >= deadline) {
                    stopped = true;
                    break;
                }
            }
        }
    const std::uint64_t result = stopped ? max_new : tested;
    core::jobs_record_run(core::JobKind::PoliceWarm, grant.ms, core::prof_now() - start, result >= max_new);
    return result;
}

std::size_t RoadGraph::recheck_queue_length() const {
    std::lock_guard lock(shared_->queue_mutex);
    return shared_->recheck_queue.size();
}

// ---- routing ----

namespace {

struct SearchLabel {
    bool has_parent = false;
    std::uint64_t parent = 0;
    double cost = 0.0;
    std::uint32_t from = 0, to = 0;
};

struct PairHash {
    std::size_t operator()(const std::pair<std::uint32_t, std::uint32_t>& p) const {
        return cell_hash((std::uint64_t{p.first} << 32) | p.second);
    }
};

// One per thread, reused by every search so that repeated planning stops allocating.
struct SearchScratch {
    DistHeap32 node_heap;
    std::vector<SearchLabel> labels;
    DistHeap label_heap;
    std::unordered_map<std::uint32_t, double, CellHasher> dist;
    std::unordered_map<std::uint32_t, std::uint32_t, CellHasher> prev;
    std::unordered_set<std::uint32_t, CellHasher> closed;
    std::unordered_map<std::pair<std::uint32_t, std::uint32_t>, double, PairHash> best;
    bool busy = false;
};

SearchScratch& thread_scratch() {
    thread_local SearchScratch scratch;
    return scratch;
}

class ScratchLease {
public:
    ScratchLease() : s_(thread_scratch()) {
        if (s_.busy) throw std::logic_error("road graph search started inside another search on this thread");
        s_.busy = true;
    }
    ~ScratchLease() { s_.busy = false; }
    SearchScratch& operator*() { return s_; }
    SearchScratch* operator->() { return &s_; }

private:
    SearchScratch& s_;
};

}  // namespace

bool RoadGraph::shortest_path(const World& world, std::uint32_t start, std::uint32_t goal, std::uint64_t& budget,
                              double radius, std::vector<std::uint32_t>& out) const {
    out.clear();
    const std::uint64_t n = node_count();
    if (start >= n || goal >= n) return false;
    ScratchLease s;
    s->node_heap.clear();
    s->dist.clear();
    s->prev.clear();
    s->closed.clear();
    const auto pg = position(goal);
    auto h = [&](std::uint32_t v) {
        const auto pv = position(v);
        return std::hypot(pv[0] - pg[0], pv[1] - pg[1]);
    };
    s->dist[start] = 0.0;
    s->node_heap.push(start, h(start));
    bool found = start == goal;
    while (!found) {
        const auto u = s->node_heap.pop();
        if (!u) break;
        if (*u == goal) {
            found = true;
            break;
        }
        if (budget == 0) break;
        --budget;
        if (!s->closed.insert(*u).second) continue;
        const double du = s->dist[*u];
        for (const auto& nb : neighbours(*u)) {
            if (radius > 0.0 && !edge_open(world, *u, nb.to, radius)) continue;
            const double c = du + nb.cost;
            auto it = s->dist.find(nb.to);
            if (it != s->dist.end() && it->second <= c) continue;
            s->dist[nb.to] = c;
            s->prev[nb.to] = *u;
            s->node_heap.push(nb.to, c + h(nb.to));
        }
    }
    if (!found) return false;
    out.push_back(goal);
    for (std::uint32_t v = goal; v != start;) {
        v = s->prev.at(v);
        out.push_back(v);
    }
    std::reverse(out.begin(), out.end());
    return true;
}

bool RoadGraph::shortest_path_entry(const World& world, std::uint32_t start, std::uint32_t goal,
                                    std::uint64_t& budget, double radius, std::vector<std::uint32_t>& out) const {
    return shortest_path(world, start, goal, budget, radius, out);
}

bool RoadGraph::route_with_turns(const World& world, std::uint32_t start, std::uint32_t goal, std::uint32_t previous,
                                 std::uint64_t& budget, std::vector<std::uint32_t>& out) const {
    out.clear();
    const std::uint64_t n = node_count();
    if (start >= n || goal >= n || previous >= n) return false;
    ScratchLease s;
    s->labels.clear();
    s->label_heap.clear();
    s->best.clear();
    const auto pg = position(goal);
    s->labels.push_back({false, 0, 0.0, previous, start});
    s->best[{previous, start}] = 0.0;
    s->label_heap.push(0, 0.0);
    for (;;) {
        const auto li = s->label_heap.pop();
        if (!li) return false;
        const SearchLabel label = s->labels[*li];
        if (label.cost != s->best[{label.from, label.to}]) continue;
        if (label.to == goal) {
            for (std::uint64_t i = *li;;) {
                out.push_back(s->labels[i].to);
                if (!s->labels[i].has_parent) break;
                i = s->labels[i].parent;
            }
            std::reverse(out.begin(), out.end());
            return true;
        }
        if (budget == 0) return false;
        --budget;
        const std::uint32_t m = label.to, f = label.from;
        const auto pm = position(m), pf = position(f);
        const double in_x = pm[0] - pf[0], in_z = pm[1] - pf[1];
        for (const auto& nb : neighbours(m)) {
            if (nb.to == f) continue;
            if (!edge_open(world, m, nb.to, 1.2)) continue;
            const auto pt = position(nb.to);
            const double out_x = pt[0] - pm[0], out_z = pt[1] - pm[1];
            double div = std::hypot(in_x, in_z) * std::hypot(out_x, out_z);
            if (div == 0.0) div = 1.0;
            const double cos = (in_x * out_x + in_z * out_z) / div;
            double c = label.cost + nb.cost + (1.0 - cos) * 18.0;
            if (cos < -0.3) c += 80.0;
            auto it = s->best.find({m, nb.to});
            if (it != s->best.end() && it->second <= c) continue;
            s->best[{m, nb.to}] = c;
            s->labels.push_back({true, *li, c, m, nb.to});
            s->label_heap.push(s->labels.size() - 1, c + std::hypot(pt[0] - pg[0], pt[1] - pg[1]));
        }
    }
}

bool RoadGraph::search_entry(const World& world, std::uint32_t start, std::uint32_t goal, std::uint32_t previous,
                             std::uint64_t& budget, std::vector<std::uint32_t>& out) const {
    return route_with_turns(world, start, goal, previous, budget, out);
}

double RoadGraph::path_length(std::span<const std::uint32_t> path) const {
    double sum = 0.0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const auto a = position(path[i - 1]), b = position(path[i]);
        sum += std::hypot(b[0] - a[0], b[1] - a[1]);
    }
    return sum;
}

std::optional<std::vector<NearestEdge>> route_stop_edges(const RoadGraph& graph, const World& world,
                                                         std::span<const std::array<double, 2>> stops) {
    std::vector<NearestEdge> out;
    out.reserve(stops.size());
    for (const auto& s : stops) {
        auto e = graph.nearest_edge(world, s[0], s[1], std::nullopt);
        if (!e) return std::nullopt;
        out.push_back(*e);
    }
    return out;
}

std::vector<std::array<double, 2>> RoadGraph::route_through(const World& world,
                                                            std::span<const std::array<double, 2>> stops) const {
    std::vector<std::array<double, 2>> route;
    if (stops.empty()) return route;
    const auto snapped = route_stop_edges(*this, world, stops);
    if (!snapped) return route;
    route.push_back({(*snapped)[0].x, (*snapped)[0].z});
    std::vector<std::uint32_t> starts{(*snapped)[0].a, (*snapped)[0].b};
    std::array<double, 2> last{(*snapped)[0].x, (*snapped)[0].z};
    std::vector<std::uint32_t> path, kept;
    for (std::size_t k = 1; k < snapped->size(); ++k) {
        const NearestEdge& p = (*snapped)[k];
        std::optional<double> kept_cost;
        std::uint32_t kept_end = p.a;
        for (std::uint32_t m : starts) {
            for (std::uint32_t o : {p.a, p.b}) {
                std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
                if (!shortest_path(world, m, o, unlimited, 0.0, path)) continue;
                const auto pm = position(m);
                const double cost = path_length(path) + std::hypot(pm[0] - last[0], pm[1] - last[1]);
                if (!kept_cost || cost < *kept_cost) {
                    kept_cost = cost;
                    kept = path;
                    kept_end = o;
                }
            }
        }
        // A leg with no path is no route; a straight line would run through whatever cut it off.
        if (!kept_cost) return {};
        for (std::uint32_t v : kept) route.push_back(position(v));
        route.push_back({p.x, p.z});
        last = {p.x, p.z};
        starts = {kept_end == p.a ? p.b : p.a};
    }
    return route;
}

}  // namespace dv::world
