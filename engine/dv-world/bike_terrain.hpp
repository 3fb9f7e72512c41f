#pragma once
// The terrain under the cycling surfaces: the mean height of every path and a coarse raster over
// all of them, which the coverage masks read instead of the world's own heights.
#include "dv-data/bike.hpp"
#include "dv-world/height_grid.hpp"

namespace dv::world {

// The raster never holds more samples than this; its spacing doubles from 10 m until it fits.
inline constexpr double kBikeRasterMaxSamples = 262144.0;

// Fills the index's `area_heights` and `height_grid` from the terrain. An index without paths, or
// whose paths have no usable box, keeps an empty raster.
void bike_index_sample_heights(data::BikeIndex& index, const HeightGrid& terrain);

}  // namespace dv::world
