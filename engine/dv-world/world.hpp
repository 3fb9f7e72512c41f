#pragma once
// The assembled, queryable model of one play area: the map it was built from, the terrain, the
// road graph, the spatial grids and the bridges. Built only by the world build, then owned by the
// game; queries take it by shared reference and may run on several threads at once.
#include "dv-data/bike.hpp"
#include "dv-data/typed_map.hpp"
#include "dv-world/bridges.hpp"
#include "dv-world/edge_kinds.hpp"
#include "dv-world/height_grid.hpp"
#include "dv-world/hits.hpp"
#include "dv-world/humps.hpp"
#include "dv-world/play_area.hpp"
#include "dv-world/ramp_shapes.hpp"
#include "dv-world/road_graph.hpp"
#include "dv-world/shore.hpp"
#include "dv-world/shore_ramps.hpp"
#include "dv-world/spatial_grid.hpp"
#include "dv-world/water.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dv::world {

struct PlaceMark {
    std::string name;
    double x = 0.0, z = 0.0;
    double radius = 0.0;
};

// One bit per square cell over a rectangle: cell (col, row) is bit index row × width + col.
struct BitGrid {
    std::vector<std::uint64_t> words;
    std::uint64_t width = 0, height = 0;
    double cell = 1.0;
    double x0 = 0.0, z0 = 0.0;

    static BitGrid make(std::uint64_t width, std::uint64_t height, double cell, double x0, double z0);
    bool get(std::uint64_t col, std::uint64_t row) const;
    void set(std::uint64_t col, std::uint64_t row);
    // The bit of the cell holding (x, z); false outside the grid.
    bool at(double x, double z) const;
    // As `at`, but true without a grid or outside it.
    static bool get_or_true(const std::optional<BitGrid>& grid, double x, double z);
    // Sets every cell whose centre lies inside the ring (non-zero winding).
    void fill_polygon(const std::vector<double>& ring);
    // Stamps a brush five cells wide every half cell along the closed ring.
    void draw_ring(const std::vector<double>& ring);
};

// One streamed chunk's obstacles as the game describes them.
struct ChunkObstacles {
    struct Wall {
        double x0 = 0, z0 = 0, x1 = 0, z1 = 0;
        std::uint32_t id = 0;
        float value = 0.0f;
    };
    struct Round {
        double x = 0, z = 0, radius = 0;
        std::uint32_t id = 0;
    };
    std::string name;
    std::vector<Wall> walls;
    std::vector<Round> rounds;
};

// How far the adding of one chunk's obstacles has come; the caller keeps it between calls.
struct ObstacleCursor {
    std::uint64_t walls = 0;
    std::uint64_t rounds = 0;
};

// The obstacles one named feature (a streamed chunk) put into the obstacle grid.
struct NamedObstacles {
    std::array<double, 4> box{};  // min x, min z, max x, max z
    std::vector<std::uint32_t> walls;
    std::vector<std::uint32_t> rounds;
};

// A caller's memory of one water-area answer: valid within `radius` of the centre.
struct WaterAreaMemo {
    double cx = 0.0, cz = 0.0, radius = 0.0;
    std::uint8_t state = 2;  // 0 or 1: the remembered answer; 2: empty
};

// The class and optional surface code of the road under a point, borrowed from the map.
struct RoadTags {
    std::string_view c;
    std::optional<std::string_view> sf;
};

struct World {
    Bridges bridges;
    HumpIndex humps;
    ObstacleGrid obstacles{16.0};
    RoadGrid road_grid{24.0};
    AreaGrid water_areas{160.0};
    SegmentGrid<HarbourPayload> harbour_points{4.0};
    AreaGrid sand_areas{160.0};
    AreaGrid dirt_areas{160.0};
    std::vector<PlaceMark> places;
    // Roundabout circles: centre, ring radius, island radius.
    struct Roundabout {
        double x = 0.0, z = 0.0, radius = 0.0, island = 0.0;
    };
    std::vector<Roundabout> roundabouts;
    BitGrid water_raster;
    RoadGraph graph;
    RampShapes ramp_shapes;  // installed by the game
    HeightGrid heights;
    std::optional<BitGrid> land_raster;
    // The water cells that sandy shores turned into land (already set in the land raster).
    std::optional<BitGrid> beach_raster;
    std::optional<PlayArea> play_area;
    std::shared_ptr<const data::MapData> map = std::make_shared<const data::MapData>();
    std::unordered_map<std::string, NamedObstacles> named_features;
    std::unordered_set<std::uint32_t> disabled_obstacles;
    std::unordered_set<std::uint32_t> removed_obstacles;
    std::unordered_map<std::string, std::array<double, 2>> poi_positions;
    std::array<double, 4> bounds{};
    std::unique_ptr<ShoreCache> shore_tiles = std::make_unique<ShoreCache>();
    // Built on first use: the water source and the water map made from it.
    struct WaterNetwork {
        std::mutex lock;
        std::shared_ptr<const WaterSource> source;
        std::shared_ptr<const WaterMap> map;
    };
    std::unique_ptr<WaterNetwork> water_cell = std::make_unique<WaterNetwork>();
    struct RampCell {
        std::once_flag once;
        std::optional<ShoreRamps> ramps;
    };
    std::unique_ptr<RampCell> shore_ramps = std::make_unique<RampCell>();
    struct EdgeKindCell {
        std::once_flag once;
        std::optional<EdgeKindTable> table;
    };
    std::unique_ptr<EdgeKindCell> edge_kinds = std::make_unique<EdgeKindCell>();
    // The last answer of the quarter-metre shore-exit test.
    struct WaterLookupMemo {
        std::mutex lock;
        std::int64_t kx = INT64_MIN, kz = INT64_MIN;
        double ex = 0, ez = 0, nx = 0, nz = 0;
        std::uint8_t state = 2;  // 0 ordinary edge, 1 harbour edge, 2 no usable edge
    };
    std::unique_ptr<WaterLookupMemo> water_lookup_cache = std::make_unique<WaterLookupMemo>();
    // The cycling surfaces around the player, hung on the world by the game; none without bike data.
    std::shared_ptr<const data::BikeIndex> bike_pack;
    // Records that other libraries hang on the world (the race graph), one per type, behind a lock.
    struct Extensions {
        mutable std::mutex lock;
        std::unordered_map<std::type_index, std::shared_ptr<void>> items;
    };
    std::unique_ptr<Extensions> extensions = std::make_unique<Extensions>();
    // Distinct for every world built in this process: caches key on it, never on an address.
    std::uint64_t generation = 0;

    // ---- roads and ground ----
    RoadHit nearest_road_impl(double x, double z, double radius, std::optional<double> ref) const;
    RoadHit nearest_road(double x, double z, double radius, std::optional<double> ref) const {
        return nearest_road_impl(x, z, radius, ref);
    }
    double road_or_terrain_height(std::optional<std::uint32_t> road, double x, double z) const;
    bool is_on_road(double x, double z, std::optional<double> ref) const;
    bool is_on_car_road(double x, double z, double y) const;
    RoadHit nearest_harbour_access(double x, double z, double reach, double best) const;
    bool is_harbour_path(std::uint32_t road, double x, double z) const;
    double speed_limit_at(double x, double z) const;
    std::optional<RoadTags> road_tags_at(double x, double z) const;
    std::optional<data::BikeHit> bike_path_at(double x, double z, std::optional<double> ref) const;
    bool is_bike_path(double x, double z, std::optional<double> ref) const;
    bool sand_at(double x, double z) const;
    std::uint8_t ground_kind(double x, double z) const;
    std::uint8_t soft_ground_kind(double x, double z) const;

    // ---- water (the polygons; the traced shore comes with the water network) ----
    // On the water raster, off the beach raster, and in (or on the seam between) water areas.
    bool in_water_area(double x, double z) const;
    // As `in_water_area`, reusing the memo's answer while the point stays clear of any area edge.
    bool in_water_area_cached(double x, double z, WaterAreaMemo& memo) const;
    bool is_water(double x, double z) const;
    bool is_land(double x, double z) const;
    bool is_open_water(double x, double z, std::optional<double> y) const;
    std::shared_ptr<const WaterMap> water_network() const;
    std::shared_ptr<const WaterSource> waterway_graph() const;
    ShoreHit nearest_shore(double x, double z, double radius) const { return world::nearest_shore(*this, x, z, radius); }

    bool is_shallow_water(double x, double z) const;
    // The shore-ramp surface under the point, building the ramps on first use.
    std::optional<double> ramp_height_at(double x, double z) const;
    const EdgeKindTable& edge_kind_table() const;
    double water_bed_height(double x, double z) const;
    double bed_or_terrain_height(double x, double z) const;
    bool shore_exit_allowed(double x, double z, double dir_x, double dir_z) const;

    // ---- heights, obstacles, sight ----
    double terrain_height(double x, double z) const { return heights.height_at(x, z); }
    double ground_height(double x, double z) const;
    double height_with_decks(const HeightGrid& grid, double x, double z, double ceiling, double slack) const;
    double ramp_surface_height(double x, double z, std::optional<double> ceiling) const;
    double support_height(double x, double z, std::optional<double> ref) const;
    bool deck_within(double x, double z, double y) const;
    std::optional<DeckContact> deck_contact(double x, double z, double y) const;
    std::pair<bool, double> deck_contact_pair(double x, double z, double y) const {
        const auto c = deck_contact(x, z, y);
        return {c.has_value(), c ? c->underside : 0.0};
    }
    bool near_circle_marker(double x, double z, double margin) const;
    // The second point of the nearest harbour point within 3 m whose second point lies ahead.
    std::optional<std::array<double, 2>> harbour_point_ahead(double x, double z, double dir_x, double dir_z) const;
    std::optional<PlayAreaEdge> play_area_query(double x, double z) const {
        return play_area ? play_area_lookup(*play_area, x, z) : std::nullopt;
    }
    bool segment_blocked(double ax, double az, double bx, double bz) const;
    // Whether segment `segment` of road `road` belongs to a network reaching at least 150 m, so that
    // spot searches never put the player on an isolated stub, a bridge or a tunnel.
    bool segment_reaches_network(std::uint32_t road, std::uint32_t segment) const;
    bool wall_near(double x, double z, double r) const { return obstacles.any_wall_within(x, z, r); }
    bool line_of_sight(double x0, double z0, double x1, double z1) const;
    std::optional<WallHit> segment_hit(double ax, double az, double bx, double bz) const {
        return obstacles.segment_hit(ax, az, bx, bz);
    }
    bool is_bridge_edge(std::uint32_t road) const { return bridges.is_bridge_edge(road); }
    bool is_overpass_pair(std::uint32_t road, std::uint32_t segment) const {
        return bridges.is_overpass_pair(road, segment);
    }
    std::optional<double> bridge_deck_height(std::uint32_t road, double x, double z) const {
        return bridges.bridge_deck_height(road, x, z);
    }

    // ---- geography ----
    std::pair<double, double> to_lat_lon(double x, double z) const;
    // The map's origin, (0, 0) when it gives none.
    std::array<double, 2> geo_anchor() const { return map->origin; }
    const std::array<double, 4>& play_bounds() const { return bounds; }
    bool has_height_data() const { return heights.present; }
    const std::vector<data::Shop>& shops() const { return map->shops; }

    // ---- attachments ----
    // A new share of the attachment of type T, none when there is none.
    template <class T>
    std::shared_ptr<T> attachment() const {
        std::lock_guard guard(extensions->lock);
        const auto it = extensions->items.find(std::type_index(typeid(T)));
        if (it == extensions->items.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }
    // Stores the attachment of its type, replacing one there was; returns another share.
    template <class T>
    std::shared_ptr<T> attach(std::shared_ptr<T> item) const {
        std::lock_guard guard(extensions->lock);
        extensions->items[std::type_index(typeid(T))] = item;
        return item;
    }

    // ---- run-time obstacles ----
    void begin_named_obstacles(const std::string& name, const std::array<double, 4>& box);
    // Adds up to `budget` items, reading the clock every 256; true once the chunk is complete.
    bool add_named_obstacles(const ChunkObstacles& chunk, ObstacleCursor& cursor, std::uint64_t budget,
                             double deadline);
    std::uint64_t recheck_road_edges(std::uint64_t count) const { return graph.recheck_edges(*this, count); }
    void refresh_graph_box(const std::array<double, 4>& box);
    void remove_named_obstacles(const std::string& name);
    bool has_named_feature(const std::string& name) const { return named_features.contains(name); }
    void disable_obstacle(std::uint32_t id);
    void remove_obstacle(std::uint32_t id);
    // Moves the run-time obstacle parts of `old_world` into `fresh` and leaves empty ones behind.
    static void take_swappable_parts(World& fresh, World& old_world);
};

// The roundabout rings of the map's "roadinfo", joined from their pieces.
std::vector<World::Roundabout> find_roundabouts(const World& world);
core::Task<std::vector<World::Roundabout>> find_roundabouts(const World& world, core::SliceBudget& budget);

}  // namespace dv::world
