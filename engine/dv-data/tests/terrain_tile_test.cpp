#include "dv-data/terrain_tile.hpp"

#include <gtest/gtest.h>

namespace dv::data {
namespace {

TEST(TerrainTileLayout, SamplesRowByRowAlongX) {
    TerrainTile t;
    t.n = 2;  // 3 × 3 samples
    t.heights = {0, 1, 2, 10, 11, 12, 20, 21, 22};
    std::vector<std::int8_t> normals(18, 0);
    normals[2 * 5] = 127;  // sample (2, 1)
    normals[2 * 5 + 1] = -127;
    t.normals = {TypedArray::share(TypedArray{normals}), 1, false};

    EXPECT_EQ(terrain_sample_count(t), 9u);
    EXPECT_EQ(terrain_height_at(t, 1, 0), 1.0f);
    EXPECT_EQ(terrain_height_at(t, 0, 1), 10.0f);
    EXPECT_EQ(terrain_height_at(t, 2, 2), 22.0f);
    EXPECT_FALSE(terrain_height_at(t, 3, 0));
    EXPECT_EQ(terrain_normal_at(t, 2, 1), (std::array<float, 2>{1.0f, -1.0f}));
    EXPECT_EQ(terrain_normal_at(t, 0, 0), (std::array<float, 2>{0.0f, 0.0f}));

    // Lists shorter than the grid claims: none, never a read past the end.
    t.n = 4000000000u;
    EXPECT_EQ(terrain_sample_count(t), 4000000001ull * 4000000001ull);
    EXPECT_FALSE(terrain_height_at(t, 0, 1));
    EXPECT_FALSE(terrain_normal_at(t, 0, 1));
    t.n = 4294967295u;
    EXPECT_EQ(terrain_sample_count(t), UINT64_MAX);
    EXPECT_FALSE(terrain_height_at(t, 4294967295u, 4294967295u));
    t.normals = {};
    EXPECT_FALSE(terrain_normal_at(t, 0, 0));
}

}  // namespace
}  // namespace dv::data
