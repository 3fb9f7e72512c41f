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

namespace dv::data {
namespace {

// The pack form read straight from its header text must end exactly as the value tree of the
// same header: same records, or the same error.
TEST(LoadMapData, PackHeaderReadsAsItsTreeWould) {
    const auto nodes = f32_bytes({1, 2, 3, 4});
    std::vector<std::uint8_t> area = nodes;
    const std::uint32_t road[] = {0, 1};
    area.insert(area.end(), reinterpret_cast<const std::uint8_t*>(road), reinterpret_cast<const std::uint8_t*>(road) + 8);
    const std::string n4 = R"({"$buffer":0,"type":"Float32Array","length":4})";
    const std::string r2 = R"({"$buffer":16,"type":"Uint32Array","length":2})";
    const std::string head = R"({"bounds":[0,0,1,1],)";
    const std::string headers[] = {
        head + R"("nodes":)" + n4 + R"(,"roads":[{"c":"r","n":)" + r2 + R"(}],"land":[)" + n4 + "]}",
        // A repeated key: the tree keeps the later value where the text reader would refuse it.
        head + R"("nodes":[],"roads":[],"roads":[{"c":"r","n":)" + r2 + "}]}",
        head + R"("nodes":)" + n4 + R"(,"nodes":[5],"roads":[]})",
        // Descriptions where no number list is read are still decoded, and checked, by the tree.
        head + R"("nodes":[],"roads":[],"unknown":{"$buffer":64,"type":"Float32Array","length":4}})",
        head + R"("nodes":[],"roads":[],"unknown":[{"$buffer":0,"type":"Float32Array","length":4}]})",
        head + R"("nodes":[],"roads":[{"c":"r","n":[],"$buffer":0,"type":"Float32Array","length":9}]})",
        head + R"("nodes":[],"roads":[],"region":{"name":"x","note":{"$buffer":0,"type":"Float32Array","length":1}}})",
        // Escaped keys and member order inside a description.
        head + R"("nodes":{"length":4,"type":"Float32Array","\u0024buffer":0},"roads":[]})",
        head + R"("nodes":{"$buffer":0,"type":"Float32Array","length":4,"length":2},"roads":[]})",
        head + R"("nodes":{"$buffer":0,"type":"Float32Array","length":4,"$":7},"roads":[]})",
        head + R"("nodes":{"$":0},"roads":[]})",
        // Broken descriptions in a number list.
        head + R"("nodes":{"$buffer":0,"type":"Float32Array","length":99},"roads":[]})",
        head + R"("nodes":{"$buffer":-1,"type":"Float32Array","length":1},"roads":[]})",
        head + R"("nodes":{"$buffer":0,"type":"Float16Array","length":1},"roads":[]})",
        head + R"("nodes":{"$buffer":0,"type":"Float32Array"},"roads":[]})",
        // A skipped member past the nesting limit, and a number out of range in one.
        head + R"("nodes":[],"roads":[],"deep":)" + std::string(200, '[') + std::string(200, ']') + "}",
        head + R"("nodes":[],"roads":[],"big":1e999})",
        head + R"("roads":[]})",
    };
    for (const auto& header : headers) {
        const auto file = testkit::pack_file(header, area);
        const auto streamed = load_map_data(file);
        auto tree = [&]() -> AssetResult<MapData> {
            auto doc = read_pack(file);
            if (!doc) return std::unexpected(std::move(doc.error()));
            auto map = read_map_data_doc(std::move(*doc));
            if (!map) return asset_fail(AssetError::json(std::move(map.error())));
            return std::move(*map);
        }();
        ASSERT_EQ(streamed.has_value(), tree.has_value()) << header;
        if (!tree) {
            EXPECT_EQ(streamed.error().kind, tree.error().kind) << header;
            EXPECT_EQ(streamed.error().text, tree.error().text) << header;
            continue;
        }
        EXPECT_EQ(streamed->nodes, tree->nodes) << header;
        ASSERT_EQ(streamed->roads.size(), tree->roads.size()) << header;
        for (std::size_t i = 0; i < tree->roads.size(); ++i) EXPECT_EQ(streamed->roads[i].n, tree->roads[i].n) << header;
        EXPECT_EQ(streamed->land, tree->land) << header;
        EXPECT_EQ(streamed->region.has_value(), tree->region.has_value()) << header;
    }
}

}  // namespace
}  // namespace dv::data
