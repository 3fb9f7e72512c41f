#include "dv-world/bike_terrain.hpp"

#include <cmath>
#include <limits>

namespace dv::world {

void bike_index_sample_heights(data::BikeIndex& index, const HeightGrid& terrain) {
    index.area_heights = index.mean_area_heights([&](double x, double z) { return terrain.height_at(x, z); });
    index.height_grid = data::BikeHeightGrid{};
    if (index.areas.empty()) return;
    float min_x = std::numeric_limits<float>::infinity(), min_z = min_x;
    float max_x = -min_x, max_z = -min_x;
    // fmin/fmax pass over NaN, so a damaged box corner does not poison the whole raster.
    for (const data::BikeArea& a : index.areas) {
        min_x = std::fmin(min_x, a.box[0]);
        min_z = std::fmin(min_z, a.box[1]);
        max_x = std::fmax(max_x, a.box[2]);
        max_z = std::fmax(max_z, a.box[3]);
    }
    if (!std::isfinite(min_x) || !std::isfinite(min_z) || !std::isfinite(max_x) || !std::isfinite(max_z) ||
        max_x < min_x || max_z < min_z)
        return;
    const double width = static_cast<double>(max_x) - min_x, depth = static_cast<double>(max_z) - min_z;
    double cell = 10.0;
    auto cols_for = [&](double c) { return std::ceil(width / c) + 2.0; };
    auto rows_for = [&](double c) { return std::ceil(depth / c) + 2.0; };
    while (cols_for(cell) * rows_for(cell) > kBikeRasterMaxSamples) cell *= 2.0;
    const auto cols = static_cast<std::uint64_t>(cols_for(cell));
    const auto rows = static_cast<std::uint64_t>(rows_for(cell));
    data::BikeHeightGrid& g = index.height_grid;
    g.heights.reserve(cols * rows);
    for (std::uint64_t i = 0; i < rows; ++i)
        for (std::uint64_t j = 0; j < cols; ++j)
            g.heights.push_back(static_cast<float>(
                terrain.height_at(min_x + index.origin_x + static_cast<double>(j) * cell,
                                  min_z + index.origin_z + static_cast<double>(i) * cell)));
    g.cols = cols;
    g.rows = rows;
    g.spacing = static_cast<float>(cell);
    g.x0 = min_x;
    g.z0 = min_z;
}

}  // namespace dv::world
