#include "dv-data/chunk_collect.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace dv::data {
namespace {

struct Segment {
    double x0, z0, x1, z1;
    std::uint32_t id;
    float h;
};

std::vector<std::uint32_t> ids_of(const std::vector<const Segment*>& kept) {
    std::vector<std::uint32_t> out;
    for (const auto* s : kept) out.push_back(s->id);
    return out;
}

TEST(ChunkCollect, ShortSegmentsOutsideTheRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Segment> segs{
        {0, 0, 1.5, 0, 20, 0},  // exactly 1.5 m
        {0, 0, 1.5001, 0, 21, 0},
        {0, 0, 0.9, 1.2, 22, 0},  // 1.5 m along a diagonal
        {0, 0, nan, 0, 23, 0},
        {0, 0, 1, 0, 14, 0},
        {0, 0, 1, 0, 15, 0},
        {0, 0, 1, 0, 9, 0},
        {0, 0, 1, 0, 10, 0},
    };
    const std::array<IdRange, 1> one{IdRange{10, 5}};
    EXPECT_EQ(ids_of(collect_smash_segments<Segment>(segs, one)), (std::vector<std::uint32_t>{20, 22, 15, 9}));
    EXPECT_EQ(ids_of(collect_smash_segments<Segment>(segs, {})), (std::vector<std::uint32_t>{20, 22, 14, 15, 9, 10}));
    EXPECT_TRUE(collect_smash_segments<Segment>({}, one).empty());
    // The range tested is the last whose first is at most the id, not any range that holds it.
    const std::array<IdRange, 2> nested{IdRange{0, 100}, IdRange{9, 1}};
    EXPECT_EQ(ids_of(collect_smash_segments<Segment>(segs, nested)), (std::vector<std::uint32_t>{20, 22, 14, 15, 10}));
}

TEST(ChunkCollect, RangeEndsPastTwoToThe32) {
    const std::array<IdRange, 1> top{IdRange{4294967290u, 100}};
    EXPECT_TRUE(id_in_ranges(4294967295u, top));
    EXPECT_FALSE(id_in_ranges(4294967289u, top));
}

struct Grid {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<std::uint8_t> planes;  // cover, height, count, pine, each width × height

    std::optional<TreeCell> cell(std::uint64_t i, std::uint64_t j) const {
        if (i >= width || j >= height) return std::nullopt;
        const std::uint64_t n = width * height;
        const std::uint64_t k = j * width + i;
        return TreeCell{planes[k] / 255.0f, planes[n + k] * 0.25f, planes[3 * n + k] / 255.0f, planes[2 * n + k]};
    }
};

TEST(ChunkCollect, OccupiedTreeCellsInScanOrder) {
    Grid g{3, 2, std::vector<std::uint8_t>(24, 0)};
    EXPECT_TRUE(collect_tree_records(g).empty());
    const auto set = [&](std::uint64_t i, std::uint64_t j, std::uint8_t cover, std::uint8_t h, std::uint8_t count,
                         std::uint8_t pine) {
        const std::uint64_t k = j * 3 + i;
        g.planes[k] = cover;
        g.planes[6 + k] = h;
        g.planes[12 + k] = count;
        g.planes[18 + k] = pine;
    };
    set(2, 1, 255, 40, 3, 51);
    set(1, 0, 10, 4, 255, 0);
    set(0, 1, 99, 99, 0, 99);  // no trees
    const auto recs = collect_tree_records(g);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0], (TreeCellRecord{1, 0, 10 / 255.0f, 1.0f, 0.0f, 255}));
    EXPECT_EQ(recs[1], (TreeCellRecord{2, 1, 1.0f, 10.0f, 0.2f, 3}));
}

}  // namespace
}  // namespace dv::data
