// The baked world manifest with its national defaults, the map index, the vehicle index, their
// key tables and the rules the renderer reads a chunk entry by.
#include "dv-data/indexes.hpp"

#include "error_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dv::data {
namespace {

std::string manifest(std::string_view region, std::string_view extra = "") {
    return std::string(R"({"magic":"DVBI","version":3,"region":")") + std::string(region) +
           R"(","chunk_size":1000,"world":"world.dvb","chunks":[])" + std::string(extra) + "}";
}

constexpr std::string_view kChunk = R"({"key":"a","file":"a.bin","bytes":10,"cell":[0,0,1000,1000],"bounds":[0,0,1000,1000]})";

TEST(BakedIndex, RequiredMembersAndDefaults) {
    auto m = read_baked_index(manifest("be"));
    ASSERT_TRUE(m) << m.error();
    EXPECT_FALSE(m->render_chunks);
    EXPECT_TRUE(m->summary.is_null());
    EXPECT_TRUE(m->stats.is_null());
    EXPECT_EQ(m->total_chunk_bytes, 0u);
    EXPECT_FALSE(m->stream.phone);
    EXPECT_FALSE(m->stream.desktop);
    EXPECT_FALSE(m->shared);

    auto arr = read_baked_index(R"(["DVBI",3,"be",1000,"world.dvb",[]])");
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_EQ(arr->world, "world.dvb");

    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {R"(["DVBI",3,"be",1000,"world.dvb"])", "invalid length 5, expected struct BakedIndex with 13 elements"},
        {R"({"Magic":"x","version":1,"region":"nl","chunk_size":1,"world":"w","chunks":[]})", "missing field `magic`"},
        {manifest("be", R"(,"stream":null)"), "invalid type: null, expected struct StreamBudgets"},
        {manifest("be", R"(,"total_chunk_bytes":-1)"), "invalid value: integer `-1`, expected u64"},
        {manifest("be", R"(,"total_chunk_bytes":null)"), "invalid type: null, expected u64"},
        {manifest("be", R"(,"shared":{"base":null})"), "invalid type: null, expected a string"},
        {manifest("be", R"(,"stream":{"desktop":{"game_requests":-1}})"), "invalid value: integer `-1`, expected usize"},
        {manifest("be", R"(,"stream":{"desktop":{"phys_tile_radius":2.5}})"),
         "invalid type: floating point `2.5`, expected i32"},
        {manifest("be", R"(,"chunks":[])"), "duplicate field `chunks`"},
        {manifest("be", R"(,"notes":[1,{"a":null}],"summary":"any","stats":7)"), "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(read_baked_index(c.text)), c.error) << c.text;
}

TEST(BakedIndex, BudgetsAndSharedAssets) {
    auto m = read_baked_index(manifest(
        "be", R"(,"stream":[null,{"game_view":3000}],"shared":{},"render_chunks":[)" + std::string(kChunk) + "]"));
    ASSERT_TRUE(m) << m.error();
    EXPECT_FALSE(m->stream.phone);
    ASSERT_TRUE(m->stream.desktop);
    EXPECT_EQ(m->stream.desktop->game_view, 3000.0);
    EXPECT_FALSE(m->stream.desktop->load_radius);
    ASSERT_TRUE(m->shared);
    EXPECT_TRUE(m->shared->base.empty());
    EXPECT_EQ(m->render_chunks->size(), 1u);

    auto tier = read_json_text<TierBudget>("[1500, 2500]");
    ASSERT_TRUE(tier);
    EXPECT_EQ(tier->drop_radius, 2500.0);
    EXPECT_FALSE(tier->far_distance);
}

TEST(BakedIndex, NationalDefaults) {
    struct Case {
        std::string region;
        std::string stream;
        std::optional<double> far, residency;  // of the desktop budget after reading
        bool desktop;
    };
    const Case cases[] = {
        {"nl", "", 600.0, 400.0, true},
        {"nl", R"({"desktop":{"residency_mb":1000}})", 600.0, 1000.0, true},
        {"nl", R"({"desktop":{"residency_mb":250,"far_distance":0}})", 0.0, 400.0, true},
        {"nl", R"({"desktop":{"residency_mb":null}})", 600.0, 400.0, true},
        {"NL", "", std::nullopt, std::nullopt, false},
        {"nl ", "", std::nullopt, std::nullopt, false},
        {"be", R"({"desktop":{"residency_mb":250}})", std::nullopt, 250.0, true},
    };
    for (const auto& c : cases) {
        const auto extra = c.stream.empty() ? std::string() : R"(,"stream":)" + c.stream;
        auto m = read_baked_index(manifest(c.region, extra));
        ASSERT_TRUE(m) << m.error();
        ASSERT_EQ(m->stream.desktop.has_value(), c.desktop) << c.region << c.stream;
        EXPECT_FALSE(m->stream.phone);
        if (!c.desktop) continue;
        EXPECT_EQ(m->stream.desktop->far_distance, c.far) << c.region << c.stream;
        EXPECT_EQ(m->stream.desktop->residency_mb, c.residency) << c.region << c.stream;
        EXPECT_FALSE(m->stream.desktop->load_radius);
    }
    // The phone budget is never touched.
    auto phone = read_baked_index(manifest("nl", R"(,"stream":{"phone":{"load_radius":900}})"));
    EXPECT_FALSE(phone->stream.phone->residency_mb);
    EXPECT_EQ(phone->stream.phone->load_radius, 900.0);
}

TEST(ChunkIndexes, EntriesAndMapIndex) {
    auto e = read_json_text<BakedChunkEntry>(kChunk);
    ASSERT_TRUE(e) << e.error();
    EXPECT_FALSE(e->p);
    EXPECT_FALSE(e->has_aerial);
    EXPECT_EQ(e->far_distance, 0.0);
    auto same = read_json_text<BakedChunkEntry>(R"(["a", null, "a.bin", 10, null, [0,0,1000,1000], [0,0,1000,1000]])");
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(same->bounds, e->bounds);

    struct Case {
        const char* text;
        const char* error;
    };
    const Case entries[] = {
        {R"(["a", null, "a.bin", 10])", "invalid length 5, expected struct BakedChunkEntry with 24 elements"},
        {R"({"key":"a","file":"a","bytes":1,"cell":null,"bounds":[0,0,1,1]})", "invalid type: null, expected an array of length 4"},
        {R"({"key":"a","file":"a","bytes":1,"cell":[0,0,1000],"bounds":[0,0,1,1]})", "invalid length 3, expected an array of length 4"},
        {R"({"key":"a","file":"a","bytes":1,"cell":[0,0,1,1,5],"bounds":[0,0,1,1]})", "trailing characters"},
        {R"({"key":"a","file":"a","bytes":1.5,"cell":[0,0,1,1],"bounds":[0,0,1,1]})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"Key":"a","file":"a","bytes":1,"cell":[0,0,1,1],"bounds":[0,0,1,1]})", "missing field `key`"},
        {R"({"key":"a","file":"a","bytes":1,"cell":[0,0,1,1],"bounds":[0,0,1,1],"meshes":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
    };
    for (const auto& c : entries) EXPECT_EQ(error_of(read_json_text<BakedChunkEntry>(c.text)), c.error) << c.text;

    auto idx = read_map_index(R"({"version":"x","size":500,"chunks":[]})");
    ASSERT_TRUE(idx) << idx.error();
    EXPECT_FALSE(idx->viewRadius);
    EXPECT_TRUE(idx->maps.empty());
    EXPECT_EQ(idx->buildings, 0u);
    const Case maps[] = {
        {R"(["x",500,null])", "invalid length 3, expected struct PackIndex with 6 elements"},
        {R"({"version":"x","size":500,"chunks":[["k",[0,0,1,1]]]})", "invalid length 2, expected struct PackChunkEntry with 3 elements"},
        {R"({"version":"x","chunks":[]})", "missing field `size`"},
        {R"({"version":"x","size":1,"chunks":[]} x)", "trailing characters"},
        {R"({"version":"x","size":1,"chunks":[{"key":"a","bounds":[0,0,1,1],"bytes":2},{"key":"a","bounds":[0,0,1,1],"bytes":3}],"viewRadius":null})", "ok"},
    };
    for (const auto& c : maps) EXPECT_EQ(error_of(read_map_index(c.text)), c.error) << c.text;
}

TEST(ChunkIndexes, RendererRules) {
    BakedChunkEntry c;
    c.file = "a.dvb";
    c.cell = {0, 0, 100, 100};
    EXPECT_EQ(parse_chunk_name("far/x_1").key, "x_1");
    EXPECT_TRUE(parse_chunk_name("far/x_1").far);
    EXPECT_FALSE(parse_chunk_name("fa/x").far);
    EXPECT_EQ(chunk_file(c, ChunkRole::Far, false), "");
    EXPECT_EQ(chunk_file(c, ChunkRole::Near, true), "a.dvb");
    EXPECT_EQ(chunk_file(c, ChunkRole::Game, false), "a.dvb");
    c.rich_file = "rich.dvb";
    c.rich_bytes = 7;
    c.game_file = "game.dvb";
    EXPECT_EQ(chunk_file(c, ChunkRole::Near, true), "rich.dvb");
    EXPECT_EQ(chunk_file_bytes(c, ChunkRole::Near, true), 7u);
    EXPECT_EQ(chunk_file(c, ChunkRole::Near, false), "a.dvb");
    EXPECT_EQ(chunk_file(c, ChunkRole::Game, true), "game.dvb");
    EXPECT_EQ(chunk_distance(c, 50, 50), 0.0);
    EXPECT_EQ(chunk_distance(c, 103, 104), 5.0);
    EXPECT_EQ(chunk_distance(c, -3, -4), 5.0);

    EXPECT_FALSE(chunk_has_aerial(c, 500, false));
    EXPECT_TRUE(chunk_has_aerial(c, 1000, false));
    EXPECT_FALSE(chunk_has_aerial(c, 1000, true));
    c.p = 3;
    EXPECT_TRUE(chunk_has_aerial(c, 500, false));
    c.has_aerial = false;
    EXPECT_FALSE(chunk_has_aerial(c, 1000, false));
    EXPECT_FALSE(chunk_has_houses(c));
    c.rich_houses_triangles = 1;
    EXPECT_TRUE(chunk_has_houses(c));

    struct Box {
        std::array<double, 4> bounds;
        bool listed;
    };
    const Box boxes[] = {
        {{0, 0, 1000, 1000}, true},
        {{-1, -1, 0, 0}, true},
        {{0, 0, 16 * 1024 - 1, 16 * 1024 - 1}, true},
        {{0, 0, 16 * 1024, 16 * 1024 - 1}, false},
        {{10, 0, 5, 1}, true},  // one square, though min > max within it
        {{2048, 0, 0, 1}, false},
        {{0, 0, 1e9, 1}, false},
        {{0, 0, std::nan(""), 1}, false},
        {{-INFINITY, 0, 0, 1}, false},
    };
    for (const auto& b : boxes) EXPECT_EQ(world_index_squares(b.bounds).has_value(), b.listed) << b.bounds[2];
    EXPECT_EQ(world_index_squares({-1, -1, 0, 0})->col0, -1);
    EXPECT_EQ(stream_view_radius(800, 900.0), 800.0);
    EXPECT_EQ(stream_view_radius(800, 700.0), 700.0);
    EXPECT_EQ(stream_view_radius(1200, 5000.0), 5000.0);
    EXPECT_EQ(stream_view_radius(1200, std::nullopt), 1200.0);

    EXPECT_EQ(residency_bytes(-5), 0u);
    EXPECT_EQ(residency_bytes(1.5), 1572864u);
    EXPECT_EQ(residency_bytes(1e300), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(residency_bytes(std::nan("")), 0u);
}

TEST(ChunkIndexes, KeyTables) {
    EXPECT_EQ(stream_budget_field_id("tree_far"), 6);
    EXPECT_EQ(stream_budget_field_id("tree_far_"), 17);
    EXPECT_EQ(stream_budget_field_id("phys_reach"), 16);
    EXPECT_EQ(world_manifest_field_id("Magic"), 13);
    EXPECT_EQ(world_manifest_field_id("shared"), 12);
    EXPECT_EQ(vehicle_index_field_id("bytes"), 8);
    EXPECT_EQ(vehicle_index_field_id(""), 9);
    EXPECT_EQ(baked_chunk_entry_field_id("rich_houses_triangles"), 23);
    EXPECT_EQ(baked_chunk_entry_field_id("owner"), 24);

    const double nan = std::nan("");
    const double ok[] = {1, 2};
    EXPECT_TRUE(any_non_finite({}, std::vector<double>{nan}));
    EXPECT_FALSE(any_non_finite(ok, ok));
    EXPECT_TRUE(any_non_finite(std::vector<double>{-INFINITY}, {}));

    auto i32 = typed_field_convert_a(core::Json::parse("[1.9, -2, null]"));
    ASSERT_TRUE(i32);
    EXPECT_EQ(*i32, (std::vector<std::int32_t>{1, -2, 0}));
    EXPECT_FALSE(typed_field_convert_b(core::Json()));
    EXPECT_EQ(typed_field_convert_c(core::Json::parse("[0.5]"))->at(0), 0.5f);
    EXPECT_EQ(typed_field_convert_d(core::Json::parse("[7, 4294967295]")), (std::vector<std::uint32_t>{7, 4294967295u}));
    EXPECT_EQ(typed_field_convert_e(core::Json::parse("[3]")), (std::vector<std::uint32_t>{3}));
    EXPECT_FALSE(typed_field_convert_d(core::Json("not a list")));
    EXPECT_FALSE(typed_field_convert_e(core::Json()));
    EXPECT_EQ(clone_poi_name_map({{"a", "b"}}).at("a"), "b");
}

TEST(VehicleIndex, TypesInIdOrder) {
    auto v = read_vehicle_index(R"({"version":1,"paints":[1,2],"types":{
        "van":{"file":"van.glb","kind":"car","spec":null},
        "hatch":["hatch.glb","car",{"seats":4}],
        "police":{"file":"p.glb","kind":"prop","spec":1,"default_color":null,"x":[]}}})");
    ASSERT_TRUE(v) << v.error();
    std::vector<std::string> ids;
    for (const auto& [id, e] : v->types) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"hatch", "police", "van"}));
    EXPECT_TRUE(v->types.at("van").spec.is_null());
    EXPECT_EQ(v->types.at("hatch").spec["seats"], 4);
    EXPECT_TRUE(v->mat_map.empty());
    EXPECT_FALSE(v->police_red);
    EXPECT_EQ(vehicle_model_files(*v), (std::vector<std::string>{"hatch.glb", "van.glb"}));
    EXPECT_EQ(*fleet_material_positions(*v, 3), (std::vector<std::uint32_t>{0, 1, 2}));
    v->mat_map = {2, 0, 2};
    EXPECT_EQ(*fleet_material_positions(*v, 3), (std::vector<std::uint32_t>{2, 0, 2}));
    v->mat_map = {3};
    EXPECT_EQ(fleet_material_positions(*v, 3).error(), "fleet material 3 is absent");

    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {R"({"version":1,"paints":[],"types":{"a":{"file":"f","kind":"k"}}})", "missing field `spec`"},
        {R"({"version":1,"paints":[],"types":[]})", "invalid type: sequence, expected a map"},
        {R"({"version":1,"paints":[-1],"types":{}})", "invalid value: integer `-1`, expected u32"},
        {R"({"version":1,"paints":[],"types":{"a":["f","k",null,-1]}})", "invalid value: integer `-1`, expected u32"},
        {R"([1,[],null,null])", "invalid length 4, expected struct VehicleIndex with 6 elements"},
        {R"({"version":1,"types":{}})", "missing field `paints`"},
        {R"({"version":1,"paints":[],"types":{"a":["f","k"]}})", "invalid length 2, expected struct VehicleIndexEntry with 9 elements"},
        {R"({"version":1,"paints":[],"types":{"a":["f","k",0],"a":["g","k",0]},"mat_map":[2,0,2]})", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(read_vehicle_index(c.text)), c.error) << c.text;
}

}  // namespace
}  // namespace dv::data
