// Replacing a render chunk's baked trees by the tile's tree layer.
#include "dv-data/tree_layer.hpp"

#include "testkit/content_packs.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::data {
namespace {

using testkit::TreeIn;

// One baked instance whose first two axes are a and b long.
std::vector<float> baked(std::size_t count, float a, float b) {
    std::vector<float> m;
    for (std::size_t i = 0; i < count; ++i) {
        const float one[16] = {a, 0, 0, 0, 0, b, 0, 0, 0, 0, 1, 0, float(i), 0, 0, 1};
        m.insert(m.end(), one, one + 16);
    }
    return m;
}

ChunkMesh instanced(std::vector<float> matrices, OptText name = std::nullopt) {
    ChunkMesh m;
    m.name = std::move(name);
    m.instances = MeshInstances{std::move(matrices), std::nullopt, std::nullopt};
    return m;
}

ChunkMesh impostor_of(std::uint32_t crown) {
    ChunkMesh m;
    m.name = "impostor";
    m.same_instances_as = crown;
    return m;
}

// trunk, crown, impostor: baked instances of area a × b each
ChunkData chunk_with_trees(std::size_t count = 2, float a = 1.0f, float b = 1.0f) {
    ChunkData c;
    c.meshes.push_back(instanced(baked(count, a, b)));
    c.meshes[0].shared = 0;
    c.meshes.push_back(instanced(baked(count, 1, 1), "crown"));
    c.meshes.push_back(impostor_of(1));
    c.trees.push_back({"broad", "", 1, 42.0, 2, 1, 1, 0, false});
    c.circles = {{1, 2, 0.5, 7}, {3, 4, 0.5, 9}};
    return c;
}

TreePack pack_of(const std::vector<std::string>& palette, const std::vector<TreeIn>& trees,
                 const testkit::TreeRasterIn* raster = nullptr) {
    auto p = read_tree_pack(testkit::write_tree_pack(0, 0, 100, palette, trees, raster));
    EXPECT_TRUE(p) << p.error();
    return std::move(*p);
}

TEST(TreeLayerBuild, SkipsChunksWithoutATrunkedGroup) {
    const TreePack pack = pack_of({}, {{100, 100, 40, 30, 0, 0}});
    ChunkData none = chunk_with_trees();
    none.meshes.pop_back();
    auto s = build_tree_layer(none, pack);
    EXPECT_TRUE(s.skipped);
    EXPECT_EQ(s.impostors, 0u);
    EXPECT_EQ(none.trees.size(), 1u);

    ChunkData named_trunk = chunk_with_trees();
    named_trunk.meshes[0].name = "trunk";
    s = build_tree_layer(named_trunk, pack);
    EXPECT_TRUE(s.skipped);
    EXPECT_EQ(s.impostors, 1u);
    EXPECT_EQ(named_trunk.meshes[1].instances->matrices, baked(2, 1, 1));
    EXPECT_EQ(named_trunk.circles.size(), 2u);

    // a trunk with another instance count, or without its shared index, is no trunk
    ChunkData other_count = chunk_with_trees();
    other_count.meshes[0].instances->matrices = baked(3, 1, 1);
    EXPECT_TRUE(build_tree_layer(other_count, pack).skipped);
    ChunkData unshared = chunk_with_trees();
    unshared.meshes[0].shared.reset();
    EXPECT_TRUE(build_tree_layer(unshared, pack).skipped);
}

TEST(TreeLayerBuild, BudgetFromTheBakedTrunks) {
    const TreePack pack = pack_of({}, {});
    ChunkData small = chunk_with_trees(2, 1.0f, 1.0f);
    EXPECT_EQ(build_tree_layer(small, pack).budget, 150u);
    ChunkData big = chunk_with_trees(2, 10.0f, 20.25f);
    auto s = build_tree_layer(big, pack);
    EXPECT_EQ(s.budget, 405u);
    EXPECT_EQ(s.impostors, 2u);  // the crown's instances
    EXPECT_FALSE(s.skipped);
    EXPECT_TRUE(big.trees.empty());
    EXPECT_TRUE(big.circles.empty());
    EXPECT_TRUE(big.meshes[0].instances->matrices.empty());
}

TEST(TreeLayerBuild, GroundHeightsFromTilesOfNPlusOneSquaredSamples) {
    // Height i × 10 + j × 100 at sample (i, j) of 2 × 2 cells of 50 m; trees in each cell.
    TerrainTile t;
    t.n = 2;
    t.size = 100;
    t.step = 50;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) t.heights.push_back(float(i * 10 + j * 100));
    struct Case {
        std::uint16_t x, z;  // 1/65536 of the 100 m tile
        double y;
    };
    const Case cases[] = {
        {16384, 16384, 55.0},     // (25, 25): first cell
        {49152, 16384, 65.0},     // (75, 25): second column
        {16384, 49152, 155.0},    // (25, 75): second row
        {49152, 49152, 165.0},    // (75, 75): last cell
        {65535, 65535, 219.998},  // the far corner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.z);
        const TreePack pack = pack_of({}, {{c.x, c.z, 40, 30, 0, 0}});
        ChunkData chunk = chunk_with_trees();
        chunk.terrain.push_back(t);
        build_tree_layer(chunk, pack);
        ASSERT_EQ(chunk.trees.size(), 1u);
        EXPECT_NEAR(chunk.trees[0].y, c.y, 0.02);
    }
    // A tile holding fewer than (n + 1)² heights is passed over: the old trees' height stays.
    t.heights.pop_back();
    ChunkData chunk = chunk_with_trees();
    chunk.terrain.push_back(t);
    build_tree_layer(chunk, pack_of({}, {{16384, 16384, 40, 30, 0, 0}}));
    ASSERT_EQ(chunk.trees.size(), 1u);
    EXPECT_EQ(chunk.trees[0].y, 42.0);
}

TEST(TreeLayerBuild, MappedTreesWithinTheBudget) {
    // 18 big trees (cost 2.2² × 1.8 each; 17 fit in 150), then a small one that still fits
    std::vector<TreeIn> trees(18, TreeIn{1000, 2000, 255, 200, 0, 0x08});
    trees.push_back({3000, 3000, 0, 0, 5, 0x04});  // 2 m, 0.8 m crown, palette index past the end
    const TreePack pack = pack_of({"Populus", "POPULUS"}, trees);
    ChunkData c = chunk_with_trees();
    c.key = "";
    TerrainTile t;  // 2 cells of 50 m per side: 3 x 3 heights, 3 to a row
    t.n = 2;
    t.size = 100;
    t.step = 50;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) t.heights.push_back(float(i * 10 + j * 100));
    c.terrain.push_back(t);
    const auto s = build_tree_layer(c, pack);
    EXPECT_EQ(s.mapped, 18u);
    EXPECT_EQ(s.dropped, 1u);
    EXPECT_EQ(s.filled, 0u);
    EXPECT_EQ(s.budget, 150u);
    EXPECT_NEAR(s.cost, 17 * 2.2f * 2.2f * 1.8f + 0.3f * 0.3f * (2.0f / 10.6f / 0.3f), 1e-3);
    ASSERT_EQ(c.trees.size(), 18u);
    EXPECT_EQ(c.trees[0].kind, "poplar");
    EXPECT_EQ(c.trees[0].species, "Populus");
    const Tree& small = c.trees[17];
    EXPECT_EQ(small.species, "Pinus");
    EXPECT_EQ(small.kind, "broad");
    EXPECT_FLOAT_EQ(float(small.scale), 0.3f);
    EXPECT_FLOAT_EQ(float(small.stretch), 2.0f / 10.6f / 0.3f);
    const double x = 3000.5 * 100 / 65536.0;
    EXPECT_NEAR(small.y, x / 50 * 10 + x / 50 * 100, 1e-6);
    // eight circles (at least 8 of 2 old ones): the old ids, then the name-hash ids
    ASSERT_EQ(c.circles.size(), 8u);
    EXPECT_EQ(s.solid, 8u);
    EXPECT_EQ(c.circles[0].id, 7u);
    EXPECT_EQ(c.circles[1].id, 9u);
    EXPECT_EQ(c.circles[2].id, 0xDDC50002u);
    EXPECT_EQ(c.circles[7].id, 0xDDC50007u);
    EXPECT_FLOAT_EQ(float(c.circles[0].radius), 0.35f * 2.2f);
    EXPECT_TRUE(c.trees[7].solid);
    EXPECT_FALSE(c.trees[8].solid);
    // the new instances: trunk and crown of the one group, coloured; the impostor untouched
    const auto& trunk = *c.meshes[0].instances;
    ASSERT_EQ(trunk.matrices.size(), 18u * 16);
    ASSERT_TRUE(trunk.colors);
    EXPECT_EQ(trunk.colors->size(), 18u * 3);
    EXPECT_EQ((*trunk.colors)[0], 0.1274f);
    EXPECT_EQ((*c.meshes[1].instances->colors)[1], 0.1779f);
    EXPECT_EQ(trunk.matrices, c.meshes[1].instances->matrices);
    EXPECT_FALSE(c.meshes[2].instances);
    const float* m = trunk.matrices.data() + 17 * 16;
    EXPECT_FLOAT_EQ(m[5], float(small.scale * small.stretch));
    EXPECT_FLOAT_EQ(std::hypot(m[0], m[2]), 0.3f);
    EXPECT_FLOAT_EQ(m[12], float(x));
    EXPECT_FLOAT_EQ(m[13], float(small.y));
    EXPECT_EQ(m[15], 1.0f);
    EXPECT_FLOAT_EQ(float(small.rot), std::atan2(m[8], m[0]) < 0 ? std::atan2(m[8], m[0]) + 2 * 3.14159265f
                                                                   : std::atan2(m[8], m[0]));
}

TEST(TreeLayerBuild, RasterFillAndDeterminism) {
    // one cell of 200 trees (counts as 8), all conifers; one empty cell
    testkit::TreeRasterIn raster{10, 2, 1, {255, 255, 40, 40, 200, 0, 255, 255}};
    const TreePack pack = pack_of({}, {}, &raster);
    ChunkData a = chunk_with_trees();
    const auto s = build_tree_layer(a, pack);
    EXPECT_EQ(s.filled, 8u);
    EXPECT_EQ(s.dropped, 0u);
    ASSERT_EQ(a.trees.size(), 8u);
    for (const Tree& t : a.trees) {
        EXPECT_EQ(t.species, "Pinus");
        EXPECT_GE(t.x, 0.0);
        EXPECT_LT(t.x, 10.0);
        EXPECT_LT(t.z, 10.0);
        EXPECT_EQ(t.y, 42.0);  // no terrain: the first old tree's height
    }
    ChunkData b = chunk_with_trees();
    build_tree_layer(b, pack);
    EXPECT_EQ(a.meshes[0].instances->matrices, b.meshes[0].instances->matrices);
}

TEST(TreeLayerBuild, OnlyThePrimaryGroupDraws) {
    const TreePack pack = pack_of({}, {{100, 100, 40, 30, 0, 0}});
    ChunkData c = chunk_with_trees();
    c.meshes.push_back(instanced(baked(2, 1, 1)));  // second group: trunk 3, crown 4
    c.meshes[3].shared = 1;
    c.meshes.push_back(instanced(baked(2, 1, 1)));
    c.meshes[4].instances->colors = std::vector<float>(6, 1.0f);
    c.meshes.push_back(impostor_of(4));
    c.meshes.push_back(impostor_of(1));
    const auto s = build_tree_layer(c, pack);
    EXPECT_EQ(s.impostors, 4u);
    EXPECT_EQ(c.meshes[0].instances->matrices.size(), 16u);
    EXPECT_TRUE(c.meshes[3].instances->matrices.empty());
    EXPECT_FALSE(c.meshes[3].instances->colors);
    EXPECT_TRUE(c.meshes[4].instances->matrices.empty());
    ASSERT_TRUE(c.meshes[4].instances->colors);
    EXPECT_TRUE(c.meshes[4].instances->colors->empty());
}

}  // namespace
}  // namespace dv::data
