#pragma once
// The small answer records of the world's questions, shared by the world, its query interface and
// every caller that holds only that interface.
#include "dv-data/typed_map.hpp"

#include <cstdint>

namespace dv::world {

// Answer of every nearest-road search.
struct RoadHit {
    bool found = false;      // false: no road; the other fields mean nothing
    double x = 0.0;          // nearest point on the road segment
    double z = 0.0;
    double dist = 0.0;       // from the query point to (x, z)
    double dir_x = 0.0;      // unit direction of the segment, (0, 0) for a zero-length one
    double dir_z = 0.0;
    double half_width = 0.0; // as stored in the grid entry
    double height = 0.0;     // bridge-deck height where the road has one, else the terrain height
    std::uint32_t road = 0;  // index in the map's road list
};

// Nearest traced shore.
struct ShoreHit {
    double distance = 0.0;  // signed: positive in water, negative on land
    double dir_x = 0.0;     // unit direction in which the distance grows; (0, 0) when none
    double dir_z = 0.0;
};

// The deck a body at a reference height stands under or on.
struct DeckContact {
    double underside = 0.0;
    double top = 0.0;
};

// How far a point is from the play area's edge and which way leads back in.
struct PlayAreaEdge {
    double margin = 0.0;  // metres left to the edge; negative beyond it
    double dir_x = 0.0;   // unit vector pointing back inside
    double dir_z = 0.0;
};

// The deepest obstacle contact: what the vehicle and AI need of a push-out or a crossed wall.
struct ObstacleContact {
    double normal_x = 0.0;
    double normal_z = 0.0;
    double depth = 0.0;
};

// Where a car that went into the water is put back on land: the road hit it came from.
struct ReturnSpot {
    double x = 0.0, z = 0.0;
    double height = 0.0;     // road surface there
    double distance = 0.0;   // from the search centre
    double half_width = 0.0;
    double dir_x = 0.0, dir_z = 0.0;
    std::int32_t road = 0;
};

using SandConfig = data::SandConfig;

}  // namespace dv::world
