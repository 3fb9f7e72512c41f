// Records of chunk packs, vehicles, trees, dvb documents, the dvb header and the destruction
// document.
#include "dv-data/manifest.hpp"
#include "dv-data/smash.hpp"
#include "dv-data/typed_dvb.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::data {
namespace {

template <class T>
std::string node_error(std::string_view text, std::shared_ptr<TypedArrayList> arrays = nullptr) {
    auto v = parse_json_value(text);
    if (!v) return "parse: " + v.error();
    auto r = read_typed_shared<T>(TypedDocument{*v, std::move(arrays)});
    return r ? std::string("ok") : r.error();
}

template <class T>
Result<T> node_read(std::string_view text, std::shared_ptr<TypedArrayList> arrays = nullptr) {
    auto v = parse_json_value(text);
    if (!v) return fail(v.error());
    return read_typed_shared<T>(TypedDocument{*v, std::move(arrays)});
}

std::shared_ptr<TypedArrayList> one_array(TypedArray a) {
    auto list = std::make_shared<TypedArrayList>();
    list->push_back({TypedArray::share(std::move(a)), 1, false});
    return list;
}

TEST(PackRecords, ShapeErrors) {
    struct Case {
        std::string (*read)(std::string_view, std::shared_ptr<TypedArrayList>);
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {node_error<VehicleWheel>, "[null,3]", "invalid length 3, expected struct VehicleWheel with 4 elements"},
        {node_error<VehicleWheel>, R"({"spin":1,"radius":0.5})", "ok"},
        {node_error<VehicleWheel>, R"({"spin":1,"radius":0.5,"front":null})", "invalid type: null, expected a boolean"},
        {node_error<PackChunk>, R"({"key":"k","bounds":[0,0,1,1]})", "ok"},
        {node_error<PackChunk>, R"({"key":"k","bounds":[0,0,1]})", "invalid length 3, expected an array of length 4"},
        {node_error<PackChunk>, R"({"key":"k","bounds":[0,0,1,1],"segments":[{}]})",
         "invalid type: map, expected a tuple of size 6"},
        {node_error<PackChunk>, R"({"key":"k","bounds":[0,0,1,1],"segments":{}})", "invalid type: map, expected a sequence"},
        {node_error<PackChunk>, R"({"key":"k","bounds":[0,0,1,1],"circles":[[1,2,3]]})",
         "invalid length 3, expected a tuple of size 4"},
        {node_error<PackChunk>, R"({"key":"k","bounds":[0,0,1,1],"circles":[[1,2,3,4,5]]})",
         "invalid length 5, expected fewer elements in array"},
        {node_error<PackChunk>, R"({"key":"k","bounds":[0,0,1,1],"ditches":[[]]})",
         "invalid type: sequence, expected struct DitchRaw"},
        {node_error<PackChunk>, R"({"key":"k","bounds":[0,0,1,1],"ditches":[{"pts":null}]})",
         R"(invalid type: null, expected a number array or {"$": index})"},
        {node_error<PackMesh>, "[3]", "ok"},
        {node_error<PackMesh>, "[]", "invalid length 0, expected struct PackMesh with 11 elements"},
        {node_error<PackMesh>, R"({"material":1,"geometry":"x"})", R"(invalid type: string "x", expected struct PackGeometry)"},
        {node_error<Tree>, R"(["a","b",10])", "invalid length 4, expected struct Tree with 9 elements"},
        {node_error<Tree>, R"(["a","b"])", "invalid length 2, expected struct Tree with 9 elements"},
        {node_error<Tree>, R"(["a","b",1,2,3,4,5,6,true,9])", "invalid length 10, expected fewer elements in array"},
        {node_error<Tree>, R"({"x":1,"z":2,"y":null})", "invalid type: null, expected f64"},
        {node_error<Tree>, R"({"y":1})", "missing field `x`"},
        {node_error<LightWall>, "[1,2,3,4,5,6,7]", "invalid length 7, expected fewer elements in array"},
        {node_error<DvbChunk>, R"(["DVBC","k"])", "invalid length 3, expected struct DvbChunk with 20 elements"},
        {node_error<DvbChunk>, R"({"magic":"DVBC","key":"k","bounds":[0,0,1,1],"cell":[1,2,3]})",
         "invalid length 3, expected an array of length 4"},
        {node_error<DvbChunk>, R"({"magic":"DVBC","key":"k","bounds":[0,0,1,1],"trees":null})",
         "data did not match any variant of untagged enum TreesRaw"},
        {node_error<DvbChunk>, R"({"magic":"DVBC","key":"k","bounds":[0,0,1,1],"wall_owned":{"$":0}})",
         "invalid type: map, expected a sequence"},
        {node_error<DvbChunk>, R"({"magic":"DVBC","key":"k","bounds":[0,0,1,1],"building_facts":[[1,2,3,4]]})",
         "invalid length 4, expected an array of length 5"},
        {node_error<DvbMesh>, "[]", "invalid length 1, expected struct DvbMesh with 18 elements"},
        {node_error<DvbMesh>, "[null,3]", "ok"},
        {node_error<DvbMesh>, R"({"mat":1,"attrs":null})", "ok"},
        {node_error<RawMesh>, R"({"n":1,"attrs":[]})", "invalid type: sequence, expected a map"},
        {node_error<DitchStripRaw>, "[1,2,true]", "invalid length 4, expected struct DitchStripRaw with 6 elements"},
        {node_error<DitchRunRaw>, "[1,2]", "invalid length 4, expected struct DitchRunRaw with 5 elements"},
        {node_error<TerrainTile>, R"({"x0":0,"z0":0,"size":1,"step":1,"n":1,"heights":null,"normals":[]})",
         R"(invalid type: null, expected a number array or {"$": index})"},
        {node_error<RawWorld>, R"(["DVBW",1,"r",100,[],{}])", "ok"},
        {node_error<RawWorld>, R"(["DVBW",1,"r",100,[]])", "invalid length 5, expected struct RawWorld with 15 elements"},
        {node_error<RawWorld>, R"(["DVBW",1,"r",100,[],{},[],[],[],[],null,{},null,0,null,1])",
         "invalid length 16, expected fewer elements in array"},
        {node_error<RawWorld>, R"({"magic":"DVBW","version":1,"region":"r","chunk_size":1,"materials":[],"textures":{},"water_y":null})",
         "invalid type: null, expected f64"},
        {node_error<RawWorld>, R"({"magic":"DVBW","version":1,"region":"r","chunk_size":1,"materials":[],"textures":{},"global_meshes":[[]]})",
         "invalid type: sequence, expected struct RawGlobalMesh"},
        {node_error<RawWorld>, R"({"magic":"DVBW","version":1,"region":"r","chunk_size":1,"materials":[],"textures":{"a":[]}})",
         "invalid type: sequence, expected struct TextureEntry"},
        {node_error<RawWorld>, R"({"magic":"DVBW","version":1,"region":"r","chunk_size":1,"materials":[],"textures":{},"global_meshes":[{"mat":1,"attrs":{}}]})",
         "missing field `n`"},
        {node_error<RawVehicle>, R"([])", "invalid type: sequence, expected struct RawVehicle"},
        {node_error<ditch::Doc>, "[]", "ok"},
        {node_error<ditch::Ring>, "[null]", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.text, nullptr), c.error) << c.text;
}

TEST(PackRecords, TreeShapes) {
    auto list = node_read<DvbChunk>(R"({"magic":"DVBC","key":"k","bounds":[0,0,1,1],"trees":[["o","e",10,2,20]]})");
    ASSERT_TRUE(list) << list.error();
    const auto& trees = std::get<0>(list->trees);
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(trees[0].z, 20.0);
    EXPECT_EQ(trees[0].scale, 0.0);
    EXPECT_FALSE(trees[0].solid);

    auto packed = node_read<DvbChunk>(
        R"({"magic":"DVBC","key":"k","bounds":[0,0,1,1],"trees":{"kinds":[["o","e"]],"pos":{"$":0},"at":[1,null,3],"fl":[1]}})",
        one_array(TypedArray{std::vector<float>{1, 2, 3}}));
    ASSERT_TRUE(packed) << packed.error();
    const auto& cols = std::get<1>(packed->trees);
    EXPECT_EQ(cols.pos.array->type(), ElemType::F32);
    EXPECT_TRUE(std::isnan(cols.at.array->to_f64_vec()[1]));

    for (const char* trees : {R"({"kinds":[],"pos":[],"at":[]})", R"({"kinds":[["a"]],"pos":[],"at":[],"fl":[]})",
                              R"([["a","b",10]])"}) {
        EXPECT_EQ(node_error<DvbChunk>(std::string(R"({"magic":"DVBC","key":"k","bounds":[0,0,1,1],"trees":)") + trees + "}"),
                  "data did not match any variant of untagged enum TreesRaw")
            << trees;
    }
    auto absent = node_read<DvbChunk>(R"({"magic":"DVBC","key":"k","bounds":[0,0,1,1]})");
    ASSERT_TRUE(absent);
    EXPECT_TRUE(std::get<0>(absent->trees).empty());
}

TEST(PackRecords, DitchLinesKeepTheirOtherMembers) {
    auto c = node_read<PackChunk>(R"({"key":"k","bounds":[0,0,1,1],"ditches":[{"pts":[1,2,3,4],"a":1,"b":{"$":0}},{}]})");
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->ditches[0].pts.size(), 4u);
    EXPECT_EQ(c->ditches[0].extra.at("b"), core::Json::parse(R"({"$":0})"));
    EXPECT_TRUE(c->ditches[1].pts.empty());
    EXPECT_TRUE(c->ditches[1].extra.empty());
}

TEST(PackRecords, CountingReadTakesArraysOver) {
    auto doc = parse_json_value(R"({"magic":"DVBC","key":"k","bounds":[0,0,1,1],
        "physics":[{"key":"p","x0":0,"z0":0,"scale":1,"v":{"$":0},"i":[0,1,2]}],
        "ditch_strips":[{"mat_bank":1,"mat_water":2,"runs":[],"d":{"$":1}}]})");
    auto list = std::make_shared<TypedArrayList>();
    list->push_back({TypedArray::share(TypedArray{std::vector<float>{1, 2, 3}}), 3, false});
    list->push_back({TypedArray::share(TypedArray{std::vector<std::int16_t>{5}}), 5, false});
    const float* storage = std::get<std::vector<float>>((*list)[0].array->data).data();
    auto chunk = read_dvb_chunk_doc(TypedDocument{*doc, std::move(list)});
    ASSERT_TRUE(chunk) << chunk.error();
    EXPECT_EQ(chunk->physics[0].v.data(), storage);
    EXPECT_EQ(chunk->physics[0].i, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_TRUE(chunk->ditch_strips[0].receive);
    EXPECT_EQ(chunk->ditch_strips[0].d.components, 5u);
}

TEST(PackRecords, SmashBuildingEntries) {
    auto doc = read_json_text<smash::Doc>(
        R"({"format":"dv-smash","version":1,"buildings":[[1,2,3,4,5,6,7,8,9,10,11],[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]]})");
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->buildings[0][11], 0.3);
    EXPECT_EQ(doc->buildings[0][14], 1.0);
    EXPECT_EQ(doc->buildings[1][14], 15.0);
    auto with = [](const char* entry) {
        auto r = read_json_text<smash::Doc>(std::string(R"({"format":"f","version":1,"buildings":[)") + entry + "]}");
        return r ? std::string("ok") : r.error().substr(0, r.error().find(" at line"));
    };
    EXPECT_EQ(with("[1,2,3,4,5,6,7,8,9,10]"), "invalid length 10, expected 11 to 15 building columns");
    EXPECT_EQ(with("[1,2,3,4,5,6,7,8,9,10,11,null]"), "invalid type: null, expected 11 to 15 building columns");
    EXPECT_EQ(with("{}"), "invalid type: map, expected 11 to 15 building columns");
}

TEST(PackRecords, DvbHeaderRecords) {
    auto h = read_json_text<dvb::Split>(R"({"buffers":[{"o":0,"n":8,"t":"f32","q":null},[8,4,"u8",4]],
                                            "doc":{"b":[1, 2 ],"a":{"x":"y"},"b":3}})");
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ(h->buffers[1].c, 4u);
    EXPECT_FALSE(h->buffers[0].q);
    EXPECT_EQ(h->doc.at("a").text, R"({"x":"y"})");
    EXPECT_EQ(h->doc.at("b").text, "3");
    auto q = read_json_text<BufEntry>(R"({"o":0,"n":8,"t":"f32","q":{"kind":"xz","source":1},"O":5})");
    ASSERT_TRUE(q) << q.error();
    EXPECT_EQ(q->q->source, 1u);
    EXPECT_EQ(read_json_text<BufEntry>(R"({"o":0,"n":8,"t":"f32","q":nul})").error(), "expected ident at line 1 column 31");
}

}  // namespace
}  // namespace dv::data
