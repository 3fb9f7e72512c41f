#include "dv-data/dvb_doc.hpp"

#include "dv-data/gz.hpp"
#include "testkit/chunk_fixture.hpp"
#include "testkit/dvb_writer.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace dv::data {
namespace {

using Bytes = std::vector<std::uint8_t>;
using core::Json;

Bytes file(std::string_view header, const Bytes& binary = {}, std::string_view magic = "DVB2") {
    return testkit::dvb_file(magic, header, binary);
}

Json doc_of(std::string_view header, DvbProfile p, std::string_view magic = "DVB2") {
    auto c = read_dvb_container(file(header, {}, magic), p);
    EXPECT_TRUE(c) << c.error().text;
    return c ? c->header.doc : Json();
}

std::string error_of(const AssetResult<TypedDocument>& r) { return r ? std::string("ok") : r.error().text; }

TEST(DvbDoc, ProfilesDropAndFold) {
    struct Case {
        const char* doc;
        DvbProfile profile;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"buildings":[{"y":5},{"s":1,"hz":-1},{"s":1,"y":2,"hz":true,"cx":3,"cz":4}],"trees":[],"key":"k"})",
         DvbProfile::ChunkRender, R"({"building_facts":[[1.0,0.0,0,0.0,0.0],[1.0,2.0,1,3.0,4.0]],"key":"k"})"},
        {R"({"buildings":[{"seg0":4,"segN":9,"sturdy":"x"},{"sturdy":"heavy","h":3,"o":{"a":1},"p":[1]}],"areas":[1]})",
         DvbProfile::ChunkWorld, R"({"buildings":[{"h":3,"sturdy":"heavy"}],"wall_owned":[4,9]})"},
        {R"({"key":"k","meshes":[],"buildings":[{"p":[1],"q":2}]})", DvbProfile::Ditch,
         R"({"buildings":[{"q":2}],"key":"k"})"},
        {R"({"textures":{"a":{"file":"f","width":2,"other":1},"b":7,"minimap/3_-4":{"file":"tiles/minimap/a.png"},
            "minimap/1_1":{"file":"a/b/minimap/x.png"},"minimap/3-4":{"file":"t/minimap/x.png"},"minimap/2_2":"x"}})",
         DvbProfile::World, R"({"minimap_dirs":{"tiles":[[3,-4]]},"textures":{"a":{"file":"f","width":2},"b":7}})"},
        {R"({"textures":{"a":1}})", DvbProfile::World, R"({"textures":{"a":1}})"},
    };
    for (const Case& c : cases) {
        const std::string header = std::string(R"({"buffers":[],"doc":)") + c.doc + "}";
        EXPECT_EQ(doc_of(header, c.profile), Json::parse(c.expected)) << c.doc;
    }
}

TEST(DvbDoc, VersionRuleAndShapes) {
    struct Case {
        const char* doc;
        const char* magic;
        DvbProfile profile;
        bool ok;
    };
    const Case cases[] = {
        {R"({"version":2})", "DVB2", DvbProfile::ChunkRender, true},
        {R"({"version":3})", "DVB2", DvbProfile::ChunkRender, false},
        {R"({"version":2.0})", "DVB2", DvbProfile::Full, false},
        {R"({"version":"2"})", "DVB2", DvbProfile::Full, false},
        {R"({"version":7})", "DVB1", DvbProfile::Full, true},
        {R"([1,2])", "DVB2", DvbProfile::Full, true},
    };
    for (const Case& c : cases) {
        const std::string header = std::string(R"({"buffers":[],"doc":)") + c.doc + "}";
        auto r = read_dvb_container(file(header, {}, c.magic), c.profile);
        EXPECT_EQ(bool(r), c.ok) << c.doc;
        if (!r) {
            EXPECT_EQ(r.error().text, "dvb: unsupported document version");
        }
    }
    auto arr = read_dvb_container(file(R"({"buffers":[],"doc":[1]})"), DvbProfile::World);
    ASSERT_FALSE(arr);
    EXPECT_EQ(arr.error().kind, AssetError::Kind::Json);
    auto facts = read_dvb_container(file(R"({"buffers":[],"doc":{"buildings":[{"s":"x"}]}})"), DvbProfile::ChunkRender);
    ASSERT_FALSE(facts);
    EXPECT_EQ(facts.error().kind, AssetError::Kind::Json);
}

Bytes floats(std::initializer_list<float> v) {
    Bytes b(v.size() * 4);
    std::memcpy(b.data(), std::data(v), b.size());
    return b;
}

TEST(DvbDoc, SkipsStripsAndChecksEntries) {
    // Buffer 0 nobody refers to (and is broken); 1 a mesh's positions; 2 its index; 3 shared by the
    // mesh and the doc's "extra".
    const Bytes bin = floats({1, 2, 3, 4, 5, 6});
    const std::string header = R"({"buffers":[{"o":0,"n":4,"t":"f16","c":2,"norm":true},
        {"o":0,"n":12,"t":"f32","c":3},{"o":0,"n":8,"t":"u32"},{"o":12,"n":12,"t":"f32","c":3}],
        "doc":{"meshes":[{"mat":1,"attrs":{"position":{"$":1},"normal":{"$":3}},"index":{"$":2}}],"extra":{"$":3}}})";
    const Bytes f = file(header, bin);
    auto world = dvb_decode_with(f, DvbProfile::ChunkWorld);
    ASSERT_TRUE(world) << world.error().text;
    EXPECT_EQ(world->doc["meshes"][0], Json::parse(R"({"mat":1,"attrs":{}})"));
    const auto& a = *world->arrays;
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].array->type(), ElemType::U8);
    EXPECT_EQ(a[0].components, 2u);
    EXPECT_TRUE(a[0].normalized);
    EXPECT_EQ(a[1].array->size(), 0u);
    EXPECT_EQ(a[2].array->size(), 0u);
    EXPECT_EQ(a[3].array->to_f32_vec(), (std::vector<float>{4, 5, 6}));

    auto filtered = dvb_decode_with(f, DvbProfile::ChunkRender, [](std::size_t j) { return j == 0; });
    ASSERT_TRUE(filtered) << filtered.error().text;
    EXPECT_EQ((*filtered->arrays)[1].array->to_f32_vec(), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ((*filtered->arrays)[2].array->to_u32_vec(), (std::vector<std::uint32_t>{0x3F800000u, 0x40000000u}));
    EXPECT_EQ(error_of(dvb_decode(f)), "dvb: unknown element type");

    struct Case {
        const char* entry;
        const char* error;
    };
    const Case cases[] = {
        {R"({"o":0,"n":100,"t":"f32","c":3})", "dvb: raw length mismatch"},
        {R"({"o":0,"n":12,"t":"f32","c":0})", "dvb: invalid component count"},
        {R"({"o":0,"n":12,"t":"f32","c":257})", "dvb: invalid component count"},
        {R"({"o":0,"n":12,"t":"f32","sc":0})", "dvb: invalid storage components"},
        {R"({"o":0,"n":12,"t":"f32","mode":"raw"})", "dvb: unknown codec"},
        {R"({"o":104,"n":12,"t":"f32"})", "dvb: buffer beyond end of file"},
        {R"({"o":0,"n":0,"t":"u8","k":268435457})", "dvb: buffer size exceeds limit"},
        {R"({"o":18446744073709551615,"n":0,"t":"u8"})", "dvb: buffer offset overflow"},
    };
    const Bytes zeros(112, 0);
    for (const Case& c : cases) {
        const std::string h = std::string(R"({"buffers":[)") + c.entry + R"(],"doc":{"a":{"$":0}}})";
        EXPECT_EQ(error_of(dvb_decode_with(file(h, zeros), DvbProfile::ChunkRender)), c.error) << c.entry;
    }
}

// A gzip file read in one pass gives exactly what the inflated file gives in memory, also when its
// buffers lie in descending order and the reader must start again on the whole file.
TEST(DvbDoc, StreamedMatchesInMemory) {
    for (const bool descending : {false, true}) {
        testkit::ChunkFixtureOptions o;
        o.descending = descending;
        const Bytes plain = testkit::dvb_chunk_file(o);
        const Bytes gz = gzip_to_vec(plain, 6);
        for (const DvbProfile p : {DvbProfile::ChunkWorld, DvbProfile::ChunkRender, DvbProfile::Full}) {
            auto a = dvb_decode_with(plain, p);
            auto b = dvb_decode_with(gz, p);
            ASSERT_TRUE(a) << a.error().text;
            ASSERT_TRUE(b) << b.error().text;
            EXPECT_EQ(a->doc, b->doc);
            ASSERT_EQ(a->arrays->size(), b->arrays->size());
            for (std::size_t i = 0; i < a->arrays->size(); ++i) {
                EXPECT_EQ(*(*a->arrays)[i].array, *(*b->arrays)[i].array) << i;
                EXPECT_EQ((*a->arrays)[i].components, (*b->arrays)[i].components);
                EXPECT_EQ((*a->arrays)[i].normalized, (*b->arrays)[i].normalized);
            }
        }
    }
}

TEST(DvbDoc, CorruptStreamFails) {
    Bytes gz = gzip_to_vec(testkit::dvb_chunk_file(), 6);
    gz[gz.size() - 6] ^= 0xFF;  // the trailer's checksum
    auto r = dvb_decode_with(gz, DvbProfile::ChunkRender);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, AssetError::Kind::Gzip);
}

TEST(DvbDoc, StreamedTrailingDataCountsAgainstTheDocumentLimit) {
    // A valid document followed, inside the same gzip stream, by 1088 MiB of zeros: draining the
    // stream to verify it stops at the document limit instead of loading "ok".
    Bytes gz = gzip_to_vec(testkit::dvb_chunk_file(), 6);
    const Bytes zeros = gzip_to_vec(Bytes(64u << 20, 0), 9);
    for (int i = 0; i < 17; ++i) gz.insert(gz.end(), zeros.begin(), zeros.end());
    auto r = dvb_decode_with(gz, DvbProfile::ChunkRender);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AssetError::gzip(std::string(kInflateLimitText)));
    // Within the limit trailing data is read and the document loads.
    gz.resize(gz.size() - 15 * zeros.size());
    EXPECT_TRUE(dvb_decode_with(gz, DvbProfile::ChunkRender));
}

TEST(DvbDoc, MeshSizes) {
    const std::string header = R"({"buffers":[{"o":0,"n":48,"t":"f32","c":3},{"o":0,"n":0,"t":"u16","k":7},
        {"o":0,"n":48,"t":"f16"}],"doc":{"meshes":[{"attrs":{"position":{"$":0}},"index":{"$":1}},{"index":{"$":2}},
        {"attrs":{"position":{"$":2.0}}},5]}})";
    auto sizes = read_dvb_mesh_sizes(gzip_to_vec(file(header), 1));
    ASSERT_TRUE(sizes) << sizes.error().text;
    using P = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(*sizes, (std::vector<P>{{4, 7}, {0, 0}, {0, 0}, {0, 0}}));
    auto none = read_dvb_mesh_sizes(file(R"({"buffers":[],"doc":{}})"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace dv::data
