#pragma once
// The routing network of one world: map nodes joined by the car-road segments that nothing
// blocks, a coarse grid of edges for snapping, a per-radius cache of edge passability and the
// searches of the police, the races and the work shifts.
#include "dv-core/slice.hpp"
#include "dv-core/task.hpp"
#include "dv-world/grid_hash.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace dv::world {

struct World;

inline constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
inline constexpr double kEdgeCell = 128.0;

struct GraphNeighbour {
    double cost = 0.0;  // length × the road kind's cost factor
    std::uint32_t to = 0;
    std::uint32_t road = 0;
};

struct AdjacencyEntry {
    std::uint32_t node = 0;
    std::vector<GraphNeighbour> neighbours;
};

struct GraphEdge {
    std::uint32_t a = 0, b = 0;  // a ≤ b
    std::uint32_t road = 0;
    bool removed = false;        // unlinked by remove_edge; the index stays stable
};

struct NearestEdge {
    double x = 0.0, z = 0.0;
    std::uint32_t a = 0, b = 0;
};

struct RoadAhead {
    bool road_known = false;
    std::uint32_t road = 0;
    double x = 0.0, z = 0.0;
    double dir_x = 0.0, dir_z = 0.0;
};

struct CellPairHash {
    std::size_t operator()(const std::pair<std::int32_t, std::int32_t>& c) const {
        return cell_hash(static_cast<std::uint64_t>(cell_key(c.first, c.second)));
    }
};

// Whether the road ground still lacks the 256 m tile (ix, iz) or has it waiting in a queue.
using TilePending = std::function<bool(std::int32_t, std::int32_t)>;

// True when every 256 m ground tile under the segment, sampled every 64 m, is registered and not
// waiting; segments longer than 8192 m never are.
bool ground_ready_along(const TilePending& pending, double x0, double z0, double x1, double z1);

// A graph edge that the background upkeep has not examined yet.
struct UncheckedEdge {
    std::uint32_t a = 0, b = 0;  // a ≤ b
    std::int32_t road = 0;
};

class RoadGraph {
public:
    RoadGraph();
    RoadGraph(RoadGraph&&) noexcept;
    RoadGraph& operator=(RoadGraph&&) noexcept;
    ~RoadGraph();

    std::vector<double> node_xz;
    std::vector<AdjacencyEntry> adjacency;
    std::vector<std::uint32_t> node_slot;
    std::vector<std::uint32_t> graph_nodes;
    std::vector<GraphEdge> edges;
    std::unordered_map<std::uint32_t, double> node_height;
    std::unordered_map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint32_t>, CellPairHash> edge_grid;
    std::unordered_set<std::uint64_t> examined_pairs;
    std::uint32_t version = 0;

    std::uint64_t node_count() const { return node_xz.size() / 2; }
    std::array<double, 2> position(std::uint32_t node) const { return {node_xz[2 * node], node_xz[2 * node + 1]}; }

    void add_edge(std::uint32_t a, std::uint32_t b, double factor, std::uint32_t road);
    std::span<const GraphNeighbour> neighbours(std::uint32_t node) const;
    bool has_node(std::uint32_t node) const;
    void remove_edge(std::uint32_t a, std::uint32_t b);
    std::uint64_t memory_bytes() const;

    // ---- snapping ----
    std::optional<NearestEdge> nearest_edge_within(const World& world, double x, double z,
                                                   std::optional<double> height, double max_distance) const;
    std::optional<NearestEdge> nearest_edge(const World& world, double x, double z, std::optional<double> height) const;
    std::optional<RoadAhead> point_ahead(const World& world, double x, double z, std::optional<double> height,
                                         double dx, double dz, double distance) const;

    // ---- passability ----
    bool edge_open(const World& world, std::uint32_t a, std::uint32_t b, double radius) const;
    void clear_edge_cache() const;
    void invalidate_box(double xmin, double zmin, double xmax, double zmax) const;
    void mark_box(double xmin, double zmin, double xmax, double zmax);
    bool pair_flag(std::uint32_t a, std::uint32_t b);
    std::uint64_t recheck_edges(const World& world, std::uint64_t count) const;
    std::size_t recheck_queue_length() const;
    // Warms the radius-1.2 cache around a point within the frame's police-warm grant: the number of
    // new tests, or max_new when it stopped early or was refused time.
    // Up to max_count edges not yet examined whose midpoint lies within radius of the point and whose
    // ground is ready, nearest first.
    std::vector<UncheckedEdge> unchecked_edges_near(double x, double z, double radius, std::size_t max_count,
                                                    const TilePending& pending) const;
    std::uint64_t scan_edges_near(const World& world, double x, double z, double radius, std::uint64_t max_new) const;

    // ---- routing ----
    // A* over nodes; true when a path was found (then `out` runs from start to goal). Without a
    // path `out` stays empty: a straight leg through walls is never a route.
    bool shortest_path(const World& world, std::uint32_t start, std::uint32_t goal, std::uint64_t& budget,
                       double radius, std::vector<std::uint32_t>& out) const;
    bool shortest_path_entry(const World& world, std::uint32_t start, std::uint32_t goal, std::uint64_t& budget,
                             double radius, std::vector<std::uint32_t>& out) const;
    // A* over directed edges with turn costs and no U-turns.
    bool route_with_turns(const World& world, std::uint32_t start, std::uint32_t goal, std::uint32_t previous,
                          std::uint64_t& budget, std::vector<std::uint32_t>& out) const;
    bool search_entry(const World& world, std::uint32_t start, std::uint32_t goal, std::uint32_t previous,
                      std::uint64_t& budget, std::vector<std::uint32_t>& out) const;
    // Empty when there is no stop, a stop cannot be snapped or a leg has no path.
    std::vector<std::array<double, 2>> route_through(const World& world,
                                                     std::span<const std::array<double, 2>> stops) const;
    double path_length(std::span<const std::uint32_t> path) const;
    double polyline_length(std::span<const std::uint32_t> path) const { return path_length(path); }

private:
    struct Shared;  // the cache and the queue with their mutexes
    std::unique_ptr<Shared> shared_;
};

// Snaps every stop to its nearest edge: all or nothing.
std::optional<std::vector<NearestEdge>> route_stop_edges(const RoadGraph& graph, const World& world,
                                                         std::span<const std::array<double, 2>> stops);

core::Task<RoadGraph> build_road_graph(const World& world, core::SliceBudget& budget);

}  // namespace dv::world
