#pragma once
// Uniform hash grids over the horizontal plane. A record is listed in every cell its bounding box
// touches; a cell exists only while something is listed in it. Queries walk columns outer and rows
// inner and look at a record only in the first cell of the walk that they share with it, so each
// record is seen once per query without a visited set.
#include "dv-core/memtrack.hpp"
#include "dv-core/num.hpp"
#include "dv-world/grid_hash.hpp"
#include "dv-world/slot_store.hpp"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace dv::world {

struct HeightGrid;

struct CellRange {
    std::int32_t ix0 = 0, ix1 = -1, iz0 = 0, iz1 = -1;
    bool empty() const { return ix1 < ix0 || iz1 < iz0; }
    std::uint64_t cells() const {
        if (empty()) return 0;
        return static_cast<std::uint64_t>(std::int64_t{ix1} - ix0 + 1) * static_cast<std::uint64_t>(std::int64_t{iz1} - iz0 + 1);
    }
};

// A record spanning more cells than this (a segment or polygon with a far-flung coordinate from a
// damaged map) is stored but registered in no cell: it is never found instead of costing gigabytes.
inline constexpr std::uint64_t kMaxRecordCells = std::uint64_t{1} << 20;

// The range to register a record in: its own, or none when it is too large.
inline CellRange registrable(const CellRange& r) { return r.cells() > kMaxRecordCells ? CellRange{} : r; }

// floor(coordinate / cell), saturated; NaN falls into cell 0.
inline std::int32_t cell_index(double v, double cell) { return saturating_cast<std::int32_t>(std::floor(v / cell)); }

inline CellRange cell_range(double cell, double min_x, double min_z, double max_x, double max_z) {
    return {cell_index(min_x, cell), cell_index(max_x, cell), cell_index(min_z, cell), cell_index(max_z, cell)};
}

// min and max that take the other operand when one is NaN.
inline double nan_min(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
inline double nan_max(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

struct CellLists {
    std::vector<std::uint32_t> kinds[3];  // 0 primary records, 1 round obstacles, 2 areas
    bool empty() const { return kinds[0].empty() && kinds[1].empty() && kinds[2].empty(); }
};

template <class Payload>
struct SegmentRecord {
    double x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    Payload payload{};
    CellRange range;
    bool disabled = false;
};

struct RoundObstacle {
    CellRange range;
    double x = 0, z = 0;
    double radius = 0;
};

struct AreaRecord {
    std::vector<double> outer;  // flat x, z ring, closed implicitly
    std::vector<std::vector<double>> holes;
    double min_x = INFINITY, min_z = INFINITY, max_x = -INFINITY, max_z = -INFINITY;
};

template <class Payload>
class SpatialGrid {
public:
    using Record = SegmentRecord<Payload>;

    explicit SpatialGrid(double cell = 24.0) : cell_(cell) {}

    double cell() const { return cell_; }
    CellRange range_of(double min_x, double min_z, double max_x, double max_z) const {
        return cell_range(cell_, min_x, min_z, max_x, max_z);
    }
    bool has_cells() const { return !cells_.empty(); }
    std::size_t cell_count() const { return cells_.size(); }

    const CellLists* cell_lists(std::int32_t ix, std::int32_t iz) const {
        auto it = cells_.find(cell_key(ix, iz));
        return it == cells_.end() ? nullptr : &it->second;
    }

    void register_handle(const CellRange& r, int kind, std::uint32_t h) {
        walk_range(r, [&](std::int32_t ix, std::int32_t iz) { cells_[cell_key(ix, iz)].kinds[kind].push_back(h); });
    }

    // Drops every occurrence of the handle from the range's cells of that kind.
    void unregister_handle(const CellRange& r, int kind, std::uint32_t h) {
        walk_range(r, [&](std::int32_t ix, std::int32_t iz) {
            auto it = cells_.find(cell_key(ix, iz));
            if (it == cells_.end()) return;
            auto& list = it->second.kinds[kind];
            list.erase(std::remove(list.begin(), list.end(), h), list.end());
            if (it->second.empty()) cells_.erase(it);
        });
    }

    // The primary record's slot, its parked coordinates and its cell registrations.
    std::optional<Record> remove_record(std::uint32_t h) {
        auto taken = primary_.take(h);
        if (!taken) return taken;
        disabled_.erase(h);
        unregister_handle(taken->range, 0, h);
        return taken;
    }

    std::uint32_t insert(double x0, double z0, double x1, double z1, const Payload& payload,
                         std::optional<std::uint32_t> handle = std::nullopt) {
        core::CategoryScope scope(core::MemCategory::CollisionGrids);
        const std::uint32_t h = handle ? *handle : static_cast<std::uint32_t>(primary_.next());
        remove_record(h);
        Record r{x0, z0, x1, z1, payload, {}, false};
        r.range = registrable(range_of(nan_min(x0, x1), nan_min(z0, z1), nan_max(x0, x1), nan_max(z0, z1)));
        const CellRange range = r.range;
        primary_.put(h, std::move(r));
        register_handle(range, 0, h);
        return h;
    }

    void remove(std::uint32_t h) { remove_record(h); }
    const Record* segment(std::uint32_t h) const { return primary_.get(h); }
    const SlotStore<Record>& primary() const { return primary_; }

    // Calls f(cell x, cell z, lists) for each existing cell of the range, columns outer.
    template <class F>
    void walk_cells(const CellRange& q, F&& f) const {
        if (q.empty() || cells_.empty()) return;
        walk_range(q, [&](std::int32_t ix, std::int32_t iz) {
            auto it = cells_.find(cell_key(ix, iz));
            if (it != cells_.end()) f(ix, iz, it->second);
        });
    }

    // Calls f(handle, record) once per primary record of the range (first-cell rule).
    template <class F>
    void visit_segments(const CellRange& q, F&& f) const {
        walk_cells(q, [&](std::int32_t ix, std::int32_t iz, const CellLists& lists) {
            for (std::uint32_t h : lists.kinds[0]) {
                const Record* r = primary_.get(h);
                if (!r) continue;
                if (ix != std::max(q.ix0, r->range.ix0) || iz != std::max(q.iz0, r->range.iz0)) continue;
                f(h, *r);
            }
        });
    }

protected:
    template <class F>
    static void walk_range(const CellRange& r, F&& f) {
        if (r.empty()) return;
        // 64-bit counters: a range ending at the largest index never wraps.
        for (std::int64_t ix = r.ix0; ix <= r.ix1; ++ix)
            for (std::int64_t iz = r.iz0; iz <= r.iz1; ++iz) f(static_cast<std::int32_t>(ix), static_cast<std::int32_t>(iz));
    }

    SlotStore<Record> primary_;
    SlotStore<RoundObstacle> rounds_;
    std::vector<AreaRecord> areas_;
    std::unordered_map<std::int64_t, CellLists, CellHasher> cells_;
    std::unordered_map<std::uint32_t, std::array<double, 4>, CellHasher> disabled_;
    double cell_;
};

template <class Payload>
using SegmentGrid = SpatialGrid<Payload>;

// Payloads of the world's segment grids.
struct RoadSegmentPayload {
    double half_width = 0;
    std::uint32_t road = 0;
    std::uint32_t segment = 0;  // index of the segment's first point in the road
};
struct FootpathPayload {
    double half_width = 0;
    std::uint32_t road = 0;
};
struct DeckSegmentPayload {
    std::uint64_t bridge = 0;
    std::uint64_t segment = 0;
};
struct UnderRoadPayload {
    std::uint32_t road = 0, node_a = 0, node_b = 0;
};
struct HarbourPayload {
    double x2 = 0, z2 = 0;  // the feature's second point
};

using RoadGrid = SegmentGrid<RoadSegmentPayload>;
using FootpathGrid = SegmentGrid<FootpathPayload>;

struct PushOut {
    double push_x = 0, push_z = 0;
    double normal_x = 0, normal_z = 0;
    double depth = 0;
};

struct WallHit {
    double normal_x = 0, normal_z = 0;
    double depth = 0;
};

// A question to the walls near a point: is some wall point within range of the origin and on the
// positive side of the direction?
struct WallSideQuery {
    bool found = false;
    double x = 0.0, z = 0.0;  // origin
    double range2 = 0.0;      // squared range
    double dir_x = 0.0, dir_z = 0.0;
};

// Walls (a height in metres above the terrain as payload) and round obstacles under the ids of the
// map features that own them.
class ObstacleGrid : public SpatialGrid<float> {
public:
    using Wall = SegmentRecord<float>;
    static constexpr double kParked = 10000000.0;

    explicit ObstacleGrid(double cell = 16.0) : SpatialGrid<float>(cell) {}

    std::uint32_t insert_wall(double x0, double z0, double x1, double z1, float value,
                              std::optional<std::uint32_t> handle = std::nullopt) {
        return insert(x0, z0, x1, z1, value, handle);
    }
    std::uint32_t insert_round(double x, double z, double radius, std::optional<std::uint32_t> handle = std::nullopt);
    void remove_wall(std::uint32_t h) { remove_record(h); }
    // Removes the round obstacle only; a wall under the same id stays.
    void remove(std::uint32_t h);
    // Parks the wall and the round obstacle of this id where they touch nothing; both stay listed
    // and readable, and their old places are kept until they are removed.
    void disable(std::uint32_t h);
    const Wall* wall(std::uint32_t h) const { return primary_.get(h); }
    const RoundObstacle* round(std::uint32_t h) const { return rounds_.get(h); }
    std::optional<std::array<double, 4>> parked_wall(std::uint32_t h) const;

    std::optional<PushOut> push_out_circle(double x, double z, double r) const;
    bool segment_crosses_wall(double cx, double cz, double half, double ax, double az, double bx, double bz) const;
    bool any_wall_within(double x, double z, double r) const;

    // Calls f(handle, wall) once per wall of the range.
    template <class F>
    void visit_walls(const CellRange& q, F&& f) const { visit_segments(q, f); }
    template <class F>
    void visit_rounds(const CellRange& q, F&& f) const {
        walk_cells(q, [&](std::int32_t ix, std::int32_t iz, const CellLists& lists) {
            for (std::uint32_t h : lists.kinds[1]) {
                const RoundObstacle* o = rounds_.get(h);
                if (!o) continue;
                if (ix != std::max(q.ix0, o->range.ix0) || iz != std::max(q.iz0, o->range.iz0)) continue;
                f(h, *o);
            }
        });
    }

    // Collision-grid scans of the vehicle, AI and game queries.
    void deepest_crossing(double cx, double cz, double r, double ax, double az, double bx, double bz,
                          std::optional<WallHit>& hit) const;
    void count_round_near(double x, double z, double r, std::uint32_t& count) const;
    void count_wall_crossings(double cx, double cz, double r, double ray_x, double ray_z,
                              std::vector<std::array<float, 4>>& crossed, std::uint32_t& count) const;
    void wall_clearance(double sx, double sz, double r, double dx, double dz, double edge_length, double& clear_pos,
                        double& clear_neg) const;
    std::optional<WallHit> segment_hit(double ax, double az, double bx, double bz) const;
    // Whether a wall near (x, z) rises above the sight line from `from` to `to` where it crosses it;
    // `tested` keeps each wall to one test across all the scans of one sight check.
    void wall_blocks_sight(double x, double z, double r, const std::array<double, 3>& from,
                           const std::array<double, 3>& to, std::vector<std::array<float, 4>>& tested, bool& blocked,
                           const HeightGrid& heights) const;
    // Sets the query's found flag when a wall within r of (x, z), sampled every 2 m at most, has a
    // point in the query's range on its positive side. Parked walls never count.
    void wall_within_on_side(double x, double z, double r, WallSideQuery& query) const;
    // Hands every wall near the point to the listener's echo probe: its ends, its height and the
    // terrain height under its first end.
    void visit_walls_near(double x, double z, double r, const HeightGrid& heights,
                          const std::function<void(double, double, double, double, float, float)>& add_wall) const;

private:
    std::unordered_map<std::uint32_t, std::array<double, 2>, CellHasher> parked_rounds_;
};

// Area polygons with holes; an area's handle is its index in the list.
class AreaGrid : public SpatialGrid<std::uint8_t> {
public:
    explicit AreaGrid(double cell = 160.0) : SpatialGrid<std::uint8_t>(cell) {}

    std::uint32_t insert_area(std::vector<double> outer, std::vector<std::vector<double>> holes);
    std::optional<std::uint32_t> find(double x, double z) const;
    bool contains(double x, double z) const { return find(x, z).has_value(); }
    bool contains_or_seam(double x, double z) const;
    bool clear_of_edges(double x, double z, double distance) const;
    bool between_two_areas(double x, double z, double distance) const;
    double edge_distance(double x, double z, double limit) const;
    // How many of the listed areas have a box, grown by 0.08 m, that holds the point; stops at wanted.
    std::uint32_t seam_candidates(const std::vector<std::uint32_t>& list, double x, double z, std::uint32_t wanted) const;
    const std::vector<AreaRecord>& areas() const { return areas_; }
};

bool point_in_polygon(double x, double z, const std::vector<double>& ring);
bool ring_edge_within(const std::vector<double>& ring, double x, double z, double d, double d2);
double ring_nearest_sq(const std::vector<double>& ring, double x, double z, double best2);

// Distance from p to segment a-b and the nearest point's parameter, as the push-out measures it.
struct SegmentNearest {
    double t = 0, ex = 0, ez = 0, dist = 0;
};
SegmentNearest nearest_on_segment(double px, double pz, double x0, double z0, double x1, double z1);

}  // namespace dv::world
