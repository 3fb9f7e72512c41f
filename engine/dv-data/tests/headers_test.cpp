// The dvb header in both forms, the POI and bike pack headers, the street furniture document and
// the destruction document.
#include "dv-data/bike.hpp"
#include "dv-data/dvb_doc.hpp"
#include "dv-data/dvb_header.hpp"
#include "dv-data/furniture.hpp"
#include "dv-data/pack_routines.hpp"
#include "dv-data/poi.hpp"
#include "dv-data/smash.hpp"

#include "error_text.hpp"

#include <gtest/gtest.h>

namespace dv::data {
namespace {

struct Case {
    std::string text;
    const char* error;
};

TEST(DvbHeader, WholeAndSplit) {
    auto h = read_dvb_header(R"({"buffers":[{"o":0,"n":12,"t":"f32"},[0,12,"f32"]],"doc":null})");
    ASSERT_TRUE(h) << h.error();
    EXPECT_TRUE(h->doc.is_null());
    for (const auto& e : h->buffers) {
        EXPECT_EQ(e.c, 1u);
        EXPECT_FALSE(e.k);
        EXPECT_FALSE(e.mode);
        EXPECT_FALSE(e.q);
    }
    auto q = read_json_text<Quantization>(R"(["unorm16", null, [0,0,0], [1,1,1]])");
    ASSERT_TRUE(q) << q.error();
    EXPECT_EQ(q->scale.size(), 3u);

    const Case cases[] = {
        {R"({"doc":1})", "missing field `buffers`"},
        {R"({"buffers":[]})", "missing field `doc`"},
        {R"({"buffers":[{"n":1}],"doc":1})", "missing field `o`"},
        {R"({"buffers":[{"o":1,"o":1}],"doc":1})", "duplicate field `o`"},
        {R"({"buffers":[[0,1]],"doc":1})", "invalid length 2, expected struct BufEntry with 12 elements"},
        {R"({"buffers":[[0,1,"u8",1,null,null]],"doc":1})", "invalid type: null, expected a boolean"},
        {R"({"buffers":[[0,1,"u8",4294967296]],"doc":1})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"buffers":[{"o":0,"n":1,"t":"u8","q":[]}],"doc":1})",
         "invalid length 0, expected struct Quantization with 4 elements"},
        {R"({"buffers":[{"o":0,"n":1,"t":"u8","k":null,"mode":null,"st":null,"sc":null,"q":null,"offset":3}],"doc":1})",
         "ok"},
        {R"([[]])", "invalid length 1, expected struct Header with 2 elements"},
        {R"("h")", "invalid type: string \"h\", expected struct Header"},
        {R"({"buffers":[],"doc":1} 2)", "trailing characters"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(read_dvb_header(c.text)), c.error) << c.text;

    const std::string split_text = R"({"buffers":[],"doc":{"b":[1, 2 ],"a":{"x":"y"},"b":3,"c":"\u00e9"}})";
    auto s = read_dvb_split(split_text);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->doc.at("b").text, "3");
    EXPECT_EQ(s->doc.at("a").text, R"({"x":"y"})");
    EXPECT_EQ(s->doc.at("c").text, R"("\u00e9")");
    EXPECT_EQ(s->doc.begin()->first, "a");
    const Case splits[] = {
        {R"({"buffers":[],"doc":{"a\u0062":1}})", "invalid type: string \"ab\", expected a borrowed string"},
        {R"({"buffers":[],"doc":[]})", "invalid type: sequence, expected a map"},
        {R"({"buffers":[],"doc":{"a":tru}})", "expected ident"},
        {R"([[],{"a":1}])", "ok"},
    };
    for (const auto& c : splits) EXPECT_EQ(error_of(read_dvb_split(c.text)), c.error) << c.text;
}

TEST(DvbHeader, DocumentVersionCheck) {
    const auto file = [](std::string_view magic, std::string_view json) {
        std::vector<std::uint8_t> out(magic.begin(), magic.end());
        const auto n = static_cast<std::uint32_t>(json.size());
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        out.insert(out.end(), json.begin(), json.end());
        return out;
    };
    struct VCase {
        const char* magic;
        const char* json;
        const char* error;
    };
    const VCase cases[] = {
        {"DVB2", R"({"buffers":[],"doc":{"version":2}})", "ok"},
        {"DVB2", R"({"buffers":[],"doc":{}})", "ok"},
        {"DVB2", R"({"buffers":[],"doc":[2]})", "ok"},
        {"DVB2", R"({"buffers":[],"doc":{"version":2.0}})", "format: dvb: unsupported document version"},
        {"DVB2", R"({"buffers":[],"doc":{"version":"2"}})", "format: dvb: unsupported document version"},
        {"DVB1", R"({"buffers":[],"doc":{"version":9}})", "ok"},
        {"DVB3", R"({"buffers":[],"doc":{}})", "format: dvb: not an DVB1/DVB2 file"},
        {"DVB1", R"({"buffers":[]})", "json: missing field `doc` at line 1 column 14"},
    };
    for (const auto& c : cases) {
        const auto r = validate_dvb_header(file(c.magic, c.json));
        EXPECT_EQ(r ? std::string("ok") : r.error().display(), c.error) << c.magic << c.json;
    }
    const auto ok = validate_dvb_header(file("DVB2", R"({"buffers":[[0,4,"u8"]],"doc":{}})"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->header.buffers.size(), 1u);
    EXPECT_EQ(ok->binary_offset, (std::uint64_t{34} + 23) & ~std::uint64_t{15});
}

constexpr std::string_view kPoi = R"({"format":"dv-poi","version":1,"origin":[0,0],"n":0,"classes":[]})";

TEST(PoiHeader, DefaultsForms) {
    auto h = poi::read_header(kPoi);
    ASSERT_TRUE(h) << h.error();
    EXPECT_TRUE(h->tile.empty());
    EXPECT_EQ(h->cover.cols, 0u);
    EXPECT_TRUE(h->cover.groups.empty());
    EXPECT_EQ(h->dedupe, 0.0);
    EXPECT_TRUE(h->replacesW3.empty());
    auto arr = poi::read_header(R"(["dv-poi",1,"",[0,0],0,[{"name":"b","kit":"bench"}]])");
    ASSERT_TRUE(arr) << arr.error();
    const auto& c = arr->classes.at(0);
    EXPECT_EQ(c.beh, default_poi_behaviour());
    EXPECT_EQ(c.beh, "smash");
    EXPECT_EQ(c.w, 1.0f);
    EXPECT_EQ(c.brk, 0.0f);
    EXPECT_FALSE(c.faces);

    const Case cases[] = {
        {R"(["dv-poi",1])", "invalid length 3, expected struct Header with 13 elements"},
        {R"(["dv-poi"])", "invalid length 1, expected struct Header with 13 elements"},
        {R"(["dv-poi",1,"",[0,0]])", "invalid length 4, expected struct Header with 13 elements"},
        {R"({"version":1})", "missing field `format`"},
        {R"({"format":"dv-poi","version":256,"origin":[0,0],"n":0,"classes":[]})",
         "invalid value: integer `256`, expected u8"},
        {R"({"format":"dv-poi","version":1.5,"origin":[0,0],"n":0,"classes":[]})",
         "invalid type: floating point `1.5`, expected u8"},
        {R"({"format":"dv-poi","version":1,"origin":[0],"n":0,"classes":[]})",
         "invalid length 1, expected an array of length 2"},
        {R"({"format":"dv-poi","version":1,"origin":[0,0,0],"n":0,"classes":[]})", "trailing characters"},
        {R"({"format":"dv-poi","version":1,"origin":[0,0],"n":0,"classes":[],"text":null})",
         "invalid type: null, expected a map"},
        {R"({"format":"dv-poi","version":1,"origin":[0,0],"n":0,"classes":[],"stacks":null})",
         "invalid type: null, expected a sequence"},
        {R"({"format":"dv-poi","version":1,"origin":[0,0],"n":0,"classes":[["x"]]})",
         "invalid length 1, expected struct PoiClass with 15 elements"},
        {R"({"format":"dv-poi","version":1,"origin":[0,0],"n":0,"classes":[],"cover":3})",
         "invalid type: integer `3`, expected struct Cover"},
        {R"({"format":"dv-poi","version":1,"origin":[0,0],"n":-1,"classes":[]})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"format":"dv-poi","version":2,"origin":[0,0],"n":0,"classes":[],"cover":[],"text":{"1":"a","1":"b"},
             "replaces":{"lamp":["street-lamp","road-sign"]},"x":1})", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(poi::read_header(c.text)), c.error) << c.text;
    auto twice = poi::read_header(R"({"format":"dv-poi","version":1,"origin":[0,0],"n":0,"classes":[],
                                      "text":{"1":"a","1":"b"},"cover":{"cell":10,"cols":3,"rows":2,"groups":{"lamp":"05"}}})");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->text.at("1"), "b");
    EXPECT_EQ(twice->cover.groups.at("lamp"), "05");

    poi::Header big;
    big.n = 0x2000000000000000ull;  // n × 10 would wrap to 0
    EXPECT_FALSE(poi::body_holds(big, 0));
    EXPECT_FALSE(poi::body_holds(big, 0xFFFFFFFFFFFFFFFFull));
    big.n = 3;
    EXPECT_TRUE(poi::body_holds(big, 30));
    EXPECT_FALSE(poi::body_holds(big, 29));
}

TEST(BikeHeader, Forms) {
    auto h = bike::read_header(R"({"format":"dv-bike","version":1,"origin":[1000,-2000],"areas":0,"kinds":[],"surfaces":[]})");
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ(h->tile, "");
    EXPECT_EQ(h->points, 0u);
    EXPECT_EQ(h->origin[1], -2000.0);
    const Case cases[] = {
        {R"(["dv-bike", 1, "t1", [0,0], 0, 0, [], []])", "ok"},
        {R"(["dv-bike", 1, "t1", [0,0], 0])", "invalid length 6, expected struct Header with 8 elements"},
        {R"(["dv-bike", 1, "t1", [0,0], 0, 0, [], [], 1])", "trailing characters"},
        {R"({"format":"dv-bike","version":1,"origin":[0,0],"areas":0,"kinds":[]})", "missing field `surfaces`"},
        {R"({"format":"dv-bike","version":1,"origin":[0,0],"areas":0,"kinds":[],"surfaces":[],"tile":null})",
         "invalid type: null, expected a string"},
        {R"({"format":"dv-bike","version":1,"origin":[0,0],"areas":-1,"kinds":[],"surfaces":[]})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"format":"dv-bike","version":1,"origin":[0,0],"areas":0,"kinds":[],"surfaces":[],"created":{}})", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(bike::read_header(c.text)), c.error) << c.text;
    bike::Header many;
    many.areas = ~0ull;
    EXPECT_EQ(bike::area_reserve(many, 52), 10u);
    many.areas = 3;
    EXPECT_EQ(bike::area_reserve(many, 1000), 3u);
}

constexpr std::string_view kColumns = R"("types":["bench","Bench"],"n":2,"t":[0,1],"x":[1,2],"z":[3,4],"a":[0,0],
    "w":[1,1],"h":[1,1],"d":[1,1],"v":[0,3],"s":[0,1])";

TEST(FurnitureDoc, ColumnsAndTunes) {
    auto d = furniture::read_doc(R"({"format":"dv-furniture","version":1,)" + std::string(kColumns) + "}");
    ASSERT_TRUE(d) << d.error();
    EXPECT_TRUE(d->region.empty());
    EXPECT_TRUE(d->tunes.empty());
    EXPECT_EQ(d->v[1], 3);
    EXPECT_EQ(d->x[1], 2.0);

    auto tunes = furniture::read_doc(R"({"format":"dv-furniture","version":1,)" + std::string(kColumns) +
                                     R"(,"tunes":[{},[120],[0,0,0,0,true],{"near":0,"far":-0.0,"cull":0,"break":0},{"cull":-5}],"k":[-1,4],"text":{"07":"x","7":"y"}})");
    ASSERT_TRUE(tunes) << tunes.error();
    const auto& t = tunes->tunes;
    EXPECT_TRUE(furniture::is_no_tune(t[0]));
    EXPECT_FALSE(furniture::is_no_tune(t[1]));
    EXPECT_EQ(t[1].near, 120.0f);
    EXPECT_FALSE(furniture::is_no_tune(t[2]));
    EXPECT_TRUE(t[2].topple);
    EXPECT_TRUE(furniture::is_no_tune(t[3]));
    EXPECT_FALSE(furniture::is_no_tune(t[4]));
    EXPECT_EQ(tunes->k, (std::vector<std::int32_t>{-1, 4}));

    const auto doc = [](std::string_view head, std::string_view tail = "") {
        return std::string("{") + std::string(head) + std::string(kColumns) + std::string(tail) + "}";
    };
    const Case cases[] = {
        {doc(R"("version":1,)"), "missing field `format`"},
        {doc(R"("format":"x","version":1,)", R"(,"region":null)"), "invalid type: null, expected a string"},
        {doc(R"("format":"x","version":1,)", R"(,"tunes":null)"), "invalid type: null, expected a sequence"},
        {doc(R"("format":"x","version":1,)", R"(,"k":[1.5])"), "invalid type: floating point `1.5`, expected i32"},
        {doc(R"("format":"x","version":1,)", R"(,"tunes":[{"topple":1}])"), "invalid type: integer `1`, expected a boolean"},
        {doc(R"("format":"x","version":1,)", R"(,"tunes":["x"])"), "invalid type: string \"x\", expected struct TuneRaw"},
        {doc(R"("format":"x","version":1,)", R"(,"tunes":[[1,2,3,4,false,6]])"), "trailing characters"},
        {doc(R"("format":"x","version":1,)", R"(,"n":3)"), "duplicate field `n`"},
        {R"({"format":"x","version":1,"types":[],"n":0,"t":[],"x":[],"z":[],"a":[],"w":[],"h":[],"d":[],"v":[-1],"s":[]})",
         "invalid value: integer `-1`, expected u8"},
        {R"({"format":"x","version":1,"types":[],"n":0,"t":[],"x":[],"z":[],"a":[],"w":[],"h":[],"d":[],"v":[]})",
         "missing field `s`"},
        {R"([])", "invalid length 0, expected struct Doc with 17 elements"},
        {R"(["dv-furniture",1])", "invalid length 3, expected struct Doc with 17 elements"},
        {R"(["f",1,"",[],0,[],[],[],[],[],[],[],[],[]])", "ok"},
        {R"(7)", "invalid type: integer `7`, expected struct Doc"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(furniture::read_doc(c.text)), c.error) << c.text;
}

TEST(SmashDoc, FieldOrderAndEntries) {
    auto d = smash::read_doc(R"({"format":"dv-smash","version":1})");
    ASSERT_TRUE(d) << d.error();
    EXPECT_TRUE(d->region.empty());
    EXPECT_TRUE(d->buildings.empty());
    auto arr = smash::read_doc(R"(["dv-smash",1,"nl",[[1,2,3,4,5,6,7,8,9,10,11]],[[7,10,20,1.5]]])");
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_EQ(arr->region, "nl");
    EXPECT_EQ(arr->buildings[0][13], 0.07);
    EXPECT_EQ(arr->waste[0][1], 10.0);
    const Case cases[] = {
        {R"(["dv-smash"])", "invalid length 1, expected struct Doc with 5 elements"},
        {R"({"version":1})", "missing field `format`"},
        {R"({"format":"dv-smash","version":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"format":"dv-smash","version":"1"})", "invalid type: string \"1\", expected u32"},
        {R"({"format":"dv-smash","version":1,"waste":[[1,2,3]]})", "invalid length 3, expected an array of length 4"},
        {R"({"format":"dv-smash","version":1} x)", "trailing characters"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(smash::read_doc(c.text)), c.error) << c.text;
}

}  // namespace
}  // namespace dv::data
