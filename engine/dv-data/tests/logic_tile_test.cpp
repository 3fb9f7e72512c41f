#include "dv-data/logic_tile.hpp"

#include "dv-data/gz.hpp"
#include "testkit/capture.hpp"
#include "testkit/heights_writer.hpp"
#include "testkit/logic_tile_writer.hpp"
#include "testkit/record_dump.hpp"

#include <gtest/gtest.h>

namespace dv::data {
namespace {

using Bytes = std::vector<std::uint8_t>;

double g_now = 0.0;
double fake_now() { return g_now; }

Bytes heights() {
    return testkit::write_thgf({.cols = 2, .rows = 2, .cell = 500.0f}, {1.0f, 2.0f, 3.0f, 4.0f});
}

Bytes tile_file(std::string_view header) { return testkit::write_logic_tile(header, heights()); }

std::string header_with_core(std::string_view core) {
    return std::string(R"({"v":3,"key":"12_-3","prov":7,"rect":[0,1,2.5,3],"core":)") + std::string(core) +
           R"(,"ids":{"roads":[10,11],"info":{"bus":[1,2]}}})";
}

constexpr std::string_view kRichCore = R"({
  "bounds":[0,0,1000,1000], "nodes":[0,0,10,null,20,5],
  "roads":[{"c":"primary","n":[0,1,null,2.5],"b":1,"blocked":[1]},
           {"c":"residential","n":[-3,5000000000],"blocked":[2]}],
  "buildings":[{"p":[0,0,1,0,1,1],"id":4,"h":9.5}],
  "areas":[{"k":"water","p":[0,0,1,1,2,0],"h":[[0.5,0.5]]}],
  "shops":[{"type":"bakery","p":[1,2]},["bakery",[1,2]]],
  "humps":[{"x":1,"z":2,"dx":0,"dz":1,"hw":2,"l":3,"h":0.1,"k":1,"v":8}],
  "activities":[1,"two",{"road":0},null],
  "region":{"id":"nl","weather":{"rain":true}},
  "roadinfo":{"speed":[[0,50]]},
  "pois":[["cafe","food",[3,4]]],
  "unknown":{"skipped":[1,2,3]},
  "waste":[{"type":"bin","p":[1,1],"id":4294967297}]
})";

AssetResult<DecodedLogicTile> run_budgeted(const Bytes& file, std::optional<double> step_ms, int* polls = nullptr,
                                           core::SharedBudget b = core::make_budget()) {
    auto task = read_logic_tile_budgeted(std::make_shared<const Bytes>(file), b);
    int n = 0;
    for (;;) {
        if (step_ms) b->start(*step_ms);
        ++n;
        if (task.poll()) break;
    }
    if (polls) *polls = n;
    return task.take();
}

TEST(LogicTile, OneCallReadsHeaderCoreIdsAndHeights) {
    const Bytes file = tile_file(header_with_core(kRichCore));
    for (const Bytes& in : {file, gzip_to_vec(file, 6)}) {
        auto t = read_logic_tile(in);
        ASSERT_TRUE(t) << t.error().display();
        EXPECT_EQ(t->tile.v, 3u);
        EXPECT_EQ(t->tile.key, "12_-3");
        EXPECT_EQ(t->tile.prov, 7u);
        EXPECT_EQ(t->tile.rect[2], 2.5);
        EXPECT_EQ(t->tile.ids.roads, (std::vector<std::uint32_t>{10, 11}));
        EXPECT_EQ(t->tile.ids.info.at("bus").size(), 2u);
        const auto& roads = t->tile.core.roads;
        ASSERT_EQ(roads.size(), 2u);
        EXPECT_TRUE(roads[0].blocked.empty());  // b = 1 drops the blocked list
        EXPECT_EQ(roads[1].blocked, std::vector<std::uint32_t>{2});
        EXPECT_EQ(roads[0].n, (std::vector<std::uint32_t>{0, 1, 0, 2}));
        EXPECT_EQ(roads[1].n, (std::vector<std::uint32_t>{0, 4294967295u}));
        EXPECT_EQ(t->tile.core.shops.size(), 2u);
        EXPECT_EQ(t->tile.core.region->extra.count("weather"), 1u);
        EXPECT_EQ(t->heights.cols, 2u);
        EXPECT_EQ(t->heights.heights[3], 4.0f);
    }
}

TEST(LogicTile, BudgetedEqualsOneCall) {
    const Bytes file = tile_file(header_with_core(kRichCore));
    auto one = read_logic_tile(file);
    ASSERT_TRUE(one);
    const std::string want = testkit::record_text(one->tile);

    auto free_run = run_budgeted(file, std::nullopt);
    ASSERT_TRUE(free_run) << free_run.error().display();
    EXPECT_EQ(testkit::record_text(free_run->tile), want);
    EXPECT_EQ(free_run->heights.heights, one->heights.heights);

    testkit::on_fresh_thread([&] {
        g_now = 100.0;
        core::prof_install_clock(&fake_now);
        auto b = core::make_budget();
        int polls = 0;
        auto sliced = run_budgeted(file, 0.0, &polls, b);  // the deadline has always passed
        ASSERT_TRUE(sliced) << sliced.error().display();
        EXPECT_EQ(testkit::record_text(sliced->tile), want);
        EXPECT_EQ(b->yields + 1, static_cast<std::uint32_t>(polls));
        // 3 checks before the sections, one per section (7), one before the heights; 19 ticks
        EXPECT_EQ(b->yields, 11u);
        core::prof_install_clock(nullptr);
    });
}

TEST(LogicTile, TicksYieldEvery32ndRecord) {
    std::string roads = "[";
    for (int i = 0; i < 40; ++i) roads += std::string(i ? "," : "") + R"({"c":"x","n":[0]})";
    roads += "]";
    const Bytes file = tile_file(header_with_core(R"({"bounds":[0,0,1,1],"nodes":[],"roads":)" + roads + "}"));
    testkit::on_fresh_thread([&] {
        g_now = 0.0;
        core::prof_install_clock(&fake_now);
        auto b = core::make_budget();
        auto t = run_budgeted(file, 0.0, nullptr, b);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tile.core.roads.size(), 40u);
        EXPECT_EQ(b->ticks, 41u);   // n + 1 ticks for a section of n
        EXPECT_EQ(b->yields, 6u);  // 3 checks, 1 section check, tick 32, final check
        core::prof_install_clock(nullptr);
    });
}

std::string both_fail(const Bytes& file, AssetError::Kind kind) {
    auto a = read_logic_tile(file);
    auto b = run_budgeted(file, std::nullopt);
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
    if (a || b) return "";
    EXPECT_EQ(a.error().kind, kind);
    EXPECT_EQ(b.error().kind, kind);
    return a.error().text;
}

TEST(LogicTile, FramingFailures) {
    EXPECT_EQ(both_fail(Bytes{'D', 'V', 'L', '1', 0, 0, 0}, AssetError::Kind::Format), "logic tile: bad magic");
    EXPECT_EQ(both_fail(Bytes{'D', 'V', 'L', '2', 0, 0, 0, 0}, AssetError::Kind::Format), "logic tile: bad magic");
    EXPECT_EQ(both_fail(Bytes{'D', 'V', 'L', '1', 5, 0, 0, 0, '{'}, AssetError::Kind::Format),
              "logic tile: truncated");
    Bytes huge = {'D', 'V', 'L', '1', 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(both_fail(huge, AssetError::Kind::Format), "logic tile: truncated");
    // header exactly filling the file leaves an empty height file
    const std::string h = header_with_core(R"({"bounds":[0,0,1,1],"nodes":[],"roads":[]})");
    EXPECT_EQ(both_fail(testkit::write_logic_tile(h, {}), AssetError::Kind::Format).rfind("heights: ", 0), 0u);
    both_fail(testkit::write_logic_tile("", heights()), AssetError::Kind::Json);
    auto spaces = read_logic_tile(testkit::write_logic_tile(h + " \n", heights()));
    EXPECT_TRUE(spaces);
    both_fail(testkit::write_logic_tile(h + " x", heights()), AssetError::Kind::Json);
    both_fail(Bytes{0x1f, 0x8b, 0x08, 0x00, 0x01}, AssetError::Kind::Gzip);
}

TEST(LogicTile, HeaderAndCoreFailures) {
    const std::string core_ok = R"({"bounds":[0,0,1,1],"nodes":[],"roads":[]})";
    const std::vector<std::string> bad = {
        R"({"v":-1,"key":"k","prov":1,"rect":[0,0,1,1],"core":)" + core_ok + R"(,"ids":{}})",
        R"({"v":1,"key":"k","prov":4294967296,"rect":[0,0,1,1],"core":)" + core_ok + R"(,"ids":{}})",
        R"({"v":1,"key":"k","prov":2.5,"rect":[0,0,1,1],"core":)" + core_ok + R"(,"ids":{}})",
        R"({"v":1,"key":"k","prov":1,"rect":[0,0,1],"core":)" + core_ok + R"(,"ids":{}})",
        R"({"v":1,"key":"k","prov":1,"rect":[0,0,1,1,1],"core":)" + core_ok + R"(,"ids":{}})",
        R"({"v":1,"key":"k","prov":1,"rect":[0,0,1,1],"core":)" + core_ok + R"(,"ids":{"info":null}})",
        R"({"v":1,"key":"k","prov":1,"rect":[0,0,1,1],"core":)" + core_ok + R"(,"ids":{"roads":null}})",
        R"({"v":1,"key":"k","prov":1,"rect":[0,0,1,1],"core":)" + core_ok + "}",
        header_with_core(R"({"bounds":[0,0,1,1],"nodes":[]})"),
        header_with_core(R"({"bounds":[0,0,1,1],"nodes":[],"roads":[],"roads":[]})"),
        header_with_core(R"({"bounds":[0,0,1,1],"nodes":[],"roads":{}})"),
        header_with_core(R"({"bounds":[0,0,1,1],"nodes":[],"roads":[],"humps":[{"x":1,"z":2,"dx":0,"dz":1,"hw":2,"l":3,"h":0.1,"v":8}]})"),
        header_with_core(R"([1])"),
    };
    for (const auto& h : bad) both_fail(tile_file(h), AssetError::Kind::Json);
    const auto missing_roads = both_fail(tile_file(bad[8]), AssetError::Kind::Json);
    EXPECT_NE(missing_roads.find("missing field `roads`"), std::string::npos) << missing_roads;
    const auto dup = both_fail(tile_file(bad[9]), AssetError::Kind::Json);
    EXPECT_NE(dup.find("duplicate field `roads`"), std::string::npos) << dup;
    const auto ref = both_fail(tile_file(header_with_core(R"({"bounds":[0,0,1,1],"nodes":{"$":0},"roads":[]})")),
                               AssetError::Kind::Json);
    EXPECT_NE(ref.find("unresolved typed array reference 0"), std::string::npos) << ref;
    const auto noref = both_fail(
        tile_file(header_with_core(R"({"bounds":[0,0,1,1],"nodes":[],"roads":[{"c":"x","n":{"a":1}}]})")),
        AssetError::Kind::Json);
    EXPECT_NE(noref.find("typed array reference without \"$\""), std::string::npos) << noref;

    // the array form of the header reads like the object form
    auto arr = read_logic_tile(tile_file(R"([1,"k",2,[0,0,1,1],)" + core_ok + ",[]]"));
    ASSERT_TRUE(arr) << arr.error().display();
    EXPECT_EQ(arr->tile.prov, 2u);
    EXPECT_TRUE(arr->tile.ids.roads.empty());
}

TEST(LogicTile, NonUtf8HeaderFailsDifferently) {
    std::string h = header_with_core(R"({"bounds":[0,0,1,1],"nodes":[],"roads":[]})");
    h[h.find("\"k")] = '\xff';  // inside the key text
    const Bytes file = tile_file(h);
    auto a = read_logic_tile(file);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().kind, AssetError::Kind::Json);
    auto b = run_budgeted(file, std::nullopt);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().kind, AssetError::Kind::Format);
    EXPECT_EQ(b.error().text, "invalid utf-8 sequence of 1 bytes from index " + std::to_string(h.find('\xff')));
}

TEST(LogicTile, DroppedWhileSuspended) {
    const Bytes file = tile_file(header_with_core(kRichCore));
    testkit::on_fresh_thread([&] {
        core::prof_install_clock(&fake_now);
        auto b = core::make_budget();
        b->start(0.0);
        auto task = read_logic_tile_budgeted(std::make_shared<const Bytes>(file), b);
        for (int i = 0; i < 6; ++i) EXPECT_FALSE(task.poll());
        core::prof_install_clock(nullptr);
    });  // the sanitizer build checks that nothing leaks
}

TEST(LogicTile, Utf8Errors) {
    auto err = [](Bytes b) { return utf8_error(b).value_or("ok"); };
    EXPECT_EQ(err({'a', 0xC3, 0xA9}), "ok");
    EXPECT_EQ(err({'a', 0xC3}), "incomplete utf-8 byte sequence from index 1");
    EXPECT_EQ(err({0xE0, 0x80, 0x80}), "invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ(err({0xE2, 0x82, 'x'}), "invalid utf-8 sequence of 2 bytes from index 0");
    EXPECT_EQ(err({0xF0, 0x9F, 0x98, 'x'}), "invalid utf-8 sequence of 3 bytes from index 0");
    EXPECT_EQ(err({0xC0, 0x80}), "invalid utf-8 sequence of 1 bytes from index 0");
}

// The verdict of both decoders on one file: the record text when both read it, "fail" when both
// refuse it, "disagree" otherwise.
std::string verdict(const Bytes& file) {
    auto one = read_logic_tile(file);
    auto two = run_budgeted(file, std::nullopt);
    if (one && two) {
        const std::string a = testkit::record_text(one->tile), b = testkit::record_text(two->tile);
        return a == b ? a : "disagree";
    }
    if (!one && !two) return "fail";
    return "disagree: " + (one ? two.error().display() : one.error().display());
}

std::string nested_value(std::size_t levels) {
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

TEST(LogicTile, BothDecodersGiveOneVerdict) {
    const std::string base = R"("bounds":[0,0,1,1],"nodes":[],"roads":[{"c":"x","n":[0]}])";
    struct Case {
        std::string core;
        bool ok;
    };
    const Case cases[] = {
        // skipped text is still JSON text, UTF-8 included
        {"{" + base + ",\"zz\":\"\xff\"}", false},
        {"{" + base + ",\"zz\":[\"\xc3\"]}", false},
        {"{" + base + ",\"zz\":\"\\ud800\"}", false},
        {"{" + base + ",\"zz\":\"caf\xc3\xa9\"}", true},
        // a repeated undeclared member is dropped each time; a repeated field fails
        {"{" + base + R"(,"zz":1,"zz":{"a":2},"zz":[3])" + "}", true},
        {"{" + base + R"(,"bounds":[0,0,2,2])" + "}", false},
        {"{" + base + R"(,"shops":[],"shops":[])" + "}", false},
        // the array form of map data reads in both
        {R"(["a",[0,0],[0,0,1,1],null,null,[],[],[],[],[{"c":"x","n":[0]}]])", true},
        {R"(["a",[0,0],[0,0,1,1]])", false},
        // one nesting limit, met at the same depth: header, core, section, element
        {"{" + base + ",\"activities\":[" + nested_value(core::kJsonDepthLimit - 3) + "]}", true},
        {"{" + base + ",\"activities\":[" + nested_value(core::kJsonDepthLimit - 2) + "]}", false},
        {"{" + base + ",\"region\":{\"w\":" + nested_value(core::kJsonDepthLimit - 3) + "}}", true},
        {"{" + base + ",\"region\":{\"w\":" + nested_value(core::kJsonDepthLimit - 2) + "}}", false},
        // a skipped member has no depth limit
        {"{" + base + ",\"zz\":" + nested_value(100000) + "}", true},
    };
    for (const auto& c : cases) {
        const std::string v = verdict(tile_file(header_with_core(c.core)));
        EXPECT_EQ(v.rfind("disagree", 0), std::string::npos) << v << "\n" << c.core.substr(0, 120);
        EXPECT_EQ(v != "fail", c.ok) << c.core.substr(0, 120);
    }
    // An ignored member of the header itself is held to the same rules.
    const std::string h = header_with_core("{" + base + "}");
    EXPECT_EQ(verdict(tile_file(h.substr(0, h.size() - 1) + ",\"x\":\"\xff\"}")), "fail");
    const auto dup = read_logic_tile(tile_file(header_with_core("{" + base + R"(,"bounds":[0,0,2,2])" + "}")));
    ASSERT_FALSE(dup);
    EXPECT_NE(dup.error().text.find("duplicate field `bounds`"), std::string::npos) << dup.error().text;
}

TEST(LogicTile, ManyCoreMembersAreScannedInSlices) {
    // 100,000 undeclared members between two checks: the scan offers to yield every 32 members
    // and still gives the one-call result.
    std::string core = R"({"bounds":[0,0,1,1],"nodes":[],"roads":[])";
    for (int i = 0; i < 100000; ++i) core += ",\"m" + std::to_string(i % 500) + "\":" + std::to_string(i);
    core += "}";
    const Bytes file = tile_file(header_with_core(core));
    const std::string want = verdict(file);
    ASSERT_NE(want, "fail");
    ASSERT_EQ(want.rfind("disagree", 0), std::string::npos) << want;
    testkit::on_fresh_thread([&] {
        g_now = 0.0;
        core::prof_install_clock(&fake_now);
        auto b = core::make_budget();
        int polls = 0;
        auto sliced = run_budgeted(file, 0.0, &polls, b);
        ASSERT_TRUE(sliced) << sliced.error().display();
        EXPECT_EQ(testkit::record_text(sliced->tile), want);
        EXPECT_GE(b->yields, 100003u / 32);
        EXPECT_EQ(b->yields + 1, static_cast<std::uint32_t>(polls));
        core::prof_install_clock(nullptr);
    });
}

TEST(LogicTile, InflationStopsAtTheTileCap) {
    // A compressed tile that would inflate past the cap is refused by both decoders before it
    // fills memory: 96 MiB of zeros after a valid header, in members of 16 MiB.
    const std::string h = header_with_core(R"({"bounds":[0,0,1,1],"nodes":[],"roads":[]})");
    Bytes file = gzip_to_vec(tile_file(h), 1);
    const Bytes zeros = gzip_to_vec(Bytes(16u << 20, 0), 9);
    for (int i = 0; i < 6; ++i) file.insert(file.end(), zeros.begin(), zeros.end());
    auto a = read_logic_tile(file);
    auto b = run_budgeted(file, std::nullopt);
    ASSERT_FALSE(a);
    ASSERT_FALSE(b);
    EXPECT_EQ(a.error(), AssetError::format("logic tile: inflated size exceeds limit"));
    EXPECT_EQ(b.error(), a.error());
}

TEST(LogicTile, TileKeys) {
    EXPECT_EQ(format_tile_key(-1, 0), "-1_0");
    EXPECT_EQ(format_tile_key(12, -3), "12_-3");
    EXPECT_EQ(parse_tile_key("12_-3"), (std::pair<std::int32_t, std::int32_t>{12, -3}));
    EXPECT_EQ(parse_tile_key("+7_-2147483648"), (std::pair<std::int32_t, std::int32_t>{7, INT32_MIN}));
    for (std::string_view bad : {"1_2_3", "_5", "5_", "+_1", "a_1", "1_2147483648", "12", "1 _2", "1_0x1"})
        EXPECT_FALSE(parse_tile_key(bad)) << bad;
}

}  // namespace
}  // namespace dv::data
