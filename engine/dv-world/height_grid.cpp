#include "dv-world/height_grid.hpp"

#include "dv-core/num.hpp"

#include <cmath>

namespace dv::world {

double sample_heights_bilinear(bool present, std::uint64_t cols, double cell, double x0, double z0,
                               const std::vector<float>& heights, double x, double z) {
    if (!present || cols < 2) return 0.0;
    const std::uint64_t n = heights.size() / cols;
    if (n < 2) return 0.0;
    double fx = (x - x0) / cell;
    // NaN positions take the first sample rather than an undefined index.
    fx = !(fx >= 0.0) ? 0.0 : std::min(fx, static_cast<double>(cols) - 1.001);
    double fz = (z - z0) / cell;
    fz = !(fz >= 0.0) ? 0.0 : std::min(fz, static_cast<double>(n) - 1.001);
    const auto i = static_cast<std::uint64_t>(fx);
    const auto j = static_cast<std::uint64_t>(fz);
    const double tx = fx - static_cast<double>(i), tz = fz - static_cast<double>(j);
    const std::uint64_t k = i + cols * j;
    const double h00 = heights[k], h10 = heights[k + 1], h01 = heights[k + cols], h11 = heights[k + cols + 1];
    const double a = h00 + (h10 - h00) * tx;
    const double b = h01 + (h11 - h01) * tx;
    return a + (b - a) * tz;
}

double HeightSampler::height_at(double x, double z) const {
    return heights ? sample_heights_bilinear(present, cols, cell, x0, z0, *heights, x, z) : 0.0;
}

data::AssetResult<HeightGrid> HeightGrid::from_height_file(std::span<const std::uint8_t> bytes) {
    auto file = data::decode_height_file(bytes);
    if (!file) return data::asset_fail(std::move(file.error()));
    auto grid = from_tile(std::move(*file));
    if (!grid) return data::asset_fail(data::AssetError::format(std::move(grid.error())));
    return std::move(*grid);
}

Result<HeightGrid> HeightGrid::from_tile(data::HeightFile tile) {
    if (tile.cols < 2 || tile.rows < 2) return fail("height grid: fewer than 2 columns or rows");
    if (tile.heights.size() < std::uint64_t{tile.cols} * tile.rows)
        return fail("height grid: fewer heights than columns times rows");
    if (!(tile.cell > 0.0f) || !std::isfinite(tile.cell) || !std::isfinite(tile.x0) || !std::isfinite(tile.z0))
        return fail("height grid: bad cell size or origin");
    HeightGrid g;
    g.heights = std::make_shared<const std::vector<float>>(std::move(tile.heights));
    g.cols = tile.cols;
    g.rows = tile.rows;
    g.cell = tile.cell;
    g.x0 = tile.x0;
    g.z0 = tile.z0;
    g.present = true;
    return g;
}

double HeightGrid::height_at(double x, double z) const {
    return sample_heights_bilinear(present, cols, cell, x0, z0, *heights, x, z);
}

std::optional<std::function<float(float, float)>> HeightGrid::height_fn() const {
    if (!present || cols == 0) return std::nullopt;
    HeightSampler s = sampler();
    return std::function<float(float, float)>(
        [s](float x, float z) { return static_cast<float>(s.height_at(x, z)); });
}

std::vector<float>& HeightGrid::heights_for_write() {
    if (heights.use_count() != 1) heights = clone_shared_heights(*heights);
    return const_cast<std::vector<float>&>(*heights);
}

SharedHeights clone_shared_heights(const std::vector<float>& heights) {
    return std::make_shared<const std::vector<float>>(heights);
}

std::optional<RoadsideSpot> roadside_prop_spot(const RoadsideSegment& s) {
    if (s.excluded || (s.road_class != 1 && s.road_class != 2) || !(s.length >= 300.0f)) return std::nullopt;
    const auto a = saturating_cast<std::int64_t>(7.0 * s.x);
    const auto b = saturating_cast<std::int64_t>(13.0 * s.z);
    std::uint64_t h = static_cast<std::uint64_t>(a) ^ (static_cast<std::uint64_t>(b) << 20);
    h *= 0x9E3779B97F4A7C15ull;
    h ^= 0xD1B54A32D192ED03ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    const double g = static_cast<double>((h >> 11) ^ (h >> 43)) * 0x1p-53;
    if (g > 0.45) return std::nullopt;
    const double side = g < 0.2 ? 1.0 : -1.0;
    const double r = static_cast<double>(s.width) + 2.8;
    RoadsideSpot spot;
    spot.x = s.x - std::sin(s.angle) * r * side;
    spot.z = s.z + std::cos(s.angle) * r * side;
    spot.heading = -s.angle;
    spot.kind = s.road_class == 2 ? 3 : (g >= 0.3 ? 1 : 0);
    return spot;
}

}  // namespace dv::world
