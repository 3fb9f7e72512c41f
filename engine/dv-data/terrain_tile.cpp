#include "dv-data/terrain_tile.hpp"

#include "dv-core/num.hpp"

#include <cstdint>
#include <variant>

namespace dv::data {

namespace {

// The sample index of (i, j), or none outside the grid.
std::optional<std::uint64_t> sample_index(const TerrainTile& tile, std::uint32_t i, std::uint32_t j) {
    const std::uint64_t side = std::uint64_t{tile.n} + 1;
    if (i >= side || j >= side) return std::nullopt;
    return std::uint64_t{j} * side + i;
}

}  // namespace

std::uint64_t terrain_sample_count(const TerrainTile& tile) {
    const std::uint64_t side = std::uint64_t{tile.n} + 1;
    return checked_mul(side, side).value_or(UINT64_MAX);  // n = 2^32 - 1 would need 65 bits
}

std::optional<float> terrain_height_at(const TerrainTile& tile, std::uint32_t i, std::uint32_t j) {
    const auto k = sample_index(tile, i, j);
    if (!k || *k >= tile.heights.size()) return std::nullopt;
    return tile.heights[*k];
}

std::optional<std::array<float, 2>> terrain_normal_at(const TerrainTile& tile, std::uint32_t i, std::uint32_t j) {
    const auto k = sample_index(tile, i, j);
    if (!k || !tile.normals.array) return std::nullopt;
    const TypedArray& a = *tile.normals.array;
    if (*k >= a.size() / 2) return std::nullopt;
    return std::visit(
        [&](const auto& v) {
            return std::array<float, 2>{static_cast<float>(v[2 * *k]) / 127.0f, static_cast<float>(v[2 * *k + 1]) / 127.0f};
        },
        a.data);
}

}  // namespace dv::data
