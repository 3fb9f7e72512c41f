#pragma once
// The cycleway, path and footway lines of a map in a 24 m segment grid, for the AI drivers'
// layered road search.
#include "dv-data/typed_map.hpp"
#include "dv-world/spatial_grid.hpp"

namespace dv::world {

FootpathGrid build_footpath_grid(const data::MapData& map);

}  // namespace dv::world
