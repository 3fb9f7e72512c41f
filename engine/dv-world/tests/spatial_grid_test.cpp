#include "dv-world/spatial_grid.hpp"

#include "dv-world/height_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace dv::world {
namespace {

std::size_t registrations(const ObstacleGrid& g, std::uint32_t h, const CellRange& r, int kind) {
    std::size_t n = 0;
    g.walk_cells(r, [&](std::int32_t, std::int32_t, const CellLists& l) {
        n += std::count(l.kinds[kind].begin(), l.kinds[kind].end(), h);
    });
    return n;
}

TEST(SlotStore, HandlesPagesAndNext) {
    SlotStore<int> s;
    for (std::uint32_t h = 0; h < 10; ++h) s.put(h, static_cast<int>(h));
    EXPECT_EQ(s.take(4), 4);
    EXPECT_EQ(s.next(), 10u);  // a hole below next is not reused
    EXPECT_EQ(s.take(9), 9);
    EXPECT_EQ(s.next(), 9u);
    EXPECT_EQ(s.take(9), std::nullopt);
    for (std::uint32_t h = 0; h < 9; ++h) s.take(h);
    EXPECT_EQ(s.next(), 0u);
    EXPECT_EQ(s.page_count(), 0u);

    s.put(300000, 1);
    EXPECT_EQ(s.page_count(), 2u);
    EXPECT_FALSE(s.page_present(0));
    EXPECT_TRUE(s.page_present(1));
    EXPECT_EQ(s.next(), 300001u);
    EXPECT_EQ(s.take(0xFFFFFFFFu), std::nullopt);  // a page beyond the table
    EXPECT_EQ(s.get(12), nullptr);
}

TEST(SegmentGrid, InsertTakesNextAndReinsertMoves) {
    RoadGrid g(24.0);
    for (int i = 0; i < 10; ++i) g.insert(i * 10.0, 0, i * 10.0 + 5, 0, RoadSegmentPayload{});
    g.remove(4);
    EXPECT_EQ(g.insert(0, 0, 1, 1, RoadSegmentPayload{}), 10u);
    EXPECT_EQ(g.segment(4), nullptr);

    // Moving handle 3 far away leaves nothing of it in its old cells.
    g.insert(1000, 1000, 1001, 1001, RoadSegmentPayload{2.0, 7, 1}, 3u);
    int seen = 0;
    g.visit_segments(g.range_of(0, -10, 200, 10), [&](std::uint32_t h, const auto&) { seen += h == 3; });
    EXPECT_EQ(seen, 0);
    g.visit_segments(g.range_of(990, 990, 1010, 1010), [&](std::uint32_t h, const auto& r) {
        EXPECT_EQ(h, 3u);
        EXPECT_EQ(r.payload.road, 7u);
    });
}

TEST(ObstacleGrid, PushOutCases) {
    struct Case {
        const char* name;
        double x, z, r;
        std::optional<PushOut> want;
    };
    ObstacleGrid g;
    g.insert_wall(-100, 0, 100, 0, 3.0f, 1);  // 200 m long: pushed against once, not once per cell
    const Case cases[] = {
        {"beside", 5, 0.5, 1.0, PushOut{0, 0.5, 0, 1, 0.5}},
        {"on the line", 10, 0, 1.0, PushOut{0, 1.0, 0, 1, 1.0}},  // (-dz, dx) of the wall
        {"touching", 10, 1.0, 1.0, std::nullopt},
        {"far", 10, 30, 1.0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = g.push_out_circle(c.x, c.z, c.r);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (!got) continue;
        EXPECT_NEAR(got->push_x, c.want->push_x, 1e-12) << c.name;
        EXPECT_NEAR(got->push_z, c.want->push_z, 1e-12) << c.name;
        EXPECT_NEAR(got->normal_z, c.want->normal_z, 1e-12) << c.name;
        EXPECT_NEAR(got->depth, c.want->depth, 1e-12) << c.name;
    }
}

TEST(ObstacleGrid, CornerResolvesAgainstTheDisplacedPoint) {
    ObstacleGrid g;
    g.insert_wall(0, 0, 10, 0, 3.0f, 1);
    g.insert_wall(0, 0, 0, 10, 3.0f, 2);
    auto got = g.push_out_circle(0.5, 0.5, 1.0);
    ASSERT_TRUE(got);
    // The first wall pushes 0.5 along +z; the second sees x = 0.5 still inside by 0.5.
    EXPECT_NEAR(got->push_x + got->push_z, 1.0, 1e-12);
    EXPECT_NEAR(got->depth, 0.5, 1e-12);

    ObstacleGrid rounds;
    rounds.insert_round(0, 0, 2.0, 5);
    EXPECT_FALSE(rounds.push_out_circle(0, 0, 1.0));  // right on the centre: no direction
    auto side = rounds.push_out_circle(2.5, 0, 1.0);
    ASSERT_TRUE(side);
    EXPECT_NEAR(side->push_x, 0.5, 1e-12);
}

TEST(ObstacleGrid, DisableParksWallsAndRounds) {
    ObstacleGrid g;
    g.insert_wall(-5, 0, 5, 0, 3.0f, 7);
    g.insert_round(20, 0, 1.5, 7);
    g.disable(7);
    EXPECT_FALSE(g.push_out_circle(0, 0.5, 1.0));
    EXPECT_FALSE(g.push_out_circle(20, 1.0, 1.0));  // the round obstacle of a destroyed prop too
    EXPECT_FALSE(g.segment_crosses_wall(0, 0, 8, 0, -3, 0, 3));
    ASSERT_NE(g.wall(7), nullptr);
    EXPECT_TRUE(g.wall(7)->disabled);
    EXPECT_EQ(g.parked_wall(7), (std::array<double, 4>{-5, 0, 5, 0}));
    g.remove_wall(7);
    EXPECT_EQ(g.parked_wall(7), std::nullopt);
    EXPECT_NE(g.round(7), nullptr);  // removing the wall leaves the round obstacle
    g.remove(7);
    EXPECT_EQ(g.round(7), nullptr);
}

TEST(ObstacleGrid, RemoveRoundLeavesWallAndRegistrationsStaySingle) {
    ObstacleGrid g;
    g.insert_wall(0, 0, 40, 0, 3.0f, 3);
    g.insert_round(5, 5, 1.0, 3);
    g.remove(3);
    ASSERT_NE(g.wall(3), nullptr);
    g.insert_wall(0, 0, 40, 0, 3.0f, 3);
    const CellRange r = g.range_of(0, 0, 40, 0);
    EXPECT_EQ(registrations(g, 3, r, 0), static_cast<std::size_t>(r.ix1 - r.ix0 + 1));
    EXPECT_EQ(registrations(g, 3, g.range_of(4, 4, 6, 6), 1), 0u);
}

TEST(ObstacleGrid, CrossingsAndNearness) {
    ObstacleGrid g;
    g.insert_wall(0, -5, 0, 5, 3.0f, 1);
    EXPECT_TRUE(g.segment_crosses_wall(0, 0, 10, -3, 0, 3, 0));
    EXPECT_FALSE(g.segment_crosses_wall(0, 0, 10, -3, 0, 0, 0));  // ends on the wall
    EXPECT_FALSE(g.any_wall_within(2, 0, 2.0));
    EXPECT_TRUE(g.any_wall_within(std::nextafter(2.0, 0.0), 0, 2.0));

    g.insert_wall(2, -5, 2, 5, 3.0f, 2);
    auto hit = g.segment_hit(-1, 0, 3, 0);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->depth, 3.0, 1e-12);  // the end lies 3 m beyond the first wall, 1 m beyond the second
    EXPECT_NEAR(hit->normal_x, -1.0, 1e-12);
    EXPECT_FALSE(g.segment_hit(-1, 0, 0, 0));
}

TEST(ObstacleGrid, WallBlocksSightCases) {
    // One 3 m wall across x = 10 from z = -5 to 5; the terrain under it is given per case.
    ObstacleGrid g;
    g.insert_wall(10, -5, 10, 5, 3.0f, 1);
    const HeightGrid flat = HeightGrid::absent();
    data::HeightFile raised_tile;
    raised_tile.cols = raised_tile.rows = 2;
    raised_tile.cell = 1000.0f;
    raised_tile.x0 = raised_tile.z0 = -500.0f;
    raised_tile.heights.assign(4, 2.0f);
    const HeightGrid raised = *HeightGrid::from_tile(std::move(raised_tile));
    struct Case {
        const char* name;
        std::array<double, 3> from, to;
        const HeightGrid* terrain;
        bool blocked;
    };
    const Case cases[] = {
        {"low sight crosses the wall", {0, 1, 0}, {20, 1, 0}, &flat, true},
        {"sight over the wall", {0, 3.5, 0}, {20, 3.5, 0}, &flat, false},
        {"terrain raises the wall top", {0, 4, 0}, {20, 4, 0}, &raised, true},
        {"sight climbing over it", {0, 1, 0}, {20, 7, 0}, &flat, false},  // 4 m at the wall
        {"target just past 0.995", {0, 1, 0}, {10.0 / 0.996, 1, 0}, &flat, false},
        {"target before 0.995", {0, 1, 0}, {10.0 / 0.99, 1, 0}, &flat, true},
        {"wall behind the eye", {20, 1, 0}, {40, 1, 0}, &flat, false},
        {"passes beside the wall's end", {0, 1, 6}, {20, 1, 6}, &flat, false},
        {"runs along the wall", {10, 1, -20}, {10, 1, 20}, &flat, false},
    };
    for (const Case& c : cases) {
        std::vector<std::array<float, 4>> tested;
        bool blocked = false;
        g.wall_blocks_sight(10, 0, 14, c.from, c.to, tested, blocked, *c.terrain);
        EXPECT_EQ(blocked, c.blocked) << c.name;
    }
    // A wall already tested in this sight check is not tested again, and a blocked check stays blocked
    // without testing anything more.
    std::vector<std::array<float, 4>> tested;
    bool blocked = false;
    g.wall_blocks_sight(10, 0, 14, {0, 9, 0}, {20, 9, 0}, tested, blocked, flat);
    EXPECT_EQ(tested.size(), 1u);
    g.wall_blocks_sight(10, 0, 14, {0, 1, 0}, {20, 1, 0}, tested, blocked, flat);
    EXPECT_FALSE(blocked);
    std::vector<std::array<float, 4>> none;
    blocked = true;
    g.wall_blocks_sight(10, 0, 14, {0, 9, 0}, {20, 9, 0}, none, blocked, flat);
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(none.empty());
}

TEST(ObstacleGrid, VisitWallsNearHandsEachWallOnce) {
    ObstacleGrid g;
    g.insert_wall(0, -40, 0, 40, 4.5f, 1);  // spans many cells
    g.insert_wall(5, 0, 6, 0, 2.0f, 2);
    g.insert_wall(200, 0, 210, 0, 9.0f, 3);  // out of reach
    g.insert_round(3, 3, 1.0, 4);             // round obstacles are no walls
    data::HeightFile tile;
    tile.cols = tile.rows = 2;
    tile.cell = 100.0f;
    tile.heights = {0.0f, 10.0f, 0.0f, 10.0f};  // rises 0.1 m per metre along x
    const HeightGrid terrain = *HeightGrid::from_tile(std::move(tile));
    std::vector<std::array<double, 6>> seen;
    g.visit_walls_near(2, 0, 20, terrain, [&](double x0, double z0, double x1, double z1, float h, float ground) {
        seen.push_back({x0, z0, x1, z1, h, ground});
    });
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::array<double, 6>{0, -40, 0, 40, 4.5, 0.0}));
    EXPECT_EQ(seen[1][4], 2.0);
    EXPECT_NEAR(seen[1][5], 0.5, 1e-6);  // the terrain under the first end, as f32
}

TEST(AreaGrid, FindHolesSeamsAndEdges) {
    AreaGrid g(160.0);
    const std::vector<double> a{0, 0, 10, 0, 10, 10, 0, 10};
    const std::vector<double> b{10.05, 0, 20, 0, 20, 10, 10.05, 10};
    const auto ia = g.insert_area(a, {{4, 4, 6, 4, 6, 6, 4, 6}});
    const auto ib = g.insert_area(b, {});
    g.insert_area({0, 0, 30, 0, 30, 30, 0, 30, 99}, {});  // overlapping, odd value dropped
    EXPECT_EQ(g.find(5, 5), 2u);                          // in a's hole: the third area answers
    EXPECT_EQ(g.find(1, 1), ia);                          // the first registered wins
    EXPECT_EQ(g.find(15, 5), ib);

    AreaGrid two(160.0);
    two.insert_area(a, {});
    two.insert_area(b, {});
    EXPECT_FALSE(two.contains(10.02, 5));
    EXPECT_TRUE(two.contains_or_seam(10.02, 5));
    EXPECT_FALSE(two.contains_or_seam(-0.05, 5));  // beside a single polygon
    EXPECT_FALSE(two.contains_or_seam(-0.2, 5));
    EXPECT_DOUBLE_EQ(two.edge_distance(-3, 5, 50), 3.0);
    EXPECT_EQ(two.edge_distance(-300, 5, 50), 50.0);
    EXPECT_FALSE(two.clear_of_edges(-1, 5, 1.0));
    EXPECT_TRUE(two.clear_of_edges(-1.1, 5, 1.0));
}

}  // namespace
}  // namespace dv::world
