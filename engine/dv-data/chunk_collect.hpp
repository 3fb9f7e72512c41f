#pragma once
// Two passes over decoded chunk data for the chunk builders: the short segments that belong to no
// building's id range (loose wall pieces for the breakable-building index), and the occupied cells
// of a chunk's tree-layer grid.
#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dv::data {

// The ids first .. first + count - 1; lists of ranges are sorted by first.
struct IdRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// Whether `id` lies in the last range whose first is at most `id`.
inline bool id_in_ranges(std::uint32_t id, std::span<const IdRange> ranges) {
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), id,
                                        [](std::uint32_t v, const IdRange& r) { return v < r.first; });
    if (after == ranges.begin()) return false;
    const IdRange& r = *(after - 1);
    return std::uint64_t{id} < std::uint64_t{r.first} + r.count;  // 64 bits: first + count may pass 2^32
}

// A chunk segment: end points x0, z0 and x1, z1 (f64) and its id.
template <class S>
concept ChunkSegmentLike = requires(const S& s) {
    { s.x0 } -> std::convertible_to<double>;
    { s.z0 } -> std::convertible_to<double>;
    { s.x1 } -> std::convertible_to<double>;
    { s.z1 } -> std::convertible_to<double>;
    { s.id } -> std::convertible_to<std::uint32_t>;
};

// The segments at most 1.5 m long whose id is in none of `ranges`, in segment order.
template <ChunkSegmentLike S>
std::vector<const S*> collect_smash_segments(std::span<const S> segments, std::span<const IdRange> ranges) {
    std::vector<const S*> out;
    for (const S& s : segments) {
        const double dx = s.x1 - s.x0;
        const double dz = s.z1 - s.z0;
        const double len = std::sqrt(dx * dx + dz * dz);
        if (!(len <= 1.5)) continue;  // NaN is never short
        if (!id_in_ranges(s.id, ranges)) out.push_back(&s);
    }
    return out;
}

// One cell of a tree-layer grid: crown cover share, tree height in metres, pine share, tree count.
struct TreeCell {
    float cover = 0.0f;
    float height = 0.0f;
    float pine = 0.0f;
    std::uint8_t count = 0;
};

struct TreeCellRecord {
    std::uint64_t column = 0;
    std::uint64_t row = 0;
    float cover = 0.0f;
    float height = 0.0f;
    float pine = 0.0f;
    std::uint8_t count = 0;

    bool operator==(const TreeCellRecord&) const = default;
};

// A tree-layer grid: `width` columns, `height` rows, and `cell(column, row)`, none outside.
template <class G>
concept TreeCellGrid = requires(const G& g, std::uint64_t i) {
    { g.width } -> std::convertible_to<std::uint64_t>;
    { g.height } -> std::convertible_to<std::uint64_t>;
    { g.cell(i, i) } -> std::convertible_to<std::optional<TreeCell>>;
};

// Every cell with at least one tree, row by row and, within a row, column by column.
template <TreeCellGrid G>
std::vector<TreeCellRecord> collect_tree_records(const G& grid) {
    std::vector<TreeCellRecord> out;
    const std::uint64_t width = grid.width;
    const std::uint64_t height = grid.height;
    for (std::uint64_t row = 0; row < height; ++row) {
        for (std::uint64_t column = 0; column < width; ++column) {
            const std::optional<TreeCell> c = grid.cell(column, row);
            if (c && c->count != 0) out.push_back({column, row, c->cover, c->height, c->pine, c->count});
        }
    }
    return out;
}

}  // namespace dv::data
