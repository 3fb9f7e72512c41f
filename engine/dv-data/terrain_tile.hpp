#pragma once
// Samples of a terrain tile by grid position. The sample count comes from content, so every
// position is checked against the lists the tile actually holds.
#include "dv-data/typed_dvb.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace dv::data {

// (n + 1)², in 64 bits (saturating for the one n whose count needs more).
std::uint64_t terrain_sample_count(const TerrainTile& tile);

// The height of sample (i, j); none outside the grid or past the end of `heights`.
std::optional<float> terrain_height_at(const TerrainTile& tile, std::uint32_t i, std::uint32_t j);

// The x and z of the unit normal at sample (i, j) (stored values / 127); none outside the grid or
// past the end of `normals`.
std::optional<std::array<float, 2>> terrain_normal_at(const TerrainTile& tile, std::uint32_t i, std::uint32_t j);

}  // namespace dv::data
