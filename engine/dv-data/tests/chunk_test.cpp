#include "dv-data/chunk.hpp"

#include "dv-data/gz.hpp"
#include "testkit/chunk_fixture.hpp"
#include "testkit/dvb_writer.hpp"
#include "testkit/gamepack_writer.hpp"
#include "testkit/pack_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace dv::data {
namespace {

using Bytes = std::vector<std::uint8_t>;
using core::Json;

const Bytes& fixture() {
    static const Bytes b = testkit::dvb_chunk_file();
    return b;
}

std::vector<float> attr(const ChunkMesh& m, const char* name) {
    const MeshAttribute& a = m.geometry->attributes.at(name);
    return read_attribute_f32(*a.source.array, a.scale, a.normalized);
}

// The grid that the fixture writes for mesh k (4 meshes of 6 x 6 cells).
std::array<float, 3> grid_vertex(unsigned k, unsigned x, unsigned z) {
    const unsigned n = 6;
    return {float(k % 4) * float(n) + float(x), std::sin(float(x) * 0.3f + float(k)) * 2.0f, float(k / 4) * float(n) + float(z)};
}

TEST(ChunkDecode, WorldVariantOfDvbChunk) {
    for (const bool gz : {false, true}) {
        const Bytes input = gz ? gzip_to_vec(fixture(), 6) : fixture();
        auto c = read_world_chunk(input);
        ASSERT_TRUE(c) << c.error().text;
        EXPECT_EQ(c->key, "12_7");
        EXPECT_EQ(c->cell, (std::array<double, 4>{0, 0, 256, 256}));
        EXPECT_EQ(c->terrain_material, 4u);
        ASSERT_EQ(c->meshes.size(), 5u);
        // No geometry is kept for the game world, but vertex counts and instances are.
        EXPECT_TRUE(c->meshes[1].geometry->attributes.empty());
        EXPECT_FALSE(c->meshes[1].geometry->index);
        EXPECT_EQ(c->meshes[1].geometry->vertex_count, 49u);
        EXPECT_EQ(c->meshes[4].kind, MeshKind::LineSegments);
        ASSERT_TRUE(c->meshes[4].instances);
        EXPECT_EQ(c->meshes[4].instances->matrices.size(), 48u);
        EXPECT_EQ(c->meshes[4].instances->matrices[15], 1.0f);
        EXPECT_EQ(c->meshes[4].instances->matrices[28], 10.0f);

        ASSERT_EQ(c->segments.size(), 8u * 4 + 2);
        EXPECT_EQ(c->segments[1].ax, 6.0);
        EXPECT_EQ(c->segments[1].h, 3.5f);
        ASSERT_EQ(c->circles.size(), 2u);
        EXPECT_EQ(c->circles[0].radius, 1.5);
        EXPECT_EQ(c->circles[1].id, 8u);

        ASSERT_EQ(c->trees.size(), 2u);
        EXPECT_EQ(c->trees[0].kind, "oak");
        EXPECT_EQ(c->trees[0].species, "quercus");
        EXPECT_DOUBLE_EQ(c->trees[0].x, 1.5);
        EXPECT_DOUBLE_EQ(c->trees[0].y, -0.2);
        EXPECT_DOUBLE_EQ(c->trees[0].stretch, 0.5);
        EXPECT_DOUBLE_EQ(c->trees[0].rot, 2 * std::numbers::pi);
        EXPECT_TRUE(c->trees[0].solid);
        EXPECT_EQ(c->trees[1].kind, "pine");
        EXPECT_FALSE(c->trees[1].solid);

        ASSERT_EQ(c->terrain.size(), 1u);
        ASSERT_EQ(c->physics.size(), 1u);
        EXPECT_EQ(c->physics[0].v.size(), 12u);
        EXPECT_EQ(c->physics[0].light[0][0].id, 3u);
        EXPECT_EQ(c->areas.size(), 0u);  // dropped for the game world
        // The sturdy fold keeps no footprints, so no building survives; they all fed the
        // breakable data first.
        EXPECT_TRUE(c->buildings.empty());
        EXPECT_EQ(c->shed_parts.size(), 8u);
        EXPECT_EQ(c->shed_parts[1].kind, 4u);  // a light garage
        EXPECT_EQ(c->shed_parts[0].kind, 1u);  // heavy retail
        EXPECT_FLOAT_EQ(c->shed_parts[0].values[1], 3.0f);
        EXPECT_FLOAT_EQ(c->shed_parts[0].values[4], 24.0f);
        EXPECT_EQ(c->smash_buildings.size(), 3u);  // heavy retail 0, 4, 6; 2 is a garden's
        EXPECT_EQ(c->wall_heights.size(), 8u);
        EXPECT_EQ(c->wall_heights[7], (WallHeight{28, 10.0f}));
        ASSERT_EQ(c->smash_index.size(), 2u);  // the two free posts
        EXPECT_EQ(c->smash_index[0], (SmashIndexEntry{200, 10, 201, 10}));
        EXPECT_TRUE(c->building_facts.empty());
        ASSERT_EQ(c->ditches.size(), 1u);
        EXPECT_EQ(c->ditches[0], Json::parse(R"({"pts":[1.0,2.0,3.0,4.0],"seg0":3,"w":0.5})"));
        EXPECT_EQ(c->gardens.size(), 2u);
    }
}

TEST(ChunkDecode, RenderVariantOfDvbChunk) {
    auto c = read_chunk_document(gzip_to_vec(fixture(), 1));
    ASSERT_TRUE(c) << c.error().text;
    ASSERT_EQ(c->meshes.size(), 7u);  // four grids, the lamps, a ditch bank and its water
    EXPECT_EQ(c->meshes[5].name, "ditches");
    EXPECT_EQ(c->meshes[5].mat, 1u);
    EXPECT_EQ(c->meshes[6].mat, 2u);
    for (unsigned k = 0; k < 4; ++k) {
        const ChunkMesh& m = c->meshes[k];
        ASSERT_TRUE(m.geometry) << k;
        EXPECT_EQ(m.geometry->vertex_count, 49u);
        const auto pos = attr(m, "position");
        ASSERT_EQ(pos.size(), 49u * 3) << k;
        // Vertex (x 2, z 3) of each codec's grid.
        const auto want = grid_vertex(k, 2, 3);
        const std::size_t v = 3 * 7 + 2;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(pos[3 * v + i], want[i], k == 3 ? 1.0 / 64 : 0.0) << k;
        const auto normal = attr(m, "normal");
        EXPECT_FLOAT_EQ(normal[1 * 3 + 2], 1.0f);
        ASSERT_TRUE(m.geometry->index);
        const std::size_t indices = std::visit([](const auto& ix) { return ix.size(); }, *m.geometry->index);
        EXPECT_EQ(indices, 6u * 6 * 6);
    }
    EXPECT_TRUE(std::holds_alternative<std::vector<std::uint16_t>>(*c->meshes[1].geometry->index));
    const auto heights = attr(c->meshes[2], "height");  // steps 1, 2, 1, 2 summed, times 0.5
    ASSERT_EQ(heights.size(), 49u);
    EXPECT_EQ(std::vector<float>(heights.begin(), heights.begin() + 4), (std::vector<float>{0.5f, 1.5f, 2.0f, 3.0f}));
    const auto uv = attr(c->meshes[0], "uv");
    EXPECT_EQ(uv[0], grid_vertex(0, 0, 0)[0]);  // NaN u falls back to the position's x
    EXPECT_EQ(uv[1], 0.25f);
    EXPECT_TRUE(c->segments.empty());
    EXPECT_TRUE(c->trees.empty());
    EXPECT_TRUE(c->shed_parts.empty());
    EXPECT_TRUE(c->smash_index.empty());
    ASSERT_EQ(c->building_facts.size(), 8u);
    EXPECT_EQ(c->building_facts[0].s, 1.0f);
    EXPECT_EQ(c->building_facts[0].y, 14u);
    EXPECT_FALSE(c->building_facts[0].hz);
    EXPECT_TRUE(c->building_facts[7].hz);
    EXPECT_EQ(c->buildings.size(), 0u);  // the render profile folds buildings into facts

    // A filter keeps the geometry of mesh 2 only.
    auto f = read_chunk_document_b(fixture(), [](std::size_t j) { return j == 2; });
    ASSERT_TRUE(f) << f.error().text;
    EXPECT_TRUE(f->meshes[0].geometry->attributes.empty());
    EXPECT_EQ(f->meshes[2].geometry->attributes.size(), 4u);
}

TEST(ChunkDecode, Failures) {
    testkit::ChunkFixtureOptions o;
    o.magic = "DVBW";
    auto wrong = read_world_chunk(testkit::dvb_chunk_file(o));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text, "dvb: expected an DVBC chunk, found DVBW");
    o.magic = "";
    EXPECT_EQ(read_chunk_document(testkit::dvb_chunk_file(o)).error().text, "dvb: expected an DVBC chunk, found ");

    struct Case {
        const char* doc;
        const char* error;
        bool render = false;
    };
    const Case cases[] = {
        {R"("segments":{"ids":[1,2],"data":[1,2,3,4,5,6,7,8,9]})", "dvb: segment data length mismatch"},
        {R"("circles":{"ids":[1],"data":[1,2]})", "dvb: circle data length mismatch"},
        {R"("trees":{"kinds":[["a","b"]],"pos":[1,2,3],"at":[1,2,3],"fl":[133]})", "dvb: tree kind out of range"},
        {R"("trees":{"kinds":[["a","b"]],"pos":[1,2,3,4,5],"at":[1,2,3,4,5],"fl":[1,1]})",
         "dvb: packed tree columns disagree"},
        {R"("trees":{"kinds":[["a","b"]],"pos":[1,2,3,4,5,6],"at":[1,2,3],"fl":[1,1]})",
         "dvb: packed tree columns disagree"},
        {R"("meshes":[{"mat":1,"kind":"Triangles"}])", "dvb: unknown mesh kind Triangles", true},
        {R"("meshes":[{"mat":1,"attrs":{},"index":[1,2,3]}])", "index buffer is not u16/u32", true},
    };
    for (const Case& c : cases) {
        const std::string h = std::string(R"({"buffers":[],"doc":{"magic":"DVBC","key":"k","bounds":[0,0,1,1],)") +
                              c.doc + "}}";
        const Bytes f = testkit::dvb_file("DVB1", h, {});
        auto r = c.render ? read_chunk_document(f) : read_world_chunk(f);
        ASSERT_FALSE(r) << c.doc;
        EXPECT_EQ(r.error().text, c.error);
    }
    // A mesh without attributes ignores its index, and the pair list comes from wall_owned.
    const std::string ok = R"({"buffers":[],"doc":{"magic":"DVBC","key":"k","bounds":[0,0,1,1],
        "meshes":[{"mat":1,"index":[1,2,3],"name":"","prop":null}],"wall_owned":[4,9,7]}})";
    auto r = read_world_chunk(testkit::dvb_file("DVB1", ok, {}));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_FALSE(r->meshes[0].name);
    EXPECT_FALSE(r->meshes[0].prop);
}

TEST(ChunkDecode, BuildingFactsClampAndSort) {
    const std::string h = R"({"buffers":[],"doc":{"magic":"DVBC","key":"k","bounds":[0,0,1,1],
        "buildings":[{"s":3,"y":70000},{"s":1,"y":-3,"cx":1},{"s":2,"y":12.9},{"s":1,"y":5,"cx":2}]}})";
    auto r = read_chunk_document(testkit::dvb_file("DVB1", h, {}));
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_EQ(r->building_facts.size(), 4u);
    EXPECT_EQ(r->building_facts[0].cx, 1.0f);
    EXPECT_EQ(r->building_facts[0].y, 0u);
    EXPECT_EQ(r->building_facts[1].cx, 2.0f);
    EXPECT_EQ(r->building_facts[2].y, 12u);
    EXPECT_EQ(r->building_facts[3].y, 65535u);
}

// The world variant's result, written as a game pack, reads back the same.
TEST(ChunkDecode, GamePackRoundTrip) {
    auto world = read_world_chunk(fixture());
    ASSERT_TRUE(world);
    for (const std::uint32_t version : {2u, 3u, 4u, 5u}) {
        const Bytes pack = testkit::game_pack_file(*world, version);
        auto c = read_world_chunk(version % 2 ? gzip_to_vec(pack, 1) : pack);
        ASSERT_TRUE(c) << c.error().text;
        EXPECT_EQ(c->key, world->key);
        EXPECT_EQ(c->cell, world->cell);
        EXPECT_EQ(c->bounds, world->bounds);
        ASSERT_EQ(c->segments.size(), world->segments.size());
        EXPECT_EQ(c->segments[5].bx, world->segments[5].bx);
        EXPECT_EQ(c->segments[5].h, world->segments[5].h);
        EXPECT_EQ(c->circles.size(), world->circles.size());
        ASSERT_EQ(c->trees.size(), 2u);
        EXPECT_EQ(c->trees[0].rot, world->trees[0].rot);
        EXPECT_EQ(c->physics[0].light[0][0].h, 2.0);
        ASSERT_EQ(c->meshes.size(), world->meshes.size());
        EXPECT_EQ(c->meshes[0].name, world->meshes[0].name);
        EXPECT_EQ(c->meshes[4].instances->poles, world->meshes[4].instances->poles);
        EXPECT_EQ(c->meshes[4].kind, MeshKind::LineSegments);
        EXPECT_EQ(c->meshes[0].geometry->vertex_count, 49u);
        EXPECT_EQ(c->ditches, world->ditches);
        EXPECT_EQ(c->gardens, world->gardens);
        EXPECT_EQ(c->shed_parts.size(), version >= 3 ? world->shed_parts.size() : 0u);
        if (version >= 3) {
            EXPECT_EQ(c->shed_parts[1].kind, world->shed_parts[1].kind);
            EXPECT_EQ(c->shed_parts[1].light, world->shed_parts[1].light);
            EXPECT_EQ(c->shed_parts[1].values, world->shed_parts[1].values);
        }
        EXPECT_EQ(c->smash_buildings.size(), version >= 4 ? world->smash_buildings.size() : 0u);
        EXPECT_EQ(c->wall_heights, version >= 5 ? world->wall_heights : std::vector<WallHeight>{});
        EXPECT_EQ(c->smash_index, version >= 5 ? world->smash_index : std::vector<SmashIndexEntry>{});
    }
}

TEST(ChunkDecode, GamePackFields) {
    struct Case {
        Bytes tail;  // after magic and version 2
        const char* error;
    };
    testkit::GamePackBytes count;
    count.text("k");
    count.u8(2);  // flag 2: no cell
    for (int i = 0; i < 4; ++i) count.f64(0);
    count.u32(3);  // three segments, 120 bytes, in a shorter file
    count.bytes.resize(count.bytes.size() + 100, 0);
    testkit::GamePackBytes prop;
    prop.text("k");
    prop.u8(0);
    for (int i = 0; i < 4; ++i) prop.f64(0);
    for (int i = 0; i < 4; ++i) prop.u32(0);
    prop.u32(1);  // one mesh with a broken prop
    prop.u8(0);
    prop.u32(0);
    prop.u8(0);
    prop.i32(0);
    prop.u8(0);
    prop.u8(1);
    prop.text("[1,");
    const Case cases[] = {{count.bytes, "game pack: count beyond the end"}, {prop.bytes, ""}};
    for (const Case& c : cases) {
        Bytes file = {'D', 'V', 'G', 'P', 2, 0, 0, 0};
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        auto r = read_world_chunk(file);
        ASSERT_FALSE(r);
        if (*c.error) EXPECT_EQ(r.error().text, c.error);
        else EXPECT_EQ(r.error().kind, AssetError::Kind::Json);
    }
    // Seven bytes "DVGP..." are no game pack: they go to the pack decoder.
    auto short_pack = read_world_chunk(Bytes{'D', 'V', 'G', 'P', 2, 0, 0});
    ASSERT_FALSE(short_pack);
    EXPECT_TRUE(short_pack.error().text.starts_with("pack: ")) << short_pack.error().text;
}

TEST(ChunkDecode, PackChunk) {
    std::vector<float> pos = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    Bytes area(pos.size() * 4);
    std::memcpy(area.data(), pos.data(), area.size());
    const std::string header = R"({"key":"p1","bounds":[0,0,64,64],
        "segments":[[3,0,0,4,0,2.5],[4,10,10,11,10,1]],"circles":[[7,1,2,0.5]],
        "buildings":[{"id":1,"p":[],"sturdy":"light","seg0":3,"segN":1,"hr":4}],
        "trees":[{"kind":"oak","x":1,"z":2}],
        "ditches":[{"pts":[1,2],"a":1}],
        "meshes":[{"material":3,"name":"","geometry":{"attributes":{"position":{"array":
            {"$buffer":0,"type":"Float32Array","length":9},"size":3}}}}]})";
    const Bytes pack = testkit::pack_file(header, area);
    for (int entry = 0; entry < 3; ++entry) {
        auto c = entry == 0 ? read_world_chunk(pack)
                 : entry == 1 ? read_chunk_document(gzip_to_vec(pack, 1))
                              : read_chunk_document_b(pack, [](std::size_t) { return false; });
        ASSERT_TRUE(c) << c.error().text;
        EXPECT_EQ(c->key, "p1");
        EXPECT_FALSE(c->cell);
        ASSERT_EQ(c->segments.size(), 2u);
        EXPECT_EQ(c->segments[0].id, 3u);
        EXPECT_EQ(c->segments[0].bx, 4.0);
        EXPECT_EQ(c->segments[0].h, 2.5f);
        ASSERT_EQ(c->circles.size(), 1u);
        EXPECT_EQ(c->circles[0].radius, 0.5);
        EXPECT_EQ(c->circles[0].id, 7u);
        EXPECT_EQ(c->buildings.size(), 1u);  // kept without footprint
        EXPECT_EQ(c->wall_heights, (std::vector<WallHeight>{{3, 4.0f}}));
        ASSERT_EQ(c->smash_index.size(), 1u);  // the 1 m segment 4
        ASSERT_EQ(c->meshes.size(), 1u);
        EXPECT_EQ(c->meshes[0].mat, 3u);
        EXPECT_FALSE(c->meshes[0].name);
        EXPECT_EQ(c->meshes[0].geometry->vertex_count, 3u);
        EXPECT_EQ(c->trees[0].kind, "oak");
        EXPECT_EQ(c->ditches[0], Json::parse(R"({"a":1,"pts":[1.0,2.0]})"));
    }
}

TEST(ChunkRebase, IdsAndIndices) {
    ChunkData c;
    c.meshes.resize(2);
    c.meshes[0].mat = 1;
    c.meshes[0].shared = 0;
    c.meshes[1].mat = 5;
    c.terrain.resize(1);
    c.segments = {{0, 0, 0, 0, 3, 0}, {0, 0, 0, 0, 4294967295u, 0}};
    c.circles = {{0, 0, 0, 1}};
    c.physics.resize(1);
    c.physics[0].light = {{LightWall{2}}};
    c.buildings.resize(1);
    c.buildings[0].id = 1;
    c.buildings[0].seg0 = 3;
    c.buildings[0].segN = 4;
    c.shed_parts.resize(1);
    c.wall_heights = {{6, 1.0f}};
    c.areas.resize(2);
    c.areas[0].id = 2;
    c.ditches = {Json::parse(R"({"seg0":3})"), Json::parse(R"({"seg0":3.5})"), Json::parse(R"({"seg0":-1})")};
    const char* gardens[] = {R"({"id":"12:north:2","building":4})", R"({"id":"+12:a"})", R"({"id":"x12:a"})",
                             R"({"id":":a"})", R"({"id":"+:a"})", R"({"id":"-3:a"})", R"({"id":"12"})",
                             R"({"id":"99999999999999999999:a"})"};
    for (const char* g : gardens) c.gardens.push_back(Json::parse(g));
    ChunkRemap r;
    r.material_map = {10, 11};
    r.shared_map = {20};
    r.default_terrain_material = 9;
    r.segment_base = 100;
    r.circle_base = 5;
    r.building_base = 50;
    r.area_base = 7;
    rebase_chunk_ids(c, r);
    EXPECT_EQ(c.meshes[0].mat, 11u);
    EXPECT_EQ(c.meshes[0].shared, 20u);
    EXPECT_EQ(c.meshes[1].mat, 5u);
    EXPECT_EQ(c.terrain_material, 9u);
    EXPECT_EQ(c.segments[0].id, 103u);
    EXPECT_EQ(c.segments[1].id, 99u);
    EXPECT_EQ(c.circles[0].id, 6u);
    EXPECT_EQ(c.physics[0].light[0][0].id, 102u);
    EXPECT_EQ(c.buildings[0].id, 51u);
    EXPECT_EQ(c.buildings[0].seg0, 103u);
    EXPECT_EQ(c.buildings[0].segN, 4u);
    EXPECT_EQ(c.shed_parts[0].seg0, 100u);
    EXPECT_EQ(c.wall_heights[0].first, 106u);
    EXPECT_EQ(c.areas[0].id, 9u);
    EXPECT_FALSE(c.areas[1].id);
    EXPECT_EQ(c.ditches[0]["seg0"], 103);
    EXPECT_EQ(c.ditches[1]["seg0"], 3.5);
    EXPECT_EQ(c.ditches[2]["seg0"], -1);
    const char* ids[] = {"62:north:2", "62:a", "x12:a", ":a", "+:a", "-3:a", "12", "99999999999999999999:a"};
    for (std::size_t i = 0; i < std::size(ids); ++i) EXPECT_EQ(c.gardens[i]["id"], ids[i]) << i;
    EXPECT_EQ(c.gardens[0]["building"], 54);

    ChunkData bare;
    bare.terrain_material = 0;
    rebase_chunk_ids(bare, ChunkRemap{{7}, {}, std::nullopt, 0, 0, 0, 0});
    EXPECT_EQ(bare.terrain_material, 7u);
    ChunkData no_terrain;
    rebase_chunk_ids(no_terrain, r);
    EXPECT_FALSE(no_terrain.terrain_material);
}

TEST(ChunkUtil, WeldAndBikeClasses) {
    const std::vector<float> v = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, -0.0f, 5};
    const std::vector<std::uint32_t> i = {0, 1, 2, 3, 7};
    const auto [welded, idx] = weld_physics_tile(v, i);
    EXPECT_EQ(welded.size(), 9u);
    EXPECT_TRUE(std::signbit(welded[8]));
    EXPECT_EQ(idx, (std::vector<std::uint32_t>{0, 1, 0, 2, 7}));
    EXPECT_EQ(bike_path_class("crossing"), 5);
    EXPECT_EQ(bike_path_class("path"), 1);
    EXPECT_EQ(bike_path_class("Path"), 0);
    EXPECT_EQ(bike_path_class("street "), 0);
}

}  // namespace
}  // namespace dv::data
