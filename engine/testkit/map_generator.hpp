#pragma once
// A generated play area in the real formats: a map document (JSON text) and a THGF height file
// that agree with each other. A town with a street grid and a ring road, a roundabout, a river
// crossed by bridges (one with a measured deck surface, the others fitted), a harbour with a
// slipway and a harbour-access path, a beach with dunes by the sea, speed humps, buildings and
// areas. The same seed and size always give the same bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace dv::testkit {

struct MapGenOptions {
    std::uint64_t seed = 1;
    double area_km2 = 1.0;  // the map is a square of this area, centred on the origin
};

// What the generator put where, so that tests can ask about it without reading the map back.
struct MapFacts {
    double half_size = 0.0;                  // bounds are ±half_size on both axes
    double river_x0 = 0.0, river_x1 = 0.0;   // the river band, north to south over the whole map
    double sea_z = 0.0;                      // the sea lies south of this line
    double beach_z = 0.0;                    // the beach runs from here to the sea
    double ring_radius = 0.0;
    std::vector<std::uint32_t> bridge_roads;  // roads with the bridge flag
    std::uint32_t measured_bridge_road = 0;   // the one with a measured deck surface
    std::vector<std::uint32_t> ring_roads;    // the pieces of the ring road, bridges included
    std::uint32_t roundabout_road = 0;
    double roundabout_x = 0.0, roundabout_z = 0.0, roundabout_radius = 0.0;
    std::uint32_t harbour_path_road = 0;
    double harbour_access_x = 0.0, harbour_access_z = 0.0;  // the access point's second point (on the path)
    std::uint32_t grid_nodes = 0;             // street-grid intersections
    std::uint32_t car_roads = 0;
};

struct GeneratedMap {
    std::string map_json;                // the map document
    std::vector<std::uint8_t> heights;   // THGF file covering the bounds with a margin
    MapFacts facts;
};

GeneratedMap generate_map(const MapGenOptions& options);

}  // namespace dv::testkit
