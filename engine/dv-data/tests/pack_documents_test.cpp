// World pack manifests, texture entries, chunk packs, vehicle models and their member records, read
// from typed documents.
#include "dv-data/pack.hpp"
#include "dv-data/typed_dvb.hpp"
#include "testkit/pack_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace dv::data {
namespace {

std::shared_ptr<TypedArrayList> arrays_of(std::vector<TypedArray> arrays) {
    auto list = std::make_shared<TypedArrayList>();
    for (auto& a : arrays) list->push_back({TypedArray::share(std::move(a)), 1, false});
    return list;
}

// Arrays 0..5 of every reading below: f32, u16, u32, f64, i16, i8.
std::shared_ptr<TypedArrayList> fixture_arrays() {
    return arrays_of({TypedArray{std::vector<float>{1.5f, 2.5f}}, TypedArray{std::vector<std::uint16_t>{0, 1, 2}},
                      TypedArray{std::vector<std::uint32_t>{7, 8}}, TypedArray{std::vector<double>{0.25, 4}},
                      TypedArray{std::vector<std::int16_t>{-3, 3}}, TypedArray{std::vector<std::int8_t>{1}}});
}

template <class T>
Result<T> read(std::string_view text) {
    auto v = parse_json_value(text);
    if (!v) return fail("parse: " + v.error());
    return read_typed_shared<T>(TypedDocument{*v, fixture_arrays()});
}

template <class T>
std::string error_of(std::string_view text) {
    auto r = read<T>(text);
    return r ? std::string("ok") : r.error();
}

constexpr const char* kNumberList = R"(a number array or {"$": index})";

std::string world(std::string_view more) {
    return std::string(R"({"magic":"DVBW","version":1,"region":"r","chunk_size":1,"materials":[],"textures":{})") +
           std::string(more) + "}";
}

TEST(WorldPack, ManifestRules) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {world(""), "ok"},
        {R"({"magic":"DVBW","version":1,"region":"r","chunk_size":1,"materials":[]})", "missing field `textures`"},
        {R"({"magic":"DVBW","chunk_size":1,"materials":[],"textures":{}})", "missing field `version`"},
        {R"({"magic":"DVBW","version":2.0,"region":"r","chunk_size":1,"materials":[],"textures":{}})",
         "invalid type: floating point `2.0`, expected u32"},
        {R"({"magic":"DVBW","version":-1,"region":"r","chunk_size":1,"materials":[],"textures":{}})",
         "invalid value: integer `-1`, expected u32"},
        {world(R"(,"water_y":null)"), "invalid type: null, expected f64"},
        {world(R"(,"terrain_material":null,"vehicles":null,"minimap_pixels_per_metre":null)"), "ok"},
        {world(R"(,"minimap_tiles":[[3,-4,1]])"), "invalid length 3, expected fewer elements in array"},
        {world(R"(,"minimap_tiles":[[3]])"), "invalid length 1, expected an array of length 2"},
        {world(R"(,"minimap_tiles":[[3.5,1]])"), "invalid type: floating point `3.5`, expected i32"},
        {world(R"(,"minimap_tiles":{"$":0})"), "invalid type: map, expected a sequence"},
        {world(R"(,"minimap_dirs":{"a":[[1,2]],"b":5})"), "invalid type: integer `5`, expected a sequence"},
        {R"({"magic":"DVBW","version":1,"region":"r","chunk_size":1,"materials":[],"textures":{"grass":5}})",
         "invalid type: integer `5`, expected struct TextureEntry"},
        {world(R"(,"world":{"anything":[1]})"), "ok"},
        {world(R"(,"shared_geometry":[[4,{"p":{"$":1}},{"$":1},[0,0,0,1,1,1]]])"), "ok"},
        {world(R"(,"shared_geometry":[[4,{},{"$":9}]])"), "unresolved typed array reference 9"},
        {world(R"(,"painted":[["m","n",4,[0,0,1]]])"), "invalid length 3, expected an array of length 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<RawWorld>(c.text), c.error) << c.text;

    auto w = read<RawWorld>(world(R"(,"minimap_tiles":[[3,-4],[5,6]],"minimap_dirs":{"b":[[5,6]],"a":[]},"chunk_size":256)"));
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ(w->minimap_tiles, (std::vector<TilePair>{{3, -4}, {5, 6}}));
    EXPECT_EQ(w->minimap_dirs.begin()->first, "a");
    EXPECT_EQ(w->chunk_size, 256.0);
    EXPECT_EQ(w->water_y, 0.0);
    EXPECT_FALSE(w->terrain_material || w->vehicles || w->minimap_pixels_per_metre);
}

TEST(WorldPack, FieldIdentifiers) {
    const char* keys[] = {"magic",         "version",       "region",
                          "chunk_size",    "materials",     "textures",
                          "shared_geometry", "global_meshes", "painted",
                          "minimap_tiles", "minimap_pixels_per_metre", "minimap_dirs",
                          "terrain_material", "water_y",   "vehicles"};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(world_pack_field_id(keys[i]), i) << keys[i];
    for (const char* other : {"Magic", "world", "", "vehicles "}) EXPECT_EQ(world_pack_field_id(other), 15) << other;

    EXPECT_EQ(TextureEntry::visit_field("id"), FieldOrKey{std::size_t{0}});
    EXPECT_EQ(TextureEntry::visit_field("phone_shift"), FieldOrKey{std::size_t{14}});
    EXPECT_EQ(TextureEntry::visit_field("flipY"), FieldOrKey{std::size_t{8}});
    EXPECT_EQ(TextureEntry::visit_field("flipy"), FieldOrKey{std::string_view("flipy")});
    EXPECT_EQ(RawVehicle::visit_field("magic"), FieldOrKey{std::size_t{0}});
    EXPECT_EQ(RawVehicle::visit_field("wheels"), FieldOrKey{std::size_t{10}});
    EXPECT_EQ(RawVehicle::visit_field("spec"), FieldOrKey{std::size_t{2}});
    EXPECT_EQ(RawVehicle::visit_field("wheel_contact_y"), FieldOrKey{std::string_view("wheel_contact_y")});
}

TEST(TextureEntries, MemberRules) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {R"({"file":"a.webp"})", "missing field `id`"},
        {R"({"id":"t","size":512.0})", "invalid type: floating point `512.0`, expected u32"},
        {R"({"id":"t","size":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"id":"t","size":null})", "ok"},
        {R"({"id":"t","flipY":null})", "invalid type: null, expected a boolean"},
        {R"({"id":"t","flipY":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"id":"t","colorSpace":5})", "invalid type: integer `5`, expected a string"},
        {R"({"id":"t","width":"1024","height":[1],"phone_shift":{"$":0}})", "ok"},
        {R"(["t"])", "invalid type: sequence, expected struct TextureEntry"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<TextureEntry>(c.text), c.error) << c.text;

    auto bare = read<TextureEntry>(R"({"id":"t"})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->flipY);
    EXPECT_FALSE(bare->file || bare->size || bare->width || bare->phone_shift);
    EXPECT_TRUE(bare->extra.empty());

    auto t = read<TextureEntry>(
        R"({"id":"t","file":"g.webp","colorSpace":"srgb","size":512,"flipY":true,"width":1024.9,"height":-1,
            "phone_shift":2,"anisotropy":8,"tag":{"$":1},"low_file":null})");
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->width, 1024u);
    EXPECT_FALSE(t->height);
    EXPECT_EQ(t->phone_shift, 2u);
    EXPECT_EQ(t->size, 512u);
    EXPECT_TRUE(t->flipY);
    EXPECT_FALSE(t->low_file);
    ASSERT_EQ(t->extra.size(), 2u);
    EXPECT_TRUE(t->extra.at("anisotropy").is_number_unsigned());
    EXPECT_EQ(t->extra.at("tag"), core::Json::parse(R"({"$":1})"));  // kept as written, not resolved
}

TEST(TextureEntries, LenientSizes) {
    struct Case {
        const char* value;
        std::optional<std::uint32_t> size;
    };
    const Case cases[] = {
        {"1024", 1024u},        {"1024.9", 1024u}, {"0", 0u},      {"-0.0", 0u},          {"-1", std::nullopt},
        {"-0.5", std::nullopt}, {"null", std::nullopt},           {"\"8\"", std::nullopt}, {"true", std::nullopt},
        {"[]", std::nullopt},   {"{}", std::nullopt},
        {"4294967301", 5u},     {"4294967301.7", 5u},  // the low 32 bits of the whole part
        {"18446744073709551615", 4294967295u}, {"1e20", static_cast<std::uint32_t>(1661992960u)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_lenient_size(*parse_json_value(c.value)), c.size) << c.value;
        // The same through the record, from text and from a tree alike.
        const std::string text = std::string(R"({"id":"t","width":)") + c.value + "}";
        auto tree = read<TextureEntry>(text);
        auto plain = read_json_text<TextureEntry>(text);
        ASSERT_TRUE(tree && plain) << text;
        EXPECT_EQ(tree->width, c.size) << text;
        EXPECT_EQ(plain->width, c.size) << text;
    }
}

TEST(ChunkTiles, TerrainAndPhysics) {
    const std::string tile = R"("x0":0,"z0":0,"size":32,"step":2,"n":16,"heights":[0,1.5,2],"normals":{"$":5})";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"{" + tile + "}", "ok"},
        {R"({"x0":0,"z0":0,"size":32,"step":2,"n":16,"heights":[]})", "missing field `normals`"},
        {R"({"x0":0,"z0":0,"size":32,"step":2,"n":16.0,"heights":[],"normals":[]})",
         "invalid type: floating point `16.0`, expected u32"},
        {R"({"x0":0,"z0":0,"size":32,"step":2,"n":16,"heights":"h","normals":[]})",
         std::string("invalid type: string \"h\", expected ") + kNumberList},
        {"[0,0,32,2,16,[],[]]", "ok"},
        {"[0,0,32,2,16,[]]", "invalid length 6, expected struct TerrainTile with 8 elements"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<TerrainTile>(c.text), c.error) << c.text;

    auto t = read<TerrainTile>("{" + tile + "}");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->heights, (std::vector<float>{0, 1.5f, 2}));
    EXPECT_EQ(t->skirt, 0.0);
    EXPECT_EQ(t->normals.array->type(), ElemType::I8);  // kept in its own element type
    auto r = read<TerrainTile>(R"({"x0":0,"z0":0,"size":32,"step":2,"n":1,"heights":{"$":4},"normals":[],"skirt":3})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->heights, (std::vector<float>{-3, 3}));

    const Case physics[] = {
        {R"({"key":"p","x0":0,"z0":0,"scale":1,"v":[1],"i":[0]})", "ok"},
        {R"({"key":12,"x0":0,"z0":0,"scale":1,"v":[1],"i":[0]})", "invalid type: integer `12`, expected a string"},
        {R"({"key":"p","x0":0,"z0":0,"scale":null,"v":[1],"i":[0]})", "invalid type: null, expected f64"},
        {R"({"key":"p","x0":0,"z0":0,"scale":1,"v":[1],"i":[0],"light":[{"id":1}]})",
         "invalid type: map, expected a sequence"},
        {R"({"key":"p","x0":0,"z0":0,"scale":1,"v":[1],"i":[0],"light":[[7]]})",
         "invalid type: integer `7`, expected struct LightWall"},
        {R"({"key":"p","x0":0,"z0":0,"scale":1,"v":[1],"i":[0],"light":[[{"id":2.0}]]})",
         "invalid type: floating point `2.0`, expected u32"},
        {R"({"key":"p","x0":0,"z0":0,"scale":1,"v":[1],"i":[0],"light":[[{"id":2,"ax":0,"az":0,"bx":1,"bz":1}]]})",
         "missing field `h`"},
        {R"({"key":"p","x0":0,"z0":0,"scale":1,"v":[1],"i":[0],"n":[]})", "ok"},
        {R"(["p",0,0,1,[1]])", "invalid length 5, expected struct PhysicsTile with 7 elements"},
    };
    for (const auto& c : physics) EXPECT_EQ(error_of<PhysicsTile>(c.text), c.error) << c.text;

    auto p = read<PhysicsTile>(R"(["p",1,2,0.5,{"$":4},{"$":1},[[],[[3,0,0,4,0,2.5]]]])");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->v, (std::vector<float>{-3, 3}));
    EXPECT_EQ(p->i, (std::vector<std::uint32_t>{0, 1, 2}));
    ASSERT_EQ(p->light.size(), 2u);
    EXPECT_TRUE(p->light[0].empty());
    EXPECT_EQ(p->light[1][0].id, 3u);
    EXPECT_EQ(p->light[1][0].bx, 4.0);
    EXPECT_EQ(p->light[1][0].h, 2.5);
}

std::string chunk(std::string_view more) {
    return std::string(R"({"key":"k","bounds":[0,0,256,256])") + std::string(more) + "}";
}

TEST(ChunkPack, DocumentRules) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {R"({"key":17,"bounds":[0,0,1,1]})", "invalid type: integer `17`, expected a string"},
        {R"({"bounds":[0,0,1,1]})", "missing field `key`"},
        {R"({"key":"k"})", "missing field `bounds`"},
        {R"({"key":"k","bounds":{"$":3}})", "invalid type: map, expected an array of length 4"},
        {chunk(R"(,"trees":null)"), "invalid type: null, expected a sequence"},
        {chunk(R"(,"trees":[5])"), "invalid type: integer `5`, expected struct Tree"},
        {chunk(R"(,"segments":[[1.0,0,0,1,1,2]])"), "invalid type: floating point `1.0`, expected u32"},
        {chunk(R"(,"segments":[[-1,0,0,1,1,2]])"), "invalid value: integer `-1`, expected u32"},
        {chunk(R"(,"segments":[[1,0,0,1,1]])"), "invalid length 5, expected a tuple of size 6"},
        {chunk(R"(,"segments":[[1,0,0,"x",1,2]])"), "invalid type: string \"x\", expected f64"},
        {chunk(R"(,"cell":[1],"gardens":[null,3,"x",{"a":1}])"), "ok"},
        {chunk(R"(,"meshes":[{"material":1}],"physics":[{"key":"p","x0":0,"z0":0,"scale":1,"v":[],"i":[]}])"), "ok"},
        {R"(["k",[0,0,1,1]])", "ok"},
        {R"(["k"])", "invalid length 1, expected struct PackChunk with 13 elements"},
        {"5", "invalid type: integer `5`, expected struct PackChunk"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<PackChunk>(c.text), c.error) << c.text;

    auto c = read<PackChunk>(chunk(
        R"(,"circles":[[7,10.5,-3,2]],"trees":[["broad","Pinus",10,0,20],{"x":1,"z":2}],"gardens":[null,3,"x",{"a":1}],
           "ditches":[{"pts":{"$":1},"depth":1.5,"width":2},{}],"buildings":[[[0,0,10,0,10,10],42]])"));
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->bounds, (std::array<double, 4>{0, 0, 256, 256}));
    EXPECT_EQ(c->circles[0], (PackCircle{7, 10.5, -3, 2}));
    EXPECT_EQ(c->trees[0].z, 20.0);
    EXPECT_EQ(c->trees[0].species, "Pinus");
    EXPECT_EQ(c->trees[1].kind, "");
    EXPECT_EQ(c->gardens.size(), 4u);
    EXPECT_TRUE(c->gardens[0].is_null());
    EXPECT_EQ(c->ditches[0].pts, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(c->ditches[0].extra.size(), 2u);
    EXPECT_TRUE(c->ditches[1].pts.empty() && c->ditches[1].extra.empty());
    EXPECT_EQ(c->buildings[0].id, 42u);
}

TEST(ChunkPack, MeshGeometryAndAttributes) {
    struct Case {
        const char* text;
        std::string error;
    };
    const Case meshes[] = {
        {R"({"material":3.0})", "invalid type: floating point `3.0`, expected u32"},
        {R"({"material":3,"order":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"material":3,"order":null})", "invalid type: null, expected i32"},
        {R"({"material":3,"shadow":null})", "invalid type: null, expected a boolean"},
        {R"({"material":3,"geometry":5})", "invalid type: integer `5`, expected struct PackGeometry"},
        {R"({"material":3,"matrices":true})", std::string("invalid type: boolean `true`, expected ") + kNumberList},
        {R"({"material":3,"matrices":{"id":0}})", R"(typed array reference without "$")"},
        {R"({"material":3,"matrices":{"$":-1}})", "invalid value: integer `-1`, expected usize"},
        {R"({"material":3,"geometry":{"sphere":[0,1,2],"attributes":{}}})", "invalid length 3, expected an array of length 4"},
        {R"({"material":3,"geometry":{"sphere":{"$":0},"attributes":{}}})", "invalid type: map, expected an array of length 4"},
        {R"({"material":3,"geometry":{"attributes":[]}})", "invalid type: sequence, expected a map"},
        {R"({"material":3,"geometry":{"attributes":{"p":5}}})", "invalid type: integer `5`, expected struct PackAttr"},
        {R"({"material":3,"geometry":{"sphere":null}})", "missing field `attributes`"},
        {R"({"material":3,"geometry":[{"position":{"array":{"$":0}}}]})", "invalid type: map, expected an array of length 4"},
        {R"({"material":3,"geometry":[null]})", "invalid length 1, expected struct PackGeometry with 3 elements"},
        {R"({"material":3,"geometry":[null,{"p":{"size":2}}]})", "missing field `array`"},
        {R"({"material":3,"geometry":[null,{"p":[[1],2,true]}]})", "invalid type: boolean `true`, expected f32"},
    };
    for (const auto& c : meshes) EXPECT_EQ(error_of<PackMesh>(c.text), c.error) << c.text;

    auto bare = read<PackMesh>(R"({"material":3})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->name || bare->geometry || bare->prop || bare->shared || bare->shadow || bare->receive);
    EXPECT_EQ(bare->order, 0);

    auto m = read<PackMesh>(
        R"({"material":3,"matrices":[1,2,null],"colors":{"$":0,"note":1},"poles":{},"prop":null,"order":-5,
            "geometry":[null,{"position":[{"$":0}],"uv":{"array":[1,2],"size":2,"scale":0.5,"normalized":true},
                              "q":[[1],4,0],"r":{"array":[1],"scale":1e39}},{"$":1}]})");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->order, -5);
    EXPECT_FALSE(m->prop);
    EXPECT_TRUE(m->poles && m->poles->is_object());
    const auto mat = m->matrices->array->to_f64_vec();
    EXPECT_TRUE(std::isnan(mat[2]));
    EXPECT_EQ(m->colors->array->type(), ElemType::F32);
    const auto& g = *m->geometry;
    EXPECT_FALSE(g.sphere);
    EXPECT_EQ(g.index->array->type(), ElemType::U16);
    const PackAttr& pos = g.attributes.at("position");  // the sequence form [array]
    EXPECT_EQ(pos.size, 3u);
    EXPECT_FALSE(pos.scale);
    EXPECT_FALSE(pos.normalized);
    const PackAttr& uv = g.attributes.at("uv");
    EXPECT_EQ(uv.size, 2u);
    EXPECT_EQ(uv.scale, 0.5f);
    EXPECT_TRUE(uv.normalized);
    EXPECT_EQ(g.attributes.at("q").size, 4u);
    EXPECT_EQ(g.attributes.at("q").scale, 1.0f);  // a zero scale would make every value infinite
    EXPECT_EQ(g.attributes.at("r").scale, 1.0f);  // and so would one beyond f32
}

TEST(VehicleModel, RootAndWheels) {
    struct Case {
        const char* text;
        std::string error;
    };
    const Case cases[] = {
        {R"({"magic":"DVVEH"})", "missing field `type`"},
        {R"({})", "missing field `magic`"},
        {R"({"Magic":"DVVEH","type":"car"})", "missing field `magic`"},
        {R"({"magic":"DVVEH","type":"car","length":"4"})", "invalid type: string \"4\", expected f32"},
        {R"({"magic":"DVVEH","type":"car","default_color":1.0})", "invalid type: floating point `1.0`, expected u32"},
        {R"({"magic":"DVVEH","type":"car","default_color":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"magic":"DVVEH","type":"car","default_color":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"magic":"DVVEH","type":"car","plate":7})", "invalid type: integer `7`, expected a string"},
        {R"({"magic":"DVVEH","type":"car","nodes":null})", "invalid type: null, expected a sequence"},
        {R"({"magic":"DVVEH","type":"car","nodes":[[0]]})", "invalid type: sequence, expected struct VehicleNode"},
        {R"({"magic":"DVVEH","type":"car","geoms":[5]})", "invalid type: integer `5`, expected struct RawMesh"},
        {R"({"magic":"DVVEH","type":"car","wheels":[[2,4]]})", "invalid length 3, expected struct VehicleWheel with 4 elements"},
        {R"({"magic":"DVVEH","type":"car","wheels":[[2,4,true,0.31,0]]})",
         "invalid length 5, expected fewer elements in array"},
        {R"({"magic":"DVVEH","type":"car","wheels":[{"spin":4.0,"radius":0.3}]})",
         "invalid type: floating point `4.0`, expected i32"},
        {R"({"magic":"DVVEH","type":"car","wheels":[{"spin":4,"front":null,"radius":0.3}]})",
         "invalid type: null, expected a boolean"},
        {"[]", "invalid type: sequence, expected struct RawVehicle"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<RawVehicle>(c.text), c.error) << c.text;

    auto bare = read<RawVehicle>(R"({"magic":"DVVEH","type":"car"})");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->spec.is_null());
    EXPECT_FALSE(bare->default_color || bare->plate || bare->length || bare->wheel_radius || bare->near_detail_m);
    EXPECT_TRUE(bare->nodes.empty() && bare->geoms.empty() && bare->wheels.empty() && bare->extra.empty());

    auto v = read<RawVehicle>(
        R"({"magic":"DVVEH","type":"car","length":4,"default_color":16711680,"plate":null,"spec":{"$":3},
            "wheel_contact_y":0.35,"wheels":[{"spin":4,"radius":0.31},{"steer":null,"spin":4,"radius":0.31,"front":true,"note":1},
            [null,4,true,0.31]]})");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->length, 4.0f);
    EXPECT_EQ(v->default_color, 0xFF0000u);
    EXPECT_FALSE(v->plate);
    EXPECT_EQ(v->spec, core::Json::parse(R"({"$":3})"));
    EXPECT_TRUE(v->extra.at("wheel_contact_y").is_number_float());
    EXPECT_FALSE(v->wheels[0].steer || v->wheels[0].front);
    EXPECT_TRUE(v->wheels[1].front);
    EXPECT_EQ(v->wheels[2].spin, 4);
    EXPECT_EQ(v->wheels[2].radius, 0.31f);
    EXPECT_TRUE(v->wheels[2].front);
}

TEST(VehicleModel, NodesMeshesAndGeometry) {
    struct Case {
        const char* text;
        std::string error;
    };
    const Case nodes[] = {
        {R"({"parent":0})", "missing field `matrix`"},
        {R"({"matrix":[]})", "missing field `parent`"},
        {R"({"parent":0,"matrix":null})", std::string("invalid type: null, expected ") + kNumberList},
        {R"({"parent":0,"matrix":{"ref":2}})", R"(typed array reference without "$")"},
        {R"({"parent":0,"matrix":[],"mesh":[]})", "invalid type: sequence, expected struct NodeMesh"},
        {R"({"parent":0,"matrix":[],"mesh":{"geom":0}})", "missing field `mat`"},
        {R"({"parent":0,"matrix":[],"mesh":{"geom":0,"mat":3,"shadow":null}})", "invalid type: null, expected a boolean"},
        {R"({"parent":0,"matrix":[],"name":3})", "invalid type: integer `3`, expected a string"},
    };
    for (const auto& c : nodes) EXPECT_EQ(error_of<VehicleNode>(c.text), c.error) << c.text;

    auto root = read<VehicleNode>(R"({"parent":-1,"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]})");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->matrix.size(), 16u);
    EXPECT_FALSE(root->name || root->lod || root->mesh);
    EXPECT_TRUE(root->extra.empty());

    auto n = read<VehicleNode>(
        R"({"parent":0,"matrix":{"$":4},"articulation":"boom","mesh":{"geom":0,"mat":3,"order":-2,"tint":[1]},"name":null})");
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(n->matrix, (std::vector<float>{-3, 3}));
    EXPECT_EQ(n->extra.at("articulation"), "boom");
    EXPECT_EQ(n->mesh->order, -2);
    EXPECT_FALSE(n->mesh->shadow || n->mesh->receive || n->mesh->paint);
    EXPECT_EQ(n->mesh->extra.at("tint"), core::Json::parse("[1]"));
    auto nan = read<VehicleNode>(R"({"parent":0,"matrix":[1,null]})");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan->matrix[1]));

    const Case geoms[] = {
        {R"({"n":4})", "missing field `attrs`"},
        {R"({"n":4,"attrs":[]})", "invalid type: sequence, expected a map"},
        {R"({"n":4,"attrs":{"position":null}})", std::string("invalid type: null, expected ") + kNumberList},
        {R"({"n":4,"attrs":{},"bounds":[0,0,0,1,1]})", "invalid length 5, expected an array of length 6"},
        {R"({"n":4,"attrs":{},"bounds":[0,0,0,1,1,1,1]})", "invalid length 7, expected fewer elements in array"},
        {R"({"n":4,"attrs":{},"bounds":{"$":5}})", "invalid type: map, expected an array of length 6"},
        {R"({"n":4,"attrs":{},"bounds":[0,0,0,1,1,"x"]})", "invalid type: string \"x\", expected f32"},
        {"[4]", "invalid length 1, expected struct RawMesh with 4 elements"},
        {"[4,{}]", "ok"},
        {R"({"n":4,"attrs":{},"index":[0,1,2]})", "ok"},  // the document reader refuses a f64 index later
    };
    for (const auto& c : geoms) EXPECT_EQ(error_of<RawMesh>(c.text), c.error) << c.text;
    auto g = read<RawMesh>(R"({"n":3,"attrs":{"position":{"$":0},"normal":[0,1,0]},"index":{"$":1}})");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->attrs.at("normal").array->type(), ElemType::F64);
    EXPECT_EQ(g->attrs.at("position").array->type(), ElemType::F32);
}

TEST(DitchStrips, StripsRunsAndRings) {
    struct Case {
        const char* text;
        std::string error;
    };
    const Case strips[] = {
        {R"({"mat_bank":1,"mat_water":2,"runs":[]})", "missing field `d`"},
        {R"({"mat_bank":1,"mat_water":2.0,"runs":[],"d":[]})", "invalid type: floating point `2.0`, expected u32"},
        {R"({"mat_bank":1,"mat_water":2,"runs":[],"d":[],"receive":null})", "invalid type: null, expected a boolean"},
        {R"({"mat_bank":1,"mat_water":2,"runs":[{"n":3,"hw":1,"first":[1,2]}],"d":[]})",
         "invalid length 2, expected an array of length 3"},
        {R"({"mat_bank":1,"mat_water":2,"runs":[{"n":3,"hw":1,"first":[1.5,2,3]}],"d":[]})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"mat_bank":1,"mat_water":2,"runs":[[3,1.0]],"d":[]})", "invalid length 4, expected struct DitchRunRaw with 5 elements"},
        {R"({"mat_bank":1,"mat_water":2,"runs":[7],"d":[]})", "invalid type: integer `7`, expected struct DitchRunRaw"},
    };
    for (const auto& c : strips) EXPECT_EQ(error_of<DitchStripRaw>(c.text), c.error) << c.text;
    auto s = read<DitchStripRaw>(
        R"({"mat_bank":1,"mat_water":2,"runs":[{"n":3,"hw":1,"first":[-1,-2,-3]},[3,1.0,true,false,[0,0,0]]],"d":{"$":4}})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_FALSE(s->shadow);
    EXPECT_TRUE(s->receive);
    EXPECT_EQ(s->runs[0].first, (std::array<std::int64_t, 3>{-1, -2, -3}));
    EXPECT_TRUE(s->runs[1].a);
    EXPECT_EQ(s->d.array->type(), ElemType::I16);

    EXPECT_EQ(error_of<ditch::Doc>(R"({"buildings":null})"), "invalid type: null, expected a sequence");
    EXPECT_EQ(error_of<ditch::Doc>(R"({"buildings":[{"p":"x"}]})"), std::string("invalid type: string \"x\", expected ") + kNumberList);
    auto d = read<ditch::Doc>(R"({"buildings":[{},[null],{"p":[0,0,10,0,10,10]}],"roads":5})");
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->buildings[0].p || d->buildings[1].p);
    EXPECT_EQ(d->buildings[2].p->array->size(), 6u);
}

TEST(JsonMembers, KeptWithTheirKindsWithinTheNestingLimit) {
    auto m = read<PackMesh>(R"({"material":1,"prop":{"b":[1,-2,2.5,"s",null,true],"a":{}}})");
    ASSERT_TRUE(m);
    const auto& b = m->prop->at("b");
    EXPECT_TRUE(b[0].is_number_unsigned());
    EXPECT_TRUE(b[1].is_number_integer() && !b[1].is_number_unsigned());
    EXPECT_TRUE(b[2].is_number_float());
    EXPECT_EQ(m->prop->begin().key(), "a");

    // A tree built in code may nest deeper than any parsed text; its copy is refused, not recursed.
    const auto nested = [](int levels) {
        core::Json v = 1;
        for (int i = 0; i < levels; ++i) v = core::Json::array({std::move(v)});
        return v;
    };
    core::Json mesh = {{"material", 1}, {"prop", nested(200)}};
    auto deep = read_typed_shared<PackMesh>(TypedDocument{mesh, nullptr});
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "recursion limit exceeded");
    mesh["prop"] = nested(core::kJsonDepthLimit - 1);
    EXPECT_TRUE(read_typed_shared<PackMesh>(TypedDocument{mesh, nullptr}));
}

TEST(MapRecordsTyped, WaterwayOrderAndUsizeCounts) {
    auto w = read<Waterway>(R"([[0,0,10,0],5])");
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ(w->p.size(), 4u);
    EXPECT_EQ(w->w, 5.0);
    EXPECT_EQ(error_of<Waterway>(R"({"w":"5"})"), "invalid type: string \"5\", expected f64");
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {R"({"crowd":{"extraRiders":-2}})", "invalid value: integer `-2`, expected usize"},
        {R"({"crowd":{"extraRiders":2.0}})", "invalid type: floating point `2.0`, expected usize"},
        {R"({"crowd":{"extraRiders":null,"streetCyclists":{"lines":-1,"reach":1}}})", "invalid value: integer `-1`, expected usize"},
        {R"({"crowd":{"streetCyclists":{"lines":3}}})", "missing field `reach`"},
        {R"({"crowd":[3,[2,150.0],true]})", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<Region>(c.text), c.error) << c.text;
}

TEST(MapPack, TakesTheOnlyReferenceOverWithoutACopy) {
    // A pack whose node list is one f64 buffer: the record's list is that buffer's own storage.
    const std::vector<double> nodes{1, 2, 3, 4};
    std::vector<std::uint8_t> area(nodes.size() * 8);
    std::memcpy(area.data(), nodes.data(), area.size());
    const auto file = testkit::pack_file(
        R"({"bounds":[0,0,1,1],"nodes":{"$buffer":0,"type":"Float64Array","length":4},"roads":[]}  )", area);
    auto doc = read_pack(file);
    ASSERT_TRUE(doc) << doc.error().display();
    const auto* storage = std::get<std::vector<double>>((*doc->arrays)[0].array->data).data();
    auto map = read_map_data_doc(std::move(*doc));
    ASSERT_TRUE(map) << map.error();
    EXPECT_EQ(map->nodes, nodes);
    EXPECT_EQ(map->nodes.data(), storage);

    // The same file through the loader: its header ends in white space and is still a pack.
    auto loaded = load_map_data(file);
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(loaded->nodes, nodes);
}

}  // namespace
}  // namespace dv::data
