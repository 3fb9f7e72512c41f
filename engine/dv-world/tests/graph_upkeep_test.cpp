#include "dv-world/graph_upkeep.hpp"
#include "dv-world/tests/world_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace dv::world {
namespace {

// A residential road along x through nodes every `step` metres.
World line_world(std::uint32_t count, double step) {
    std::vector<double> nodes;
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        nodes.insert(nodes.end(), {step * i, 0.0});
        ids.push_back(i);
    }
    return test::small_world(nodes, {{"residential", ids}});
}

bool linked(const World& w, std::uint32_t a, std::uint32_t b) {
    const auto list = w.graph.neighbours(a);
    return std::any_of(list.begin(), list.end(), [&](const GraphNeighbour& n) { return n.to == b; });
}

TEST(GraphUpkeep, GroundReadyAlong) {
    struct Case {
        const char* name;
        double x0, z0, x1, z1;
        std::set<std::pair<std::int32_t, std::int32_t>> pending;
        bool ready;
    };
    const Case cases[] = {
        {"all registered", 0, 0, 300, 0, {}, true},
        {"a tile under the middle waits", 0, 0, 300, 0, {{1, 0}}, false},
        {"a tile beside it waits", 0, 0, 300, 0, {{2, 0}, {0, 1}}, true},
        {"the end's tile waits", 0, 0, 300, 0, {{1, 0}}, false},
        {"negative side", -10, -10, -1, -1, {{-1, -1}}, false},
        {"8192 m is the longest", 0, 0, 8192, 0, {}, true},
        {"longer is never ready", 0, 0, 8193, 0, {}, false},
        {"a point", 5, 5, 5, 5, {}, true},
    };
    for (const Case& c : cases) {
        const TilePending pending = [&](std::int32_t x, std::int32_t z) { return c.pending.contains({x, z}); };
        EXPECT_EQ(ground_ready_along(pending, c.x0, c.z0, c.x1, c.z1), c.ready) << c.name;
    }
}

TEST(GraphUpkeep, UncheckedEdgesNearestFirstOnce) {
    World w = line_world(10, 50.0);
    const TilePending none = [](std::int32_t, std::int32_t) { return false; };
    // From x = 100 the edges 1-2 and 2-3 both have their midpoints 25 m away: the lower nodes first.
    auto got = w.graph.unchecked_edges_near(100, 0, 48, 4, none);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::pair(got[0].a, got[0].b), std::pair(1u, 2u));
    EXPECT_EQ(std::pair(got[1].a, got[1].b), std::pair(2u, 3u));  // listed in two cells, returned once
    EXPECT_EQ(got[0].road, 0);
    EXPECT_EQ(w.graph.unchecked_edges_near(100, 0, 48, 1, none).size(), 1u);
    w.graph.pair_flag(2, 1);
    got = w.graph.unchecked_edges_near(100, 0, 48, 4, none);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].a, 2u);
    // Edges whose ground tiles still wait are no candidates.
    const TilePending all = [](std::int32_t, std::int32_t) { return true; };
    EXPECT_TRUE(w.graph.unchecked_edges_near(100, 0, 48, 4, all).empty());
}

TEST(GraphUpkeep, WallTestsInPiecesOfAtMost6m) {
    struct Case {
        const char* name;
        double length;
        std::vector<std::pair<double, double>> pieces;
    };
    const Case cases[] = {
        {"2.9 m is never tested", 2.9, {}},
        {"12.8 m: two 6 m pieces", 12.8, {{0.4, 6.4}, {6.4, 12.4}}},
        {"13 m: three pieces", 13.0, {{0.4, 0.4 + 12.2 / 3}, {0.4 + 12.2 / 3, 0.4 + 2 * 12.2 / 3}, {0.4 + 2 * 12.2 / 3, 12.6}}},
    };
    for (const Case& c : cases) {
        World w = line_world(2, c.length);
        BackgroundGame g;
        g.world = &w;
        std::vector<std::pair<double, double>> seen;
        g.edge_wall_hit = [&](const EdgeFrame& f, double s0, double s1, double lateral) {
            EXPECT_EQ(f.dir_x, 1.0);
            EXPECT_EQ(lateral, 0.0);
            seen.emplace_back(s0, s1);
            return false;
        };
        EXPECT_FALSE(examine_edge_for_walls(g, {0, 1, 0})) << c.name;
        ASSERT_EQ(seen.size(), c.pieces.size()) << c.name;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_NEAR(seen[i].first, c.pieces[i].first, 1e-9) << c.name;
            EXPECT_NEAR(seen[i].second, c.pieces[i].second, 1e-9) << c.name;
        }
        EXPECT_TRUE(w.graph.pair_flag(0, 1)) << c.name;  // examined either way
        EXPECT_TRUE(linked(w, 0, 1)) << c.name;
    }
    struct Block {
        const char* name;
        bool centre, left, right, removed;
    };
    const Block blocks[] = {
        {"a post in the middle of the road", true, false, false, false},
        {"a wall across the road", true, true, true, true},
        {"a wall from one side past the middle", true, true, false, true},
        {"walls beside the road only", false, true, true, false},
    };
    for (const Block& b : blocks) {
        World w = line_world(2, 20.0);
        BackgroundGame g;
        g.world = &w;
        g.edge_wall_hit = [&](const EdgeFrame&, double s0, double, double lateral) {
            if (s0 < 10.0) return false;  // only the second piece meets the obstacle
            return lateral == 0.0 ? b.centre : lateral > 0.0 ? b.left : b.right;
        };
        EXPECT_EQ(examine_edge_for_walls(g, {0, 1, 0}), b.removed) << b.name;
        EXPECT_EQ(linked(w, 0, 1), !b.removed) << b.name;
    }
}

struct FakeRaceGraph {
    int steps = 0;
};

class FakeBuild : public RaceGraphBuild {
public:
    explicit FakeBuild(int& steps) : steps_(steps) {}
    bool step(const World&, std::uint32_t max_steps, double) override {
        EXPECT_EQ(max_steps, 400u);
        return ++steps_ >= 2;
    }
    void finish_and_attach(const World& world) override {
        world.attach(std::make_shared<FakeRaceGraph>(FakeRaceGraph{steps_}));
    }

private:
    int& steps_;
};

TEST(GraphUpkeep, FrameStepOnNationalAndRegionalWorlds) {
    World w = line_world(6, 20.0);
    int ground_calls = 0, builds = 0, steps = 0;
    BackgroundGame g;
    g.world = &w;
    g.process_ground_queue = [&](bool work) {
        EXPECT_TRUE(work);
        ++ground_calls;
    };
    g.edge_wall_hit = [](const EdgeFrame&, double, double, double) { return false; };
    g.new_race_graph_build = [&] {
        ++builds;
        return std::make_unique<FakeBuild>(steps);
    };
    g.has_race_graph = [](const World& world) { return world.attachment<FakeRaceGraph>() != nullptr; };
    g.clock = 10.0;

    // Regional: ground and rechecks only.
    chunk_jobs_background(g);
    EXPECT_EQ(ground_calls, 1);
    EXPECT_FALSE(w.graph.pair_flag(0, 1));
    EXPECT_EQ(builds, 0);

    // National: four nearest unexamined edges per frame, the race graph a slice per frame.
    World n = line_world(8, 10.0);  // edge midpoints 5, 15, …, 65 m from the player
    g.world = &n;
    g.national = true;
    g.install_ms = 2.0;  // busy installing: no ground work and no race graph slice
    chunk_jobs_background(g);
    EXPECT_EQ(ground_calls, 1);
    EXPECT_EQ(builds, 0);
    const TilePending ready = [](std::int32_t, std::int32_t) { return false; };
    EXPECT_EQ(n.graph.unchecked_edges_near(0, 0, 48, 10, ready).size(), 1u);
    EXPECT_EQ(n.graph.unchecked_edges_near(0, 0, 200, 10, ready).size(), 3u);
    EXPECT_TRUE(n.graph.pair_flag(3, 4));
    EXPECT_FALSE(n.graph.pair_flag(4, 5));  // the fifth nearest waits for the next frame

    g.install_ms = 0.5;
    g.queued_chunk_jobs = 1;
    chunk_jobs_background(g);
    EXPECT_EQ(builds, 0);
    g.queued_chunk_jobs = 0;
    g.clock = 3.9;
    chunk_jobs_background(g);
    EXPECT_EQ(builds, 0);
    g.clock = 4.0;
    chunk_jobs_background(g);
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(n.attachment<FakeRaceGraph>());
    chunk_jobs_background(g);
    ASSERT_TRUE(n.attachment<FakeRaceGraph>());
    EXPECT_EQ(n.attachment<FakeRaceGraph>()->steps, 2);
    EXPECT_FALSE(g.race_graph_build);
    chunk_jobs_background(g);  // attached: nothing more to build
    EXPECT_EQ(builds, 1);

    // A race attached its own graph while the background build ran: the finished state is dropped.
    World m = line_world(3, 20.0);
    g.world = &m;
    steps = 0;
    chunk_jobs_background(g);
    EXPECT_EQ(builds, 2);
    m.attach(std::make_shared<FakeRaceGraph>(FakeRaceGraph{99}));
    chunk_jobs_background(g);
    EXPECT_FALSE(g.race_graph_build);
    EXPECT_EQ(m.attachment<FakeRaceGraph>()->steps, 99);
}

}  // namespace
}  // namespace dv::world
