#include "dv-world/bike_terrain.hpp"
#include "dv-world/tests/world_fixture.hpp"
#include "testkit/content_packs.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::world {
namespace {

using test::small_map;
using test::small_world;
using testkit::BikeAreaIn;
using testkit::BikeRingIn;

HeightGrid tile(std::vector<float> heights, std::uint32_t cols, float cell, float x0 = 0, float z0 = 0) {
    data::HeightFile f;
    f.cols = cols;
    f.rows = static_cast<std::uint32_t>(heights.size() / cols);
    f.cell = cell;
    f.x0 = x0;
    f.z0 = z0;
    f.heights = std::move(heights);
    return *HeightGrid::from_tile(std::move(f));
}

// An axis-aligned rectangle in 0.1 m units, counter-clockwise.
BikeRingIn rect(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) {
    return {{{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}}, {}};
}

data::BikePack bike_pack(const std::vector<BikeAreaIn>& areas, double ox = 0, double oz = 0) {
    const std::string header = R"({"format":"dv-bike","version":1,"tile":"t","origin":[)" + std::to_string(ox) + "," +
                               std::to_string(oz) + R"(],"areas":)" + std::to_string(areas.size()) +
                               R"(,"points":0,"kinds":["path","track","lane","street","crossing","ferry"],)"
                               R"("surfaces":["red-asphalt","tiles"]})";
    auto p = data::read_bike_pack(testkit::write_bike_pack(header, testkit::bike_body(areas, {})));
    EXPECT_TRUE(p.has_value());
    return std::move(*p);
}

data::BikeIndex bike_index(const data::BikePack& pack, double radius = 1e6) {
    const data::BikePack* packs[] = {&pack};
    return data::BikeIndex::build(packs, 0, 0, radius).value();
}

TEST(WorldQueries, RoadTagsFollowTheSpeedLimitSearch) {
    auto map = small_map({0, 0, 100, 0, 0, 50, 100, 50}, {{"residential", {0, 1}, 6.0}, {"primary", {2, 3}, 6.0}});
    map->roads[0].sf = "k";
    World w = build_world_blocking(map, HeightGrid::absent(), std::nullopt);
    struct Case {
        double z;
        std::optional<std::string> c, sf;
    };
    // Half-width 3 plus the 1.2 m margin: 4.19 m qualifies, 4.2 m does not.
    const Case cases[] = {{0.0, "residential", "k"}, {4.19, "residential", "k"}, {4.2, {}, {}},
                          {-4.19, "residential", "k"}, {50.0, "primary", {}}, {25.0, {}, {}}};
    for (const Case& c : cases) {
        const auto tags = w.road_tags_at(50, c.z);
        ASSERT_EQ(tags.has_value(), c.c.has_value()) << c.z;
        if (!tags) continue;
        EXPECT_EQ(tags->c, *c.c) << c.z;
        EXPECT_EQ(tags->sf.has_value(), c.sf.has_value()) << c.z;
        if (tags->sf) {
            EXPECT_EQ(*tags->sf, *c.sf);
        }
        // The same search as the speed limit: a road with tags has a limit.
        EXPECT_GT(w.speed_limit_at(50, c.z), 0.0);
    }
}

TEST(WorldQueries, BikePathNeedsAPackAndAGroundedReference) {
    World w = small_world({0, 0, 1, 0}, {});
    w.heights = tile({1.0f, 1.0f, 1.0f, 1.0f}, 2, 1000.0f, -500, -500);
    EXPECT_FALSE(w.bike_path_at(5, 5, std::nullopt));
    EXPECT_FALSE(w.is_bike_path(5, 5, std::nullopt));
    // One 10 m square per pack kind, side by side along x.
    std::vector<BikeAreaIn> areas;
    for (std::uint8_t k = 0; k < 6; ++k)
        areas.push_back({k, 0, 0, 0, {rect(k * 200, 0, k * 200 + 100, 100)}});
    const data::BikePack pack = bike_pack(areas);
    auto index = std::make_shared<data::BikeIndex>(bike_index(pack));
    w.bike_pack = index;
    int bike_paths = 0, others = 0;
    for (std::uint8_t k = 0; k < 6; ++k) {
        const double x = k * 20.0 + 5.0;
        const auto hit = w.bike_path_at(x, 5, std::nullopt);
        const auto direct = index->path_at(x, 5);
        ASSERT_EQ(hit.has_value(), direct.has_value()) << int(k);
        if (!hit) continue;
        EXPECT_EQ(hit->kind, direct->kind);
        const bool bike = w.is_bike_path(x, 5, std::nullopt);
        EXPECT_EQ(bike, hit->kind >= 1 && hit->kind <= 3) << int(hit->kind);
        ++(bike ? bike_paths : others);
    }
    EXPECT_EQ(bike_paths, 3);  // path, track, lane
    EXPECT_GE(others, 1);      // street
    EXPECT_FALSE(w.bike_path_at(15, 5, std::nullopt));  // between two squares
    // Terrain 1.0: a reference 2.0 m above still asks, 2.01 m above is off the ground.
    EXPECT_TRUE(w.bike_path_at(5, 5, 3.0));
    EXPECT_FALSE(w.bike_path_at(5, 5, 3.01));
    EXPECT_TRUE(w.bike_path_at(5, 5, -50.0));  // below the ground still counts
}

TEST(WorldQueries, HarbourPointAheadTakesTheNearestAheadWithin3m) {
    auto map = small_map({0, 0, 1, 0}, {});
    auto& exits = map->waterExits;
    exits.push_back({0.0, 0.0, 10.0, 0.0, "harbour-access"});   // ahead along +x
    exits.push_back({1.0, 0.0, -10.0, 0.0, "slipway"});         // nearer from (2, 0), but behind
    exits.push_back({0.0, 2.0, 0.0, 12.0, "harbour-access"});   // second point exactly beside +x
    exits.push_back({10.0, 0.0, 20.0, 0.0, "harbour-access"});  // too far
    exits.push_back({0.0, -1.0, 5.0, -1.0, "ferry"});           // not a harbour point
    const World w = build_world_blocking(map, HeightGrid::absent(), std::nullopt);
    struct Case {
        double x, z, dx, dz;
        std::optional<std::array<double, 2>> want;
    };
    const Case cases[] = {
        {2.0, 0.0, 1.0, 0.0, std::array<double, 2>{10.0, 0.0}},
        {2.0, 0.0, -1.0, 0.0, std::array<double, 2>{-10.0, 0.0}},
        {0.0, 2.5, 0.0, 1.0, std::array<double, 2>{0.0, 12.0}},
        {0.0, 2.5, 1.0, 0.0, std::array<double, 2>{10.0, 0.0}},  // the point beside is skipped, not the one ahead
        {3.0, 0.0, 1.0, 0.0, std::nullopt},                      // exactly 3 m from the nearest: not within
        {6.5, 0.0, 1.0, 0.0, std::nullopt},
        {10.0, 0.0, -1.0, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = w.harbour_point_ahead(c.x, c.z, c.dx, c.dz);
        EXPECT_EQ(got, c.want) << c.x << "," << c.z << " heading " << c.dx << "," << c.dz;
    }
}

TEST(WorldServices, SegmentReachesNetwork) {
    // A 100 m main road (nodes 0-1-2) with a 40 m spur (3), a lone 200 m road (4-5), a narrow road,
    // a bridge, a tunnel and a path the graph does not hold.
    auto map = small_map({0, 0, 50, 0, 100, 0, 50, 40, 0, 500, 200, 500, 0, 900, 100, 900, 0, 1200, 100, 1200, 0,
                          1500, 100, 1500, 0, 1800, 100, 1800},
                         {{"residential", {0, 1, 2}},
                          {"residential", {1, 3}},
                          {"residential", {4, 5}},
                          {"residential", {6, 7}, 2.5},
                          {"residential", {8, 9}, 6.0, true},
                          {"residential", {10, 11}},
                          {"footway", {12, 13}},
                          {"residential", {6, 7}, 0.0}});
    map->roads[5].tunnel = 1;
    const World w = build_world_blocking(map, HeightGrid::absent(), std::nullopt);
    struct Case {
        std::uint32_t road, segment;
        bool want;
    };
    const Case cases[] = {
        {1, 0, false},   // spur onto a 140 m network
        {0, 0, false},
        {0, 1, false},
        {2, 0, true},    // alone, but 200 m on its own
        {3, 0, false},   // 2.5 m wide
        {7, 0, false},   // no width: judged by the walk, 100 m
        {4, 0, false},   // bridge
        {5, 0, false},   // tunnel
        {6, 0, true},    // not in the graph at all
        {0, 2, false},   // no such segment
        {99, 0, false},  // no such road
    };
    for (const Case& c : cases) EXPECT_EQ(w.segment_reaches_network(c.road, c.segment), c.want) << c.road << "/" << c.segment;

    // Lengthen the main road to 120 m: the spur now reaches 160 m.
    auto longer = small_map({0, 0, 50, 0, 120, 0, 50, 40}, {{"residential", {0, 1, 2}}, {"residential", {1, 3}}});
    const World w2 = build_world_blocking(longer, HeightGrid::absent(), std::nullopt);
    EXPECT_TRUE(w2.segment_reaches_network(1, 0));
}

TEST(BikeTerrain, MeansAndRasterFollowTheTerrain) {
    // Terrain rising 1 m per 100 m along x over the first kilometre.
    const HeightGrid slope = tile({0.0f, 10.0f, 0.0f, 10.0f}, 2, 1000.0f);
    const data::BikePack pack = bike_pack({{1, 0, 0, 0, {rect(0, 0, 1000, 200)}}, {2, 0, 0, 0, {rect(3000, 0, 3500, 500)}}},
                                          100, 50);
    data::BikeIndex index = bike_index(pack);
    bike_index_sample_heights(index, slope);
    ASSERT_EQ(index.area_heights.size(), 2u);
    // Means over each ring's corners in world coordinates (origin 100, 50).
    EXPECT_NEAR(index.area_heights[0], (1.0 + 2.0 + 2.0 + 1.0) / 4.0, 1e-5);
    EXPECT_NEAR(index.area_heights[1], (4.0 + 4.5 + 4.5 + 4.0) / 4.0, 1e-5);
    const data::BikeHeightGrid& g = index.height_grid;
    EXPECT_EQ(g.spacing, 10.0f);
    EXPECT_EQ(g.cols, 35u + 2u);  // 350 m of boxes
    EXPECT_EQ(g.rows, 5u + 2u);
    ASSERT_EQ(g.heights.size(), g.cols * g.rows);
    EXPECT_NEAR(g.heights[3 * g.cols + 7], slope.height_at(g.x0 + index.origin_x + 70, g.z0 + index.origin_z + 30), 1e-5);

    // 20 km square: 10 m and 20 m spacings hold too many samples, 40 m fits.
    const data::BikePack wide = bike_pack({{1, 0, 0, 0, {rect(0, 0, 200000, 200000)}}});
    data::BikeIndex big = bike_index(wide);
    bike_index_sample_heights(big, HeightGrid::absent());
    EXPECT_EQ(big.height_grid.spacing, 40.0f);
    EXPECT_EQ(big.height_grid.cols, 502u);
    EXPECT_EQ(big.height_grid.rows, 502u);

    data::BikeIndex empty = bike_index(bike_pack({}));
    empty.height_grid.heights = {1.0f};
    bike_index_sample_heights(empty, slope);
    EXPECT_TRUE(empty.height_grid.heights.empty());
    EXPECT_TRUE(empty.area_heights.empty());
}

}  // namespace
}  // namespace dv::world
