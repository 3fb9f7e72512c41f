#include "dv-data/gz.hpp"
#include "dv-data/pack.hpp"
#include "dv-data/typed_map.hpp"
#include "testkit/pack_writer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dv::data {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> f32_bytes(std::initializer_list<float> values) {
    std::vector<std::uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

TEST(ReadPack, NumbersDescriptionsInWalkOrderAndReplacesThem) {
    // Members are walked by name: the description under "a" is array 0 although it comes second.
    const auto data = f32_bytes({1, 2, 3, 4, 5});
    const auto file = testkit::pack_file(
        R"({"b":{"$buffer":8,"type":"Float32Array","length":3},"a":{"$buffer":0,"type":"Float32Array","length":2}})",
        data);
    auto doc = read_pack(file);
    ASSERT_TRUE(doc) << doc.error().display();
    EXPECT_EQ(doc->doc["a"], (core::Json{{"$", 0}}));
    EXPECT_EQ(doc->doc["b"], (core::Json{{"$", 1}}));
    ASSERT_EQ(doc->arrays->size(), 2u);
    EXPECT_EQ((*doc->arrays)[0].array->to_f32_vec(), (std::vector<float>{1, 2}));
    EXPECT_EQ((*doc->arrays)[1].array->to_f32_vec(), (std::vector<float>{3, 4, 5}));
}

TEST(ReadPack, RefusesBrokenFiles) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        AssetError::Kind kind;
        const char* text;
    };
    const std::vector<std::uint8_t> empty_header = {0, 0, 0, 0};
    const Case cases[] = {
        {"three bytes", {1, 0, 0}, AssetError::Kind::Format, "pack: file too short"},
        {"header longer than file", {9, 0, 0, 0, '{', '}'}, AssetError::Kind::Format,
         "pack: header length exceeds file"},
        {"empty header is no JSON", empty_header, AssetError::Kind::Json, nullptr},
        {"buffer past the end", testkit::pack_file(R"({"$buffer":0,"type":"Float32Array","length":9})", f32_bytes({1})),
         AssetError::Kind::Format, "pack: buffer beyond end of file"},
        {"fractional offset", testkit::pack_file(R"({"$buffer":4.0,"type":"Float32Array","length":1})", f32_bytes({1})),
         AssetError::Kind::Format, "pack: buffer without $buffer"},
    };
    for (const auto& c : cases) {
        const auto doc = read_pack(c.file);
        ASSERT_FALSE(doc) << c.what;
        EXPECT_EQ(doc.error().kind, c.kind) << c.what;
        if (c.text) {
            EXPECT_EQ(doc.error().text, c.text) << c.what;
        }
    }
}

constexpr std::string_view kMapText =
    R"({"bounds":[0,0,10,10],"nodes":[0,0,10,0],"roads":[{"c":"residential","w":6,"n":[0,1]}]})";

TEST(LoadMapData, ReadsTextPackAndGzipAlike) {
    const auto text = load_map_data(bytes_of(kMapText));
    ASSERT_TRUE(text) << text.error().display();
    ASSERT_EQ(text->roads.size(), 1u);

    // The pack form holds the same document; a header ending in white space is still a pack.
    const auto pack = testkit::pack_file(std::string(kMapText) + "  \n", {});
    const auto packed = load_map_data(pack);
    ASSERT_TRUE(packed) << packed.error().display();
    EXPECT_EQ(packed->roads.size(), 1u);
    EXPECT_TRUE(is_map_data_pack(pack));

    const auto gz = gzip_to_vec(pack, 1);
    const auto inflated = load_map_data(gz);
    ASSERT_TRUE(inflated) << inflated.error().display();
    EXPECT_EQ(inflated->nodes.size(), packed->nodes.size());
}

TEST(LoadMapData, TextRulesAndFailures) {
    EXPECT_TRUE(load_map_data(bytes_of(std::string(kMapText) + " \n\t")));
    const auto second = load_map_data(bytes_of(std::string(kMapText) + " {}"));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, AssetError::Kind::Json);
    // Five bytes are never a pack.
    EXPECT_FALSE(is_map_data_pack(bytes_of("\1\0\0\0{")));
    const auto broken_gzip = load_map_data(std::vector<std::uint8_t>{0x1f, 0x8b, 8, 0, 0, 0});
    ASSERT_FALSE(broken_gzip);
    EXPECT_EQ(broken_gzip.error().kind, AssetError::Kind::Gzip);
}

}  // namespace
}  // namespace dv::data
