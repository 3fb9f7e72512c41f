#include "dv-game/national/tile_requests.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::game {
namespace {

// Tiles -3..3 on both axes exist, all in province 0 ("utrecht").
TileRequestBook square_book() {
    TileRequestBook b;
    for (int x = -3; x <= 3; ++x)
        for (int z = -3; z <= 3; ++z) b.tile_index[{x, z}] = 0;
    b.province_names = {"utrecht"};
    b.request_limit = 10;
    b.fill_threshold = 1000;
    return b;
}

TEST(NextRequests, BudgetFromLimitAndPendingList) {
    struct Case {
        const char* name;
        std::uint64_t limit;
        std::size_t requested;
        bool pending;
        std::uint64_t n;
        std::size_t expected;
    };
    const Case cases[] = {
        {"limit reached", 10, 10, false, 6, 0},
        {"room below n", 10, 8, false, 6, 2},
        {"n below room", 10, 0, false, 3, 3},
        {"pending list doubles the limit", 5, 9, true, 1, 1},  // room 1, n' 2
        {"pending list raises n to two", 5, 0, true, 1, 2},
    };
    for (const auto& c : cases) {
        TileRequestBook b = square_book();
        b.request_limit = c.limit;
        b.view_radius = 3000;
        for (std::size_t i = 0; i < c.requested; ++i) b.requested.insert({100 + static_cast<int>(i), 0});
        if (c.pending) b.pending_list = std::vector<TileXZ>{{0, 0}, {1, 0}, {2, 0}, {0, 1}};
        EXPECT_EQ(next_requests(b, 500, 500, c.n).size(), c.expected) << c.name;
    }
}

TEST(NextRequests, NearestFirstThenByXThenZ) {
    TileRequestBook b = square_book();
    b.window_list = {{1, 0}, {0, 1}, {0, 0}, {-1, 0}};
    // Focus inside 0_0: distance 0 there; 1_0, 0_1 and -1_0 at 500, ordered by x then z.
    EXPECT_EQ(next_requests(b, 500, 500, 4), (std::vector<std::string>{"0_0", "-1_0", "0_1", "1_0"}));
    EXPECT_TRUE(b.requested.contains({0, 0}));
    // Chosen tiles are not chosen again.
    EXPECT_TRUE(next_requests(b, 500, 500, 0).empty());
}

TEST(NextRequests, TravelDirectionOnceFilled) {
    TileRequestBook b = square_book();
    b.fill_threshold = 0;  // filled: look ahead only
    b.travel_direction = std::pair{1.0, 0.0};
    b.window_list = {{-2, 0}, {-1, 0}};
    // Centre of -2_0 lies 1500 m behind; -1_0 500 m behind passes.
    EXPECT_EQ(next_requests(b, 0, 0, 6), (std::vector<std::string>{"-1_0"}));
}

TEST(NextRequests, SquareAroundFocusAndSliceBoxTakenOnce) {
    TileRequestBook b = square_book();
    b.view_radius = 500;  // cells -1..0 around (0, 0)
    b.slice_box = std::array<double, 4>{0, 0, 1000, 1000};  // cell 0_0 again
    const auto got = next_requests(b, 0, 0, 10);
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(std::count(got.begin(), got.end(), "0_0"), 1);

    TileRequestBook nan_focus = square_book();
    nan_focus.view_radius = 500;
    EXPECT_TRUE(next_requests(nan_focus, std::nan(""), 0, 10).empty());
}

TEST(NextRequests, RouteAheadInItsOwnOrder) {
    TileRequestBook b = square_book();
    b.route = TileRequestBook::RouteAhead{true, {{9, 9}, {8, 8}, {7, 7}}, {{8, 8}}};
    EXPECT_EQ(next_requests(b, 0, 0, 6), (std::vector<std::string>{"9_9", "7_7"}));
    b.route->ready = false;
    b.requested.clear();
    EXPECT_TRUE(next_requests(b, 0, 0, 6).empty());
}

TEST(MarkMissing, MovesTileAndIgnoresBadKeys) {
    TileRequestBook b = square_book();
    b.window_list = {{2, -3}};
    b.requested.insert({2, -3});
    mark_missing(b, "7_x");
    EXPECT_TRUE(b.requested.contains({2, -3}));
    mark_missing(b, "2_-3");
    EXPECT_FALSE(b.requested.contains({2, -3}));
    EXPECT_TRUE(b.missing.contains({2, -3}));
    EXPECT_TRUE(next_requests(b, 2500, -2500, 6).empty());
}

TEST(LogicTilePath, OnlyForIndexedTilesWithAProvince) {
    TileRequestBook b = square_book();
    b.tile_index[{5, 5}] = 3;  // no such province name
    EXPECT_EQ(logic_tile_path(b, "1_-2"), "logic/utrecht/1_-2.dvl.gz");
    EXPECT_FALSE(logic_tile_path(b, "5_5"));
    EXPECT_FALSE(logic_tile_path(b, "40_40"));
    EXPECT_FALSE(logic_tile_path(b, "1_x"));
    EXPECT_EQ(logic_tile_request(b, "0_0"), (std::pair<std::string, std::string>{"0_0", "logic/utrecht/0_0.dvl.gz"}));
}

}  // namespace
}  // namespace dv::game
