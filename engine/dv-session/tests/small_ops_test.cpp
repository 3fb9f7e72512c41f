#include "dv-session/small_ops.hpp"

#include "dv-world/world.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace dv::session {
namespace {

// A 2 km square of 10 m cells around the origin; `land(x, z)` decides each cell.
template <class F>
std::unique_ptr<world::World> world_with_land(F land) {
    auto w = std::make_unique<world::World>();
    auto grid = world::BitGrid::make(200, 200, 10.0, -1000.0, -1000.0);
    for (std::uint64_t row = 0; row < 200; ++row)
        for (std::uint64_t col = 0; col < 200; ++col)
            if (land(-1000.0 + (col + 0.5) * 10.0, -1000.0 + (row + 0.5) * 10.0)) grid.set(col, row);
    w->land_raster = std::move(grid);
    return w;
}

TEST(ProbeOpenness, CountsWaterPointsOfEachDirectionAndRadius) {
    const auto sea = world_with_land([](double, double) { return false; });
    const auto town = world_with_land([](double, double) { return true; });
    // land west of x = 100: the east rays find water from 120 m (i = 0) and at 250 and 450 m on
    // the diagonals (i = 1, 7: x = r cos 45 > 100 for r >= 250)
    const auto coast = world_with_land([](double x, double) { return x < 100.0; });

    EXPECT_EQ(probe_openness(*sea, 0, 0, 0, 8, 0), 32u);
    EXPECT_EQ(probe_openness(*town, 0, 0, 0, 8, 0), 0u);
    EXPECT_EQ(probe_openness(*town, 0, 0, 0, 8, 5), 5u);
    EXPECT_EQ(probe_openness(*coast, 0, 0, 0, 8, 0), 3u + 2u + 2u);
    EXPECT_EQ(probe_openness(*coast, 0, 0, 0, 1, 0), 3u);
    EXPECT_EQ(probe_openness(*sea, 0, 0, 3, 3, 1), 1u);
    // beyond the raster everything counts as land
    EXPECT_EQ(probe_openness(*sea, 5000, 5000, 0, 8, 0), 0u);
}

}  // namespace
}  // namespace dv::session
