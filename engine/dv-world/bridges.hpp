#pragma once
// The bridge set of a world: its decks, their grid and the road lookups that the world queries and
// the road graph ask.
#include "dv-core/slice.hpp"
#include "dv-core/task.hpp"
#include "dv-data/typed_map.hpp"
#include "dv-world/height_grid.hpp"
#include "dv-world/spatial_grid.hpp"

#include <array>
#include <functional>
#include <tuple>

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dv::world {

// The stretch of a bridge's samples that one road spans: [first, end).
struct RoadSpan {
    std::uint64_t bridge = 0;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
};

struct ApproachRamp {
    double x = 0, z = 0;
    double dir_x = 0, dir_z = 0;  // from the end into the bridge
    double ground_height = 0;
    double ground_grade = 0;      // positive where the ground falls away from the bridge, within ±0.06
};

struct BridgeEnd {
    std::optional<ApproachRamp> approach;
    std::optional<std::vector<double>> approach_line;  // x, z pairs running away from the bridge
    std::uint32_t approach_road = 0;
    std::uint64_t end = 0;  // 0 start, 1 end
    double x = 0, z = 0;
    double dir_x = 0, dir_z = 0;
    double deck_height = 0;
    double deck_grade = 0;
    std::uint32_t node = 0;
    bool no_approach = false;
};

struct PieceLength {
    double length = 0.0;
    std::uint32_t road = 0;
    bool reversed = false;
};

struct Bridge {
    std::array<BridgeEnd, 2> ends;
    std::vector<std::uint32_t> nodes;
    std::vector<double> xs, zs;     // deck centre line samples, at most 2 m apart
    std::vector<double> dist;       // distance along the deck of each sample
    std::vector<std::uint32_t> segment_road;
    std::vector<double> road_dist;
    std::vector<PieceLength> pieces;
    std::vector<float> heights;     // deck top per sample; empty until profiled
    std::vector<std::uint32_t> roads;
    std::vector<float> bottoms;     // deck underside per sample; empty until profiled
    std::uint64_t index = 0;
    double length = 0.0;
    double half_width = 0.0;
    double clearance = 0.0;
    bool carries_cars = false;
    bool level = false;
    bool measured = false;
};

struct BridgeProjection {
    std::uint64_t segment = 0;
    double t = 0.0, t_raw = 0.0, dist2 = 0.0;
};

std::optional<BridgeProjection> project_on_bridge(const Bridge& b, double x, double z, std::uint64_t first,
                                                  std::uint64_t end);
double height_at_projection(const Bridge& b, const BridgeProjection& p);

struct Bridges {
    std::vector<Bridge> bridges;
    SegmentGrid<DeckSegmentPayload> deck_grid{24.0};
    SegmentGrid<UnderRoadPayload> under_grid{32.0};
    std::unordered_map<std::uint32_t, RoadSpan, CellHasher> bridge_of_road;
    std::unordered_map<std::uint32_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>, CellHasher> ends_of_road;
    // (road, segment) pairs of service roads under decks too low to pass; the graph leaves them out.
    std::unordered_set<std::uint64_t, CellHasher> blocked_segments;
    double water_level = -1.0;
    double widest = 1.0;
    bool surfaces_applied = false;

    bool empty() const { return bridges.empty(); }
    bool is_bridge_edge(std::uint32_t road) const { return bridge_of_road.contains(road); }
    bool is_overpass_pair(std::uint32_t road, std::uint32_t segment) const {
        return blocked_segments.contains((std::uint64_t{road} << 32) | segment);
    }
    // The deck height of the road's bridge at the point projected onto its span.
    std::optional<double> bridge_deck_height(std::uint32_t road, double x, double z) const;
    const Bridge* bridge_of(std::uint32_t road) const;
    std::optional<std::tuple<Bridge, std::uint64_t, std::uint64_t>> bridge_with_span(std::uint32_t road) const;
    std::optional<ApproachRamp> approach_end_near(std::uint32_t road, double ax, double az, double bx, double bz) const;

    enum class DeckVisitor { Highest, NearHeight, Any, HighestCar };
    struct DeckVisit {
        DeckVisitor kind = DeckVisitor::Any;
        double best = 0.0;       // Highest, HighestCar: raised to the highest deck in (best, limit]
        double limit = 0.0;
        double reference = 0.0;  // NearHeight
        bool found = false;
    };
    // Visits the deck segments within r (plus the widest half-width) of the point.
    void deck_query(double x, double z, double r, DeckVisit& visit) const;
    // The deck a body at height y stands under or on: among the decks within the widest
    // half-width + 0.3 m whose top lies above y, the one with the lowest underside.
    std::optional<std::pair<double, double>> deck_contact_visit(double x, double z, double y) const;
    // Whether some deck within r lies more than 2.2 m above y (cover from above).
    bool deck_overhead(double x, double z, double r, double y) const;
    bool deck_near(double x, double z, double r) const;
    // Hands the deck height over every deck within r to the listener's echo probe.
    void visit_decks_near(double x, double z, double r, const std::function<void(double)>& add_overhead) const;
    // Every deck segment within r (plus its half-width) of the point, with its height there.
    void for_each_deck_near(double x, double z, double r, const std::function<void(const Bridge&, double)>& accept) const;
};

// The point at distance d along a polyline of x, z pairs, and the distance walked.
std::array<double, 3> point_along_polyline(const std::vector<double>& points, double d);

// Chains the map's bridge roads into bridges with sampled centre lines and described ends. Deck
// heights are left to the profile phase.
core::Task<Bridges> build_bridges(const data::MapData& map, const HeightGrid& heights, core::SliceBudget& budget,
                                  double water_level);

struct World;

// The largest of `start` and half of each road's width over the roads of a bridge chain.
double widest_road_half_width(const data::MapData& map, std::span<const std::uint32_t> roads, double start);

// One road passing under a bridge segment: where along the deck it passes and the lowest deck top
// that clears it.
struct RoadCrossing {
    std::uint32_t kind = 1;
    std::uint32_t road = 0;
    double station = 0.0;
    double min_top = 0.0;
};
// Appends the roads of the under-road grid around (cx, cz) that cross segment k of the bridge,
// other than roads meeting the bridge at one of its own nodes.
void collect_road_crossings(const Bridges& bridges, double cx, double cz, double r, const Bridge& bridge,
                            std::size_t k, const std::unordered_set<std::uint32_t>& bridge_nodes,
                            const data::MapData& map, const HeightGrid& terrain, std::vector<RoadCrossing>& out);
// Whether a car deck, other than the excluded bridge's and not carrying a service road, stands
// less than 4 m above the terrain within r of the point.
bool low_car_deck_near(const Bridges& bridges, double x, double z, double r, std::optional<std::uint64_t> excluded,
                       const HeightGrid& terrain, const data::MapData& map);
// The deck underside of points [from, to) of a bridge by the thickness rule: 0.35 to 1.2 m below
// the top, measured from the water level over water (at most 0.5 m for bridges under 40 m) and from
// the terrain elsewhere.
std::vector<float> deck_underside_profile(const Bridge& bridge, double water_level,
                                          const std::function<bool(double, double)>& water, const HeightGrid& terrain,
                                          std::size_t from, std::size_t to);

void fit_deck_ends(Bridge& b, const HeightGrid& terrain);
void fit_bridge_profile(Bridges& bridges, const data::MapData& map, const HeightGrid& terrain, std::size_t index,
                        const std::function<bool(double, double)>& water);
// Deck heights from the map's measured surfaces, for every bridge or for none.
core::Task<bool> apply_bridge_surfaces(Bridges& bridges, const data::MapData& map, core::SliceBudget& budget);
void carve_terrain_under_decks(const Bridges& bridges, HeightGrid& grid);
// Deck heights, undersides, the deck grid, the terrain cut under the decks and the service-road
// segments under decks too low to pass. `water_world` answers the water test of the build.
core::Task<> profile_bridges(Bridges& bridges, const data::MapData& map, HeightGrid& heights, const World& water_world,
                             core::SliceBudget& budget);

}  // namespace dv::world
