// The manifests of the content server: the index document's two views, the tile entry, the fleet
// index and the generic raw-member and text-pair readers.
#include "dv-render/manifests.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dv::render {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

constexpr std::string_view kTile =
    R"({"key":"a","file":"a.bin","bytes":10,"cell":[0,0,1,1],"bounds":[0,0,1,1]})";

std::string index_with(std::string_view region, std::string_view chunks, std::string_view extra = "") {
    return std::string(R"({"magic":"DVBI","version":1,"region":")") + std::string(region) +
           R"(","chunk_size":500,"world":"world.dvb.gz","chunks":[)" + std::string(chunks) + "]" +
           std::string(extra) + "}";
}

TEST(VersionHeader, ReadsHashesAndSkipsTheWorldIndexMembers) {
    auto h = parse_version_header(bytes_of(index_with("be", kTile, R"(,"content_hash_v2":"abc","shared":"x")")));
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ(h->content_hash_v2, "abc");
    EXPECT_FALSE(h->content_hash);
    EXPECT_EQ(h->shared, "x");
    EXPECT_FALSE(h->publication);
    // The same document as a world index: "shared" must be an object.
    EXPECT_FALSE(read_baked_index(bytes_of(index_with("be", kTile, R"(,"shared":"x")"))));
}

TEST(VersionHeader, EmptyAndPartialDocuments) {
    auto empty = parse_version_header(bytes_of("{}"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->content_hash || empty->content_hash_v2 || empty->shared_hash || empty->shared_hash_v2);
    EXPECT_TRUE(empty->shared.is_null());
    auto one = parse_version_header(bytes_of(R"({"content_hash":"h1"})"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->content_hash, "h1");
    EXPECT_FALSE(one->shared_hash);
    // Errors of the reading rules.
    for (std::string_view bad : {R"({"content_hash":"a","content_hash":"b"})", R"({"content_hash":1})",
                                 R"({} x)", R"([1,2,3,4,5,6])", R"("text")"})
        EXPECT_FALSE(parse_version_header(bytes_of(bad))) << bad;
    EXPECT_TRUE(parse_version_header(bytes_of("{}  \r\n\t")));
}

TEST(VersionHeader, UnknownMembersAreSkippedAtAnyDepthWithoutRecursion) {
    // The nesting limit is for values that are read; a skipped member of any depth is walked
    // without recursion, so a crafted manifest cannot exhaust the stack.
    std::string deep = R"({"x":)" + std::string(200000, '[') + std::string(200000, ']') + R"(,"content_hash":"h"})";
    auto h = parse_version_header(bytes_of(deep));
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ(h->content_hash, "h");
    std::string unbalanced = R"({"x":)" + std::string(200000, '[') + "}";
    EXPECT_FALSE(parse_version_header(bytes_of(unbalanced)));
}

TEST(BakedIndex, TileEntriesFromTheSpanReader) {
    struct Case {
        std::string_view tile;
        bool ok;
    };
    const Case cases[] = {
        {kTile, true},
        {R"({"key":"a","file":"a.bin","bytes":10,"cell":[0,0,1,1]})", false},          // no bounds
        {R"({"key":"a","p":null,"file":"f","bytes":1,"cell":[0,0,1,1],"bounds":[0,0,1,1]})", true},
        {R"({"key":"a","file":"f","bytes":1,"meshes":null,"cell":[0,0,1,1],"bounds":[0,0,1,1]})", false},
        {R"({"key":"a","file":"f","bytes":1.0,"cell":[0,0,1,1],"bounds":[0,0,1,1]})", false},
        {R"({"key":"a","file":"f","bytes":-1,"cell":[0,0,1,1],"bounds":[0,0,1,1]})", false},
        {R"({"key":"a","file":"f","bytes":1,"trees":4294967296,"cell":[0,0,1,1],"bounds":[0,0,1,1]})", false},
        {R"({"key":"a","file":"f","bytes":1,"cell":[0,0,1],"bounds":[0,0,1,1]})", false},
        {R"({"key":"a","file":"f","bytes":1,"cell":[0,0,1,1,1],"bounds":[0,0,1,1]})", false},
        {R"({"key":"a","key":"b","file":"f","bytes":1,"cell":[0,0,1,1],"bounds":[0,0,1,1]})", false},
        {R"({"key":"a","zz":{"q":[[1],{"r":[]}]},"file":"f","bytes":1,"cell":[0,0,1,1],"bounds":[0,0,1,1]})", true},
        {R"(["a",null,"f",1,null,[0,0,1,1],[0,0,1,1]])", true},
    };
    for (const auto& c : cases) {
        auto idx = read_baked_index(bytes_of(index_with("be", c.tile)));
        EXPECT_EQ(idx.has_value(), c.ok) << c.tile << (idx ? "" : " -> " + idx.error());
    }
    // The last of many entries without bounds still rejects the document.
    std::string many;
    for (int i = 0; i < 3000; ++i) many += std::string(kTile) + ",";
    many += R"({"key":"z","file":"f","bytes":1,"cell":[0,0,1,1]})";
    EXPECT_FALSE(read_baked_index(bytes_of(index_with("be", many))));
}

TEST(BakedIndex, NationalDefaultsOnlyForRegionNl) {
    auto nl = read_baked_index(bytes_of(index_with("nl", "", R"(,"stream":{"desktop":{"residency_mb":256,"far_distance":350},"phone":{"residency_mb":10}})")));
    ASSERT_TRUE(nl) << nl.error();
    EXPECT_EQ(nl->stream.desktop->residency_mb, 400.0);
    EXPECT_EQ(nl->stream.desktop->far_distance, 350.0);
    EXPECT_EQ(nl->stream.phone->residency_mb, 10.0);
    for (std::string_view region : {"NL", "nl ", "be"}) {
        auto other = read_baked_index(bytes_of(index_with(region, "")));
        ASSERT_TRUE(other);
        EXPECT_FALSE(other->stream.desktop) << region;
    }
}

TEST(VehicleIndex, MembersDefaultsAndOrder) {
    auto v = parse_vehicle_index(bytes_of(
        R"({"version":1,"paints":[1,2],"extra":{"a":[1,{"b":2}]},"types":{"zed":{"file":"z","kind":"car","spec":null},"alpha":{"file":"a1","kind":"car","spec":{}},"alpha":{"file":"a2","kind":"van","spec":1}}})"));
    ASSERT_TRUE(v) << v.error();
    EXPECT_TRUE(v->mat_map.empty());
    ASSERT_EQ(v->types.size(), 2u);
    EXPECT_EQ(v->types.begin()->first, "alpha");
    EXPECT_EQ(v->types.begin()->second.file, "a2");
    EXPECT_TRUE(v->types.at("zed").spec.is_null());
    for (std::string_view bad : {R"({"version":1,"types":{}})",
                                 R"({"version":1,"paints":[],"types":{"a":{"file":"a","kind":"c"}}})",
                                 R"({"version":1,"version":1,"paints":[],"types":{}})"})
        EXPECT_FALSE(parse_vehicle_index(bytes_of(bad))) << bad;
}

TEST(RawMembers, KeepsExactTextAndTheLaterDuplicate) {
    auto m = parse_raw_members(bytes_of(R"({"a": [1, 2 ,3], "b":"x\n","a":{"k" : null}} )"));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->at("a"), R"({"k" : null})");
    EXPECT_EQ(m->at("b"), R"("x\n")");
    EXPECT_FALSE(parse_raw_members(bytes_of(R"([1])")));
    EXPECT_FALSE(parse_raw_members(bytes_of(R"({"a":[1,}})")));
}

TEST(TextPairs, PairsInOrderAndWrongLengthsRejected) {
    auto p = parse_text_pairs(R"([["a","b"],["c","d"]])");
    ASSERT_TRUE(p) << p.error();
    ASSERT_EQ(p->size(), 2u);
    EXPECT_EQ((*p)[1].first, "c");
    EXPECT_EQ((*p)[1].second, "d");
    EXPECT_FALSE(parse_text_pairs(R"([["a"]])"));
    EXPECT_FALSE(parse_text_pairs(R"([["a","b","c"]])"));
    EXPECT_FALSE(parse_text_pairs(R"({"a":"b"})"));
    EXPECT_TRUE(parse_text_pairs("[]"));
}

}  // namespace
}  // namespace dv::render
