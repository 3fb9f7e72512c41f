// Tile keys, street-lamp classes, the region profile rules, the side records of dvb containers,
// the asset error's debug form and the logic tile header.
#include "dv-data/dvb_doc.hpp"
#include "dv-data/logic_tile.hpp"
#include "dv-data/map.hpp"

#include "dv-core/env.hpp"

#include "error_text.hpp"

#include <gtest/gtest.h>

namespace dv::data {
namespace {

using Key = std::optional<std::pair<std::int32_t, std::int32_t>>;

TEST(MapHelpers, TileKeys) {
    const std::pair<const char*, Key> cases[] = {
        {"12_-7", std::pair{12, -7}},
        {"+3_+4", std::pair{3, 4}},
        {"007_0", std::pair{7, 0}},
        {"-0_00000000000000000000005", std::pair{0, 5}},
        {"-2147483648_2147483647", std::pair{-2147483648, 2147483647}},
        {"2147483648_0", std::nullopt},
        {"0_-2147483649", std::nullopt},
        {"1_2_3", std::nullopt},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"-_1", std::nullopt},
        {"1 _2", std::nullopt},
        {"1_ 2", std::nullopt},
        {"1_2 ", std::nullopt},
        {"12", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999999999_1", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_tile_key(text), want) << text;
}

TEST(MapHelpers, LampClasses) {
    struct Case {
        const char* c;
        float speed;
        int for_lamps, lit, unlit;
    };
    const Case cases[] = {
        {"primary", 50, 2, 1, 0},      {"primary", 0, 3, 1, 2},      {"primary", 80, 3, 1, 2},
        {"secondary_link", 30, 2, 1, 0}, {"tertiary", 50, 2, 1, 0},  {"tertiary", 51, 3, 1, 2},
        {"unclassified", 60, 2, 1, 2}, {"unclassified", 59, 1, 1, 2}, {"road", 0, 1, 1, 2},
        {"Motorway", 0, 1, 1, 4},      {"trunk", 0, 3, 3, 3},        {"footway", 0, 1, 4, 4},
        {"residential", 0, 1, 1, 0},   {"living_street", 70, 1, 1, 0}, {"weird", 0, 1, 1, 4},
        {"weird", 40, 1, 1, 0},        {"service", 30, 1, 4, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(road_class_for_lamps(c.c, c.speed), c.for_lamps) << c.c << " " << c.speed;
        EXPECT_EQ(road_lamp_class(c.c, c.speed, true), c.lit) << c.c << " " << c.speed;
        EXPECT_EQ(road_lamp_class(c.c, c.speed, false), c.unlit) << c.c << " " << c.speed;
    }
    EXPECT_EQ(leading_number_text("50 km/h"), "50");
    EXPECT_EQ(leading_number_text("1.250,5x"), "1.250,5");
    EXPECT_EQ(leading_number_text("km 50"), "");
    EXPECT_EQ(leading_number_text(" 5"), "");
}

TEST(MapHelpers, GardenKitSwitch) {
    for (const char* on : {"1", "on", "true"}) EXPECT_TRUE(garden_kit_value_on(on)) << on;
    for (const char* off : {"ON", "yes", " 1", "", "true "}) EXPECT_FALSE(garden_kit_value_on(off)) << off;
    EXPECT_FALSE(garden_kit_value_on(std::nullopt));
    // The process-wide answer is read once and then kept.
    const bool first = garden_kit_enabled();
    EXPECT_EQ(garden_kit_enabled(), first);
}

TEST(RegionProfile, DefaultsAndRules) {
    const auto d = default_region_profile();
    EXPECT_EQ(d.country, "NL");
    EXPECT_EQ(d.plate.style, "nl-sidecode");
    EXPECT_EQ(d.speedLimits.urban, 50.0);

    auto region = [](std::string_view text) {
        auto r = read_region_text(text);
        EXPECT_TRUE(r) << text << ": " << r.error();
        return r ? std::optional<Region>(*r) : std::nullopt;
    };
    for (const char* text : {"{}", R"({"profile":null})", R"({"profile":{}})"}) {
        const auto r = region(text);
        EXPECT_EQ(profile_or_default(r).timezone, "Europe/Amsterdam") << text;
        EXPECT_EQ(urban_speed_limit(r), 50.0) << text;
        EXPECT_EQ(region_country_code(r), "NL") << text;
    }
    EXPECT_EQ(urban_speed_limit(std::nullopt), 50.0);
    EXPECT_EQ(region_country_code(std::nullopt), "NL");

    const auto be = region(R"({"profile":{"country":"BE","speedLimits":{"urban":60}},"speedRules":{"urban":null}})");
    EXPECT_EQ(profile_or_default(be).voiceLang, "nl");
    EXPECT_EQ(profile_or_default(be).speedLimits.residential, 30.0);
    EXPECT_EQ(urban_speed_limit(be), 60.0);
    EXPECT_EQ(region_country_code(be), "BE");
    const auto own = region(R"({"country":"de","profile":{"country":"BE"},"speedRules":{"urban":45}})");
    EXPECT_EQ(urban_speed_limit(own), 45.0);
    EXPECT_EQ(region_country_code(own), "de");
    EXPECT_EQ(profile_or_default(region(R"({"profile":{"speedLimits":[60,20]}})")).speedLimits.rural, 80.0);

    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {R"({"crowd":{"extraRiders":-1}})", "invalid value: integer `-1`, expected usize"},
        {R"({"crowd":{"extraRiders":2.5}})", "invalid type: floating point `2.5`, expected usize"},
        {R"({"crowd":{"streetCyclists":{}}})", "missing field `lines`"},
        {R"({"crowd":{"streetCyclists":[1]}})", "invalid length 1, expected struct StreetCyclists with 2 elements"},
        {R"({"sand":{"grip":null}})", "invalid type: null, expected f64"},
        {R"({"profile":{"plate":null}})", "invalid type: null, expected struct PlateStyle"},
        {R"({"crowd":{"parkedCars":null}})", "invalid type: null, expected a boolean"},
        {R"({"chunkSize":"256"})", "invalid type: string \"256\", expected f64"},
        {R"({"id":"a","id":"b"})", "duplicate field `id`"},
        {R"({"spawn":[10]})", "invalid length 1, expected an array of length 2"},
        {R"({} x)", "trailing characters"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(read_region_text(c.text)), c.error) << c.text;
    const auto sand = region(R"({"sand":{},"crowd":{"streetCyclists":null},"Spawn":[1,2]})");
    EXPECT_EQ(sand->sand->grip, 0.0);
    EXPECT_FALSE(sand->crowd->streetCyclists);
    EXPECT_FALSE(sand->spawn);
    EXPECT_TRUE(sand->extra.contains("Spawn"));
}

TEST(MapHelpers, CheckedIndices) {
    MapData map;
    map.nodes = {1, 2, 3, 4, 5};
    EXPECT_EQ(node_position(map, 1), (Point2{3, 4}));
    EXPECT_FALSE(node_position(map, 2));  // 2i + 1 = 5 is past the table
    EXPECT_FALSE(node_position(map, 0x8000000000000000ull));
    EXPECT_FALSE(node_position(map, ~0ull));
    Building b;
    EXPECT_FALSE(building_segment_range(b));
    b.seg0 = 4294967295u;
    b.segN = 4294967295u;
    EXPECT_EQ(building_segment_range(b), (std::pair<std::uint64_t, std::uint64_t>{4294967295u, 8589934590u}));
    b.segN = 0;
    EXPECT_FALSE(building_segment_range(b));
}

TEST(ContainerSideRecords, FileEntriesAndFacts) {
    auto f = read_dvb_file_entry(R"({"file":"textures/minimap/1_2.webp","other":[{}]})");
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->file, "textures/minimap/1_2.webp");
    EXPECT_FALSE(read_dvb_file_entry("{}")->file);
    EXPECT_FALSE(read_dvb_file_entry("[]")->file);
    EXPECT_FALSE(read_dvb_file_entry(R"({"file":null})")->file);

    struct Case {
        const char* text;
        const char* error;
    };
    const Case files[] = {
        {R"({"file":"a\/b"})", "invalid type: string \"a/b\", expected a borrowed string"},
        {R"({"file":3})", "invalid type: integer `3`, expected a borrowed string"},
        {R"("x")", "invalid type: string \"x\", expected struct File"},
        {R"({"file":"a","file":"b"})", "duplicate field `file`"},
        {R"({"file":"a"} ,)", "trailing characters"},
    };
    for (const auto& c : files) EXPECT_EQ(error_of(read_dvb_file_entry(c.text)), c.error) << c.text;

    auto facts = read_fact_list(R"([[2, 1998], {"s":1,"hz":null,"cx":4,"cz":5}, {"s":3,"hz":true}, {"s":4,"hz":0.5},
                                    {"y":7,"hz":true}, {"s":5,"hz":"yes"}, {"s":6,"hz":-1}])");
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_EQ((*facts)[0].y, 1998.0);
    EXPECT_FALSE((*facts)[0].hz);
    EXPECT_EQ((*facts)[0].cx, 0.0);
    ASSERT_TRUE((*facts)[1].hz);
    EXPECT_TRUE((*facts)[1].hz->is_null());
    const auto rows = fold_building_facts(R"([[2, 1998], {"s":1,"hz":null,"cx":4,"cz":5}, {"s":3,"hz":true},
                                              {"s":4,"hz":0.5}, {"y":7,"hz":true}, {"s":5,"hz":"yes"}, {"s":6,"hz":-1}])");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 6u);
    EXPECT_EQ((*rows)[0], core::Json::parse("[2, 1998, 0, 0, 0]"));
    EXPECT_EQ((*rows)[1], core::Json::parse("[1, 0, 0, 4, 5]"));
    EXPECT_EQ((*rows)[2][2], 1);
    EXPECT_EQ((*rows)[3][2], 1);
    EXPECT_EQ((*rows)[4][2], 0);
    EXPECT_EQ((*rows)[5][2], 0);

    const Case lists[] = {
        {"{}", "invalid type: map, expected a sequence"},
        {"[[1,2,3,4,5,6]]", "trailing characters"},
        {R"([{"cx":null}])", "invalid type: null, expected f64"},
        {R"([{"s":"1"}])", "invalid type: string \"1\", expected f64"},
        {R"([7])", "invalid type: integer `7`, expected struct Fact"},
    };
    for (const auto& c : lists) EXPECT_EQ(error_of(read_fact_list(c.text)), c.error) << c.text;
}

TEST(ContainerSideRecords, AssetErrorForms) {
    const auto e = AssetError::format("logic tile: \"truncated\"\n");
    EXPECT_EQ(e.debug(), R"(Format("logic tile: \"truncated\"\n"))");
    EXPECT_EQ(e.display(), "format: logic tile: \"truncated\"\n");
    EXPECT_EQ(AssetError::meshopt("index buffer truncated").debug(), R"(Meshopt("index buffer truncated"))");
    EXPECT_EQ(AssetError::gzip("x\x01").debug(), R"(Gzip("x\u{1}"))");
}

constexpr std::string_view kCore = R"({"bounds":[0,0,1,1],"nodes":[],"roads":[]})";

TEST(LogicTileHeader, RecordsAndFailures) {
    auto t = read_logic_tile_header(std::string(R"({"v":1,"key":"3_4","prov":7,"rect":[0,0,1000,1000],"core":)") +
                                    std::string(kCore) + R"(,"ids":[[1,2],[3]],"x":null} )" "\n ");
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->ids.roads, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(t->ids.nodes, (std::vector<std::uint32_t>{3}));
    EXPECT_TRUE(t->ids.info.empty());

    auto with_ids = [](std::string_view ids) {
        return error_of(read_logic_tile_header(std::string(R"({"v":1,"key":"k","prov":1,"rect":[0,0,1,1],"core":)") +
                                               std::string(kCore) + R"(,"ids":)" + std::string(ids) + "}"));
    };
    EXPECT_EQ(with_ids("{}"), "ok");
    EXPECT_EQ(with_ids(R"({"roads":null})"), "invalid type: null, expected a sequence");
    EXPECT_EQ(with_ids(R"({"roads":[4294967295]})"), "ok");
    EXPECT_EQ(with_ids(R"({"roads":[4294967296]})"), "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(with_ids(R"({"roads":[1.5]})"), "invalid type: floating point `1.5`, expected u32");
    EXPECT_EQ(with_ids(R"({"info":{"a":[1],"a":[2]},"zz":{}})"), "ok");
    EXPECT_EQ(with_ids(R"({"info":null})"), "invalid type: null, expected a map");

    auto info = read_logic_tile_header(std::string(R"(["v",1])"));
    EXPECT_EQ(error_of(info), "invalid type: string \"v\", expected u32");
    EXPECT_EQ(error_of(read_logic_tile_header(R"({"key":"k"})")), "missing field `v`");
    EXPECT_EQ(error_of(read_logic_tile_header(R"({"v":1,"prov":1,"rect":[0,0,1,1]})")), "missing field `key`");
    EXPECT_EQ(error_of(read_logic_tile_header(R"([1,"k",2,[0,0,1,1]])")),
              "invalid length 4, expected struct LogicTile with 6 elements");
    EXPECT_EQ(error_of(read_logic_tile_header(R"({"v":1,"rect":[0,0,1000]})")),
              "invalid length 3, expected an array of length 4");
    EXPECT_EQ(error_of(read_logic_tile_header(R"({"v":1,"key":"k","prov":1,"rect":[0,0,1,1],"core":{},"ids":{}})")),
              "missing field `bounds`");
    EXPECT_EQ(error_of(read_logic_tile_header("")), "EOF while parsing a value");
    EXPECT_EQ(error_of(read_logic_tile_header("  \n")), "EOF while parsing a value");
}

}  // namespace
}  // namespace dv::data
