#pragma once
// Rasterising map polygons into the world's bit rasters: the cell-centre fill, the 4 × 4
// supersampled coverage count, the five-cell outline brush, and the three rasters of the build.
#include "dv-core/task.hpp"
#include "dv-core/slice.hpp"
#include "dv-data/typed_map.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace dv::world {

struct BitGrid;
class AreaGrid;

// Inside spans of one scan line at z = w (non-zero winding), appended to `spans` as (x_a, x_b).
// `crossings` is scratch kept by the caller so its capacity survives between lines.
void ring_spans(const std::vector<double>& ring, double w, std::vector<std::pair<double, int>>& crossings,
                std::vector<std::pair<double, double>>& spans);

// The first and last sub-row (a quarter cell high) the ring touches, clamped to `rows` cells.
std::optional<std::pair<std::uint64_t, std::uint64_t>> polygon_cell_bounds(std::uint64_t rows, double x0, double z0,
                                                                          double cell,
                                                                          const std::vector<double>& ring);
// Adds the ring's covered sub-samples of sub-rows s0..s1 to the per-cell byte counters.
void fill_polygon_coverage(std::vector<std::uint8_t>& bytes, std::uint64_t cols, double x0, double z0, double cell,
                           const std::vector<double>& ring, std::uint64_t s0, std::uint64_t s1,
                           std::vector<std::pair<double, int>>& crossings);

// The land raster (6 m) from the map's land polygons; none without them.
core::Task<std::optional<BitGrid>> build_land_raster(const data::MapData& map, core::SliceBudget& budget);
// Grows sandy shores up to 48 m into the water on `land`; returns the cells it added.
core::Task<std::optional<BitGrid>> grow_sand_shores(const data::MapData& map, std::optional<BitGrid>& land,
                                                    const AreaGrid& sand, core::SliceBudget& budget);
// The water raster (8 m) from the map's water areas: filled outer rings plus every ring's outline.
core::Task<BitGrid> build_water_raster(const data::MapData& map, core::SliceBudget& budget);

}  // namespace dv::world
