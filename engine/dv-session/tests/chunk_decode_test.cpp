#include "dv-session/chunk_decode.hpp"

#include "dv-session/world_load.hpp"
#include "testkit/gamepack_writer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dv::session {
namespace {

render::Bytes bytes_of(std::string_view s) { return render::Bytes(s.begin(), s.end()); }

data::PhysicsTile physics_tile(std::string key, double x0, double z0, double scale, std::vector<float> v,
                               std::vector<std::uint32_t> i) {
    data::PhysicsTile t;
    t.key = std::move(key);
    t.x0 = x0;
    t.z0 = z0;
    t.scale = scale;
    t.v = std::move(v);
    t.i = std::move(i);
    return t;
}

// A chunk with one good ground tile, tiles the game cannot name or use, two walls and a post.
data::ChunkData world_chunk() {
    data::ChunkData c;
    c.key = "doc-key";
    c.bounds = {0.0, -1000.0, 1000.0, 0.0};
    c.physics.push_back(physics_tile("1_-2", 256.0, -512.0, 0.5, {0, 4, 0, 20, 4, 0, 0, 6, 20}, {0, 1, 2}));
    c.physics.push_back(physics_tile("3,4", 0.0, 0.0, 1.0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 1, 0}));
    c.physics.push_back(physics_tile("p0", 0.0, 0.0, 1.0, {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 2}));
    c.physics.push_back(physics_tile("5_5", 0.0, 0.0, 1.0, {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 3}));  // index past the end
    c.physics.push_back(physics_tile("6_6", 0.0, 0.0, 1.0, {0, 0, 0, 1}, {0, 0, 0}));                 // no whole vertex
    c.segments.push_back({10.0, -10.0, 20.0, -10.0, 7, 3.5f});
    c.segments.push_back({20.0, -10.0, 20.0, -30.0, 8, 0.0f});
    c.circles.push_back({50.0, -50.0, 0.4, 9});
    return c;
}

render::Bytes world_chunk_file() { return testkit::game_pack_file(world_chunk()); }

TEST(GroundTileName, PhysicsTileKeysBecomeGameTileNames) {
    const struct {
        std::string_view key;
        std::optional<std::string> name;
    } cases[] = {
        {"1_-2", "1,-2"},
        {"3,4", "3,4"},
        {"-2147483648_2147483647", "-2147483648,2147483647"},
        {"+3_007", "3,7"},
        {"p0", std::nullopt},
        {"1_2_3", std::nullopt},
        {"1,2,3", std::nullopt},
        {"2147483648_0", std::nullopt},
        {"1_", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ground_tile_name(c.key), c.name) << c.key;
}

TEST(GameChunkFromWorld, GroundTilesInWorldCoordinatesAndObstacles) {
    const game::GameChunk g = game_chunk_from_world("0_-1", world_chunk());
    EXPECT_EQ(g.key, "0_-1");  // the stream's key, not the document's
    EXPECT_EQ(g.bounds, (std::array<double, 4>{0.0, -1000.0, 1000.0, 0.0}));
    ASSERT_EQ(g.tiles.size(), 2u);
    EXPECT_EQ(g.tiles[0].name, "1,-2");
    EXPECT_EQ(g.tiles[0].vertices, (std::vector<float>{256, 2, -512, 266, 2, -512, 256, 3, -502}));
    EXPECT_EQ(g.tiles[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(g.tiles[1].name, "3,4");
    EXPECT_EQ(g.tiles[1].indices, (std::vector<std::uint32_t>{2, 1, 0}));
    for (const auto& t : g.tiles) EXPECT_TRUE(game::ground_tile_key(t.name).has_value()) << t.name;

    ASSERT_EQ(g.obstacles.walls.size(), 2u);
    EXPECT_EQ(g.obstacles.walls[0].x0, 10.0);
    EXPECT_EQ(g.obstacles.walls[0].z1, -10.0);
    EXPECT_EQ(g.obstacles.walls[0].id, 7u);
    EXPECT_EQ(g.obstacles.walls[0].value, 3.5f);
    EXPECT_EQ(g.obstacles.walls[1].z1, -30.0);
    ASSERT_EQ(g.obstacles.rounds.size(), 1u);
    EXPECT_EQ(g.obstacles.rounds[0].radius, 0.4);
    EXPECT_EQ(g.obstacles.rounds[0].id, 9u);
}

TEST(DecodeWorldChunk, AChunkFileReachesTheGameAsGroundTiles) {
    ChunkLoadContext ctx;
    const auto file = world_chunk_file();
    auto doc = ctx.decode_world_chunk("0_-1", file, false, 0);
    ASSERT_TRUE(doc) << doc.error();
    const game::GameChunk g = game_chunk_from_world("0_-1", *doc);
    ASSERT_EQ(g.tiles.size(), 2u);
    EXPECT_EQ(g.tiles[0].name, "1,-2");
    EXPECT_EQ(g.tiles[0].vertices[3], 266.0f);
    EXPECT_EQ(g.obstacles.walls.size(), 2u);
    EXPECT_EQ(g.obstacles.rounds.size(), 1u);
}

TEST(DecodeWorldChunk, ProvinceRemapShiftsIdentifiers) {
    ChunkLoadContext ctx;
    ASSERT_TRUE(ctx.load_province_remap(bytes_of(R"({"provinces":[{"seg":1000,"circle":50},{"seg":1}]})")));
    const auto file = world_chunk_file();
    auto doc = ctx.decode_world_chunk("t", file, true, 0);
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->segments.size(), 2u);
    EXPECT_EQ(doc->segments[0].id, 1007u);
    EXPECT_EQ(doc->circles[0].id, 59u);
    // Without the remap asked for, the local numbers stay.
    auto plain = ctx.decode_world_chunk("t", file, false, 0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->segments[0].id, 7u);
}

TEST(DecodeWorldChunk, FailuresAndTheTreeFileLeavesTheStore) {
    const auto file = world_chunk_file();
    const struct {
        const char* what;
        render::Bytes chunk;
        bool remap_wanted;
        std::uint32_t province;
        const char* maps;  // nullptr: no table
        std::optional<std::string> error;
    } cases[] = {
        {"decoded", file, false, 0, nullptr, std::nullopt},
        {"empty table", file, true, 0, nullptr, "missing national province remap"},
        {"past the table", file, true, 2, R"({"provinces":[{},{}]})", "national province 2 is not in the province remap"},
        {"unreadable chunk", bytes_of("not a chunk"), false, 0, nullptr, std::nullopt},
        {"cut short", render::Bytes(file.begin(), file.begin() + file.size() / 2), false, 0, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        ChunkLoadContext ctx;
        if (c.maps) {
            ASSERT_TRUE(ctx.load_province_remap(bytes_of(c.maps)));
        }
        ctx.put_trees("t", {1, 2, 3});
        ctx.put_roofs("t", {4});
        auto doc = ctx.decode_world_chunk("t", c.chunk, c.remap_wanted, c.province);
        const bool should_fail = c.error.has_value() || std::string_view(c.what) != "decoded";
        EXPECT_EQ(!doc, should_fail) << c.what;
        if (!doc) {
            EXPECT_FALSE(doc.error().empty()) << c.what;
            if (c.error) {
                EXPECT_EQ(doc.error(), *c.error) << c.what;
            }
        }
        // The tree file goes either way; the render part's files are not the world part's to drop.
        EXPECT_FALSE(ctx.side_files.contains(treesnat_path("t"))) << c.what;
        EXPECT_TRUE(ctx.side_files.contains(roofs_path("t"))) << c.what;
    }
}

}  // namespace
}  // namespace dv::session
