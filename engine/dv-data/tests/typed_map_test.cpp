// The map chunk document and its element records, from plain JSON text and from typed documents.
#include "dv-data/typed_map.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace dv::data {
namespace {

template <class T>
std::string text_error(std::string_view text) {
    auto r = read_json_text<T>(text);
    return r ? std::string("ok") : r.error();
}

template <class T>
std::string node_error(std::string_view text) {
    auto v = parse_json_value(text);
    if (!v) return "parse: " + v.error();
    auto r = read_json_node<T>(*v);
    return r ? std::string("ok") : r.error();
}

// Strips " at line L column C" so that one table serves both encodings.
std::string bare(std::string e) {
    const auto at = e.rfind(" at line ");
    return at == std::string::npos ? e : e.substr(0, at);
}

TEST(MapRecords, ElementRecordRules) {
    struct Case {
        const char* what;
        std::string (*read)(std::string_view);
        const char* text;
        const char* error;  // the same in both encodings unless `node` says otherwise
        const char* node = nullptr;
    };
    const Case cases[] = {
        {"hump short", text_error<Hump>, "[1,2]", "invalid length 3, expected struct Hump with 11 elements"},
        {"hump no o", text_error<Hump>, "[1,2,3,4,5,6,7,8,9,10]", "ok"},
        {"hump o null elem", text_error<Hump>, R"({"x":1,"z":1,"dx":1,"dz":1,"hw":1,"l":1,"h":1,"k":1,"v":1,"o":[1,null]})",
         "invalid type: null, expected f64"},
        {"hump o null", text_error<Hump>, R"({"x":1,"z":1,"dx":1,"dz":1,"hw":1,"l":1,"h":1,"k":1,"v":1,"o":null})",
         "invalid type: null, expected a sequence"},
        {"bridge empty", text_error<BridgeSurface>, "[]", "invalid length 1, expected struct BridgeSurface with 9 elements"},
        {"bridge true", text_error<BridgeSurface>, "[true]", "invalid length 1, expected struct BridgeSurface with 9 elements"},
        {"bridge measured 1", text_error<BridgeSurface>, R"({"measured":1})", "invalid type: integer `1`, expected a boolean"},
        {"bridge node_k", text_error<BridgeSurface>, R"({"node_k":[-1]})", "invalid value: integer `-1`, expected u64"},
        {"shop short", text_error<Shop>, R"(["s"])", "invalid length 1, expected struct Shop with 4 elements"},
        {"shop ok", text_error<Shop>, R"(["s",[1,2]])", "ok"},
        {"shop pal 300", text_error<Shop>, R"(["s",[1,2],300])", "invalid value: integer `300`, expected u8"},
        {"shop pal 2.5", text_error<Shop>, R"(["s",[1,2],2.5])", "invalid type: floating point `2.5`, expected u8"},
        {"waste id", text_error<WasteSite>, R"(["t",[1,2],9223372036854775808])",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"place 4", text_error<Place>, R"(["a","b",[1,2],4])", "trailing characters",
         "invalid length 4, expected fewer elements in array"},
        {"place p ref", text_error<Place>, R"(["a","b",{"$":0}])", "invalid type: map, expected an array of length 2"},
        {"place p short", text_error<Place>, R"(["a","b",[1]])", "invalid length 1, expected an array of length 2"},
        {"place str", text_error<Place>, R"("x")", "invalid type: string \"x\", expected struct Place"},
        {"exit kind", text_error<WaterExit>, R"({"x":1,"z":1,"road_x":1,"road_z":1})", "missing field `kind`"},
        {"dike empty", text_error<Dike>, "[]", "ok"},
        {"waterway empty", text_error<Waterway>, "{}", "ok"},
        {"speed rules", text_error<SpeedRules>, "[]", "ok"},
        {"dike null", text_error<Dike>, R"({"p":null})", "ok"},
        {"landmark k", text_error<Landmark>, R"(["k"])", "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bare(c.read(c.text)), c.error) << c.what;
        std::string node;
        if (c.read == text_error<Hump>) node = node_error<Hump>(c.text);
        else if (c.read == text_error<BridgeSurface>) node = node_error<BridgeSurface>(c.text);
        else if (c.read == text_error<Shop>) node = node_error<Shop>(c.text);
        else if (c.read == text_error<WasteSite>) node = node_error<WasteSite>(c.text);
        else if (c.read == text_error<Place>) node = node_error<Place>(c.text);
        else if (c.read == text_error<WaterExit>) node = node_error<WaterExit>(c.text);
        else if (c.read == text_error<Dike>) node = node_error<Dike>(c.text);
        else if (c.read == text_error<Waterway>) node = node_error<Waterway>(c.text);
        else if (c.read == text_error<SpeedRules>) node = node_error<SpeedRules>(c.text);
        else if (c.read == text_error<Landmark>) node = node_error<Landmark>(c.text);
        if (std::string_view(c.text).find("{\"$\"") != std::string_view::npos) continue;
        EXPECT_EQ(node, c.node ? c.node : c.error) << c.what << " (typed)";
    }
}

TEST(MapRecords, FeatureReferencesAndDikeNaN) {
    auto doc = parse_json_value(R"({"t":"x","line":{"$":0}})");
    auto list = std::make_shared<TypedArrayList>();
    list->push_back({TypedArray::share(TypedArray{std::vector<float>{1.5f, 2}}), 1, false});
    auto f = read_typed_shared<Feature>(TypedDocument{*doc, list});
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->line, (std::vector<double>{1.5, 2}));
    auto d = read_json_text<Dike>(R"({"p":[1,null,2]})");
    ASSERT_TRUE(d);
    EXPECT_TRUE(std::isnan(d->p[1]));
}

TEST(MapRecords, RegionProfileDefaults) {
    for (const char* text : {"{}", "[]"}) {
        auto p = read_json_text<RegionProfile>(text);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->country, "NL");
        EXPECT_EQ(p->plate.pattern, "LL-DDD-L");
        EXPECT_EQ(p->speedLimits.motorwayMax, 130.0);
        EXPECT_EQ(p->timezone, "Europe/Amsterdam");
    }
    auto three = read_json_text<RegionProfile>(R"(["BE","fr","left"])");
    EXPECT_EQ(three->drivingSide, "left");
    EXPECT_EQ(three->currency, "EUR");
    EXPECT_EQ(node_error<RegionProfile>(R"(["a","b","c",{},{},"d","e","f","g"])"),
              "invalid length 9, expected fewer elements in array");
    EXPECT_EQ(read_json_text<PlateStyle>(R"(["be"])")->pattern, "LL-DDD-L");
}

TEST(MapRecords, RegionKeepsExtraMembers) {
    auto r = read_json_text<Region>(R"({"Name":"x","sand":null,"other":{"a":[1]},"features":["markt-stalls"]})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->name);
    EXPECT_FALSE(r->sand);
    EXPECT_EQ(r->extra.at("Name"), "x");
    EXPECT_EQ(r->extra.at("other")["a"][0], 1);
    const std::optional<Region> region = *r;
    EXPECT_TRUE(allow_list_contains(region, "markt-stalls"));
    EXPECT_FALSE(allow_list_contains(region, "markt-pigeons"));
    EXPECT_FALSE(allow_list_contains(region, "markt-stalls "));
    EXPECT_FALSE(allow_list_contains(Region{}, "markt-stalls"));
    EXPECT_TRUE(allow_list_contains(std::nullopt, "markt-pigeons"));
    EXPECT_EQ(bare(text_error<Region>("[]")), "invalid type: sequence, expected struct Region");
    EXPECT_EQ(bare(text_error<Region>(R"({"features":null})")), "invalid type: null, expected a sequence");
    EXPECT_EQ(bare(text_error<Region>(R"({"spawn":[1,2,3]})")), "trailing characters");
}

TEST(MapRecords, RoadAreaBuildingRules) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case roads[] = {
        {R"({"c":"r","n":[1.9,-3,null]})", "ok"},
        {R"({"c":"r","n":null})", R"(invalid type: null, expected a number array or {"$": index})"},
        {R"({"c":"r","n":[],"o":true})", "invalid type: boolean `true`, expected u8"},
        {R"({"c":"r","n":[],"o":1.0})", "invalid type: floating point `1.0`, expected u8"},
        {R"({"c":"r","n":[],"ly":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"c":"r","n":[],"w":null})", "invalid type: null, expected f64"},
        {R"({"c":"r","n":[],"name":null,"name":"x"})", "duplicate field `name`"},
        {R"({"c":"r","n":[],"bp":{"$":0}})", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : roads) EXPECT_EQ(bare(text_error<Road>(c.text)), c.error) << c.text;
    auto road = read_json_text<Road>(R"({"c":"r","n":[1.9,-3,null],"blocked":null,"bp":[1.5,null,2]})");
    ASSERT_TRUE(road);
    EXPECT_EQ(road->n, (std::vector<std::uint32_t>{1, 0, 0}));
    EXPECT_FALSE((*road->bp)[1]);

    const Case areas[] = {
        {R"({"p":[]})", "missing field `k`"},
        {R"({"k":"a","h":[null]})", R"(invalid type: null, expected a number array or {"$": index})"},
        {R"({"k":"a","id":7.0})", "invalid type: floating point `7.0`, expected u32"},
        {R"({"k":"a","p":null,"h":null,"id":null})", "ok"},
    };
    for (const auto& c : areas) EXPECT_EQ(bare(text_error<Area>(c.text)), c.error) << c.text;

    const Case buildings[] = {
        {"{}", "ok"},
        {R"({"id":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"id":null})", "invalid type: null, expected u32"},
        {R"({"cx":null})", "invalid type: null, expected f64"},
        {R"({"canopy":[1,null]})", "invalid type: null, expected f64"},
        {R"({"gh":1,"gh":0})", "duplicate field `gh`"},
    };
    for (const auto& c : buildings) EXPECT_EQ(bare(text_error<Building>(c.text)), c.error) << c.text;
    auto b = read_json_text<Building>(R"({"p":[1,null,2.5,3],"gh":2.5,"seg0":null})");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->gh);
    EXPECT_TRUE(std::isnan(b->p[1]));
    for (const char* gh : {"0", "0.0", "\"yes\"", "[1]", "null", "{}"})
        EXPECT_FALSE(read_json_text<Building>(std::string(R"({"gh":)") + gh + "}")->gh) << gh;
}

TEST(MapRecords, MapDataForms) {
    auto m = read_map_data_text(R"({"bounds":[0,0,100,100],"nodes":[1,null,2.5],"roads":[],"x":[{"y":[]}]})");
    ASSERT_TRUE(m) << m.error();
    EXPECT_TRUE(std::isnan(m->nodes[1]));
    EXPECT_FALSE(m->region);
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"{}", "missing field `bounds`"},
        {R"({"bounds":[0,0,1,1]})", "missing field `nodes`"},
        {R"({"bounds":[0,0,1,1],"nodes":[]})", "missing field `roads`"},
        {"[]", "invalid length 2, expected struct MapData with 31 elements"},
        {R"(["",[0,0],[0,0,1,1]])", "invalid length 8, expected struct MapData with 31 elements"},
        {R"(["",[0,0],[0,0,1,1],null,null,[],[],[],[]])", "invalid length 9, expected struct MapData with 31 elements"},
        {R"({"bounds":[0,0,1,1],"nodes":[],"roads":[],"detail":[1,2,3]})", "invalid length 3, expected an array of length 4"},
        {R"({"bounds":[0,0,1,1],"nodes":[],"roads":[],"land":[null]})",
         R"(invalid type: null, expected a number array or {"$": index})"},
        {R"({"bounds":[0,0,1,1],"nodes":[],"roads":[],"places":null})", "invalid type: null, expected a sequence"},
        {R"({"bounds":[0,0,1,1],"nodes":null,"roads":[]})", R"(invalid type: null, expected a number array or {"$": index})"},
        {R"({"bounds":[0,0,1,1],"nodes":[],"roads":[],"roadinfo":null,"roadinfo":{}})", "duplicate field `roadinfo`"},
        {R"({"bounds":[0,0,1,1],"nodes":[],"roads":[],"chunked":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"bounds":[0,0,1,1],"nodes":[],"roads":[],"circleCount":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"bounds":[0,0,1,1],"nodes":[],"roads":[],"buildingDensity":[["a"]]})",
         "invalid length 1, expected a tuple of size 2"},
        {R"({"bounds":[0,0,1,1],"nodes":[],"roads":[]} {})", "trailing characters"},
        {R"({"bounds":[0,0,1,1],"nodes":[],"roads":[],"region":[]})", "invalid type: sequence, expected struct Region"},
    };
    for (const auto& c : cases) EXPECT_EQ(bare(text_error<MapData>(c.text)), c.error) << c.text;
    auto ten = read_map_data_text(R"(["",[0,0],[0,0,1,1],null,null,[],[],[],[1,2],[{"c":"r","n":[0]}]])");
    ASSERT_TRUE(ten) << ten.error();
    EXPECT_EQ(ten->roads.size(), 1u);
}

// Inline number lists read from text go straight into the record's list; read through the value
// tree they pass through an f64 typed array first. Both must give the same elements, bit for bit
// (NaN for null, saturated integers), and fail on the same texts.
TEST(MapRecords, InlineListsFromTextMatchTheTree) {
    const char* bodies[] = {
        R"("nodes":[1,null,2.5,-0,1e300,-4.9e-324],"roads":[{"c":"r","n":[1.7,-1,5e9,null,4294967295,0]}])",
        R"("nodes":[],"roads":[{"c":"r","n":[]}],"buildings":[{"p":[0.1,16777217,1e39,-1e39,null]}])",
        R"("nodes":[9007199254740993,18446744073709551616,-9223372036854775809],"roads":[],)"
        R"("areas":[{"k":"g","p":null},{"k":"g","p":[1,2,3]}],"dikes":[{"p":[null]}])",
        R"("nodes":[1,2],"roads":[{"c":"r","n":{"a":1}}])",
        R"("nodes":[1,"2"],"roads":[])",
        R"("nodes":[1,[2]],"roads":[])",
        R"("nodes":[1,true],"roads":[])",
        R"("nodes":null,"roads":[])",
        R"("nodes":[1],"roads":[],"buildings":[{"p":[1,,2]}])",
        R"("nodes":[],"roads":[],"areas":[{"k":"g","h":[[1,2],[],[null,3.5]]}],"land":[[0.5],[1e-7,2]],)"
        R"("cycleRoutes":null)",
        R"("nodes":[],"roads":[],"areas":[{"k":"g","h":[[1],2]}])",
        R"("nodes":[],"roads":[],"land":[[1],{"$":0}])",
        R"("nodes":[],"roads":[],"land":[[1],[2,]])",
    };
    const auto same_bits = [](const auto& a, const auto& b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
    };
    for (const char* body : bodies) {
        const std::string text = std::string(R"({"bounds":[0,0,1,1],)") + body + "}";
        auto from_text = read_map_data_text(text);
        auto tree = parse_json_value(text);
        Result<MapData> from_tree = tree ? read_json_node<MapData>(*tree) : fail(tree.error());
        ASSERT_EQ(from_text.has_value(), from_tree.has_value()) << text;
        if (!from_text) continue;
        EXPECT_TRUE(same_bits(from_text->nodes, from_tree->nodes)) << text;
        ASSERT_EQ(from_text->roads.size(), from_tree->roads.size());
        for (std::size_t i = 0; i < from_text->roads.size(); ++i)
            EXPECT_EQ(from_text->roads[i].n, from_tree->roads[i].n) << text;
        ASSERT_EQ(from_text->buildings.size(), from_tree->buildings.size());
        for (std::size_t i = 0; i < from_text->buildings.size(); ++i)
            EXPECT_TRUE(same_bits(from_text->buildings[i].p, from_tree->buildings[i].p)) << text;
        ASSERT_EQ(from_text->areas.size(), from_tree->areas.size());
        for (std::size_t i = 0; i < from_text->areas.size(); ++i)
            EXPECT_TRUE(same_bits(from_text->areas[i].p, from_tree->areas[i].p)) << text;
        for (std::size_t i = 0; i < from_text->areas.size(); ++i) {
            ASSERT_EQ(from_text->areas[i].h.size(), from_tree->areas[i].h.size()) << text;
            for (std::size_t j = 0; j < from_text->areas[i].h.size(); ++j)
                EXPECT_TRUE(same_bits(from_text->areas[i].h[j], from_tree->areas[i].h[j])) << text;
        }
        ASSERT_EQ(from_text->land.size(), from_tree->land.size()) << text;
        for (std::size_t i = 0; i < from_text->land.size(); ++i)
            EXPECT_TRUE(same_bits(from_text->land[i], from_tree->land[i])) << text;
        ASSERT_EQ(from_text->dikes.size(), from_tree->dikes.size());
        for (std::size_t i = 0; i < from_text->dikes.size(); ++i)
            EXPECT_TRUE(same_bits(from_text->dikes[i].p, from_tree->dikes[i].p)) << text;
        // Read once, sized once: nothing left over to trim.
        EXPECT_EQ(from_text->nodes.capacity(), from_text->nodes.size());
    }
    // The conversions themselves, as a typed f64 array makes them.
    auto m = read_map_data_text(std::string(R"({"bounds":[0,0,1,1],)") + bodies[0] + "}");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->roads[0].n, (std::vector<std::uint32_t>{1, 0, 4294967295u, 0, 4294967295u, 0}));
    ASSERT_EQ(m->nodes.size(), 6u);
    EXPECT_TRUE(std::isnan(m->nodes[1]));
    EXPECT_TRUE(std::signbit(m->nodes[3]));
    auto lists = read_map_data_text(std::string(R"({"bounds":[0,0,1,1],)") + bodies[9] + "}");
    ASSERT_TRUE(lists) << lists.error();
    EXPECT_EQ(lists->land, (std::vector<std::vector<double>>{{0.5}, {1e-7, 2}}));
    ASSERT_EQ(lists->areas.size(), 1u);
    ASSERT_EQ(lists->areas[0].h.size(), 3u);
    EXPECT_TRUE(std::isnan(lists->areas[0].h[2][0]));
}

TEST(MapRecords, InlineListErrorsKeepTheirPositions) {
    struct Case {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {R"("nodes":[1,2.],"roads":[])", "invalid number at line 1 column 34"},
        {R"("nodes":[1,"2"],"roads":[])", "invalid type: string \"2\", expected f64 at line 1 column 34"},
        {R"("nodes":[1,true],"roads":[])", "invalid type: boolean `true`, expected f64 at line 1 column 35"},
        {R"("nodes":[1,],"roads":[])", "trailing comma at line 1 column 32"},
        {R"("nodes":[1 2],"roads":[])", "expected `,` or `]` at line 1 column 32"},
        {R"("nodes":[1,1e999],"roads":[])", "number out of range at line 1 column 36"},
        {R"("nodes":[01],"roads":[])", "invalid number at line 1 column 31"},
        {R"("nodes":[1],"roads":[{"c":"r","n":[1,-]}])", "invalid number at line 1 column 59"},
        {R"("nodes":[1],"roads":[{"c":"r","n":{}}])", "typed array reference without \"$\" at line 1 column 56"},
        {R"("nodes":[1])", "missing field `roads` at line 1 column 32"},
        {"\"nodes\":[1,\n-", "invalid number at line 2 column 2"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"bounds":[0,0,1,1],)") + c.body + "}";
        auto m = read_map_data_text(text);
        EXPECT_EQ(m ? std::string("ok") : m.error(), c.error) << text;
    }
}

TEST(MapRecords, PackTest) {
    auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    EXPECT_TRUE(is_map_data_pack(bytes(std::string("\x02\0\0\0{}", 6))));
    EXPECT_TRUE(is_map_data_pack(bytes(std::string("\x02\0\0\0{}xyz", 9))));
    EXPECT_TRUE(is_map_data_pack(bytes(std::string("\x03\0\0\0{} ", 7))));  // white space after the brace
    EXPECT_FALSE(is_map_data_pack(bytes(std::string("\x03\0\0\0{ x", 7))));
    EXPECT_FALSE(is_map_data_pack(bytes(std::string("\x01\0\0\0{", 5))));
    EXPECT_FALSE(is_map_data_pack(bytes(std::string("\xff\xff\xff\xff{}", 6))));
    EXPECT_FALSE(is_map_data_pack(bytes(R"({"bounds":[]})")));
}

TEST(MapRecords, TypedMapDataSharesArrays) {
    auto doc = parse_json_value(R"({"bounds":[0,0,1,1],"nodes":{"$":0},"roads":[{"c":"r","n":{"$":1}}],
                                   "region":null,"land":[{"$":0}]})");
    auto list = std::make_shared<TypedArrayList>();
    list->push_back(inline_f64_array({1, 2, 3, 4}));
    list->push_back({TypedArray::share(TypedArray{std::vector<std::uint32_t>{0, 1}}), 1, false});
    const TypedDocument typed{*doc, list};
    auto a = read_map_data_shared(typed);
    auto b = read_map_data_shared(typed);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->nodes, b->nodes);
    EXPECT_EQ(a->roads[0].n, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(a->land[0], a->nodes);
    EXPECT_EQ((*list)[0].array->size(), 4u);  // the caller's list is left as it was
    auto bad = parse_json_value(R"("x")");
    EXPECT_EQ(read_map_data_shared(TypedDocument{*bad, list}).error(), R"(invalid type: string "x", expected struct MapData)");
}

}  // namespace
}  // namespace dv::data
