#pragma once
// Water for boats: the water map (is this water, how far is the shore, from the map's water
// polygons, waterways and piers), shore fields sampled on a regular grid with their routing, and
// the atlas of fine fields that follows the player's boat.
#include "dv-data/typed_map.hpp"
#include "dv-world/dist_heap.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace dv::world {

// The water-relevant parts of a map, copied once.
struct WaterSource {
    std::vector<data::Area> areas;
    std::vector<data::Waterway> waterways;
    std::vector<std::pair<std::string, std::vector<double>>> features;  // kind, polyline
    std::array<double, 4> bounds{};

    static WaterSource from_world(const data::MapData& map);
};

struct Capsule {
    double x0 = 0, z0 = 0, x1 = 0, z1 = 0, radius = 0;
};

struct WaterTile {
    std::vector<std::uint64_t> polygons;
    std::vector<Capsule> edges, waterways, piers;
};

bool is_water_kind(std::string_view kind);
bool is_pier_kind(std::string_view kind);
bool ring_contains(double x, double z, const std::vector<double>& ring);
double segment_distance_sq(double x, double z, const Capsule& c);

struct WaterMap {
    std::vector<data::Area> polygons;
    std::unordered_map<std::int64_t, WaterTile> tiles;
    std::array<double, 4> bounds{};
    double origin_x = 0, origin_z = 0;
    std::int64_t columns = 0;

    const WaterTile* tile_at(double x, double z) const;
    bool tile_is_water(double x, double z, const WaterTile& tile) const;
    bool is_water(double x, double z) const;
    // Signed: positive over water, at most 32 m either way.
    double shore_distance(double x, double z) const;
};

WaterMap build_water_network(const WaterSource& source);

// ---- shore fields ----

struct RouteScratch {
    std::vector<float> costs;
    std::vector<std::uint32_t> predecessors;
    std::vector<std::uint32_t> open, closed;
    DistHeap heap;
    std::uint32_t generation = 0;
};

struct RouteLimits {
    double clearance = 0.0;
    double cost = 0.0;
    std::uint64_t pops = 0;
};

struct DijkstraResult {
    std::vector<float> costs;
    std::vector<std::uint32_t> predecessors;  // 0xFFFFFFFF: none
    std::vector<std::uint64_t> order;
};

struct ShoreField {
    std::vector<std::uint8_t> mask;
    std::vector<float> values;
    double spacing = 1.0;
    double x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    std::uint64_t columns = 1, rows = 1;
    std::unique_ptr<std::mutex> scratch_lock = std::make_unique<std::mutex>();
    std::unique_ptr<RouteScratch> scratch = std::make_unique<RouteScratch>();

    std::pair<double, double> cell_pos(std::uint64_t index) const;
    std::optional<std::uint64_t> nearest_cell(double x, double z) const;
    double sample(double x, double z) const;
    std::unordered_set<std::uint64_t> flood_fill(std::uint64_t start, double minimum) const;
    DijkstraResult dijkstra(std::uint64_t start, double clearance, const std::unordered_set<std::uint64_t>* penalised,
                            double limit, bool stop_at_target, std::uint64_t target) const;
};

// Boat way points along a route over a shore field's cells: every sixth cell after the start.
std::vector<std::pair<double, double>> thin_cell_path(const std::vector<std::uint64_t>& cells, const ShoreField& field);

ShoreField build_shore_field(const WaterSource& source, double x0, double z0, double x1, double z1, double spacing);
ShoreField build_shore_field_around(const WaterSource& source, double x, double z, double half, double spacing);
std::optional<std::vector<std::uint64_t>> water_route_search(const ShoreField& field, std::uint64_t start,
                                                             std::uint64_t target, const RouteLimits& limits);

// ---- atlas ----

// A cell of the atlas: (row, column). Keyed on the pair, so maps of any width keep their cells apart.
using AtlasKey = std::pair<std::int64_t, std::int64_t>;

struct CellBuildRequest {
    std::optional<AtlasKey> key;  // none: the overview
    double spacing = 0.0;
    std::array<double, 4> box{};
};

class WaterAtlas {
public:
    static constexpr double kCell = 192.0;

    WaterAtlas(std::shared_ptr<const WaterSource> source, std::shared_ptr<const WaterMap> map, bool reduced);

    void update_focus(double x, double z, double heading_x, double heading_z);
    std::uint64_t build_pending(std::uint64_t budget);
    std::uint64_t pending_count() const { return pending_.size(); }
    void ensure_cell(double x, double z);
    void store_cell(const AtlasKey& key, ShoreField field);
    bool has_cell(double x, double z) const { return cells_.contains(key_of(x, z)); }
    double shore_distance(double x, double z) const;
    std::pair<double, double> shore_normal(double x, double z) const;
    std::uint64_t stored_count() const { return stored_count_; }
    std::uint64_t misses() const { return misses_.load(); }
    std::size_t cached() const { return cells_.size(); }
    const std::deque<CellBuildRequest>& pending() const { return pending_; }

    AtlasKey key_of(double x, double z) const;

private:
    std::array<double, 4> cell_box(const AtlasKey& key) const;

    std::optional<AtlasKey> focus_;
    std::deque<AtlasKey> stored_;
    std::deque<CellBuildRequest> pending_;
    std::optional<ShoreField> overview_;
    std::shared_ptr<const WaterMap> map_;
    std::shared_ptr<const WaterSource> source_;
    std::map<AtlasKey, ShoreField> cells_;
    double cell_spacing_ = 1.5;
    double overview_spacing_ = 12.0;
    std::uint64_t stored_count_ = 0;
    mutable std::atomic<std::uint64_t> misses_{0};
    bool reduced_ = false;
};

}  // namespace dv::world
