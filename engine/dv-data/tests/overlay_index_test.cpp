#include "dv-data/overlay_index.hpp"

#include "dv-data/gz.hpp"
#include "testkit/capture.hpp"

#include <gtest/gtest.h>

namespace dv::data {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }
std::string text_of(const Bytes& b) { return {b.begin(), b.end()}; }

Result<OverlayIndex> load(std::string_view s) { return load_overlay_index(bytes_of(s)); }

constexpr std::string_view kDoc = R"({
  "base": "/staging/world-a/",
  "overlays": [
    {"id": "one", "palette": "o-x", "poly": [[[0,0],[1,0],[1,1],[2]], [[0,0],[1,0],[1,1],"p",[2,"z"]], 5]},
    {"palette": "o-dropped"},
    {"id": "two", "palette": "o-"}
  ],
  "render": {"palette": "staging/world-a/palette.dvb.gz", "chunks": [
    {"key": "1_2", "palette": "o-x", "file": "staging/world-a/o-x/c.dvb", "rich_file": 7},
    {"key": "3_4", "palette": "o-dropped", "file": "staging/world-a/o-x/d.dvb"}
  ]},
  "tiles": [["1_2","o-x",5], ["1_3","o-x",-1], ["1_4","o-x",2.5], ["1_5","o-",4294967297],
            ["1_6","o-dropped",1], ["nokey","o-x",1]]
})";

TEST(OverlayIndex, LoadsAndFilters) {
    for (const Bytes& in : {bytes_of(kDoc), gzip_to_vec(bytes_of(kDoc), 1)}) {
        auto idx = load_overlay_index(in);
        ASSERT_TRUE(idx) << idx.error();
        EXPECT_EQ(idx->base, "staging/world-a");
        EXPECT_EQ(idx->palettes, (std::vector<std::string>{"o-x", "o-"}));
        ASSERT_EQ(idx->overlays.size(), 2u);
        EXPECT_EQ(idx->overlays[0].rings.size(), 2u);
        EXPECT_EQ(idx->overlays[0].rings[1].size(), 3u);
        ASSERT_TRUE(idx->render);
        EXPECT_EQ(idx->render->chunks.size(), 1u);
        ASSERT_EQ(idx->tiles.size(), 2u);
        EXPECT_EQ(idx->tiles[0].number, 5u);
        EXPECT_EQ(idx->tiles[1].palette, 1u);
        EXPECT_EQ(idx->tiles[1].number, 1u);
    }
}

TEST(OverlayIndex, Failures) {
    struct Case {
        std::string doc;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"base":"staging/world-"})", "overlays.json: bad base staging/world-"},
        {R"({"base":"staging/world-)" + std::string(49, 'a') + "\"}",
         "overlays.json: bad base staging/world-" + std::string(49, 'a')},
        {R"({"base":"staging/World-a"})", "overlays.json: bad base staging/World-a"},
        {R"({"base":"staging/world-a_b"})", "overlays.json: bad base staging/world-a_b"},
        {R"({"overlays":[{"id":"a","palette":"o-2"}]})", "overlays.json: bad palette o-2"},
        {R"({"overlays":[{"id":"a","palette":"O-a"}]})", "overlays.json: bad palette O-a"},
        {R"({"render":{}})", "overlays.json: render palette  outside the stage"},
        {R"({"base":"staging/world-a","render":{"palette":"x"}})", "overlays.json: render palette x outside the stage"},
        {R"({"base":"staging/world-a","render":{"palette":"staging/world-a/palette.dvb.gz",
            "chunks":[{"key":"1_1","rich_file":"staging/world-a/o-x/../y"}]}})",
         "overlays.json: render chunk outside the stage"},
        {R"({"base":"staging/world-a","render":{"palette":"staging/world-a/palette.dvb.gz",
            "chunks":[{"file":"staging/world-a/o-x/c"}]}})",
         "overlays.json: render chunk outside the stage"},
        {R"({"base":"staging/world-a","render":{"palette":"staging/world-a/palette.dvb.gz",
            "chunks":[{"key":"1_1","far_file":"other/o-x/c"}]}})",
         "overlays.json: render chunk outside the stage"},
    };
    for (const auto& c : cases) {
        auto r = load(c.doc);
        ASSERT_FALSE(r) << c.doc;
        EXPECT_EQ(r.error(), c.error);
    }
    auto notjson = load("{");
    ASSERT_FALSE(notjson);
    EXPECT_EQ(notjson.error().rfind("overlays.json: ", 0), 0u);
    EXPECT_TRUE(is_staging_name("staging/overlay-x1"));
    EXPECT_FALSE(is_staging_name("staging/overlay-"));
}

TEST(OverlayIndex, Paths) {
    auto idx = load(kDoc);
    ASSERT_TRUE(idx);
    EXPECT_EQ(overlay_logic_path(*idx, "logic/o-x/1_2.dvl.gz"), "staging/world-a/logic/o-x/1_2.dvl.gz");
    EXPECT_EQ(overlay_logic_path(*idx, "logic/o-x"), "staging/world-a/logic/o-x");
    EXPECT_EQ(overlay_logic_path(*idx, "logic/base/1_2.dvl.gz"), "logic/base/1_2.dvl.gz");
    EXPECT_EQ(overlay_texture_path(*idx, "textures/o-x/a.webp"), "staging/world-a/o-x/textures/a.webp");
    EXPECT_FALSE(overlay_texture_path(*idx, "textures/o-x"));
    EXPECT_FALSE(overlay_texture_path(*idx, "textures/o-x/../a"));
    auto nobase = load(R"({"overlays":[{"id":"a","palette":"o-x"}]})");
    ASSERT_TRUE(nobase);
    EXPECT_EQ(overlay_logic_path(*nobase, "logic/o-x/1_2.dvl.gz"), "logic/o-x/1_2.dvl.gz");
    EXPECT_FALSE(overlay_texture_path(*nobase, "textures/o-x/a.webp"));
}

TEST(OverlayIndex, MergesIndexes) {
    auto idx = load(kDoc);
    ASSERT_TRUE(idx);
    const Bytes logic = bytes_of(R"({"tiles":[["1_2",0,9],["7_7",1,1],["1_2",0,8]],"z":1})");
    EXPECT_EQ(text_of(merge_overlay_tiles(*idx, logic, 10)),
              R"({"tiles":[["1_2",0,9],["7_7",1,1],["1_2",10,5],["1_5",11,1]],"z":1})");
    EXPECT_EQ(text_of(merge_overlay_tiles(*idx, bytes_of(R"({ "a" : 1 })"), 10)), R"({"a":1})");
    EXPECT_EQ(text_of(merge_overlay_tiles(*idx, bytes_of("not json"), 10)), "not json");

    const Bytes chunks = bytes_of(R"({"chunks":[{"key":"1_2","file":"old"},{"key":"9_9"}]})");
    EXPECT_EQ(text_of(merge_overlay_chunks(*idx, chunks, 4)),
              R"({"chunks":[{"file":"staging/world-a/o-x/c.dvb","key":"1_2","p":4,"rich_file":7},{"key":"9_9"}]})");
}

TEST(OverlayIndex, RegistersTilesAndSkipsCodesPast255) {
    auto idx = load(kDoc);
    ASSERT_TRUE(idx);
    LogicTileIndex tiles;
    tiles[{1, 2}] = {0, 0};
    std::vector<std::string> packs = {"base", "o-"};
    EXPECT_EQ(register_overlay_tiles(*idx, tiles, packs), 2u);
    EXPECT_EQ(packs, (std::vector<std::string>{"base", "o-", "o-x"}));
    EXPECT_EQ(tiles[std::pair(1, 2)], (std::pair<std::uint8_t, std::uint32_t>{2, 5}));
    EXPECT_EQ(tiles[std::pair(1, 5)], (std::pair<std::uint8_t, std::uint32_t>{1, 1}));

    std::vector<std::string> many(300, "p");
    LogicTileIndex t2;
    testkit::LogCapture log;
    register_overlay_tiles(*idx, t2, many);
    EXPECT_TRUE(t2.empty());  // both palettes got codes 300 and 301
    EXPECT_TRUE(log.contains("beyond 255"));
}

// "o-" and the number written in letters a to j, so every overlay has a palette of its own.
std::string palette_name(std::size_t i) {
    std::string s = "o-";
    for (char c : std::to_string(i)) s += static_cast<char>('a' + (c - '0'));
    return s;
}

TEST(OverlayIndex, ManyOverlaysLoadRegisterAndLogOnce) {
    // Thousands of overlays, each palette also named in the tiles and chunks; the later half of
    // the tiles lands past pack code 255 and is skipped with one line for all of them.
    constexpr std::size_t kCount = 6000;
    std::string doc = R"({"base":"staging/world-a","overlays":[)";
    for (std::size_t i = 0; i < kCount; ++i) {
        if (i) doc += ',';
        doc += R"({"id":"x","palette":")" + palette_name(i) + R"("})";
    }
    doc += R"(],"render":{"palette":"staging/world-a/palette.dvb.gz","chunks":[)";
    for (std::size_t i = 0; i < kCount; ++i) {
        if (i) doc += ',';
        doc += R"({"key":"1_)" + std::to_string(i) + R"(","palette":")" + palette_name(kCount - 1 - i) + R"("})";
    }
    doc += R"(]},"tiles":[)";
    for (std::size_t i = 0; i < kCount; ++i) {
        if (i) doc += ',';
        doc += R"([")" + std::to_string(i) + R"(_0",")" + palette_name(i) + R"(",)" + std::to_string(i) + "]";
    }
    doc += "]}";
    auto idx = load(doc);
    ASSERT_TRUE(idx) << idx.error();
    ASSERT_EQ(idx->tiles.size(), kCount);
    ASSERT_EQ(idx->render->chunks.size(), kCount);
    EXPECT_EQ(idx->tiles[4321].palette, 4321u);
    EXPECT_EQ(overlay_logic_path(*idx, "logic/" + palette_name(5999) + "/1_2.dvl.gz"),
              "staging/world-a/logic/" + palette_name(5999) + "/1_2.dvl.gz");
    const Bytes merged = merge_overlay_chunks(*idx, bytes_of(R"({"chunks":[]})"), 10);
    EXPECT_NE(text_of(merged).find(R"("key":"1_0","p":6009)"), std::string::npos);

    LogicTileIndex tiles;
    std::vector<std::string> packs(200, "base");
    packs.push_back(palette_name(3));  // already known: keeps its code
    testkit::LogCapture log;
    EXPECT_EQ(register_overlay_tiles(*idx, tiles, packs), kCount);
    EXPECT_EQ(packs.size(), 200 + kCount);
    EXPECT_EQ(tiles.size(), 56u);  // codes 200 to 255
    EXPECT_EQ(tiles[std::pair(3, 0)], (std::pair<std::uint8_t, std::uint32_t>{200, 3}));
    EXPECT_EQ(tiles[std::pair(55, 0)], (std::pair<std::uint8_t, std::uint32_t>{255, 55}));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("5944 tiles skipped")) << log.lines()[0];
    EXPECT_TRUE(log.contains("beyond 255"));
}

TEST(OverlayIndex, TextureDetailFile) {
    TextureEntry e;
    e.file = "a.webp";
    e.low_file = "a-low.webp";
    e.phone_file = "a-phone.webp";
    EXPECT_EQ(texture_detail_file(e, true, true), (std::pair<std::string, std::uint32_t>{"a-phone.webp", 1}));
    e.phone_shift = read_lenient_size(core::Json(2.9));
    EXPECT_EQ(texture_detail_file(e, false, true)->second, 2u);
    e.phone_shift = read_lenient_size(core::Json(-1));
    EXPECT_EQ(texture_detail_file(e, false, true)->second, 1u);
    e.phone_shift = read_lenient_size(core::Json(4294967298ull));
    EXPECT_EQ(texture_detail_file(e, false, true)->second, 2u);
    EXPECT_EQ(texture_detail_file(e, true, false), (std::pair<std::string, std::uint32_t>{"a-low.webp", 1}));
    EXPECT_FALSE(texture_detail_file(e, false, false));
    e.file = "a.raw";
    EXPECT_FALSE(texture_detail_file(e, true, true));
}

}  // namespace
}  // namespace dv::data
