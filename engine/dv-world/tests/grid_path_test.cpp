#include "dv-world/grid_path.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::world {
namespace {

// A wall on x = 30 from z = −20 to z = 20 blocks the straight line from (0, 0) to (60, 0).
bool crosses_wall(double x0, double z0, double x1, double z1) {
    if ((x0 - 30) * (x1 - 30) >= 0) return false;
    const double t = (30 - x0) / (x1 - x0);
    const double z = z0 + t * (z1 - z0);
    return z > -20 && z < 20;
}

TEST(GridPathSearch, StraightLineAndDetour) {
    GridPathSearch open(0, 0, 60, 0);
    const auto direct = open.step([](double, double, double, double) { return true; }, 10);
    ASSERT_TRUE(std::holds_alternative<GridFound>(direct));
    EXPECT_EQ(std::get<GridFound>(direct).size(), 2u);

    GridPathSearch around(0, 0, 60, 0);
    const CanMove can = [](double a, double b, double c, double d) { return !crosses_wall(a, b, c, d); };
    GridStep s = around.step(can, 0);
    EXPECT_TRUE(std::holds_alternative<GridPending>(s));
    int calls = 0;
    while (std::holds_alternative<GridPending>(s = around.step(can, 5))) ++calls;
    EXPECT_GT(calls, 0);
    ASSERT_TRUE(std::holds_alternative<GridFound>(s));
    const auto& path = std::get<GridFound>(s);
    EXPECT_EQ(path.front(), (std::array<double, 2>{0, 0}));
    EXPECT_EQ(path.back(), (std::array<double, 2>{60, 0}));
    for (std::size_t i = 1; i < path.size(); ++i)
        EXPECT_FALSE(crosses_wall(path[i - 1][0], path[i - 1][1], path[i][0], path[i][1]));
}

TEST(GridPathSearch, EnclosedGoalFails) {
    GridPathSearch boxed(0, 0, 60, 0);
    const CanMove never = [](double, double, double, double) { return false; };
    GridStep s = boxed.step(never, 100);
    EXPECT_TRUE(std::holds_alternative<GridFailed>(s));
}

}  // namespace
}  // namespace dv::world
