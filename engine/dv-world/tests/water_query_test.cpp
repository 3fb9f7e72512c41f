#include "dv-world/tests/world_fixture.hpp"
#include "dv-world/world_query_adapter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dv::world {
namespace {

// A straight north-south bank at x = 22 (on a land-raster cell side): water west of it, land east.
World bank_world() {
    auto map = test::small_map({30, 0, 130, 0, 1000, 1000}, {{"primary", {0, 1}, 6.0}, {"path", {1, 2}, 2.0}});
    map->bounds = {-200, -200, 200, 200};
    map->areas.push_back({"water", {-200, -200, 22, -200, 22, 200, -200, 200}, {}, {}, {}, {}});
    map->land.push_back({22, -200, 200, -200, 200, 200, 22, 200, 22, 100, 22, -100});
    map->waterExits.push_back({60, 40, 80, 40, "harbour-access"});
    map->nodes.insert(map->nodes.end(), {80, 38, 80, 60});
    data::Road path;
    path.c = "path";
    path.w = 2.0;
    path.n = {3, 4};
    map->roads.push_back(path);
    return build_world_blocking(map, HeightGrid::absent(), std::nullopt);
}

TEST(Shore, StraightBankDistancesAndDirections) {
    const World w = bank_world();
    ASSERT_TRUE(w.is_water(0, 5));
    ASSERT_FALSE(w.is_water(40, 5));
    const ShoreHit far_in = w.nearest_shore(-30, 5, 24);
    EXPECT_EQ(far_in.distance, 24.0);
    EXPECT_EQ(far_in.dir_x, 0.0);
    EXPECT_EQ(w.nearest_shore(60, 5, 24).distance, -24.0);

    const ShoreHit in_water = w.nearest_shore(10.25, 5.5, 24);
    EXPECT_NEAR(in_water.distance, 11.75, 0.01);
    EXPECT_NEAR(in_water.dir_x, -1.0, 1e-6);  // grows toward and into the water
    const ShoreHit on_land = w.nearest_shore(25.5, 5.5, 24);
    EXPECT_NEAR(on_land.distance, -3.5, 0.01);
    EXPECT_NEAR(on_land.dir_x, -1.0, 1e-6);

    EXPECT_EQ(w.nearest_shore(0, 5, 0).distance, 0.0);
    const ShoreHit nan_radius = w.nearest_shore(-150, 5, NAN), widest = w.nearest_shore(-150, 5, 480);
    EXPECT_GT(nan_radius.distance, 24.0);  // NaN searches to 480 m
    EXPECT_EQ(nan_radius.distance, widest.distance);
    EXPECT_TRUE(shore_tile_ready(w, 0, 5));
    EXPECT_EQ(shore_cell_distance(128, 0, 0, 0), 0.0);
    EXPECT_EQ(shore_cell_distance(130, 0, 0, 0), 2.0);
}

TEST(ShoreRamps, LandRingBankSlopesIntoTheWater) {
    const World w = bank_world();
    const auto near = w.ramp_height_at(20, 5);  // 2 m out of a 7 m ramp from a bank at terrain 0
    ASSERT_TRUE(near);
    EXPECT_NEAR(*near, -1.5 * 2.0 / 7.0, 1e-5);
    EXPECT_TRUE(w.is_shallow_water(20, 5));
    EXPECT_FALSE(w.is_shallow_water(15.2, 5));  // 6.8 m out: below −1.45
    EXPECT_FALSE(w.ramp_height_at(10, 5));      // beyond the ramp's reach
    EXPECT_FALSE(w.is_shallow_water(40, 5));    // land
    EXPECT_NEAR(w.bed_or_terrain_height(20, 5), *near, 1e-6);
    EXPECT_EQ(ring_signed_area({0, 0, 10, 0, 10, 10, 0, 10}), 100.0);
}

TEST(Shore, BudgetedPreparationFinishesOnce) {
    const World w = bank_world();
    for (int i = 0; i < 300 && !shore_tile_ready(w, 10, 10); ++i) prepare_shore_tiles(w, 10, 10, 10, 10, 0.0);
    ASSERT_TRUE(shore_tile_ready(w, 10, 10));
    const auto tile = shore_tile(w, 0, 0);
    std::size_t in_bucket = 0;
    for (const auto& s : tile->buckets[2]) in_bucket += s.ax > 21.9f && s.ax < 22.1f;  // column 2: x 16 … 24
    EXPECT_EQ(in_bucket, 8u);                                                      // one per metre row
    const World fresh = bank_world();
    const auto whole = shore_tile(fresh, 0, 0);
    for (std::size_t b = 0; b < 256; ++b) EXPECT_EQ(whole->buckets[b].size(), tile->buckets[b].size()) << b;
}

TEST(Adapter, AnswersOfTheGame) {
    const World w = bank_world();
    const WorldQueryAdapter q(w);
    const WorldQuery& wq = q;
    EXPECT_EQ(wq.ramp_height(60, 60, 5.0), 0.0);  // never none: the terrain without ramps or decks
    for (double x : {-100.0, 30.0, 60.0})
        for (double z : {-3.0, 0.0, 2.0}) {
            const auto a = wq.nearest_road(x, z, 30, 0.0), b = wq.nearest_road_layered(x, z, 30, 0.0);
            ASSERT_EQ(a.has_value(), b.has_value());
            if (a) {
                EXPECT_EQ(a->road, b->road);
            }
            EXPECT_FALSE(wq.extra_query(x, z));
        }
    RoadHit probe{true, 80, 40, 0, 1, 0, 3, 2.0, 2};  // on the harbour path
    EXPECT_TRUE(wq.probe_on_road(probe));
    EXPECT_EQ(wq.probe_speed_cap(probe), 32.0);
    probe.height = -1.31;
    EXPECT_FALSE(wq.probe_on_road(probe));
    RoadHit street{true, 60, 0, 0, 1, 0, 3, 2.0, 0};
    EXPECT_FALSE(wq.probe_on_road(street));
    street.height = -1.3;
    EXPECT_TRUE(wq.probe_on_road(street));
    EXPECT_EQ(wq.probe_speed_cap(street), 25.0);
    EXPECT_FALSE(wq.is_off_map_water(60, 5));  // land, whatever the polygon says
    EXPECT_TRUE(wq.is_off_map_water(-50, 5));
    EXPECT_EQ(wq.play_bounds(), (std::array<double, 4>{-200, -200, 200, 200}));
    EXPECT_EQ(wq.ground_kind(-50, 5), 7);
    EXPECT_LT(wq.bed_or_terrain_height(-50, 5), -1.0);
    EXPECT_FALSE(wq.sand_config());
}

TEST(Adapter, LayeredSearchTakesANearerFootpathAtLevel) {
    const World w = bank_world();
    FootpathGrid paths(24.0);
    paths.insert(40, 8, 120, 8, FootpathPayload{1.0, 7});
    const WorldQueryAdapter q(w, &paths);
    const auto hit = q.nearest_road_layered(60, 6, 30, 0.0);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->road, 7u);
    // The footpath's surface is 10 m below the reference: the world's own road stands (a world
    // without bridges does not compare heights).
    const auto level = q.nearest_road_layered(60, 6, 30, 10.0);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->road, 0u);
}

}  // namespace
}  // namespace dv::world

namespace dv::world {
namespace {

TEST(RampShapes, StraightAndArc) {
    RampShape straight;
    straight.half_length = 6;
    straight.half_width = 2;
    straight.flat_half_width = 1;
    straight.profile = {{-5, 0}, {5, 2}};
    straight.ground = true;
    EXPECT_NEAR(*straight.surface_height(0, 0), 1.0, 1e-12);
    EXPECT_EQ(*straight.surface_height(0, 5.5), 0.0);
    EXPECT_FALSE(straight.surface_height(0, 6.5));
    EXPECT_NEAR(*straight.surface_height(1.5, 0), 0.5, 1e-12);
    RampShape arc;
    arc.kind = 1;
    arc.inner_radius = 10;
    arc.peak_radius = 12;
    arc.outer_radius = 16;
    arc.peak_height = 1;
    arc.start_heading = 0;
    arc.end_heading = std::numbers::pi;
    arc.fade_angle = 0.1;
    const double mid = std::numbers::pi / 2;
    EXPECT_NEAR(*arc.surface_height(12 * std::sin(mid), 12 * std::cos(mid)), 1.0, 1e-9);
    EXPECT_NEAR(*arc.surface_height(14 * std::sin(mid), 14 * std::cos(mid)), 0.5, 1e-9);
    EXPECT_FALSE(arc.surface_height(9, 0));
    EXPECT_TRUE(arc.contains(9, 0));
    const RampShapes set = RampShapes::from_shapes({straight, arc});
    EXPECT_NEAR(*set.surface_height(0, 0, INFINITY, 1.2), 1.0, 1e-12);
    EXPECT_FALSE(set.surface_height(0, 0, -1.0, 1.2));  // above ceiling + slack
    EXPECT_TRUE(set.ground_at(0, 0));
    World w;
    w.ramp_shapes = set;
    EXPECT_NEAR(w.ramp_surface_height(0, 0, std::nullopt), 1.0, 1e-12);
    EXPECT_EQ(w.ground_kind(0, 0), 5);
}

}  // namespace
}  // namespace dv::world

namespace dv::world {
namespace {

TEST(EdgeKinds, TableListsAndShoreExits) {
    data::MapData map;
    map.areas.push_back({"water", {0, 0, 30, 0, 30, 30, 0, 30}, {}, std::string("Jachthaven Oost"), {}, {}});
    map.areas.push_back({"water", {0, 0, 2000, 0, 2000, 1000, 0, 1000}, {}, {}, {}, {}});
    map.areas.push_back({"water", {0, 0, 30, 0, 30, 30}, {}, {}, {}, {}});
    map.areas.push_back({"grass", {0, 0, 10, 0, 10, 10, 0, 10}, {{4, 4, 6, 4, 6, 6, 4, 6}}, {}, {}, {}});
    map.areas.push_back({"farm", {0, 0, 10}, {}, {}, {}, {}});
    map.features.push_back({"quay", {0, 100, 50, 100}, {}, {}});
    const EdgeKindTable t = build_edge_kind_table(map);
    EXPECT_EQ(t.harbour_water.size(), 1u);
    EXPECT_EQ(t.edge_water.size(), 2u);  // the harbour and the small triangle; the large lake is in no list
    EXPECT_EQ(t.land_cover.size(), 1u);
    EXPECT_TRUE(edge_kind_in_polygons(t.land_cover, map, 2, 2));
    EXPECT_FALSE(edge_kind_in_polygons(t.land_cover, map, 5, 5));
    EXPECT_TRUE(edge_kind_near_lines(t.quays, map, 20, 105.9));
    EXPECT_FALSE(edge_kind_near_lines(t.quays, map, 20, 106.0));
}

TEST(EdgeKinds, HarbourEdgesKeepBoatsIn) {
    auto map = test::small_map({}, {});
    map->bounds = {-200, -200, 200, 200};
    map->areas.push_back({"water", {-200, -200, 22, -200, 22, 200, -200, 200}, {}, std::string("Haven"), {}, {}});
    map->land.push_back({22, -200, 200, -200, 200, 200, 22, 200, 22, 100, 22, -100});
    const World harbour = build_world_blocking(map, HeightGrid::absent(), std::nullopt);
    EXPECT_FALSE(harbour.shore_exit_allowed(20, 5, 1, 0));
    map->areas[0].name.reset();
    const World bank = build_world_blocking(map, HeightGrid::absent(), std::nullopt);
    EXPECT_TRUE(bank.shore_exit_allowed(20, 5, 1, 0));
}

}  // namespace
}  // namespace dv::world
