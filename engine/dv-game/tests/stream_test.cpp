// The game's world stream: which chunks it wants around a focus, in which order it asks for them,
// and which it gives up.
#include "dv-game/game/stream.hpp"
#include "dv-physics/physics.hpp"
#include "dv-world/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dv::game {
namespace {

GameStream stream_of(std::vector<ChunkRef> chunks, StreamSettings s = StreamSettings::desktop(), double size = 1000) {
    WorldIndex index;
    index.chunks = std::move(chunks);
    index.chunk_size = size;
    return GameStream::make(std::move(index), s);
}

// A row of 1 km chunks along x: "c0" at 0..1000, "c1" at 1000..2000, ...
std::vector<ChunkRef> row(int n) {
    std::vector<ChunkRef> out;
    for (int i = 0; i < n; ++i) out.push_back({"c" + std::to_string(i), i * 1000.0, 0.0, i * 1000.0 + 1000.0, 1000.0});
    return out;
}

TEST(GameStream, EmptyChunkListWantsNothingAndCoversEverything) {
    auto s = stream_of({});
    s.set_focus(0, 0, 0, 0, {}, 2150);
    EXPECT_TRUE(s.wanted.empty());
    EXPECT_TRUE(s.plan_requests().empty());
    for (double v : {0.0, 1e12, std::nan("")}) EXPECT_TRUE(s.covers(v, v));
}

TEST(GameStream, PriorityIsDistanceWithTheLookAheadPreferred) {
    auto s = stream_of(row(6));
    // Standing in c0: c0 has priority 0, the others their distance + 200.
    s.set_focus(500, 500, 0, 0, {}, 2150);
    EXPECT_EQ(s.wanted.at("c0"), 0.0);
    EXPECT_EQ(s.wanted.at("c1"), 500.0 + 200.0);
    EXPECT_EQ(s.wanted.at("c2"), 1500.0 + 200.0);
    EXPECT_FALSE(s.wanted.contains("c3"));  // 2500 m away
    // Looking 1000 m ahead along +x: chunks ahead go by their own distance, capped at G + 200.
    s.set_focus(500, 500, 1000, 0, {}, 2150);
    // c1: F 500, the half look-ahead point is on its edge (G 0).
    EXPECT_EQ(s.wanted.at("c1"), 200.0);
    // c3: F 2500, G 1500 from the full look-ahead point.
    EXPECT_EQ(s.wanted.at("c3"), 1700.0);
    EXPECT_TRUE(s.wanted.contains("c3"));
}

TEST(GameStream, PlanRequestsInPriorityOrderWithinTheRequestLimit) {
    auto s = stream_of(row(4));
    s.set_focus(500, 500, 0, 0, {}, 2150);
    // 4 requests at most; c0, c1, c2 wanted.
    EXPECT_EQ(s.plan_requests(), (std::vector<std::string>{"c0", "c1", "c2"}));
    EXPECT_TRUE(s.plan_requests().empty());  // all pending
    // A refocus that no longer wants a pending key forgets it.
    s.set_focus(500, 500, 0, 0, {}, 10);
    EXPECT_EQ(s.pending.size(), 1u);
    EXPECT_TRUE(s.pending.contains("c0"));

    auto full = stream_of(row(8));
    full.pending = {"x", "y", "z"};
    full.set_focus(3500, 500, 0, 0, {}, 5000);
    full.pending = {"c0", "c1", "c2"};
    EXPECT_EQ(full.plan_requests().size(), 1u);
    full.pending.insert("c4");
    EXPECT_TRUE(full.plan_requests().empty());
}

TEST(GameStream, EqualPrioritiesGoByKeyBytes) {
    auto s = stream_of({{"ab", 0, 0, 10, 10}, {"a", 0, 0, 10, 10}, {"b", 0, 0, 10, 10}});
    s.set_focus(5, 5, 0, 0, {}, 100);
    EXPECT_EQ(s.plan_requests(), (std::vector<std::string>{"a", "ab", "b"}));
}

TEST(GameStream, WideAndDuplicateChunks) {
    // 17 × 16 cells: too wide for the cell index; 16 × 16 is registered in 256 cells.
    const double c = ChunkIndex::kCell;
    auto s = stream_of({{"wide", 0, 0, 17 * c - 1, 16 * c - 1},
                        {"square", 0, 0, 16 * c - 1, 16 * c - 1},
                        {"dup", 0, 0, 10, 10},
                        {"dup", 5000, 5000, 5010, 5010},
                        {"nan", std::nan(""), 0, 10, 10}});
    EXPECT_EQ(s.index.wide, (std::vector<std::uint32_t>{0, 3, 4}));
    std::uint64_t registered = 0;
    for (const auto& [cell, list] : s.index.cells)
        registered += std::count(list.begin(), list.end(), 1u);
    EXPECT_EQ(registered, 256u);
    EXPECT_EQ(s.index.find_key("dup"), 2u);
    // Both "dup" chunks wanted: the later one's priority stays.
    s.set_focus(5005, 5005, 0, 0, {}, 20000);
    EXPECT_EQ(s.wanted.at("dup"), 0.0);
    // covers: the wide chunk holds a far point; a point in no chunk is not covered.
    EXPECT_TRUE(s.covers(16.5 * c, 1));
    EXPECT_FALSE(s.covers(-5, -5));
}

TEST(GameStream, UnusableFocusMakesEveryChunkACandidate) {
    auto s = stream_of(row(3));
    s.set_focus(std::nan(""), 0, 0, 0, {}, 2150);
    EXPECT_TRUE(s.wanted.empty());  // no distance test passes
    // A valid party point still pulls in its chunk.
    const std::vector<Point> party{{2600, 500}};  // 600 m from c1, beyond the 550 m party radius
    s.set_focus(std::nan(""), 0, 0, 0, party, 2150);
    EXPECT_EQ(s.wanted.size(), 1u);
    EXPECT_TRUE(s.wanted.contains("c2"));
}

TEST(GameStream, EpochWrapResetsMarks) {
    auto s = stream_of(row(2));
    s.index.epoch = std::numeric_limits<std::uint32_t>::max();
    s.set_focus(500, 500, 0, 0, {}, 2150);
    EXPECT_EQ(s.index.epoch, 1u);
    EXPECT_EQ(s.wanted.size(), 2u);
}

TEST(GameStream, RetireFarAndOrphanedChunks) {
    world::World world;
    physics::PhysicsWorld physics;
    auto s = stream_of(row(6));
    s.loaded["c0"] = {};
    s.loaded["c5"] = {};
    s.loaded["gone"] = {};
    // Focus at c0: c5 lies 4500 m away, beyond the 3500 m drop radius; "gone" is not in the list.
    s.set_focus(500, 500, 0, 0, {}, 2150);
    EXPECT_EQ(s.retire, (std::vector<std::string>{"c5", "gone"}));
    EXPECT_EQ(s.retire_step(world, physics, 1), std::vector<std::string>{"gone"});
    EXPECT_EQ(s.retire_step(world, physics), std::vector<std::string>{"c5"});
    EXPECT_FALSE(s.loaded.contains("c5"));
    EXPECT_TRUE(s.loaded.contains("c0"));
    // A chunk between view and drop radius stays loaded without being wanted.
    s.loaded["c3"] = {};
    s.set_focus(500, 500, 0, 0, {}, 2150);
    EXPECT_TRUE(s.retire.empty());
}

TEST(GameStream, TickRefreshesAtOnceThenEveryInterval) {
    auto s = stream_of(row(3));
    s.tick(0.0, 500, 500, 0, 0, {});
    EXPECT_EQ(s.wanted.size(), 3u);
    EXPECT_DOUBLE_EQ(s.refresh_timer, 0.2);
    s.tick(0.1, 5000, 5000, 0, 0, {});
    EXPECT_EQ(s.focus_x, 500.0);  // not yet
    s.tick(0.1, 2500, 500, 0, 0, {});
    EXPECT_EQ(s.focus_x, 2500.0);
    s.replace_chunks(row(1));
    EXPECT_EQ(s.refresh_timer, 0.0);
    EXPECT_TRUE(s.wanted.empty());
}

TEST(GameStream, SmallChunksAndViewRadius) {
    WorldIndex index;
    index.chunks = row(1);
    index.chunk_size = 500;
    index.view_radius = 800;
    const auto s = GameStream::make(index, StreamSettings::desktop());
    EXPECT_EQ(s.settings.game_requests, 2u);
    EXPECT_EQ(s.settings.game_view, 800.0);  // 2150 >= 1000: the view radius replaces it
    index.view_radius = 400;
    EXPECT_EQ(GameStream::make(index, StreamSettings::phone()).settings.game_view, 400.0);
    index.view_radius = std::nan("");
    EXPECT_EQ(GameStream::make(index, StreamSettings::phone()).settings.game_view, 650.0);
}

TEST(GameStream, MissingNear) {
    auto s = stream_of(row(4));
    s.loaded["c1"] = {};
    EXPECT_EQ(s.missing_near(1500, 500, 600), 2u);  // c0 and c2 within 600 m, c1 loaded
    EXPECT_EQ(s.missing_near(1500, 500, 500), 0u);  // exactly 500 m is not below 500
}

}  // namespace
}  // namespace dv::game
