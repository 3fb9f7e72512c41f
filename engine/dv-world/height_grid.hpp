#pragma once
// The terrain: a regular grid of heights sampled bilinearly with the position clamped into the
// grid. The heights are a shared immutable array; a writer copies it first when it is shared.
#include "dv-core/result.hpp"
#include "dv-data/heights.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace dv::world {

using SharedHeights = std::shared_ptr<const std::vector<float>>;

double sample_heights_bilinear(bool present, std::uint64_t cols, double cell, double x0, double z0,
                               const std::vector<float>& heights, double x, double z);

struct HeightSampler {
    SharedHeights heights;
    std::uint64_t cols = 0;
    double cell = 1.0;
    double x0 = 0.0, z0 = 0.0;
    bool present = false;

    double height_at(double x, double z) const;
};

struct HeightGrid {
    std::optional<std::vector<std::uint8_t>> conform_mask;  // 1 where conform set the cell
    SharedHeights heights = std::make_shared<const std::vector<float>>();
    std::uint64_t cols = 0;
    std::uint64_t rows = 0;
    double cell = 1.0;
    double x0 = 0.0, z0 = 0.0;
    bool present = false;
    bool conformed = false;

    // A downloaded grid must hold at least 2 × 2 samples at a positive spacing, or sampling would
    // divide by zero or read past the array.
    static Result<HeightGrid> from_tile(data::HeightFile tile);
    // Decodes a height file and makes the grid; a decoding error comes back unchanged, a grid
    // `from_tile` refuses as a format error with its text.
    static data::AssetResult<HeightGrid> from_height_file(std::span<const std::uint8_t> bytes);
    // The empty grid: 0.0 everywhere.
    static HeightGrid absent() { return {}; }

    double height_at(double x, double z) const;
    HeightSampler sampler() const { return {heights, cols, cell, x0, z0, present}; }
    std::optional<std::function<float(float, float)>> height_fn() const;
    // The heights for writing: copied first when anyone else holds a share.
    std::vector<float>& heights_for_write();
};

SharedHeights clone_shared_heights(const std::vector<float>& heights);

struct RoadsideSegment {
    double x = 0, z = 0;
    float angle = 0, width = 0, length = 0;
    std::uint8_t road_class = 0;
    std::uint8_t excluded = 0;
};
struct RoadsideSpot {
    double x = 0, z = 0;
    float heading = 0;
    std::uint8_t kind = 0;
};
// The same segment always gives the same spot, so props come back where they were.
std::optional<RoadsideSpot> roadside_prop_spot(const RoadsideSegment& s);

}  // namespace dv::world
