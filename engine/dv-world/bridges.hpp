#pragma once
// The bridge set of a world: its decks, their grid and the road lookups that the world queries and
// the road graph ask.
#include "dv-world/spatial_grid.hpp"

#include <cstdint>
#include <optional>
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

struct Bridge {
    std::vector<double> xs, zs;     // deck centre line samples
    std::vector<double> dist;       // distance along the deck of each sample
    std::vector<float> heights;     // deck top per sample
    std::vector<float> bottoms;     // deck underside per sample
    std::vector<std::uint32_t> roads;
    double half_width = 0.0;
    double length = 0.0;
    double clearance = 0.0;
    bool carries_cars = false;
    bool measured = false;
};

struct Bridges {
    std::vector<Bridge> bridges;
    SegmentGrid<DeckSegmentPayload> deck_grid{24.0};
    std::unordered_map<std::uint32_t, RoadSpan, CellHasher> bridge_of_road;
    // (road, segment) pairs of roads that pass under a deck; the graph leaves them out.
    std::unordered_set<std::uint64_t, CellHasher> overpass_pairs;
    double water_level = 0.0;
    double widest = 0.0;

    bool empty() const { return bridges.empty(); }
    bool is_bridge_edge(std::uint32_t road) const { return bridge_of_road.contains(road); }
    bool is_overpass_pair(std::uint32_t road, std::uint32_t segment) const {
        return overpass_pairs.contains((std::uint64_t{road} << 32) | segment);
    }
    // The deck height of the road's bridge at the point projected onto its span.
    std::optional<double> bridge_deck_height(std::uint32_t road, double x, double z) const;
    // Whether some deck within r lies more than 2.2 m above y (cover from above).
    bool deck_overhead(double x, double z, double r, double y) const;
};

}  // namespace dv::world
