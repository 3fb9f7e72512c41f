#include "dv-world/tests/world_fixture.hpp"

#include "dv-core/prof.hpp"
#include "dv-core/slice.hpp"

#include <gtest/gtest.h>

namespace dv::world {
namespace {

TEST(GeneratedWorld, HoldsWhatTheGeneratorPlaced) {
    const auto g = test::generated(1.0);
    const auto& f = g.raw.facts;
    const World w = build_world_blocking(g.map, g.heights, std::nullopt);
    EXPECT_GT(w.graph.edges.size(), 50u);
    EXPECT_GT(f.bridge_roads.size(), 1u);
    for (auto r : f.bridge_roads) EXPECT_EQ(g.map->roads[r].b, 1u);
    EXPECT_EQ(g.map->bridgeSurfaces.size(), 1u);
    // A river point is water, the beach is sand, a street is road.
    const double rx = (f.river_x0 + f.river_x1) / 2;
    EXPECT_TRUE(w.is_water(rx, -f.half_size * 0.5));
    EXPECT_FALSE(w.is_water(f.river_x0 - 30, -f.half_size * 0.5 + 7));
    EXPECT_TRUE(w.sand_at(0, (f.beach_z + f.sea_z) / 2 + 10));
    // The sandy shore grows up to 48 m over the sea; beyond it is open water.
    EXPECT_TRUE(w.is_land(0, f.sea_z + 20));
    ASSERT_LT(f.sea_z + 55, f.half_size);
    EXPECT_EQ(w.ground_kind(0, f.sea_z + 55), 7);
    EXPECT_TRUE(w.is_harbour_path(f.harbour_path_road, f.harbour_access_x, f.harbour_access_z));
    EXPECT_TRUE(w.is_on_road(f.harbour_access_x, f.harbour_access_z, std::nullopt));
    EXPECT_EQ(w.places.front().name, "Velmar");
    // Every piece of the ring road is in the graph, and the ring is one connected loop.
    for (auto r : f.ring_roads) {
        const auto& n = g.map->roads[r].n;
        EXPECT_TRUE(w.graph.has_node(n.front()));
    }
    const auto& first = g.map->roads[f.ring_roads.front()].n;
    const auto& last = g.map->roads[f.ring_roads.back()].n;
    std::vector<std::uint32_t> path;
    std::uint64_t budget = 1u << 20;
    EXPECT_TRUE(w.graph.shortest_path(w, first.front(), last[last.size() / 2], budget, 0, path));
}

TEST(GeneratedWorld, SameSeedSameBytes) {
    const auto a = testkit::generate_map({11, 4.0}), b = testkit::generate_map({11, 4.0});
    EXPECT_EQ(a.map_json, b.map_json);
    EXPECT_EQ(a.heights, b.heights);
    EXPECT_NE(a.map_json, testkit::generate_map({12, 4.0}).map_json);
}

// Every build makes the same town: a digest pinned here fails in the build whose generator differs
// (an unspecified evaluation order once made g++ and clang place the street grid apart).
TEST(GeneratedWorld, EveryCompilerMakesTheSameMap) {
    const auto m = testkit::generate_map({3, 0.25});
    std::uint64_t h = 0xcbf29ce484222325ULL;
    auto add = [&](const void* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(data)[i]) * 0x100000001b3ULL;
    };
    add(m.map_json.data(), m.map_json.size());
    add(m.heights.data(), m.heights.size() * sizeof(m.heights[0]));
    EXPECT_EQ(h, 0x72228283fd35cbb1ULL);
}

TEST(WorldBuild, PhasesAreTimedUnderTheirScopes) {
    static double now = 0.0;
    core::prof_install_clock(+[] { return now += 0.01; });
    (void)core::profiler_report();
    const auto g = test::generated(1.0);
    (void)build_world_blocking(g.map, g.heights, std::nullopt);
    const std::string report = core::profiler_report();
    core::prof_install_clock(nullptr);
    for (const char* scope : {"wb.areagrids", "wb.bridges", "wb.rasters", "wb.profile", "wb.roadgrid", "wb.graph",
                              "wb.roundabouts"})
        EXPECT_NE(report.find(std::string("\"") + scope + "\""), std::string::npos) << scope;
}

TEST(WorldBuild, SlicedBuildGivesTheSameWorld) {
    const auto g = test::generated(1.0);
    const World whole = build_world_blocking(g.map, g.heights, std::nullopt);
    auto budget = core::make_budget();
    auto job = core::SliceJob<World>::inline_job(build_world(g.heights, g.map, *budget, std::nullopt), budget);
    std::optional<World> sliced;
    std::uint32_t polls = 0;
    while (!(sliced = job.step(0.0))) ++polls;  // a deadline already passed: every checkpoint yields
    EXPECT_GT(polls, 5u);
    EXPECT_EQ(sliced->graph.edges.size(), whole.graph.edges.size());
    EXPECT_EQ(sliced->road_grid.primary().next(), whole.road_grid.primary().next());
    EXPECT_EQ(sliced->water_raster.words, whole.water_raster.words);
    ASSERT_TRUE(sliced->land_raster && whole.land_raster);
    EXPECT_EQ(sliced->land_raster->words, whole.land_raster->words);
    // Conform, the play area and the roundabouts yield part-way too and must land on the same values.
    ASSERT_TRUE(whole.heights.conformed && sliced->heights.conformed);
    EXPECT_EQ(*sliced->heights.heights, *whole.heights.heights);
    EXPECT_EQ(sliced->heights.conform_mask, whole.heights.conform_mask);
    ASSERT_TRUE(sliced->play_area && whole.play_area);
    EXPECT_EQ(sliced->play_area->values, whole.play_area->values);
    ASSERT_EQ(sliced->roundabouts.size(), whole.roundabouts.size());
    ASSERT_FALSE(whole.roundabouts.empty());
    for (std::size_t i = 0; i < whole.roundabouts.size(); ++i) {
        EXPECT_EQ(sliced->roundabouts[i].x, whole.roundabouts[i].x);
        EXPECT_EQ(sliced->roundabouts[i].radius, whole.roundabouts[i].radius);
        EXPECT_EQ(sliced->roundabouts[i].island, whole.roundabouts[i].island);
    }
    EXPECT_NE(sliced->generation, whole.generation);
}

TEST(WorldBuild, PlacesAndRoadGrid) {
    auto map = test::small_map({0, 0, 50, 0, 100, 0}, {{"residential", {0, 1, 2}}, {"cycleway", {0, 2}}});
    auto& m = *map;
    m.places = {{"Near", "town", {899, 0}}, {"Far", "city", {950, 0}}, {"Hamlet", "hamlet", {2000, 0}}};
    const World w = build_world_blocking(map, HeightGrid::absent(), std::nullopt);
    ASSERT_EQ(w.places.size(), 2u);
    EXPECT_EQ(w.places[0].name, "Velmar");
    EXPECT_EQ(w.places[0].radius, 330.0);
    EXPECT_EQ(w.places[1].name, "Far");
    EXPECT_EQ(w.places[1].radius, 190.0);
    EXPECT_EQ(w.road_grid.primary().next(), 2u);  // n − 1 segments of the residential road only
    EXPECT_FALSE(w.land_raster);
}

TEST(WorldQueries, NearestRoadAndOnRoad) {
    const World w = test::small_world({0, 0, 100, 0}, {{"primary", {0, 1}, 6.0}});
    struct Case {
        double z;
        bool on;
    };
    for (const Case c : {Case{4.4, true}, Case{4.5, false}, Case{-4.4, true}, Case{10.5, false}})
        EXPECT_EQ(w.is_on_road(50, c.z, std::nullopt), c.on) << c.z;
    const RoadHit hit = w.nearest_road(50, 3, 10, std::nullopt);
    ASSERT_TRUE(hit.found);
    EXPECT_EQ(hit.dist, 3.0);
    EXPECT_EQ(hit.half_width, 3.0);
    EXPECT_EQ(hit.dir_x, 1.0);
    EXPECT_FALSE(w.nearest_road(50, 10.5, 10, std::nullopt).found);
    EXPECT_EQ(w.speed_limit_at(50, 1), 50.0);
}

TEST(WorldQueries, RunTimeObstaclesAndSwap) {
    World w = test::small_world({0, 0, 100, 0}, {{"primary", {0, 1}}});
    ChunkObstacles chunk{"0_0", {{50, -5, 50, 5, 5, 3.0f}}, {{20, 0, 1.0, 6}, {70, 0, 1.0, 7}}};
    w.begin_named_obstacles("0_0", {0, -10, 100, 10});
    ObstacleCursor cursor;
    EXPECT_FALSE(w.add_named_obstacles(chunk, cursor, 2, INFINITY));  // the budget ends after two items
    EXPECT_TRUE(w.add_named_obstacles(chunk, cursor, 16384, INFINITY));
    w.refresh_graph_box({0, -10, 100, 10});
    EXPECT_TRUE(w.has_named_feature("0_0"));
    EXPECT_FALSE(w.line_of_sight(0, 0, 100, 0));
    EXPECT_TRUE(w.segment_blocked(0, 0, 100, 0));
    w.disable_obstacle(6);
    w.disable_obstacle(5);
    EXPECT_FALSE(w.obstacles.push_out_circle(20, 0.5, 1.0));
    EXPECT_TRUE(w.line_of_sight(0, 0, 100, 0));
    w.remove_obstacle(7);
    EXPECT_FALSE(w.obstacles.push_out_circle(70, 0.5, 1.0));
    // Streamed out and in again: the wall and round of destroyed props stay parked, the removed one stays out.
    w.remove_named_obstacles("0_0");
    EXPECT_FALSE(w.obstacles.has_cells());
    w.begin_named_obstacles("0_0", {0, -10, 100, 10});
    cursor = {};
    EXPECT_TRUE(w.add_named_obstacles(chunk, cursor, 16384, INFINITY));
    EXPECT_TRUE(w.line_of_sight(0, 0, 100, 0));
    EXPECT_FALSE(w.obstacles.push_out_circle(20, 0.5, 1.0));
    EXPECT_FALSE(w.obstacles.push_out_circle(70, 0.5, 1.0));
    EXPECT_EQ(w.named_features.at("0_0").rounds, std::vector<std::uint32_t>{6});
    ObstacleCursor none;
    EXPECT_TRUE(w.add_named_obstacles(ChunkObstacles{"9_9", {}, {}}, none, 10, 0.0));  // unregistered: nothing to do
    World fresh;
    World::take_swappable_parts(fresh, w);
    EXPECT_TRUE(fresh.has_named_feature("0_0"));
    EXPECT_TRUE(fresh.disabled_obstacles.contains(6));
    EXPECT_FALSE(w.obstacles.has_cells());
    EXPECT_EQ(w.obstacles.cell(), 16.0);
}

TEST(HeightGrid, SamplingAndRejection) {
    data::HeightFile f;
    f.cols = 3;
    f.rows = 3;
    f.cell = 10;
    f.heights = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    auto g = HeightGrid::from_tile(f);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->height_at(-5, -5), 0.0);
    EXPECT_NEAR(g->height_at(20, 20), 8.0 - 0.001 * 4, 1e-9);  // 1.999 cells in: a blend, not the corner
    EXPECT_EQ(g->height_at(NAN, NAN), 0.0);
    EXPECT_EQ(HeightGrid::absent().height_at(5, 5), 0.0);
    EXPECT_FALSE(HeightGrid::absent().height_fn());

    struct Bad {
        std::uint32_t cols, rows;
        std::size_t n;
        float cell;
    };
    for (const Bad b : {Bad{0, 3, 9, 10}, Bad{1, 9, 9, 10}, Bad{3, 1, 9, 10}, Bad{3, 3, 8, 10}, Bad{3, 3, 9, 0},
                        Bad{3, 3, 9, NAN}}) {
        data::HeightFile bad;
        bad.cols = b.cols;
        bad.rows = b.rows;
        bad.cell = b.cell;
        bad.heights.assign(b.n, 1.0f);
        EXPECT_FALSE(HeightGrid::from_tile(bad)) << b.cols << "x" << b.rows;
    }
    // A writer copies heights that a sampler still shares.
    HeightSampler before = g->sampler();
    g->heights_for_write()[0] = 100.0f;
    EXPECT_EQ(before.height_at(-5, -5), 0.0);
    EXPECT_EQ(g->height_at(-5, -5), 100.0);
}

}  // namespace
}  // namespace dv::world
