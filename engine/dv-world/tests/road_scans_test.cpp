#include "dv-world/road_scans.hpp"

#include "dv-world/tests/world_fixture.hpp"

#include <gtest/gtest.h>

namespace dv::world {
namespace {

// Four parallel roads along x from 0 to 100: residential at z = 0, service at z = 4, and a track
// (z = 8) and a footway (z = 12) put into the road grid by hand, as the build leaves them out.
World parallel_roads() {
    World w = test::small_world({0, 0, 100, 0, 0, 4, 100, 4, 0, 8, 100, 8, 0, 12, 100, 12},
                                {{"residential", {0, 1}}, {"service", {2, 3}}, {"track", {4, 5}}, {"footway", {6, 7}}});
    w.road_grid.insert(0, 8, 100, 8, RoadSegmentPayload{2.0, 2, 0});
    w.road_grid.insert(0, 12, 100, 12, RoadSegmentPayload{1.0, 3, 0});
    return w;
}

TEST(RoadScans, FiltersPickTheirRoads) {
    const World w = parallel_roads();
    const std::unordered_set<std::uint32_t> only_first{0}, none{};
    struct Case {
        const char* what;
        RoadHit hit;
        bool found;
        std::uint32_t road;
        double dist;
    };
    const std::vector<Case> cases{
        {"any road", w.nearest_road(50, 20, 30, std::nullopt), true, 3, 8},
        {"car roads", nearest_road_point(w, 50, 20, 30, std::nullopt, w), true, 1, 16},
        {"autodrive skips track and service", nearest_road_point_autodrive(w, 50, 20, 30, std::nullopt, w), true, 3, 8},
        {"autodrive below the footway", nearest_road_point_autodrive(w, 50, 6, 30, std::nullopt, w), true, 0, 6},
        {"the caller's set", nearest_road_point_c(w, 50, 20, 30, std::nullopt, only_first), true, 0, 20},
        {"an empty set", nearest_road_point_c(w, 50, 20, 30, std::nullopt, none), false, 0, 0},
        {"car roads but service", nearest_car_road_point_b(w, 50, 5, 30, std::nullopt, w), true, 0, 5},
        {"out of reach", nearest_road_point(w, 50, 60, 30, std::nullopt, w), false, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.hit.found, c.found) << c.what;
        if (!c.found || !c.hit.found) continue;
        EXPECT_EQ(c.hit.road, c.road) << c.what;
        EXPECT_DOUBLE_EQ(c.hit.dist, c.dist) << c.what;
        EXPECT_DOUBLE_EQ(c.hit.x, 50.0) << c.what;
        EXPECT_DOUBLE_EQ(c.hit.dir_x, 1.0) << c.what;
    }
}

TEST(RoadScans, SpotSearchWalksTwoMetreSteps) {
    const World w = parallel_roads();
    std::uint32_t asked = 0;
    // Refuses the projection; takes any point of the residential road at least 10 m along from it.
    const RoadHit hit = nearest_road_spot(w, 50.5, -5, 25, [&](const RoadSpot& c) {
        ++asked;
        return c.road == 0 && std::abs(c.x - 50.5) >= 10.0 - 1e-9;
    });
    ASSERT_TRUE(hit.found);
    EXPECT_EQ(hit.road, 0u);
    EXPECT_NEAR(std::abs(hit.x - 50.5), 10.0, 1e-9);
    EXPECT_DOUBLE_EQ(hit.z, 0.0);
    EXPECT_NEAR(hit.dist, std::hypot(10.0, 5.0), 1e-9);
    EXPECT_DOUBLE_EQ(hit.dir_x, 1.0);
    EXPECT_GT(asked, 5u);

    EXPECT_FALSE(nearest_road_spot(w, 50, -5, 25, [](const RoadSpot&) { return false; }).found);
    const RoadHit near = nearest_road_spot(w, 50, -5, 25, [](const RoadSpot&) { return true; });
    ASSERT_TRUE(near.found);
    EXPECT_EQ(near.road, 0u);
    EXPECT_DOUBLE_EQ(near.dist, 5.0);
}

TEST(RoadScans, ZeroLengthSegmentsOnlyInTheFilteredSearches) {
    World w = test::small_world({0, 0, 100, 0}, {{"residential", {0, 1}}});
    w.road_grid.insert(300, 300, 300, 300, RoadSegmentPayload{3.0, 0, 5});
    const RoadHit hit = nearest_road_point(w, 303, 300, 10, std::nullopt, w);
    ASSERT_TRUE(hit.found);
    EXPECT_DOUBLE_EQ(hit.dist, 3.0);
    EXPECT_EQ(hit.dir_x, 0.0);
    EXPECT_EQ(hit.dir_z, 0.0);
    bool asked = false;
    EXPECT_FALSE(nearest_road_spot(w, 303, 300, 10, [&](const RoadSpot&) { return asked = true; }).found);
    EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace dv::world
