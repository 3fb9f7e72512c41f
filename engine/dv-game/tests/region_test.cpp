// Road spots and the player's start placement on small hand-made worlds.
#include "dv-game/ground/region.hpp"
#include "dv-world/tests/world_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dv::game {
namespace {

using world::test::RoadSpec;

struct Road {
    std::string c = "residential";
    std::vector<double> points;  // x0, z0, x1, z1, ...
    double w = 6.0;
    bool one_way = false;
    std::optional<double> ms;
};

world::World world_of(const std::vector<Road>& roads, std::optional<data::Region> region = std::nullopt,
                      std::optional<core::Json> roadinfo = std::nullopt) {
    std::vector<double> nodes;
    std::vector<RoadSpec> specs;
    for (const auto& r : roads) {
        RoadSpec s{r.c, {}, r.w};
        for (std::size_t i = 0; i + 1 < r.points.size(); i += 2) {
            s.n.push_back(static_cast<std::uint32_t>(nodes.size() / 2));
            nodes.push_back(r.points[i]);
            nodes.push_back(r.points[i + 1]);
        }
        specs.push_back(std::move(s));
    }
    auto map = world::test::small_map(std::move(nodes), specs);
    for (std::size_t i = 0; i < roads.size(); ++i) {
        map->roads[i].o = roads[i].one_way;
        map->roads[i].ms = roads[i].ms;
    }
    map->region = std::move(region);
    map->roadinfo = std::move(roadinfo);
    return world::build_world_blocking(map, world::HeightGrid::absent(), std::nullopt);
}

const world::WaterMap& water_of(const world::World& w) { return *w.water_network(); }

Road road(std::string c, std::vector<double> points, double w = 6.0, bool one_way = false,
          std::optional<double> ms = std::nullopt) {
    return Road{std::move(c), std::move(points), w, one_way, ms};
}

const Road kEastWest = road("residential", {-500, 0, 500, 0});

TEST(RoadSpot, NearestSpotStrictlyWithinTheRadius) {
    const auto w = world_of({kEastWest});
    const auto spot = find_road_spot(w, water_of(w), 10, 30, 100, std::nullopt, false);
    ASSERT_TRUE(spot);
    EXPECT_NEAR(spot->x, 10, 1e-9);
    EXPECT_NEAR(spot->z, 0, 1e-9);
    EXPECT_NEAR(spot->distance, 30, 1e-9);
    EXPECT_NEAR(spot->heading, std::numbers::pi / 2, 1e-12);  // east
    EXPECT_EQ(spot->road, 0u);
    // Exactly at the radius is not a spot.
    EXPECT_FALSE(find_road_spot(w, water_of(w), 10, 30, 30, std::nullopt, false));
    EXPECT_FALSE(find_road_spot(w, water_of(w), std::nan(""), 0, 100, std::nullopt, false));
}

TEST(RoadSpot, HeadingFilterAndReversal) {
    const auto two_way = world_of({kEastWest});
    Road ow = kEastWest;
    ow.one_way = true;
    const auto one_way = world_of({ow});
    const double west = -std::numbers::pi / 2;
    // A heading against a two-way road: still found, reversed, direction kept.
    const auto s = find_road_spot(two_way, water_of(two_way), 0, 10, 50, west, true);
    ASSERT_TRUE(s);
    EXPECT_NEAR(std::cos(s->heading - west), 1.0, 1e-12);
    EXPECT_NEAR(s->dx, 1.0, 1e-12);
    // A one-way road never reverses, and the filter drops it against the heading.
    EXPECT_FALSE(find_road_spot(one_way, water_of(one_way), 0, 10, 50, west, true));
    const auto kept = find_road_spot(one_way, water_of(one_way), 0, 10, 50, west, false);
    ASSERT_TRUE(kept);
    EXPECT_NEAR(kept->heading, std::numbers::pi / 2, 1e-12);
    // Across the road (north): neither direction within 40°.
    EXPECT_FALSE(find_road_spot(two_way, water_of(two_way), 0, 10, 50, 0.0, true));
}

TEST(RoadSpot, ObstaclesAndBlockedSegmentsAreSkipped) {
    auto w = world_of({kEastWest});
    w.obstacles.insert_round(10, 0, 2.0);
    const auto s = find_road_spot(w, water_of(w), 10, 5, 100, std::nullopt, false);
    ASSERT_TRUE(s);
    EXPECT_GT(std::abs(s->x - 10), 2.0);  // the spot moved off the obstacle
    EXPECT_FALSE(obstacle_free_along(w, 10, 0, 1, 0));
    EXPECT_TRUE(obstacle_free_along(w, 100, 0, 1, 0));
}

TEST(StartPlacement, FromTheRegion) {
    data::Region region;
    // Spawn on the north-south road at (0, 200): no approach, no heading.
    region.spawn = data::Point2{5, 200};
    const auto w = world_of({kEastWest, road("residential", {0, -500, 0, 500})}, region);
    const auto spot = place_player_at_start(w, water_of(w));
    ASSERT_TRUE(spot);
    EXPECT_NEAR(spot->x, 0, 1e-9);
    EXPECT_NEAR(spot->z, 200, 1e-9);
    EXPECT_EQ(spot->road, 1u);

    // A spawn heading of 90° (east) picks the east-west road within 120 m of the spawn point.
    region.spawn = data::Point2{5, 60};
    region.spawnHeading = 90.0;
    const auto turned_world = world_of({kEastWest, road("residential", {0, -500, 0, 500})}, region);
    const auto turned = place_player_at_start(turned_world, water_of(turned_world));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->road, 0u);
    EXPECT_NEAR(turned->heading, std::numbers::pi / 2, 1e-12);

    // An approach distance moves the start back along the road, keeping the heading.
    data::Region approach;
    approach.spawn = data::Point2{100, 0};
    approach.spawnApproach = 40.0;
    const auto aw = world_of({kEastWest}, approach);
    const auto back = place_player_at_start(aw, water_of(aw));
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->x, 60, 1e-6);
}

TEST(StartPlacement, WithoutRegionNearTheOriginWithA30MetreApproach) {
    const auto w = world_of({kEastWest});
    const auto spot = place_player_at_start(w, water_of(w));
    ASSERT_TRUE(spot);
    EXPECT_NEAR(spot->x, -30, 1e-6);
    // Nothing within 700 m.
    const auto far = world_of({road("residential", {800, -500, 800, 500})});
    EXPECT_FALSE(place_player_at_start(far, water_of(far)));
}

TEST(BikeLanes, DefaultRuleAndRoadInfo) {
    const struct {
        const char* name;
        Road road;
        std::pair<bool, bool> want;
    } cases[] = {
        {"tertiary 50 two-way", road("tertiary", {-500, 0, 500, 0}, 8, false, 50), {true, true}},
        {"tertiary 50 one-way", road("tertiary", {-500, 0, 500, 0}, 8, true, 50), {false, false}},
        {"too narrow", road("tertiary", {-500, 0, 500, 0}, 5, false, 50), {false, false}},
        {"under 7 m", road("secondary", {-500, 0, 500, 0}, 6.5, false, 50), {false, false}},
        {"no limit", road("tertiary", {-500, 0, 500, 0}, 8, false, std::nullopt), {false, false}},
        {"other limit", road("unclassified", {-500, 0, 500, 0}, 8, false, 30), {false, false}},
        {"residential", road("residential", {-500, 0, 500, 0}, 8, false, 50), {false, false}},
    };
    for (const auto& c : cases) {
        const auto w = world_of({c.road});
        EXPECT_EQ(bike_lane_sides(w, 0, 0, 0, 1, 0), c.want) << c.name;
    }
    // A "right" lane drawn along the road: right when driving with it, left against it.
    const auto info = core::Json::parse(R"({"bikes":[{"p":[-100,3,100,3],"side":"right"},{"p":["x"],"side":"both"}]})");
    const auto w = world_of({road("residential", {-500, 0, 500, 0}, 8)}, std::nullopt, info);
    EXPECT_EQ(bike_lane_sides(w, 0, 0, 0, 1, 0), (std::pair{true, false}));
    EXPECT_EQ(bike_lane_sides(w, 0, 0, 0, -1, 0), (std::pair{false, true}));
    EXPECT_EQ(bike_lane_sides(w, 0, 0, 50, 1, 0), (std::pair{false, false}));  // 47 m from the lane
}

TEST(BikeLanes, KeepToLaneMovesIntoTheDrivingBand) {
    const auto w = world_of({road("tertiary", {-500, 0, 500, 0}, 10, false, 50)});
    const auto spot = find_road_spot(w, water_of(w), 0, 0, 50, std::nullopt, false);
    ASSERT_TRUE(spot);
    const auto moved = keep_to_lane(w, water_of(w), *spot);
    // Half width 5, bike lanes of 1.5 m on both sides, driving east: band 0..3.5 to the right
    // (-dz, dx) = (0, 1), middle 1.75.
    EXPECT_NEAR(moved.x, spot->x, 1e-9);
    EXPECT_NEAR(moved.z, 1.75, 1e-9);
    EXPECT_EQ(moved.heading, spot->heading);
}

}  // namespace
}  // namespace dv::game
