#include "dv-session/world_load.hpp"

#include "dv-session/session.hpp"
#include "testkit/heights_writer.hpp"
#include "testkit/logic_tile_writer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dv::session {
namespace {

render::Bytes bytes_of(std::string_view s) { return render::Bytes(s.begin(), s.end()); }

render::Bytes good_tile(std::string_view key) {
    const auto heights = testkit::write_thgf({.cols = 2, .rows = 2, .cell = 500.0f}, {1.0f, 2.0f, 3.0f, 4.0f});
    return testkit::write_logic_tile(R"({"v":3,"key":")" + std::string(key) + R"(","prov":0,"rect":[0,0,1,1],)"
                                         R"("core":{"bounds":[0,0,1,1],"nodes":[],"roads":[]},"ids":{}})",
                                     heights);
}

render::AssetStore national_store() {
    render::AssetStore s;
    s.put("index.json", bytes_of(R"({"magic":"DVBI","version":1,"region":"nl","chunk_size":1000,"world":"w","chunks":[]})"));
    s.put("logic.json", bytes_of(R"({"tiles":[["0_0",0,0],["1_0",0,1]]})"));
    s.put("maps.json", bytes_of(R"({"provinces":[{"id":"nl-utrecht"}]})"));
    return s;
}

Result<Session::LoadedWorld> load(const render::AssetStore& store, bool national) {
    return Session::load_world_data(store, national, {}, {});
}

TEST(LoadWorldData, MissingAndUnreadableFilesFailInTheirOrder) {
    struct Case {
        const char* name;
        bool national;
        std::function<void(render::AssetStore&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"no index, national", true, [](auto& s) { s.take("index.json"); s.take("logic.json"); }, "index.json ontbreekt"},
        {"no index, core", false, [](auto& s) { s.take("index.json"); }, "index.json ontbreekt"},
        {"core without its document", false, [](auto& s) { s.put("core/heights.bin.gz", {1}); }, "core/core.json ontbreekt"},
        {"core without heights", false, [](auto& s) { s.put("core/core.json", {1}); }, "core/heights.bin.gz ontbreekt"},
        {"no logic index", true, [](auto& s) { s.take("logic.json"); s.take("maps.json"); }, "logic.json ontbreekt"},
        {"no maps", true, [](auto& s) { s.take("maps.json"); }, "maps.json ontbreekt"},
        {"logic index without tiles", true, [](auto& s) { s.put("logic.json", bytes_of("{}")); }, "logic.json: no tiles"},
        {"logic tile entry of the wrong shape", true,
         [](auto& s) { s.put("logic.json", bytes_of(R"({"tiles":[["0_0",0]]})")); }, "logic.json: bad tile entry"},
    };
    for (const Case& c : cases) {
        render::AssetStore store = national_store();
        c.change(store);
        auto r = load(store, c.national);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

TEST(LoadWorldData, AnUnreadableRegionFailsTheNationalLoad) {
    render::AssetStore store = national_store();
    store.put("config.json", bytes_of("{not json"));
    auto r = load(store, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().empty());
}

TEST(LoadWorldData, LogicTilesLeaveTheStoreAndABadTileFailsTheLoad) {
    render::AssetStore store = national_store();
    store.put("logic/a/0_0.dvl.gz", good_tile("0_0"));
    store.put("logic/b/1_0.dvl.gz", bytes_of("not a tile"));
    auto r = load(store, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().empty());
    // Tiles are taken in path order; the good one went before the bad one was met.
    EXPECT_FALSE(store.contains("logic/a/0_0.dvl.gz"));
    EXPECT_FALSE(store.contains("logic/b/1_0.dvl.gz"));
}

TEST(LoadWorldData, NationalTilesAreAllTakenBeforeTheGameIsBuilt) {
    render::AssetStore store = national_store();
    store.put("logic/a/0_0.dvl.gz", good_tile("0_0"));
    store.put("logic/a/1_0.dvl.gz.dvl.gz", good_tile("1_0"));
    // The game's national build is not in this build: it says so instead of pretending.
    EXPECT_THROW((void)load(store, true), std::logic_error);
    EXPECT_TRUE(store.logic_paths().empty());
    EXPECT_TRUE(store.contains("maps.json"));  // everything else stays
}

TEST(LoadWorldData, LogicTileKeys) {
    const std::pair<const char*, const char*> cases[] = {
        {"logic/nl-utrecht/3_-4.dvl.gz", "3_-4"},
        {"logic/a/b/3_4.dvl.gz.dvl.gz", "3_4"},
        {"logic/3_4.dvl", "3_4.dvl"},
        {"logic/x/3_4", "3_4"},
        {"logic/x/.dvl.gz", ""},
    };
    for (const auto& [path, key] : cases) EXPECT_EQ(logic_tile_key(path), key) << path;
}

TEST(LoadWorldData, ProvinceIdsTakeOnlyTextIds) {
    EXPECT_EQ(province_ids(bytes_of(R"({"provinces":[{"id":"a"},{"id":3},{},"b",{"id":"c"}]})")),
              (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(province_ids(bytes_of("nope")).empty());
    EXPECT_TRUE(province_ids(bytes_of(R"({"provinces":{}})")).empty());
}

TEST(LoadWorldData, LogicBoundsNeedExactlyFourNumbers) {
    EXPECT_EQ(logic_bounds(bytes_of(R"({"bounds":[1,2,3.5,4]})")), (std::array<double, 4>{1, 2, 3.5, 4}));
    EXPECT_EQ(logic_bounds(bytes_of(R"({"bounds":[1,2,3]})")), std::nullopt);
    EXPECT_EQ(logic_bounds(bytes_of(R"({"bounds":[1,2,"3",4]})")), std::nullopt);
    EXPECT_EQ(logic_bounds(bytes_of(R"({"bounds":[1,2,3,4,5]})")), std::nullopt);
    EXPECT_EQ(logic_bounds(bytes_of("[]")), std::nullopt);
}

TEST(ProvinceRemap, ReadsEachMemberByItsRules) {
    ChunkLoadContext ctx;
    ASSERT_TRUE(ctx.load_province_remap(bytes_of(R"({"provinces":[
        {"mat":[1,-2,2.5,4294967297],"geo":[7],"terrain":3,"seg":10,"circle":-1,"building":"x","area":5},
        {"terrain":2.0},
        "not an object"
    ]})")));
    ASSERT_EQ(ctx.remap.size(), 3u);
    EXPECT_EQ(ctx.remap[0], (ProvinceRemap{{1, 0, 0, 1}, {7}, 3u, 10, 0, 0, 5}));
    EXPECT_EQ(ctx.remap[1], ProvinceRemap{});  // a float terrain counts as absent
    EXPECT_EQ(ctx.remap[2], ProvinceRemap{});
}

TEST(ProvinceRemap, LookupsAndFailures) {
    ChunkLoadContext ctx;
    auto empty = ctx.remap_for(0);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "missing national province remap");

    EXPECT_EQ(ctx.load_province_remap(bytes_of(R"({"other":[]})")).error(), "maps.json: no provinces");
    EXPECT_FALSE(ctx.load_province_remap(bytes_of("{")));
    ASSERT_TRUE(ctx.load_province_remap(bytes_of(R"({"provinces":[{"seg":1},{"seg":2}]})")));
    EXPECT_EQ(ctx.remap_for(1).value()->seg, 2u);
    // A province past the table is an error, never a chunk left with its local numbers.
    auto past = ctx.remap_for(2);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), "national province 2 is not in the province remap");
    // A failed reload keeps the old table.
    EXPECT_FALSE(ctx.load_province_remap(bytes_of("[]")));
    EXPECT_EQ(ctx.remap.size(), 2u);
}

TEST(ProvinceRemap, SideFilesAreClearedAndFarFormNeedsTheSwitch) {
    ChunkLoadContext ctx;
    ctx.put_roofs("t1", {1});
    ctx.put_trees("t1", {2});
    ctx.put_aerial("t1", {3});
    ctx.put_facades("t1", {4});
    ctx.put_roofs("t2", {5});
    ctx.clear_side_files("t1");
    EXPECT_FALSE(ctx.side_files.contains(roofs_path("t1")));
    EXPECT_FALSE(ctx.side_files.contains(treesnat_path("t1")));
    EXPECT_FALSE(ctx.side_files.contains(aerial_path("t1")));
    EXPECT_FALSE(ctx.side_files.contains(facades_path("t1")));
    EXPECT_TRUE(ctx.side_files.contains(roofs_path("t2")));
    EXPECT_EQ(aerial_path("far/3_4"), "textures/aerial/far/3_4.webp");
    EXPECT_FALSE(ctx.far_form("far/3_4"));
    ctx.far_tiles = true;
    EXPECT_TRUE(ctx.far_form("far/3_4"));
    EXPECT_FALSE(ctx.far_form("3_4"));
}

}  // namespace
}  // namespace dv::session
