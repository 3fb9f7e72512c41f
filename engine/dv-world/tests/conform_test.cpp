#include "dv-world/conform.hpp"

#include <gtest/gtest.h>

namespace dv::world {
namespace {

HeightGrid flat(float h, std::uint32_t n = 60, float cell = 2.0f) {
    data::HeightFile f;
    f.cols = f.rows = n;
    f.cell = cell;
    f.heights.assign(std::size_t{n} * n, h);
    return *HeightGrid::from_tile(std::move(f));
}

TEST(Conform, RoadCorridorTakesItsProfileAndFarCellsStay) {
    HeightGrid g = flat(2.0f);
    const HeightSampler before = g.sampler();
    conform_to_roads(g, {{std::nullopt, 10, 60, 110, 60, 5.0}});
    EXPECT_TRUE(g.conformed);
    ASSERT_TRUE(g.conform_mask);
    EXPECT_NEAR(g.height_at(60, 60), 2.0 - 0.04, 1e-6);
    EXPECT_EQ(g.height_at(60, 100), 2.0);
    EXPECT_EQ((*g.conform_mask)[30 + 60 * 30], 1);
    EXPECT_EQ((*g.conform_mask)[30 + 60 * 50], 0);
    EXPECT_EQ(before.height_at(60, 60), 2.0);  // a sampler taken before keeps the old heights
    conform_to_roads(g, {{std::nullopt, 10, 60, 110, 60, 5.0}});  // runs once
    EXPECT_NEAR(g.height_at(60, 60), 2.0 - 0.04, 1e-6);
    HeightGrid none = HeightGrid::absent();
    conform_to_roads(none, {{std::nullopt, 10, 60, 110, 60, 5.0}});
    EXPECT_FALSE(none.conformed);
}

TEST(Conform, RampCellsLieOnTheApproach) {
    HeightGrid g = flat(0.0f);
    ApproachRamp ramp{100, 60, 1, 0, 1.0, 0.05};  // the bridge starts at x = 100, heading +x
    conform_to_roads(g, {{ramp, 40, 60, 100, 60, 4.0}});
    // 10 m before the end: a ramp cell at 1.0 + (−10 × 0.05), never smoothed, lowered by 4 cm.
    EXPECT_NEAR(g.height_at(90, 60), 0.5 - 0.04, 1e-5);
    // 40 m before the end: a road cell, on the trimmed profile of the terrain and the ramp line.
    EXPECT_LT(g.height_at(60, 60), 0.5);
}

}  // namespace
}  // namespace dv::world
