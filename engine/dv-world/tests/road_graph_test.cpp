#include "dv-world/tests/world_fixture.hpp"

#include "dv-core/frame.hpp"
#include "dv-core/jobs.hpp"
#include "dv-core/prof.hpp"
#include "testkit/capture.hpp"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace dv::world {
namespace {

using test::small_world;

TEST(RoadGraph, BuildKeepsCarRoadsOnly) {
    const World footways = small_world({0, 0, 100, 0, 100, 100}, {{"footway", {0, 1}}, {"cycleway", {1, 2}}});
    EXPECT_TRUE(footways.graph.adjacency.empty());
    EXPECT_TRUE(footways.graph.edges.empty());
    EXPECT_TRUE(footways.graph.edge_grid.empty());
    EXPECT_EQ(footways.graph.node_count(), 3u);

    const World w = small_world({10, 10, 110, 10}, {{"residential", {1, 0}}});
    ASSERT_EQ(w.graph.neighbours(0).size(), 1u);
    EXPECT_EQ(w.graph.neighbours(0)[0].cost, 100.0 * 1.15);
    EXPECT_EQ(w.graph.neighbours(1)[0].cost, 100.0 * 1.15);
    ASSERT_EQ(w.graph.edges.size(), 1u);
    EXPECT_EQ(w.graph.edges[0].a, 0u);
    EXPECT_EQ(w.graph.edges[0].b, 1u);
    EXPECT_EQ(w.graph.edge_grid.size(), 1u);  // 10 … 110 stays within cell 0
    EXPECT_FALSE(w.graph.has_node(7));
    EXPECT_TRUE(w.graph.neighbours(7).empty());
}

TEST(RoadGraph, ParallelRoadsStaySeparateAndRemoveUnlinksBoth) {
    World w = small_world({0, 0, 100, 0, 200, 0}, {{"tertiary", {0, 1}}, {"tertiary", {1, 0}}, {"tertiary", {1, 2}}});
    EXPECT_EQ(w.graph.neighbours(0).size(), 2u);
    EXPECT_EQ(w.graph.edges.size(), 3u);
    w.graph.remove_edge(1, 0);
    EXPECT_TRUE(w.graph.neighbours(0).empty());
    EXPECT_EQ(w.graph.neighbours(1).size(), 1u);
    EXPECT_EQ(w.graph.edges.size(), 3u);
    EXPECT_EQ(w.graph.version, 1u);
    for (const auto& [cell, list] : w.graph.edge_grid)
        for (auto k : list) EXPECT_EQ(w.graph.edges[k].road, 2u);
}

TEST(RoadGraph, BadNodeIndicesAreSkipped) {
    // Segment 1 of the first road names node 99 of a 3-node map: it is left out, the rest stays.
    const World w = small_world({0, 0, 100, 0, 200, 0}, {{"primary", {0, 1, 99, 2}}, {"primary", {1, 2}}});
    EXPECT_EQ(w.graph.edges.size(), 2u);
    EXPECT_TRUE(w.graph.has_node(2));
    EXPECT_TRUE(w.nearest_road(50, 1, 5, std::nullopt).found);
}

TEST(RoadGraph, ChunkedMapsTrustTheBlockedList) {
    auto map = test::small_map({0, 0, 100, 0, 200, 0}, {{"primary", {0, 1, 2}}});
    map->chunked = true;
    map->roads[0].blocked = {1};
    const World w = build_world_blocking(map, HeightGrid::absent(), std::nullopt);
    EXPECT_EQ(w.graph.edges.size(), 1u);
    EXPECT_FALSE(w.graph.has_node(2));
}

TEST(RoadGraph, SegmentBlockedTrimsTheEnds) {
    World w;
    w.obstacles.insert_wall(1.5, -5, 1.5, 5, 3.0f, 1);  // crosses the middle of a 3 m segment
    EXPECT_TRUE(w.segment_blocked(0, 0, 3, 0));
    EXPECT_FALSE(w.segment_blocked(0, 0, 2.4, 0));  // too short to test
    World end;
    end.obstacles.insert_wall(2.5, -5, 2.5, 5, 3.0f, 1);  // within the last metre
    EXPECT_FALSE(end.segment_blocked(0, 0, 3, 0));
}

TEST(NearestEdge, DistanceLimitTiesAndFallback) {
    World w = small_world({0, 0, 100, 0, 0, 60, 100, 60}, {{"primary", {0, 1}}, {"primary", {2, 3}}});
    EXPECT_FALSE(w.graph.nearest_edge_within(w, 50, -60, std::nullopt, 50));
    auto at50 = w.graph.nearest_edge_within(w, 50, -50, std::nullopt, 50);
    ASSERT_TRUE(at50);
    EXPECT_EQ(at50->a, 0u);
    // Equidistant from both edges: the lower index wins.
    auto tie = w.graph.nearest_edge(w, 50, 30, std::nullopt);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->a, 0u);
    // Far beyond the searched layers the full scan still finds it...
    auto far = w.graph.nearest_edge(w, 50, 5000, std::nullopt);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->a, 2u);
    // ... but never an edge that was removed as blocked.
    w.graph.remove_edge(2, 3);
    far = w.graph.nearest_edge(w, 50, 5000, std::nullopt);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->a, 0u);
}

TEST(PointAhead, FollowsTheStraightestBranch) {
    // 0 - 1 - 2 straight on, with a sharp turn back from 1 to 3.
    World w = small_world({0, 0, 100, 0, 200, 0, 10, 5, 100, 100},
                          {{"primary", {0, 1, 2}}, {"primary", {1, 3}}, {"primary", {1, 4}}});
    auto short_hop = w.graph.point_ahead(w, 10, 1, std::nullopt, 1, 0, 30);
    ASSERT_TRUE(short_hop);
    EXPECT_NEAR(short_hop->x, 40, 1e-9);
    auto on = w.graph.point_ahead(w, 10, 1, std::nullopt, 1, 0, 150);
    ASSERT_TRUE(on);
    EXPECT_NEAR(on->x, 160, 1e-9);
    EXPECT_EQ(on->road, 0u);
    EXPECT_FALSE(w.graph.point_ahead(w, 10, 1, std::nullopt, 1, 0, 500));  // dead end at node 2
}

TEST(Routing, ShortestPathCases) {
    World w = small_world({0, 0, 100, 0, 200, 0, 500, 500, 600, 500},
                          {{"primary", {0, 1, 2}}, {"primary", {3, 4}}});
    std::vector<std::uint32_t> path;
    std::uint64_t budget = 100;
    EXPECT_TRUE(w.graph.shortest_path(w, 1, 1, budget, 0, path));
    EXPECT_EQ(path, std::vector<std::uint32_t>{1});
    // No path: empty whatever the radius, never [start, goal].
    for (double radius : {0.0, 1.2}) {
        EXPECT_FALSE(w.graph.shortest_path(w, 0, 4, budget, radius, path));
        EXPECT_TRUE(path.empty());
    }
    std::uint64_t small = 1;
    EXPECT_FALSE(w.graph.shortest_path(w, 0, 2, small, 0, path));
    EXPECT_EQ(small, 0u);
    budget = 100;
    EXPECT_TRUE(w.graph.shortest_path(w, 0, 2, budget, 0, path));
    EXPECT_EQ(path, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(w.graph.path_length(path), 200.0);
    EXPECT_EQ(w.graph.path_length(std::span<const std::uint32_t>{}), 0.0);
}

TEST(Routing, RouteThroughStopsNeverJoinsByAStraightLeg) {
    World w = small_world({0, 0, 100, 0, 200, 0, 500, 500, 600, 500},
                          {{"primary", {0, 1, 2}}, {"primary", {3, 4}}});
    const std::array<std::array<double, 2>, 2> across{{{50, 1}, {550, 501}}};
    EXPECT_TRUE(w.graph.route_through(w, across).empty());
    const std::array<std::array<double, 2>, 2> same_edge{{{20, 1}, {60, 1}}};
    const auto r = w.graph.route_through(w, same_edge);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1], (std::array<double, 2>{0, 0}));
    EXPECT_TRUE(w.graph.route_through(w, std::span<const std::array<double, 2>>{}).empty());
    const World empty = small_world({0, 0}, {});
    EXPECT_TRUE(empty.graph.route_through(empty, same_edge).empty());
}

TEST(Routing, TurnsAreChargedAndUTurnsRefused) {
    // 0 → 1, then either sharply back-left to 2 or on to 3 and round 4 to 2.
    World w = small_world({0, 0, 100, 0, 10, 10, 200, 0, 200, 60},
                          {{"primary", {0, 1}}, {"primary", {1, 2}}, {"primary", {1, 3, 4, 2}}});
    std::vector<std::uint32_t> path;
    std::uint64_t budget = 1000;
    ASSERT_TRUE(w.graph.route_with_turns(w, 1, 0, 0, budget, path));
    EXPECT_EQ(path.front(), 1u);
    EXPECT_NE(path[1], 0u);  // never straight back onto the edge just driven
    budget = 1000;
    std::uint64_t before = budget;
    ASSERT_TRUE(w.graph.route_with_turns(w, 1, 1, 0, budget, path));
    EXPECT_EQ(path, std::vector<std::uint32_t>{1});
    EXPECT_EQ(budget, before);
}

// The same costs as an independent Dijkstra over the graph's own edges.
TEST(Routing, ShortestPathMatchesBoostDijkstra) {
    const auto g = test::generated(4.0, 3);
    const World w = build_world_blocking(g.map, g.heights, std::nullopt);
    using namespace boost;
    using BGraph = adjacency_list<vecS, vecS, directedS, no_property, property<edge_weight_t, double>>;
    const auto n = static_cast<std::size_t>(w.graph.node_count());
    BGraph bg(n);
    for (const auto& e : w.graph.adjacency)
        for (const auto& nb : e.neighbours) add_edge(e.node, nb.to, nb.cost, bg);
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<std::size_t> pick(0, w.graph.graph_nodes.size() - 1);
    int compared = 0;
    for (int trial = 0; trial < 25; ++trial) {
        const std::uint32_t s = w.graph.graph_nodes[pick(rng)], t = w.graph.graph_nodes[pick(rng)];
        std::vector<double> dist(n);
        dijkstra_shortest_paths(bg, s, distance_map(make_iterator_property_map(dist.begin(), get(vertex_index, bg))));
        std::vector<std::uint32_t> path;
        std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
        const bool found = w.graph.shortest_path(w, s, t, budget, 0.0, path);
        const bool reachable = dist[t] < std::numeric_limits<double>::max();
        ASSERT_EQ(found, reachable) << s << " → " << t;
        if (!found) continue;
        double cost = 0.0;
        for (std::size_t i = 1; i < path.size(); ++i) {
            double best = std::numeric_limits<double>::infinity();
            for (const auto& nb : w.graph.neighbours(path[i - 1]))
                if (nb.to == path[i]) best = std::min(best, nb.cost);
            cost += best;
        }
        EXPECT_NEAR(cost, dist[t], 1e-6 * (1.0 + dist[t])) << s << " → " << t;
        ++compared;
    }
    EXPECT_GT(compared, 15);
}

// A residential road along x in 50 m steps: the 128 m cells around the origin list three edges.
World line_world() {
    std::vector<double> nodes;
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i <= 20; ++i) {
        nodes.insert(nodes.end(), {50.0 * i, 0.0});
        ids.push_back(i);
    }
    return small_world(nodes, {{"residential", ids}});
}

double ticking_clock() {
    thread_local double now = 0.0;
    return now += 0.5;
}

TEST(Passability, ScanEdgesNearWarmsUntilItsLimits) {
    {
        const World w = line_world();
        EXPECT_EQ(w.graph.scan_edges_near(w, 0, 0, 100, 10), 3u);
        EXPECT_EQ(w.graph.scan_edges_near(w, 0, 0, 100, 10), 0u);  // all cached now
    }
    {
        const World w = line_world();
        EXPECT_EQ(w.graph.scan_edges_near(w, 0, 0, 100, 2), 2u);
        EXPECT_EQ(w.graph.scan_edges_near(w, 0, 0, 100, 2), 1u);
        EXPECT_EQ(w.graph.scan_edges_near(w, 0, 0, 100, 2), 0u);
    }
    {
        // A cached answer is skipped even when it says "blocked"; other radii do not count.
        World w = line_world();
        w.obstacles.insert_round(25, 0, 1.0, 1);
        EXPECT_FALSE(w.graph.edge_open(w, 0, 1, 1.2));
        w.graph.edge_open(w, 1, 2, 2.0);
        EXPECT_EQ(w.graph.scan_edges_near(w, 0, 0, 100, 10), 2u);
    }
    {
        // The edge's first node lies 600 m away, beyond radius + 130 m, though the edge passes close.
        const World w = small_world({600, 0, 0, 0, 0, 50}, {{"residential", {0, 1}}, {"residential", {1, 2}}});
        EXPECT_EQ(w.graph.scan_edges_near(w, 0, 0, 100, 10), 1u);
    }
}

TEST(Passability, ScanEdgesNearRespectsTheJobBudget) {
    const World w = line_world();
    testkit::on_fresh_thread([&] {
        // An exhausted frame budget refuses the warm-up: nothing is tested.
        testkit::ManualClock clock;
        core::frame_install_clock(&core::host_now_ms);
        core::frame_begin(1000.0f / 60.0f);
        core::jobs_begin_frame(false);
        core::frame_phase_enter(core::FramePhase::Sim);
        clock.advance(13.0);
        core::frame_end();
        core::frame_begin(1000.0f / 60.0f);
        core::jobs_begin_frame(false);
        core::jobs_record_run(core::JobKind::ChunkInstall, 0.5, 0.5, false);
        EXPECT_FALSE(core::jobs_request_budget(core::JobKind::PoliceWarm, 0.75).granted);
        EXPECT_EQ(w.graph.scan_edges_near(w, 0, 0, 100, 7), 7u);
    });
    testkit::on_fresh_thread([&] {
        // A clock that moves 0.5 ms per read passes the 0.75 ms deadline after the second test.
        core::prof_install_clock(&ticking_clock);
        EXPECT_EQ(w.graph.scan_edges_near(w, 0, 0, 100, 10), 10u);
        core::prof_install_clock(nullptr);
        EXPECT_EQ(w.graph.scan_edges_near(w, 0, 0, 100, 10), 1u);
    });
}

TEST(Passability, ObstaclesCloseEdgesAndInvalidationQueuesThem) {
    World w = small_world({0, 0, 100, 0, 200, 0}, {{"primary", {0, 1, 2}}});
    EXPECT_TRUE(w.graph.edge_open(w, 0, 1, 1.2));
    w.obstacles.insert_round(50, 0.5, 1.0, 9);
    EXPECT_TRUE(w.graph.edge_open(w, 0, 1, 1.2));  // still cached
    w.graph.invalidate_box(40, -10, 60, 10);
    EXPECT_FALSE(w.graph.edge_open(w, 0, 1, 1.2));
    w.graph.invalidate_box(-10, -10, 110, 10);
    EXPECT_GT(w.graph.recheck_queue_length(), 0u);
    EXPECT_EQ(w.graph.recheck_edges(w, 100), 0u);
    std::vector<std::uint32_t> path;
    std::uint64_t budget = 100;
    EXPECT_FALSE(w.graph.shortest_path(w, 0, 2, budget, 1.2, path));
    EXPECT_FALSE(w.graph.pair_flag(0, 1));
    EXPECT_TRUE(w.graph.pair_flag(1, 0));
    w.graph.mark_box(-1, -1, 1, 1);
    EXPECT_FALSE(w.graph.pair_flag(0, 1));
}

}  // namespace
}  // namespace dv::world
