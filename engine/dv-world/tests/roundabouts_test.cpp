#include "dv-world/tests/world_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dv::world {
namespace {

core::Json arc(double cx, double cz, double r, double a0, double a1, int steps = 8) {
    core::Json p = core::Json::array();
    for (int k = 0; k <= steps; ++k) {
        const double a = a0 + (a1 - a0) * k / steps;
        p.push_back(cx + r * std::cos(a));
        p.push_back(cz + r * std::sin(a));
    }
    return {{"p", p}};
}

World with_roadinfo(core::Json info) {
    auto map = test::small_map({}, {});
    map->roadinfo = std::move(info);
    return build_world_blocking(map, HeightGrid::absent(), std::nullopt);
}

TEST(Roundabouts, QuarterArcsJoinIntoOneRing) {
    const double q = std::numbers::pi / 2;
    const World w = with_roadinfo({{"roundabouts", {arc(100, 50, 20, 0, q), arc(100, 50, 20, q, 2 * q), arc(100, 50, 20, 2 * q, 3 * q),
                                                    arc(100, 50, 20, 3 * q, 4 * q)}}});
    ASSERT_EQ(w.roundabouts.size(), 1u);
    EXPECT_NEAR(w.roundabouts[0].x, 100, 1e-9);
    EXPECT_NEAR(w.roundabouts[0].radius, 20, 1e-9);
    EXPECT_NEAR(w.roundabouts[0].island, 20 - 3.35, 1e-9);  // no road near: the smallest distance − 3.35
    EXPECT_TRUE(w.near_circle_marker(100, 50, 0));
    EXPECT_FALSE(w.near_circle_marker(100 + 16.65, 50, 0));
}

TEST(Roundabouts, RadiusLimitsAndMalformedInput) {
    struct Case {
        double r;
        std::size_t want;
    };
    for (const Case c : {Case{3.9, 0}, Case{4.0, 1}, Case{70.0, 1}, Case{70.5, 0}}) {
        const World w = with_roadinfo({{"roundabouts", {arc(0, 0, c.r, 0, 2 * std::numbers::pi, 16)}}});
        EXPECT_EQ(w.roundabouts.size(), c.want) << c.r;
    }
    EXPECT_TRUE(with_roadinfo({{"roundabouts", 5}}).roundabouts.empty());
    EXPECT_TRUE(with_roadinfo({{"bikes", {}}}).roundabouts.empty());
    EXPECT_TRUE(with_roadinfo({{"roundabouts", {1, "x", {{"p", "no"}}}}}).roundabouts.empty());
    // Ends 10.4 and 9.6 round to the same metre and join; 10.49 and 10.51 do not.
    const core::Json a = {{"p", {10.4, 0.0, 0.0, 10.0, -10.0, 0.0}}}, b = {{"p", {0.0, -10.0, 9.6, 0.0}}};
    EXPECT_EQ(with_roadinfo({{"roundabouts", {a, b}}}).roundabouts.size(), 1u);
}

TEST(Roundabouts, GeneratedTownHasItsRoundabout) {
    const auto g = test::generated(4.0);
    const World w = build_world_blocking(g.map, g.heights, std::nullopt);
    ASSERT_EQ(w.roundabouts.size(), 1u);
    EXPECT_NEAR(w.roundabouts[0].x, g.raw.facts.roundabout_x, 1e-6);
    EXPECT_TRUE(w.near_circle_marker(g.raw.facts.roundabout_x, g.raw.facts.roundabout_z, 0));
}

}  // namespace
}  // namespace dv::world

namespace dv::world {
namespace {

TEST(Humps, SpeedCapAhead) {
    data::MapData map;
    map.humps.push_back({100, 0, 0, 1, 0, 3, 4, 0.08, 2, 5.0, {}});
    const HumpIndex idx = HumpIndex::build(map);
    const auto ahead = idx.first_hump_ahead(50, 0, NAN, 1, 0, 60);
    ASSERT_TRUE(ahead);
    EXPECT_EQ(ahead->distance, 48.0);
    EXPECT_EQ(ahead->kind, 2);
    EXPECT_FALSE(idx.first_hump_ahead(50, 0, NAN, 1, 0, 40));        // beyond the look-ahead
    EXPECT_FALSE(idx.first_hump_ahead(50, 0, NAN, 0, 1, 60));        // across the hump's road
    EXPECT_FALSE(idx.first_hump_ahead(50, 5, NAN, 1, 0, 60));        // 5 m aside: beyond hw + 1.5
    EXPECT_FALSE(idx.first_hump_ahead(50, 0, 3.5, 1, 0, 60));        // another level
    EXPECT_TRUE(idx.first_hump_ahead(150, 0, NAN, -1, 0, 60));       // either way along the road
    EXPECT_EQ(idx.speed_cap_ahead(50, 0, NAN, 1, 0, 60, 1.0, 2.0), std::sqrt(46.5 * 4.0 + 25.0));
    EXPECT_EQ(idx.speed_cap_ahead(0, 500, NAN, 1, 0, 60, 1.0, 2.0), INFINITY);
}

}  // namespace
}  // namespace dv::world

namespace dv::world {
namespace {

TEST(PlayArea, DistanceFieldAndEdge) {
    auto map = test::small_map({0, 250, 1000, 250}, {{"primary", {0, 1}}});
    map->bounds = {0, 0, 1000, 500};
    map->region.emplace();
    map->region->country = "xx";
    const World w = build_world_blocking(map, HeightGrid::absent(), std::nullopt);
    ASSERT_TRUE(w.play_area);
    EXPECT_EQ(w.play_area->cols, 21u);
    EXPECT_EQ(w.play_area->rows, 11u);
    EXPECT_EQ(w.play_area->values[5 + 21 * 5], 0);
    EXPECT_EQ(w.play_area->values[5 + 21 * 8], 150);
    EXPECT_FALSE(w.play_area_query(500, 250));  // on the road: far inside
    const auto edge = w.play_area_query(500, 499);
    ASSERT_TRUE(edge);
    EXPECT_NEAR(edge->margin, 250 - 224, 1e-9);
    EXPECT_LT(edge->dir_z, -0.99);  // back toward the road
    for (const char* c : {"nl"}) {
        map->region->country = c;
        EXPECT_FALSE(build_world_blocking(map, HeightGrid::absent(), std::nullopt).play_area);
    }
    map->region.reset();
    EXPECT_FALSE(build_world_blocking(map, HeightGrid::absent(), std::nullopt).play_area);
    EXPECT_TRUE(name_mentions_haven(std::string("Oude Haven")));
    EXPECT_FALSE(name_mentions_haven(std::string("Havelaan")));
    EXPECT_FALSE(name_mentions_haven(std::nullopt));
    EXPECT_EQ(polyline_bounds({0, 0, 10, 5}, 1), (std::array<float, 4>{-1.01f, -1.01f, 11.01f, 6.01f}));
}

}  // namespace
}  // namespace dv::world

#include "dv-world/places.hpp"

namespace dv::world {
namespace {

TEST(Places, NearestSettlementWithin1500) {
    const std::vector<data::Place> list{{"Hoeve", "hamlet", {10, 0}},
                                        {"Far", "town", {1500, 0}},
                                        {"Dorp", "village", {800, 0}},
                                        {"Wijk", "neighbourhood", {-300, 0}},
                                        {"Tie", "city", {300, 0}},
                                        {"Caps", "Town", {1, 0}}};
    PlaceCursor cursor{list};
    const auto first = first_settlement_place(cursor, 0, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first->name, "Dorp");  // "hamlet" is no settlement and 1500 m is not within
    const auto best = nearer_settlement_place(cursor, 0, 0, first->first, first->second);
    EXPECT_EQ(best.first->name, "Wijk");  // equal to "Tie": the earlier stays
    PlaceCursor none{std::span<const data::Place>(list).first(2)};
    EXPECT_FALSE(first_settlement_place(none, 0, 0));
}

}  // namespace
}  // namespace dv::world
