#include "dv-world/tests/world_fixture.hpp"
#include "dv-world/water_return.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::world {
namespace {

// Land west of x = 0, water east of it. A residential road runs north-south at x = -10; a harbour
// access at (2, 10) leads to a path whose first point is (-3, 10).
struct Shore {
    World w;
    WaterReturnGame game;

    explicit Shore(bool harbour = false) {
        auto map = test::small_map({-10, -100, -10, 100, -3, 10, -3, 30},
                                   {{"residential", {0, 1}, 6.0}, {"path", {2, 3}, 2.0}});
        if (harbour) map->waterExits.push_back({2.0, 10.0, -3.0, 10.0, "harbour-access"});
        w = build_world_blocking(map, HeightGrid::absent(), std::nullopt);
        BitGrid land = BitGrid::make(400, 400, 1.0, -200, -200);
        for (std::uint64_t row = 0; row < 400; ++row)
            for (std::uint64_t col = 0; col < 200; ++col) land.set(col, row);
        w.land_raster = land;
        game.world = &w;
        game.car_x = 5.0;
        game.car_z = 0.0;
        game.car_width = 2.0;
        game.car_speed = 1.0;
        game.car_in_water = true;
        game.car_state_ok = true;
        game.national_map = true;
    }
};

HeightGrid bank_at_minus_5() {
    data::HeightFile f;
    f.cols = 21;
    f.rows = 2;
    f.cell = 2.0f;
    f.x0 = -20.0f;
    f.z0 = -1.0f;
    f.heights.assign(42, 0.0f);
    for (std::uint32_t row = 0; row < 2; ++row)
        for (std::uint32_t col : {7u, 8u}) f.heights[row * 21 + col] = 2.0f;  // x = -6 and -4
    return *HeightGrid::from_tile(std::move(f));
}

TEST(WaterReturn, WhoMayReturn) {
    struct Case {
        const char* name;
        void (*change)(WaterReturnGame&);
        bool allowed;
    };
    const Case cases[] = {
        {"afloat and still", [](WaterReturnGame&) {}, true},
        {"not in the water", [](WaterReturnGame& g) { g.car_in_water = false; }, false},
        {"car state refuses", [](WaterReturnGame& g) { g.car_state_ok = false; }, false},
        {"3 m/s is too fast", [](WaterReturnGame& g) { g.car_speed = 3.0; }, false},
        {"already returning", [](WaterReturnGame& g) { g.car_returning = true; }, false},
        {"something blocks the player", [](WaterReturnGame& g) { g.start_block = 0; }, false},
        {"regional world", [](WaterReturnGame& g) { g.national_map = false; }, false},
    };
    for (const Case& c : cases) {
        Shore s;
        c.change(s.game);
        EXPECT_EQ(water_return_allowed(s.game), c.allowed) << c.name;
        EXPECT_EQ(find_water_return_spot(s.game, std::nullopt).has_value(), c.allowed) << c.name;
    }
}

TEST(WaterReturn, FindsTheNearestAcceptableRoadPoint) {
    Shore s;
    const auto spot = find_water_return_spot(s.game, std::nullopt);
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->x, -10.0);
    EXPECT_EQ(spot->z, 0.0);
    EXPECT_EQ(spot->distance, 15.0);
    EXPECT_EQ(spot->road, 0);
    EXPECT_EQ(spot->half_width, 3.0);

    // With a target point: the road within 2 m of it, still within reach of the car.
    const auto near = find_water_return_spot(s.game, std::array<double, 2>{-9.0, 5.0});
    ASSERT_TRUE(near);
    EXPECT_EQ(near->x, -10.0);
    EXPECT_EQ(near->z, 5.0);
    EXPECT_FALSE(find_water_return_spot(s.game, std::array<double, 2>{-10.0, 50.0}));  // 52 m from the car
    EXPECT_FALSE(find_water_return_spot(s.game, std::array<double, 2>{-14.0, 0.0}));   // road 4 m away

    // The car's own check has the last word: refusing spots south of z = 3 moves the answer north.
    s.game.accept_return_target = [](const ReturnSpot& p) { return p.z >= 3.0; };
    const auto north = find_water_return_spot(s.game, std::nullopt);
    ASSERT_TRUE(north);
    EXPECT_GE(north->z, 3.0);
    EXPECT_LE(north->z, 5.0);  // candidates run every 2 m
}

TEST(WaterReturn, WallsBanksAndObstaclesRefuseSpots) {
    {
        Shore s;
        s.w.obstacles.insert_wall(-5, -60, -5, 60, 3.0f, 1);
        EXPECT_FALSE(find_water_return_spot(s.game, std::nullopt));
    }
    {
        Shore s;  // a post on the spot itself pushes the search along the road
        s.w.obstacles.insert_round(-10, 0.3, 0.5, 1);
        const auto spot = find_water_return_spot(s.game, std::nullopt);
        ASSERT_TRUE(spot);
        EXPECT_GE(std::abs(spot->z), 1.7);
    }
    {
        Shore s;  // a 2 m bank between the car and the road
        s.w.heights = bank_at_minus_5();
        EXPECT_FALSE(find_water_return_spot(s.game, std::nullopt));
        RoadHit candidate{true, -10, 0, 15, 0, 1, 3, 0, 0};
        EXPECT_FALSE(check_return_spot(s.game, candidate, false));
        EXPECT_TRUE(check_return_spot(s.game, candidate, true));  // harbour mode does not mind banks
    }
    {
        Shore s;
        struct Case {
            const char* name;
            RoadHit candidate;
            bool plain, harbour;
        };
        const Case cases[] = {
            {"ordinary", {true, -10, 0, 0, 0, 1, 3, 0.0, 0}, true, true},
            {"in the water", {true, 1, 0, 0, 0, 1, 3, 0.0, 0}, false, false},
            {"25 m away", {true, -20, 0, 0, 0, 1, 3, 0.0, 0}, true, true},
            {"26 m away", {true, -21, 0, 0, 0, 1, 3, 0.0, 0}, false, true},
            {"33 m away", {true, -28, 0, 0, 0, 1, 3, 0.0, 0}, false, false},
            {"2 m high", {true, -10, 0, 0, 0, 1, 3, 2.0, 0}, false, true},
            {"2.6 m high", {true, -10, 0, 0, 0, 1, 3, 2.6, 0}, false, false},
            {"1.3 m low", {true, -10, 0, 0, 0, 1, 3, -1.3, 0}, true, true},
            {"1.31 m low", {true, -10, 0, 0, 0, 1, 3, -1.31, 0}, false, false},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(check_return_spot(s.game, c.candidate, false).has_value(), c.plain) << c.name;
            EXPECT_EQ(check_return_spot(s.game, c.candidate, true).has_value(), c.harbour) << c.name;
        }
    }
}

TEST(WaterReturn, HarbourAccessComesFirstWithinItsReach) {
    Shore s(true);
    const auto spot = find_water_return_spot(s.game, std::nullopt);
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->x, -3.0);
    EXPECT_EQ(spot->z, 10.0);
    // 40 m north the harbour access is beyond its 32 m reach: the plain search takes over.
    s.game.car_z = -30.0;
    s.game.car_x = 2.0;
    const auto plain = find_water_return_spot(s.game, std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->x, -10.0);
    EXPECT_EQ(plain->z, -30.0);
}

TEST(WaterReturn, RequestAndCachedAvailability) {
    Shore s;
    std::optional<ReturnSpot> started;
    s.game.start_water_return = [&](const ReturnSpot& p) {
        started = p;
        return true;
    };
    EXPECT_TRUE(request_water_return(s.game));
    ASSERT_TRUE(started);
    EXPECT_EQ(started->x, -10.0);
    started.reset();
    s.game.car_speed = 5.0;
    EXPECT_FALSE(request_water_return(s.game));
    EXPECT_FALSE(started);
    s.game.car_speed = 1.0;

    WaterReturnCache cache;
    const ReturnIdentity id{1, 2, 3};
    EXPECT_TRUE(water_return_available(s.game, cache, 10.0, id));
    s.w.obstacles.insert_wall(-5, -60, -5, 60, 3.0f, 1);
    EXPECT_TRUE(water_return_available(s.game, cache, 10.2, id));    // the cached answer still holds
    EXPECT_FALSE(water_return_available(s.game, cache, 10.2, {1, 2, 4}));  // another game value
    EXPECT_FALSE(water_return_available(s.game, cache, 10.3, id));
    s.game.car_in_water = false;
    EXPECT_FALSE(water_return_available(s.game, cache, 10.31, id));
}

}  // namespace
}  // namespace dv::world
