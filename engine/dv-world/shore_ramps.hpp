#pragma once
// Virtual slopes from the banks of large waters and of the land rings down to 1.5 m below the
// water line: vehicles find ground near a bank, and the world knows where water is shallow.
#include "dv-data/typed_map.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace dv::world {

struct World;

struct RampPiece {
    float x0, z0, x1, z1;
    float h0, h1;    // terrain heights at the two ends
    float nx, nz;    // unit normal into the water
    float width;     // reach into the water
};

struct ShoreRamps {
    struct Entry {
        std::uint64_t key;
        std::uint32_t piece;
    };
    std::vector<RampPiece> pieces;
    std::vector<Entry> cells;  // sorted by (key, piece)

    static ShoreRamps build(const data::MapData& map, const World& world);
    std::optional<double> surface_height(double x, double z) const;
};

double ring_signed_area(const std::vector<double>& ring);

}  // namespace dv::world
