#include "dv-world/rasters.hpp"

#include "dv-world/world.hpp"
#include "dv-world/world_build.hpp"

#include <gtest/gtest.h>

namespace dv::world {
namespace {

std::vector<double> rect(double x0, double z0, double x1, double z1) { return {x0, z0, x1, z0, x1, z1, x0, z1}; }

std::vector<std::uint64_t> set_cols(const BitGrid& g, std::uint64_t row) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t c = 0; c < g.width; ++c)
        if (g.get(c, row)) out.push_back(c);
    return out;
}

template <class T>
T run(core::Task<T> t) {
    return t.run();
}

data::MapData map_over(double x0, double z0, double x1, double z1) {
    data::MapData m;
    m.bounds = {x0, z0, x1, z1};
    return m;
}

TEST(BitGridFill, CellCentresInsideTheRing) {
    BitGrid g = BitGrid::make(10, 3, 1.0, 0.0, 0.0);
    g.fill_polygon(rect(2.0, 0.0, 5.0, 3.0));
    for (std::uint64_t r = 0; r < 3; ++r) EXPECT_EQ(set_cols(g, r), (std::vector<std::uint64_t>{2, 3, 4}));
    EXPECT_FALSE(g.at(10.0, 0.5));  // the far edge is outside
    EXPECT_TRUE(BitGrid::get_or_true(g, 10.0, 0.5));
    EXPECT_FALSE(BitGrid::get_or_true(g, 0.5, 0.5));
    EXPECT_TRUE(BitGrid::get_or_true(std::nullopt, 0.5, 0.5));

    // Winding direction does not matter, and a ring that goes round twice fills once (non-zero).
    const std::vector<double> cw{2, 0, 2, 3, 5, 3, 5, 0};
    const std::vector<double> twice{2, 0, 5, 0, 5, 3, 2, 3, 2, 0, 5, 0, 5, 3, 2, 3};
    for (const auto& ring : {cw, twice}) {
        BitGrid h = BitGrid::make(10, 3, 1.0, 0.0, 0.0);
        h.fill_polygon(ring);
        EXPECT_EQ(h.words, g.words);
    }
    BitGrid none = BitGrid::make(10, 3, 1.0, 0.0, 0.0);
    none.fill_polygon({0, 0, 9, 3});
    none.fill_polygon({});
    EXPECT_EQ(none.words, BitGrid::make(10, 3, 1.0, 0.0, 0.0).words);
}

TEST(BitGridFill, OutlineBrushIsFiveCellsWide) {
    BitGrid g = BitGrid::make(12, 12, 1.0, 0.0, 0.0);
    g.draw_ring({5.5, 5.5});
    std::uint64_t count = 0;
    for (std::uint64_t r = 0; r < 12; ++r)
        for (std::uint64_t c = 0; c < 12; ++c) {
            const bool inside = c >= 3 && c <= 7 && r >= 3 && r <= 7;
            EXPECT_EQ(g.get(c, r), inside) << c << "," << r;
            count += g.get(c, r);
        }
    EXPECT_EQ(count, 25u);
    // A far-flung point of a damaged ring neither hangs nor stamps anything but the real edges.
    BitGrid f = BitGrid::make(12, 12, 1.0, 0.0, 0.0);
    f.draw_ring({1.0, 1.0, 1e18, 1.0, 1.0, 6.0});
    EXPECT_TRUE(f.get(0, 0));
    EXPECT_TRUE(f.get(11, 0));  // along the first edge
    EXPECT_TRUE(f.get(0, 6));   // the closing edge
    EXPECT_FALSE(f.get(11, 11));
    EXPECT_FALSE(f.get(0, 11));
    f.draw_ring({1.0, 1.0, 1.0, 1e300});  // must end
    BitGrid n = BitGrid::make(12, 12, 1.0, 0.0, 0.0);
    n.draw_ring({NAN, 1.0, 3.0, NAN});
    EXPECT_EQ(n.words, BitGrid::make(12, 12, 1.0, 0.0, 0.0).words);
}

TEST(BitGridFill, CoverageCountsSixteenAndSaturates) {
    std::vector<std::uint8_t> bytes(4, 0);
    std::vector<std::pair<double, int>> scratch;
    const auto ring = rect(0.0, 0.0, 4.0, 4.0);  // exactly cell (0, 0) of a 4 m, 2 × 2 raster
    const auto range = polygon_cell_bounds(2, 0.0, 0.0, 4.0, ring);
    ASSERT_TRUE(range);
    fill_polygon_coverage(bytes, 2, 0.0, 0.0, 4.0, ring, range->first, range->second, scratch);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{16, 0, 0, 0}));
    for (int i = 1; i < 17; ++i)
        fill_polygon_coverage(bytes, 2, 0.0, 0.0, 4.0, ring, range->first, range->second, scratch);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_FALSE(polygon_cell_bounds(2, 0.0, 0.0, 4.0, {0, 0, 1, 1}));
    EXPECT_FALSE(polygon_cell_bounds(2, 0.0, 0.0, 4.0, rect(0, -9, 4, -5)));   // wholly before
    EXPECT_FALSE(polygon_cell_bounds(0, 0.0, 0.0, 4.0, ring));               // no rows
}

TEST(LandRaster, HalfCoveredCellsAreLand) {
    struct Case {
        const char* what;
        std::vector<std::vector<double>> land;
        bool cell0;
    };
    const std::vector<Case> cases{
        {"half of the cell (8 of 16)", {rect(0, 0, 3, 6)}, true},
        {"seven sub-samples", {{0, 0, 4.5, 0, 4.5, 1.5, 3, 1.5, 3, 4.5, 0, 4.5}}, false},
        {"two overlapping quarters add up", {rect(0, 0, 3, 3), rect(0, 0, 3, 3)}, true},
        {"one quarter", {rect(0, 0, 3, 3)}, false},
        {"two points only", {{0, 0, 6, 6}}, false},
    };
    for (const auto& c : cases) {
        auto m = map_over(0, 0, 24, 24);
        m.land = c.land;
        core::SliceBudget budget;
        const auto land = run(build_land_raster(m, budget));
        ASSERT_TRUE(land) << c.what;
        EXPECT_EQ(land->get(0, 0), c.cell0) << c.what;
        EXPECT_FALSE(land->get(1, 0)) << c.what;
    }
    core::SliceBudget budget;
    EXPECT_FALSE(run(build_land_raster(map_over(0, 0, 24, 24), budget)));  // no land polygons
}

TEST(Rasters, SizesFollowTheBounds) {
    struct Case {
        std::array<double, 4> bounds;
        std::uint64_t land_cols, land_rows, water_cols, water_rows;
    };
    for (const Case& c : {Case{{0, 0, 80, 30}, 14, 5, 11, 5}, Case{{10, 10, 0, 0}, 0, 0, 1, 1},
                          Case{{-48, -8, 0, 8}, 8, 3, 7, 3}}) {
        auto m = map_over(c.bounds[0], c.bounds[1], c.bounds[2], c.bounds[3]);
        m.land = {rect(-1000, -1000, 1000, 1000)};
        core::SliceBudget budget;
        const auto land = run(build_land_raster(m, budget));
        ASSERT_TRUE(land);
        EXPECT_EQ(land->width, c.land_cols);
        EXPECT_EQ(land->height, c.land_rows);
        const auto water = run(build_water_raster(m, budget));
        EXPECT_EQ(water.width, c.water_cols);
        EXPECT_EQ(water.height, c.water_rows);
        EXPECT_EQ(water.x0, c.bounds[0]);
        EXPECT_EQ(water.cell, 8.0);
    }
}

TEST(Rasters, WaterKeepsHolesAndDrawsOutlines) {
    auto m = map_over(0, 0, 160, 160);
    data::Area lake;
    lake.k = "water";
    lake.p = rect(40, 40, 120, 120);
    lake.h = {rect(72, 72, 88, 88)};
    data::Area pond = lake;
    pond.k = "pond";  // not exactly "water"
    pond.p = rect(0, 140, 20, 160);
    pond.h.clear();
    m.areas = {lake, pond};
    core::SliceBudget budget;
    const auto g = run(build_water_raster(m, budget));
    EXPECT_TRUE(g.at(80, 80));     // inside the hole: still water here
    EXPECT_TRUE(g.at(60, 60));
    EXPECT_TRUE(g.at(26, 80));     // the outline brush reaches two cells past the edge
    EXPECT_FALSE(g.at(20, 80));
    EXPECT_FALSE(g.at(5, 150));
}

// Land on the west half of a 240 m square, water east; a sand area along part of the bank.
data::MapData shore_map(bool sand_setting) {
    auto m = map_over(0, 0, 240, 240);
    m.land = {rect(-10, -10, 120, 250)};
    if (sand_setting) {
        m.region = data::Region{};
        m.region->sand = data::SandConfig{};
    }
    return m;
}

TEST(SandShores, GrowBeachUpToFortyEightMetres) {
    AreaGrid sand;
    sand.insert_area(rect(100, 90, 130, 150), {});
    auto m = shore_map(true);
    core::SliceBudget budget;
    auto land = run(build_land_raster(m, budget));
    ASSERT_TRUE(land);
    const auto before = land->words;
    const auto beach = run(grow_sand_shores(m, land, sand, budget));
    ASSERT_TRUE(beach);
    // Land ends after column 19 (x = 120); seeds are the column-19 cells whose centre is in sand.
    for (std::uint64_t r = 0; r < land->height; ++r)
        for (std::uint64_t c = 0; c < land->width; ++c) {
            const bool was_land = c < 20;
            bool reach = false;
            for (std::uint64_t sr = 15; sr <= 24; ++sr) {
                const double dx = static_cast<double>(c) - 19.0, dy = static_cast<double>(r) - static_cast<double>(sr);
                if (dx * dx + dy * dy <= 64.0) reach = true;
            }
            const bool grown = !was_land && reach;
            EXPECT_EQ(beach->get(c, r), grown) << c << "," << r;
            EXPECT_EQ(land->get(c, r), was_land || grown) << c << "," << r;
        }
    EXPECT_NE(land->words, before);

    // Without a sand setting nothing grows and there is no beach raster.
    auto plain = shore_map(false);
    auto land2 = run(build_land_raster(plain, budget));
    EXPECT_FALSE(run(grow_sand_shores(plain, land2, sand, budget)));
    EXPECT_EQ(land2->words, before);
}

TEST(SandShores, OuterRowsAndColumnsNeverSeed) {
    // Land everywhere: the only cells next to clear ones would be outside the raster.
    AreaGrid sand;
    sand.insert_area(rect(-10, -10, 250, 250), {});
    auto m = shore_map(true);
    m.land = {rect(-10, -10, 250, 250)};
    core::SliceBudget budget;
    auto land = run(build_land_raster(m, budget));
    EXPECT_FALSE(run(grow_sand_shores(m, land, sand, budget)));
    // A single clear cell in a corner leaves its land neighbour on the outer row unseeded, but the
    // inner diagonal cell is a seed.
    land->words[0] &= ~std::uint64_t{1};
    const auto beach = run(grow_sand_shores(m, land, sand, budget));
    ASSERT_TRUE(beach);
    EXPECT_TRUE(beach->get(0, 0));
    EXPECT_TRUE(land->get(0, 0));
}

TEST(SandShores, BeachIsLandEvenInsideTheWaterArea) {
    // The sea east of x = 120 is a water area; the sand strip along the bank grows over it.
    auto m = std::make_shared<data::MapData>(shore_map(true));
    data::Area sea, strand;
    sea.k = "water";
    sea.p = rect(120, -10, 250, 250);
    strand.k = "sand";
    strand.p = rect(100, 90, 130, 150);
    m->areas = {sea, strand};
    const World w = build_world_blocking(m, HeightGrid::absent(), false);
    ASSERT_TRUE(w.beach_raster);
    struct Case {
        double x, z;
        bool water;
    };
    for (const Case& c : {Case{110, 120, false}, Case{140, 120, false}, Case{160, 120, false},
                          Case{175, 120, true}, Case{140, 30, true}, Case{200, 120, true}}) {
        EXPECT_EQ(w.is_water(c.x, c.z), c.water) << c.x << "," << c.z;
        EXPECT_EQ(w.in_water_area(c.x, c.z), c.water) << c.x << "," << c.z;
        EXPECT_EQ(w.is_land(c.x, c.z), !c.water) << c.x << "," << c.z;
        WaterAreaMemo memo;
        EXPECT_EQ(w.in_water_area_cached(c.x, c.z, memo), c.water) << c.x << "," << c.z;
    }
}

TEST(WaterAreaMemo, ReusedOnlyClearOfTheEdges) {
    auto m = std::make_shared<data::MapData>(map_over(0, 0, 240, 240));
    data::Area sea;
    sea.k = "water";
    sea.p = rect(120, -10, 250, 250);
    m->areas = {sea};
    const World w = build_world_blocking(m, HeightGrid::absent(), false);
    WaterAreaMemo memo;
    EXPECT_TRUE(w.in_water_area_cached(140, 100, memo));  // 8 m or more from the edge: radius 8 - 0.08
    EXPECT_EQ(memo.state, 1);
    EXPECT_NEAR(memo.radius, 8.0 - 0.08 - 0.00001, 1e-9);
    EXPECT_TRUE(w.in_water_area_cached(145, 104, memo));  // inside the radius: the memo answers
    EXPECT_EQ(memo.cx, 140.0);
    EXPECT_TRUE(w.in_water_area_cached(150, 100, memo));  // outside it: asked anew
    EXPECT_EQ(memo.cx, 150.0);
    WaterAreaMemo at_edge;
    EXPECT_TRUE(w.in_water_area_cached(120.05, 100, at_edge));  // too near the edge to remember
    EXPECT_EQ(at_edge.state, 2);
    EXPECT_FALSE(w.in_water_area_cached(60, 100, at_edge));     // off the water raster: memo untouched
    EXPECT_EQ(at_edge.state, 2);
}

}  // namespace
}  // namespace dv::world
