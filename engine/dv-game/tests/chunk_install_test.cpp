// Chunk jobs: their names to tile keys, the budgeted turns of the install and what the ground
// tiles leave in the physics world.
#include "game_fixture.hpp"
#include "testkit/ground_mesh.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace dv::game {
namespace {

constexpr double kAll = std::numeric_limits<double>::infinity();

std::uint64_t key_of(std::int32_t x, std::int32_t z) { return (std::uint64_t(std::uint32_t(x)) << 32) | std::uint32_t(z); }

GameChunk chunk_of(std::string key, std::vector<std::string> names, double x0 = 0.0) {
    GameChunk c;
    c.key = std::move(key);
    c.bounds = {x0, 0.0, x0 + 100.0, 100.0};
    float x = float(x0);
    for (auto& n : names) {
        auto mesh = testkit::grid_mesh(x, 0.0f, 20.0f, 2);
        c.tiles.push_back({std::move(n), std::move(mesh.vertices), std::move(mesh.indices)});
        x += 20.0f;
    }
    return c;
}

std::uint64_t physics_tiles(const Game& g) {
    const auto s = g.physics.tile_stats();
    return s.cooked_tiles + s.uncooked_tiles;
}

TEST(ChunkInstall, TileNames) {
    const struct {
        const char* name;
        std::optional<std::uint64_t> key;
    } cases[] = {
        {"3,-4", key_of(3, -4)},
        {" +3 ,\t-4 ", key_of(3, -4)},
        {"-2147483648,2147483647", key_of(INT32_MIN, INT32_MAX)},
        {"0,0,0", std::nullopt},  // the second part is "0,0"
        {"2147483648,0", std::nullopt},
        {"3", std::nullopt},
        {",4", std::nullopt},
        {"3,", std::nullopt},
        {"-,4", std::nullopt},
        {"+,4", std::nullopt},
        {"++3,4", std::nullopt},
        {"3x,4", std::nullopt},
        {"3_4", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ground_tile_key(c.name), c.key) << '"' << c.name << '"';
}

TEST(ChunkInstall, StepsTakeTurnsWithinTheBudget) {
    Game g = test::build();
    queue_chunk_job(g, chunk_of("a", {"0,0", "1,0", "2,0", "3,0", "4,0"}));
    queue_chunk_job(g, chunk_of("b", {"0,1"}, 200.0));
    // A budget of 0 still runs one step of the front job, which goes to the back.
    EXPECT_TRUE(install_chunk_jobs(g, 0.0).empty());
    ASSERT_EQ(g.chunk_jobs.size(), 2u);
    EXPECT_EQ(g.chunk_jobs[0].chunk.key, "b");
    EXPECT_EQ(g.chunk_jobs[1].step, ChunkJob::World);
    EXPECT_TRUE(g.stream.loaded.contains("a"));
    // Step by step: "a" needs three tile turns (2, 2, 1).
    int tile_turns = 0;
    std::vector<std::string> finished;
    for (int i = 0; i < 40 && !g.chunk_jobs.empty(); ++i) {
        const bool a_in_tiles = g.chunk_jobs.front().chunk.key == "a" && g.chunk_jobs.front().step == ChunkJob::Tiles;
        for (auto& k : install_chunk_jobs(g, 0.0)) finished.push_back(k);
        tile_turns += a_in_tiles;
    }
    EXPECT_EQ(tile_turns, 3);
    EXPECT_EQ(finished, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(g.stream.loaded["a"].size(), 5u);
    EXPECT_EQ(g.stream.loaded["b"], std::vector<std::uint64_t>{key_of(0, 1)});
    EXPECT_EQ(physics_tiles(g), 6u);
    EXPECT_EQ(g.work_pending(), 0u);
}

TEST(ChunkInstall, ObstaclesAndBadTiles) {
    Game g = test::build();
    auto c = chunk_of("a", {"0,0", "bad", "1,0"});
    c.tiles[2].indices.push_back(999);  // names a vertex the tile does not have
    c.obstacles.walls.push_back({10.0, 10.0, 30.0, 10.0, 77, 1.0f});
    c.obstacles.rounds.push_back({50.0, 50.0, 2.0, 78});
    queue_chunk_job(g, std::move(c));
    EXPECT_EQ(install_chunk_jobs(g, kAll), std::vector<std::string>{"a"});
    // Only the good tile is recorded; the job itself finishes.
    EXPECT_EQ(g.stream.loaded["a"], std::vector<std::uint64_t>{key_of(0, 0)});
    EXPECT_EQ(physics_tiles(g), 1u);
    EXPECT_TRUE(g.world.has_named_feature("a"));
    EXPECT_TRUE(g.world.obstacles.push_out_circle(51.5, 50.0, 1.0));
    // Retiring the chunk takes its tiles and obstacles away again.
    retire_chunk(g.stream, g.world, g.physics, "a");
    EXPECT_EQ(physics_tiles(g), 0u);
    EXPECT_FALSE(g.world.has_named_feature("a"));
    EXPECT_FALSE(g.world.obstacles.push_out_circle(51.5, 50.0, 1.0));
}

TEST(ChunkInstall, ANewRecordRestartsAHalfInstalledChunk) {
    Game g = test::build();
    queue_chunk_job(g, chunk_of("a", {"0,0", "1,0", "2,0"}));
    for (int i = 0; i < 3; ++i) (void)install_chunk_jobs(g, 0.0);  // begin, world, first tiles turn
    ASSERT_EQ(g.stream.loaded["a"].size(), 2u);
    queue_chunk_job(g, chunk_of("a", {"5,5"}));
    ASSERT_EQ(g.chunk_jobs.size(), 1u);
    EXPECT_EQ(g.chunk_jobs.front().step, ChunkJob::Begin);
    EXPECT_EQ(install_chunk_jobs(g, kAll), std::vector<std::string>{"a"});
    // The begin step retired the earlier tiles.
    EXPECT_EQ(g.stream.loaded["a"], std::vector<std::uint64_t>{key_of(5, 5)});
    EXPECT_EQ(physics_tiles(g), 1u);
}

TEST(ChunkInstall, AChunkRetiredMidwayIsDropped) {
    Game g = test::build();
    queue_chunk_job(g, chunk_of("a", {"0,0", "1,0", "2,0"}));
    for (int i = 0; i < 3; ++i) (void)install_chunk_jobs(g, 0.0);
    retire_chunk(g.stream, g.world, g.physics, "a");
    EXPECT_TRUE(install_chunk_jobs(g, kAll).empty());
    EXPECT_TRUE(g.chunk_jobs.empty());
    EXPECT_EQ(physics_tiles(g), 0u);
}

}  // namespace
}  // namespace dv::game
