#include "dv-vehicle/opening.hpp"
#include "testkit/fake_world.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::vehicle {
namespace {

// One wall along the z axis at x = 0.
struct WallWorld : testkit::FakeWorld {
    std::optional<world::ObstacleContact> push_out(double x, double, double r) const override {
        if (std::fabs(x) >= r) return std::nullopt;
        return world::ObstacleContact{x >= 0 ? 1.0 : -1.0, 0.0, r - std::fabs(x)};
    }
    bool blocked_near(double x, double, double r) const override { return std::fabs(x) < r; }
    bool line_of_sight(double x0, double, double x1, double) const override { return (x0 < 0) == (x1 < 0); }
    std::optional<world::ObstacleContact> segment_hit(double x0, double, double x1, double) const override {
        if ((x0 < 0) == (x1 < 0)) return std::nullopt;
        // Normal back towards the first point; c: how far the second point lies beyond the wall.
        const double a = x0 < 0 ? -1.0 : 1.0;
        return world::ObstacleContact{a, 0.0, -a * x1};
    }
    bool is_bridge_edge(std::uint32_t) const override { return true; }
    double terrain_height(double x, double) const override { return x * 2; }
};

struct OpenBelowZero : OpeningTest {
    bool is_open(double, double z) const override { return z < 0; }
};

TEST(OpeningWorldQuery, PlainWrapperForwardsEverythingButBridgeEdges) {
    WallWorld w;
    OpeningWorldQuery q(w, {});
    EXPECT_EQ(q.terrain_height(3, 0), 6.0);
    EXPECT_FALSE(q.is_bridge_edge(1));
    EXPECT_TRUE(q.push_out(0.5, 0, 1).has_value());
    EXPECT_TRUE(q.blocked_near(0.5, 0, 1));
    EXPECT_FALSE(q.line_of_sight(-1, 0, 1, 0));
    EXPECT_TRUE(q.segment_hit(-1, 0, 1, 0).has_value());
    EXPECT_EQ(q.surface_params(0, 0), w.surface_params(0, 0));
}

TEST(OpeningWorldQuery, OpeningsLetCarsThrough) {
    WallWorld w;
    const OrientedBox gate[] = {{0, 10, 1, 0, 3, 2, {}}};  // 6 m along x, 4 m across, around (0, 10)
    OpeningWorldQuery q(w, gate);
    EXPECT_FALSE(q.push_out(0.1, 10, 5).has_value());  // centre inside: never pushed
    EXPECT_TRUE(q.push_out(0.1, 20, 5).has_value());
    EXPECT_FALSE(q.blocked_near(0.1, 11, 1));
    EXPECT_TRUE(q.line_of_sight(-2, 10, 2, 10));      // both ends in the one opening
    EXPECT_FALSE(q.segment_hit(-2, 10, 2, 10).has_value());
    EXPECT_FALSE(q.line_of_sight(-2, 10, 5, 10));     // one end outside: the wrapped answer
    const OrientedBox flat[] = {{0, 0, 1, 0, 0, 1, {}}};
    EXPECT_TRUE(flat[0].contains(0, 0.5));            // a zero-length opening still holds its centre line
    EXPECT_FALSE(flat[0].contains(0.01, 0));
}

TEST(OpeningWorldQuery, ExtraTestAtTheContactPoint) {
    WallWorld w;
    OpenBelowZero extra;
    OpeningWorldQuery q(w, {}, &extra);
    EXPECT_FALSE(q.push_out(0.5, -3, 1).has_value());
    EXPECT_TRUE(q.push_out(0.5, 3, 1).has_value());
    EXPECT_FALSE(q.blocked_near(0.5, -3, 1));
    EXPECT_TRUE(q.blocked_near(0.5, 3, 1));
    EXPECT_TRUE(q.line_of_sight(-1, -3, 1, -3));
    EXPECT_FALSE(q.line_of_sight(-1, 3, 1, 3));
    EXPECT_FALSE(q.segment_hit(-1, -3, 1, -3).has_value());
    ASSERT_TRUE(q.segment_hit(-1, 3, 1, 3).has_value());
}

}  // namespace
}  // namespace dv::vehicle
