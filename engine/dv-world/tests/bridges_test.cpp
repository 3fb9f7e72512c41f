#include "dv-world/tests/world_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace dv::world {
namespace {

using test::RoadSpec;

World bridged(std::vector<double> nodes, const std::vector<RoadSpec>& roads) { return test::small_world(std::move(nodes), roads); }

TEST(Bridges, ChainsSamplesAndEnds) {
    // Approach 0-1, bridge pieces 1-2 (4 m) and 2-3 (5 m) joined end to end, approach 3-4 turning away.
    const World w = bridged({-50, 0, 0, 0, 4, 0, 9, 0, 9, 40},
                            {{"primary", {0, 1}}, {"primary", {1, 2}, 8, true}, {"primary", {3, 2}, 6, true},
                             {"primary", {3, 4}}});
    ASSERT_EQ(w.bridges.bridges.size(), 1u);
    const Bridge& b = w.bridges.bridges[0];
    EXPECT_EQ(b.nodes, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(b.xs.size(), 6u);  // 1 + 2 samples for 4 m + 3 for 5 m
    EXPECT_NEAR(b.xs[3], 4.0 + 5.0 / 3.0, 1e-12);
    EXPECT_EQ(b.length, 9.0);
    EXPECT_EQ(b.half_width, 4.0);
    EXPECT_TRUE(b.carries_cars);
    EXPECT_TRUE(b.pieces[1].reversed);
    EXPECT_EQ(w.bridges.widest, 4.0);
    const RoadSpan span = w.bridges.bridge_of_road.at(2);
    EXPECT_EQ(span.first, 2u);
    EXPECT_EQ(span.end, 5u);
    EXPECT_TRUE(w.is_bridge_edge(1));
    EXPECT_FALSE(w.is_bridge_edge(0));
    // The straight approach is taken at the start; the one at 90° to the deck is not.
    EXPECT_FALSE(b.ends[0].no_approach);
    EXPECT_EQ(b.ends[0].approach_road, 0u);
    EXPECT_TRUE(b.ends[1].no_approach);
    EXPECT_EQ(w.bridges.ends_of_road.at(0).size(), 1u);
    // A short deck on flat ground: a straight hull from end to end.
    EXPECT_EQ(w.bridges.bridge_deck_height(1, 2, 0), 0.0);
    ASSERT_EQ(b.bottoms.size(), b.heights.size());
    for (std::size_t i = 0; i < b.heights.size(); ++i) EXPECT_LT(b.bottoms[i], b.heights[i]);
    EXPECT_EQ(w.ground_kind(2, 0), 8);
}

TEST(Bridges, ThreeRoadsAtANodeSplitTheChain) {
    const World w = bridged({0, 0, 10, 0, 20, 0, 10, 10},
                            {{"primary", {0, 1}, 6, true}, {"primary", {1, 2}, 6, true}, {"primary", {1, 3}, 6, true}});
    EXPECT_EQ(w.bridges.bridges.size(), 3u);
}

TEST(Bridges, ClosedRingIsOneBridge) {
    const World w = bridged({0, 0, 10, 0, 10, 10, 0, 10},
                            {{"primary", {0, 1}, 6, true}, {"primary", {1, 2}, 6, true}, {"primary", {2, 3}, 6, true},
                             {"primary", {3, 0}, 6, true}});
    ASSERT_EQ(w.bridges.bridges.size(), 1u);
    EXPECT_EQ(w.bridges.bridges[0].roads.size(), 4u);
}

TEST(BridgeProfile, LongDeckRisesMidSpanAndEndsStayPinned) {
    const World w = bridged({-50, 0, 0, 0, 100, 0, 150, 0},
                            {{"primary", {0, 1}}, {"primary", {1, 2}, 8, true}, {"primary", {2, 3}}});
    const Bridge& b = w.bridges.bridges.at(0);
    const float top = *std::max_element(b.heights.begin(), b.heights.end());
    EXPECT_GT(top, 0.05f);
    EXPECT_LE(top, 0.16f + 1e-6f);  // (e + f) / 2 + (100 − 60) × 0.004, smoothed
    EXPECT_NEAR(b.heights.front(), 0.0, 1e-6);
    EXPECT_NEAR(b.heights.back(), 0.0, 1e-6);
    EXPECT_TRUE(w.bridges.deck_overhead(50, 0, 0.6, -3.0));
    EXPECT_FALSE(w.bridges.deck_overhead(50, 0, 0.6, 0.0));
    EXPECT_TRUE(w.bridges.deck_near(50, 4.5, 0.6));   // within half-width 4 + 0.6
    EXPECT_FALSE(w.bridges.deck_near(50, 4.7, 0.6));
    EXPECT_FALSE(w.bridges.deck_near(-5, 0, 0.6));    // before the start only the first segment reaches: not this far
    int overhead = 0;
    w.bridges.visit_decks_near(50, 0, 0.6, [&](double) { ++overhead; });
    EXPECT_GE(overhead, 1);
    const auto contact = w.deck_contact(50, 0, -1.0);
    ASSERT_TRUE(contact);
    EXPECT_LT(contact->underside, contact->top);
}

TEST(BridgeProfile, ServiceRoadsUnderLowCarDecksAreBlocked) {
    // A car bridge 0.2 m above the ground with a service road crossing under it, and a footbridge
    // with another service road under it.
    const World w = bridged({-50, 0, 0, 0, 100, 0, 150, 0, 50, -40, 50, 40, -50, 300, 0, 300, 100, 300, 150, 300,
                             50, 260, 50, 340},
                            {{"primary", {0, 1}}, {"primary", {1, 2}, 8, true}, {"primary", {2, 3}},
                             {"service", {4, 5}}, {"footway", {6, 7}}, {"footway", {7, 8}, 3, true},
                             {"footway", {8, 9}}, {"service", {10, 11}}});
    EXPECT_TRUE(w.is_overpass_pair(3, 0));
    EXPECT_FALSE(w.is_overpass_pair(7, 0));
    EXPECT_FALSE(w.graph.has_node(4));  // the blocked segment gives no edge
    EXPECT_TRUE(w.graph.has_node(10));
}

// One straight 10 m car deck along x at a given height over flat ground at 0, carrying road 0.
struct DeckFixture {
    data::MapData map;
    Bridges bridges;

    explicit DeckFixture(float top, std::string carried = "primary") {
        for (const char* c : {"", "service", "footway", "track", "residential"}) {
            data::Road r;
            r.c = c;
            map.roads.push_back(r);
        }
        map.roads[0].c = std::move(carried);
        Bridge b;
        b.xs = {0, 5, 10};
        b.zs = {0, 0, 0};
        b.dist = {0, 5, 10};
        b.nodes = {100, 101};
        b.segment_road = {0, 0};
        b.heights = {top, top, top};
        b.half_width = 3.0;
        b.length = 10.0;
        b.carries_cars = true;
        bridges.bridges.push_back(b);
        bridges.widest = 3.0;
        for (std::uint64_t i = 0; i < 2; ++i)
            bridges.deck_grid.insert(b.xs[i], 0, b.xs[i + 1], 0, DeckSegmentPayload{0, i});
    }
};

TEST(BridgeHelpers, LowCarDeckNear) {
    struct Case {
        const char* name;
        float top;
        std::string carried;
        double z;
        std::optional<std::uint64_t> excluded;
        bool cars, profiled, want;
    };
    const Case cases[] = {
        {"3.9 m deck", 3.9f, "primary", 0.0, std::nullopt, true, true, true},
        {"4 m deck", 4.0f, "primary", 0.0, std::nullopt, true, true, false},
        {"within half-width + 8", 3.0f, "primary", 10.9, std::nullopt, true, true, true},
        {"beyond half-width + 8", 3.0f, "primary", 11.1, std::nullopt, true, true, false},
        {"the excluded bridge", 3.0f, "primary", 0.0, 0, true, true, false},
        {"another bridge excluded", 3.0f, "primary", 0.0, 7, true, true, true},
        {"deck carries a service road", 3.0f, "service", 0.0, std::nullopt, true, true, false},
        {"no car road on the deck", 3.0f, "primary", 0.0, std::nullopt, false, true, false},
        {"deck not profiled yet", 3.0f, "primary", 0.0, std::nullopt, true, false, false},
    };
    for (const Case& c : cases) {
        DeckFixture f(c.top, c.carried);
        f.bridges.bridges[0].carries_cars = c.cars;
        if (!c.profiled) f.bridges.bridges[0].heights.pop_back();
        EXPECT_EQ(low_car_deck_near(f.bridges, 5, c.z, f.bridges.widest + 8.0, c.excluded, HeightGrid::absent(), f.map),
                  c.want)
            << c.name;
    }
}

TEST(BridgeHelpers, CollectRoadCrossings) {
    DeckFixture f(6.0f);
    auto under = [&](double x0, double z0, double x1, double z1, std::uint32_t road, std::uint32_t a, std::uint32_t b) {
        f.bridges.under_grid.insert(x0, z0, x1, z1, UnderRoadPayload{road, a, b});
    };
    under(2, -5, 2, 5, 1, 10, 11);   // service road: a car road, 5.6 m
    under(3, -5, 3, 5, 2, 12, 13);   // footway: 4 m
    under(4, 0, 4, 5, 3, 14, 15);    // track ending exactly on the centre line
    under(1, -5, 1, 5, 4, 100, 16);  // meets the bridge at its own node
    under(0, 1, 5, 1, 4, 17, 18);    // runs beside the deck
    under(4.5, 1, 4.5, 5, 4, 19, 20);  // stops short of the deck
    std::vector<RoadCrossing> out;
    const std::unordered_set<std::uint32_t> nodes{100, 101};
    collect_road_crossings(f.bridges, 2.5, 0, 2.0, f.bridges.bridges[0], 0, nodes, f.map, HeightGrid::absent(), out);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.road < b.road; });
    ASSERT_EQ(out.size(), 3u);
    struct Want {
        std::uint32_t road;
        double station, min_top;
    };
    const Want want[] = {{1, 2.0, 5.6}, {2, 3.0, 4.0}, {3, 4.0, 5.6}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].kind, 1u);
        EXPECT_EQ(out[i].road, want[i].road);
        EXPECT_NEAR(out[i].station, want[i].station, 1e-12);
        EXPECT_NEAR(out[i].min_top, want[i].min_top, 1e-12);
    }
    out.clear();
    collect_road_crossings(f.bridges, 2.5, 0, 2.0, f.bridges.bridges[0], 5, nodes, f.map, HeightGrid::absent(), out);
    EXPECT_TRUE(out.empty());  // no such segment
}

TEST(BridgeHelpers, UndersideThicknessRule) {
    struct Case {
        const char* name;
        float top;
        double length;
        bool water;
        float want;
    };
    // Water level 0 and terrain 0.
    const Case cases[] = {
        {"short bridge over water", 2.0f, 39.0, true, 1.5f},
        {"long bridge over water", 2.0f, 41.0, true, 0.8f},
        {"low deck on land", 0.5f, 41.0, false, 0.15f},
        {"high deck on land", 5.0f, 10.0, false, 3.8f},
    };
    for (const Case& c : cases) {
        DeckFixture f(c.top);
        Bridge& b = f.bridges.bridges[0];
        b.length = c.length;
        const auto water = [&](double, double) { return c.water; };
        const auto under = deck_underside_profile(b, 0.0, water, HeightGrid::absent(), 0, 3);
        ASSERT_EQ(under.size(), 3u) << c.name;
        EXPECT_NEAR(under[1], c.want, 1e-6) << c.name;
    }
    DeckFixture f(2.0f);
    EXPECT_EQ(deck_underside_profile(f.bridges.bridges[0], 0.0, [](double, double) { return false; },
                                     HeightGrid::absent(), 1, 99)
                  .size(),
              2u);
}

TEST(BridgeHelpers, WidestRoadHalfWidth) {
    data::MapData map;
    for (double w : {8.0, 6.0, 0.0}) {
        data::Road r;
        r.w = w;
        map.roads.push_back(r);
    }
    const std::uint32_t two[] = {0, 1}, none[] = {7}, zero[] = {2};
    EXPECT_EQ(widest_road_half_width(map, two, -INFINITY), 4.0);
    EXPECT_EQ(widest_road_half_width(map, zero, -INFINITY), 0.0);
    EXPECT_EQ(widest_road_half_width(map, none, -INFINITY), -INFINITY);
    EXPECT_EQ(widest_road_half_width(map, two, 5.0), 5.0);
}

TEST(Bridges, NoBridgesAndThePolylineWalk) {
    const World w = bridged({0, 0, 10, 0}, {{"primary", {0, 1}}});
    EXPECT_TRUE(w.bridges.empty());
    EXPECT_EQ(w.bridges.widest, 1.0);
    const std::vector<double> line{0, 0, 10, 0, 10, 10};
    EXPECT_EQ(point_along_polyline(line, 12), (std::array<double, 3>{10, 2, 12}));
    EXPECT_EQ(point_along_polyline(line, 50), (std::array<double, 3>{10, 10, 20}));
    EXPECT_EQ(point_along_polyline({3, 4}, 5), (std::array<double, 3>{3, 4, 0}));
}

TEST(Bridges, GeneratedMapFlagsEveryBridgeRoad) {
    const auto g = test::generated(4.0);
    const World w = build_world_blocking(g.map, g.heights, std::nullopt);
    for (auto r : g.raw.facts.bridge_roads) EXPECT_TRUE(w.is_bridge_edge(r)) << r;
    EXPECT_EQ(w.bridges.bridges.size(), g.raw.facts.bridge_roads.size());
    EXPECT_GE(w.bridges.widest, 4.5);
}

}  // namespace
}  // namespace dv::world

namespace dv::world {
namespace {

TEST(BridgeLookups, ProjectionExtrapolatesByTheEndGrades) {
    Bridge b;
    b.xs = {0, 10, 20};
    b.zs = {0, 0, 0};
    b.heights = {5.0f, 6.0f, 5.0f};
    b.ends[0].deck_grade = 0.05;
    b.ends[1].deck_grade = 0.02;
    const auto before = project_on_bridge(b, -4, 1, 0, 2);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->segment, 0u);
    EXPECT_NEAR(height_at_projection(b, *before), 5.0 - 4 * 0.05, 1e-9);
    const auto past = project_on_bridge(b, 30, 0, 0, 2);
    EXPECT_NEAR(height_at_projection(b, *past), 5.0 - 10 * 0.02, 1e-9);
    EXPECT_NEAR(height_at_projection(b, *project_on_bridge(b, 5, 3, 0, 2)), 5.5, 1e-6);
    EXPECT_FALSE(project_on_bridge(b, 5, 0, 1, 1));
}

TEST(BridgeLookups, DeckQueriesAndApproaches) {
    const World w = test::small_world({-50, 0, 0, 0, 100, 0, 150, 0},
                                      {{"primary", {0, 1}}, {"primary", {1, 2}, 8, true}, {"primary", {2, 3}}});
    const Bridge& b = w.bridges.bridges.at(0);
    const double mid = b.heights[b.heights.size() / 2];
    EXPECT_NEAR(w.support_height(50, 0, 0.0), mid, 1e-6);
    EXPECT_TRUE(w.deck_within(50, 0, mid + 0.9));
    EXPECT_FALSE(w.deck_within(50, 0, mid + 1.1));
    EXPECT_NEAR(w.ground_height(50, 1), w.bridges.bridge_deck_height(1, 50, 1).value(), 1e-12);
    EXPECT_EQ(w.ground_height(50, 30), 0.0);
    const auto ramp = w.bridges.approach_end_near(0, -30, 0, -1, 0);
    ASSERT_TRUE(ramp);
    EXPECT_EQ(ramp->x, 0.0);
    EXPECT_FALSE(w.bridges.approach_end_near(0, -60, 0, -45, 0));  // 45 m away: beyond 40
    const auto span = w.bridges.bridge_with_span(1);
    ASSERT_TRUE(span);
    EXPECT_EQ(std::get<1>(*span), 0u);
}

}  // namespace
}  // namespace dv::world

namespace dv::world {
namespace {

std::shared_ptr<data::MapData> surfaced_map() {
    auto map = test::small_map({-20, 0, 0, 0, 8, 0, 30, 0}, {{"primary", {0, 1}}, {"primary", {1, 2}, 8, true}, {"primary", {2, 3}}});
    map->chunked = true;
    data::BridgeSurface s;
    s.measured = true;
    s.ids = {1, 2};
    s.node_k = {0, 4};
    s.x = {0, 2, 4, 6, 8};
    s.z = {0, 0, 0, 0, 0};
    s.h = {1, 2, 3, 2, 1};
    s.bottom = {0.5f, 1.5f, 2.5f, 1.5f, 0.5f};
    s.max_clear = 3.0;
    s.ends = {{{1.0, 0.02}, {1.0, 0.03}}};
    map->bridgeSurfaces.push_back(s);
    return map;
}

TEST(BridgeSurfaces, MeasuredDecksReplaceTheFit) {
    const World w = build_world_blocking(surfaced_map(), HeightGrid::absent(), std::nullopt);
    EXPECT_TRUE(w.bridges.surfaces_applied);
    const Bridge& b = w.bridges.bridges.at(0);
    EXPECT_EQ(b.heights, (std::vector<float>{1, 2, 3, 2, 1}));
    EXPECT_EQ(b.bottoms[2], 2.5f);
    EXPECT_TRUE(b.measured);
    EXPECT_EQ(b.clearance, 3.0);
    EXPECT_EQ(b.ends[1].deck_grade, 0.03);
}

TEST(BridgeSurfaces, AnythingOffMeansTheFittedPath) {
    auto off = surfaced_map();
    off->bridgeSurfaces[0].x[2] = 4.0002;  // 0.2 mm from the bridge's own sample
    const World a = build_world_blocking(off, HeightGrid::absent(), std::nullopt);
    EXPECT_FALSE(a.bridges.surfaces_applied);
    auto reversed = surfaced_map();
    auto& s = reversed->bridgeSurfaces[0];
    s.ids = {2, 1};
    std::reverse(s.x.begin(), s.x.end());
    s.h = {1, 1.5f, 2, 2.5f, 3};
    s.bottom = {0.5f, 1, 1.5f, 2, 2.5f};
    const World r = build_world_blocking(reversed, HeightGrid::absent(), std::nullopt);
    ASSERT_TRUE(r.bridges.surfaces_applied);
    EXPECT_EQ(r.bridges.bridges[0].heights.front(), 3.0f);  // taken in reverse order
    auto unchunked = surfaced_map();
    unchunked->chunked = false;
    EXPECT_FALSE(build_world_blocking(unchunked, HeightGrid::absent(), std::nullopt).bridges.surfaces_applied);
}

TEST(BridgeSurfaces, GeneratedSurfaceCoversOneBridgeOnly) {
    auto g = test::generated(1.0);
    auto map = std::make_shared<data::MapData>(*g.map);
    map->chunked = true;
    const World w = build_world_blocking(map, g.heights, std::nullopt);
    EXPECT_FALSE(w.bridges.surfaces_applied);  // all or nothing: the other bridges have no surface
}

}  // namespace
}  // namespace dv::world
