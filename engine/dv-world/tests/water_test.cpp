#include "dv-world/tests/world_fixture.hpp"
#include "dv-world/water.hpp"

#include <gtest/gtest.h>

namespace dv::world {
namespace {

data::Area area(const char* kind, std::vector<double> p, std::vector<std::vector<double>> holes = {}) {
    data::Area a;
    a.k = kind;
    a.p = std::move(p);
    a.h = std::move(holes);
    return a;
}

WaterSource source_with(std::vector<data::Area> areas, std::vector<data::Waterway> ways = {},
                        std::vector<std::pair<std::string, std::vector<double>>> features = {},
                        std::array<double, 4> bounds = {0, 0, 1000, 1000}) {
    WaterSource s;
    s.areas = std::move(areas);
    s.waterways = std::move(ways);
    s.features = std::move(features);
    s.bounds = bounds;
    return s;
}

TEST(WaterMap, PiersIslandsWaterwaysAndBounds) {
    const auto src = source_with({area("water", {100, 100, 400, 100, 400, 400, 100, 400}, {{200, 200, 260, 200, 260, 260, 200, 260}})},
                                 {{{0, 600, 1000, 600}, 8.0}, {{0, 800, 1000, 800}, 4.9}},
                                 {{"pier", {300, 150, 300, 250}}, {"pier", {50, 50}}});
    const WaterMap m = build_water_network(src);
    EXPECT_TRUE(m.is_water(150, 150));
    EXPECT_FALSE(m.is_water(300, 170));  // on the pier
    EXPECT_LT(m.shore_distance(300, 170), 0.0);
    EXPECT_FALSE(m.is_water(230, 230));  // the island
    EXPECT_TRUE(m.is_water(500, 603.9));
    EXPECT_FALSE(m.is_water(500, 604.1));
    EXPECT_FALSE(m.is_water(500, 800));  // a waterway under 5 m is ignored
    EXPECT_EQ(m.shore_distance(0, 500), -32.0);
    EXPECT_EQ(m.shore_distance(150, 120), 20.0);
    EXPECT_EQ(m.shore_distance(350, 350), 32.0);
}

TEST(WaterMap, SharedEdgeOfTwoPolygonsIsNoShore) {
    const auto src = source_with({area("water", {100, 100, 300, 100, 300, 300, 100, 300}),
                                  area("sea", {300, 100, 500, 100, 500, 300, 300, 300})});
    const WaterMap m = build_water_network(src);
    EXPECT_EQ(m.shore_distance(302, 200), 32.0);
}

TEST(ShoreField, CanalAlongARow) {
    const auto src = source_with({}, {{{-100, 50, 200, 50}, 8.0}}, {}, {-200, -200, 400, 400});
    const ShoreField f = build_shore_field(src, 0, 30, 100, 70, 2.0);
    const auto at = [&](double z) { return f.values[*f.nearest_cell(50, z)]; };
    EXPECT_FLOAT_EQ(at(50), 5.0f);
    EXPECT_FLOAT_EQ(at(52), 3.0f);
    EXPECT_FLOAT_EQ(at(54), 1.0f);
    EXPECT_FLOAT_EQ(at(56), -1.0f);
    EXPECT_FLOAT_EQ(at(58), -3.0f);
    EXPECT_EQ(f.sample(100, 50), -10.0);  // the last column
    EXPECT_EQ(f.nearest_cell(0.98, 30), f.nearest_cell(0, 30));
    EXPECT_EQ(*f.nearest_cell(1.0, 30), 1u);
    // Routing along the canal; a target on land cannot be reached.
    const auto a = *f.nearest_cell(10, 50), b = *f.nearest_cell(90, 50);
    const auto path = water_route_search(f, a, b, {1.0, 1e9, 100000});
    ASSERT_TRUE(path);
    EXPECT_EQ(path->front(), a);
    EXPECT_EQ(path->back(), b);
    EXPECT_EQ(water_route_search(f, a, b, {1.0, 1e9, 100000}), path);  // a second search is clean
    EXPECT_FALSE(water_route_search(f, a, *f.nearest_cell(50, 66), {1.0, 1e9, 100000}));
    EXPECT_EQ(water_route_search(f, a, a, {1.0, 1e9, 1})->size(), 1u);
    const auto d = f.dijkstra(a, 1.0, nullptr, 1e9, true, b);
    EXPECT_EQ(d.order.back(), b);
}

// Cells of a water map wider than 256 atlas cells stay apart: each answers from its own field.
TEST(WaterAtlas, WideMapsKeepCellsApart) {
    const double width = 256 * WaterAtlas::kCell + 4 * WaterAtlas::kCell;
    auto src = std::make_shared<const WaterSource>(
        source_with({area("water", {0, 0, 400, 0, 400, 400, 0, 400})}, {}, {}, {0, 0, width, 1000}));
    auto map = std::make_shared<const WaterMap>(build_water_network(*src));
    WaterAtlas atlas(src, map, false);
    atlas.ensure_cell(100, 300);                                     // row 1, column 0: water
    const double alias_x = 256 * WaterAtlas::kCell + 100;  // row 0, column 256: row × 256 + column would be row 1, column 0's key
    EXPECT_TRUE(atlas.has_cell(100, 300));
    EXPECT_FALSE(atlas.has_cell(alias_x, 100));
    EXPECT_EQ(atlas.shore_distance(alias_x, 100), -32.0);  // dry land far from the water
    EXPECT_GT(atlas.shore_distance(100, 300), 0.0);
}

TEST(WaterAtlas, FocusQueuesAndEviction) {
    auto src = std::make_shared<const WaterSource>(source_with({}, {}, {}, {0, 0, 5000, 5000}));
    auto map = std::make_shared<const WaterMap>(build_water_network(*src));
    WaterAtlas atlas(src, map, false);
    EXPECT_EQ(atlas.pending_count(), 1u);  // the overview
    atlas.update_focus(2500, 2500, 1, 0);
    EXPECT_EQ(atlas.pending_count(), 1u + 8u + 7u + 1u);
    const auto before = atlas.pending_count();
    atlas.update_focus(2510, 2500, 1, 0);
    EXPECT_EQ(atlas.pending_count(), before);
    WaterAtlas still(src, map, false);
    still.update_focus(2500, 2500, 0, 0);
    EXPECT_EQ(still.pending_count(), 9u + 1u);
    WaterAtlas reduced(src, map, true);
    reduced.update_focus(2500, 2500, 1, 0);
    EXPECT_EQ(reduced.pending_count(), 9u + 1u);
    EXPECT_EQ(atlas.shore_distance(-5, 10), -32.0);
    EXPECT_EQ(atlas.misses(), 0u);
    EXPECT_EQ(atlas.shore_distance(100, 100), -32.0);
    EXPECT_EQ(atlas.misses(), 1u);
    // Storing a 37th field drops the first one stored.
    for (int i = 0; i < 37; ++i) atlas.store_cell({i, 0}, build_shore_field(*src, 0, 0, 10, 10, 5.0));
    EXPECT_EQ(atlas.cached(), 36u);
    EXPECT_FALSE(atlas.has_cell(10, 10));
}

TEST(WaterNetwork, BuiltOnceOnFirstUse) {
    const auto g = test::generated(1.0);
    const World w = build_world_blocking(g.map, g.heights, std::nullopt);
    const auto a = w.water_network(), b = w.water_network();
    EXPECT_EQ(a.get(), b.get());
    const auto& f = g.raw.facts;
    EXPECT_TRUE(a->is_water((f.river_x0 + f.river_x1) / 2, 0));
    EXPECT_EQ(w.waterway_graph()->areas.size(), g.map->areas.size());
}

}  // namespace
}  // namespace dv::world

// A damaged map whose bounds reach far beyond the country gives a column count near the 64-bit limit;
// registering and looking up tiles must not overflow (the sanitizer build checks it).
TEST(WaterMap, AbsurdBoundsStillAnswer) {
    dv::world::WaterSource source;
    source.bounds = {-1e45, -1000.0, 1000.0, 1000.0};
    dv::data::Area lake;
    lake.k = "water";
    lake.p = {0.0, 0.0, 100.0, 0.0, 100.0, 100.0, 0.0, 100.0};
    source.areas.push_back(lake);
    const dv::world::WaterMap map = dv::world::build_water_network(source);
    // The lake lies beyond the tiles such a map can address, so it is simply not found.
    EXPECT_EQ(map.tile_at(50.0, 50.0), nullptr);
    EXPECT_FALSE(map.is_water(50.0, 50.0));
}
