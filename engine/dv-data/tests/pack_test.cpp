#include "dv-data/pack.hpp"

#include "dv-data/gz.hpp"
#include "meshopt_encode.hpp"
#include "testkit/pack_writer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dv::data {
namespace {

using Bytes = std::vector<std::uint8_t>;
using core::Json;

struct Array {
    ElemType elem;
    Bytes bytes;
    bool operator==(const Array&) const = default;
};

struct Read {
    Json header;
    std::vector<Array> arrays;
};

AssetResult<Read> read(const Bytes& file) {
    Read out;
    auto header = read_pack_parts(file, [&](ElemType elem, std::span<const std::uint8_t> b) {
        out.arrays.push_back({elem, Bytes(b.begin(), b.end())});
    });
    if (!header) return std::unexpected(header.error());
    out.header = std::move(*header);
    return out;
}

template <class T>
Bytes le(std::initializer_list<T> values) {
    Bytes b(values.size() * sizeof(T));
    std::memcpy(b.data(), std::data(values), b.size());
    return b;
}

std::string format_text(const AssetResult<Read>& r) {
    EXPECT_FALSE(r);
    if (r) return "";
    EXPECT_EQ(r.error().kind, AssetError::Kind::Format) << r.error().display();
    return r.error().text;
}

TEST(Pack, LayoutPutsTheDataAreaOnAFourByteBoundary) {
    for (auto [length, offset] : {std::pair{5u, 12u}, {8u, 12u}, {4u, 8u}, {0u, 4u}}) {
        Bytes file(4 + length + 3, ' ');
        std::memcpy(file.data(), &length, 4);
        const auto layout = read_pack_layout(file);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->data_offset, offset) << length;
        EXPECT_EQ(layout->header_json.size(), length);
    }
    EXPECT_EQ(read_pack_layout(Bytes{0, 0, 0}).error(), AssetError::format("pack: file too short"));
    EXPECT_EQ(read_pack_layout(Bytes{5, 0, 0, 0, '{', '}'}).error(),
              AssetError::format("pack: header length exceeds file"));

    // An empty header is no JSON value; trailing text after the value is a JSON failure too.
    for (const Bytes& f : {Bytes{0, 0, 0, 0}, testkit::pack_file("{} x", {})}) {
        const auto r = read(f);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, AssetError::Kind::Json);
    }
    EXPECT_TRUE(read(testkit::pack_file(" \n{}\t ", {})));
}

TEST(Pack, HeaderWithoutBuffersComesBackUnchanged) {
    const Json header = {{"key", "3_4"}, {"bounds", {0, 1, 2, 3}}, {"nested", {{"a", {1, {{"b", nullptr}}}}}}};
    const auto r = read(gzip_to_vec(testkit::pack_file(header.dump(), {}), 1));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->header, header);
    EXPECT_TRUE(r->arrays.empty());
}

TEST(Pack, RawBuffersNumberedInWalkOrder) {
    const Bytes area = le<float>({1.5f, -2.0f, 3.25f, 7.0f});
    // Members are visited by name: "a" before "b", array elements in order, a description inside
    // a description is part of the outer one.
    const Json header = {
        {"b", {{"$buffer", 8}, {"type", "Float32Array"}, {"length", 2}}},
        {"a", {{"$buffer", 0}, {"type", "Uint8Array"}, {"length", 3}, {"inner", {{"$buffer", 4}, {"type", "x"}}}}},
        {"list", {{{"$buffer", 0}, {"type", "Float64Array"}, {"length", 1}}, 5}},
    };
    const auto r = read(testkit::pack_file(header.dump(), area));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->header["a"], Json({{"$", 0}}));
    EXPECT_EQ(r->header["b"], Json({{"$", 1}}));
    EXPECT_EQ(r->header["list"], Json({{{"$", 2}}, 5}));
    ASSERT_EQ(r->arrays.size(), 3u);
    EXPECT_EQ(r->arrays[0], (Array{ElemType(5), Bytes(area.begin(), area.begin() + 3)}));
    EXPECT_EQ(r->arrays[1], (Array{ElemType(0), le<float>({3.25f, 7.0f})}));
    EXPECT_EQ(r->arrays[2], (Array{ElemType(1), Bytes(area.begin(), area.begin() + 8)}));
}

TEST(Pack, EncodedBuffers) {
    const std::vector<std::uint32_t> indices = {0, 1, 2, 70000, 3, 2};
    const Bytes seq = test::encode_index_sequence(indices);
    Bytes raw_vertices(10 * 8);
    for (std::size_t i = 0; i < raw_vertices.size(); ++i) raw_vertices[i] = std::uint8_t(i * 3);
    const Bytes vtx = test::encode_vertex_buffer(raw_vertices, 10, 8);
    Bytes area = seq;
    area.resize(64, 0);
    area.insert(area.end(), vtx.begin(), vtx.end());

    auto desc = [&](const char* type, const char* mode, std::uint64_t at, std::size_t bytes, std::size_t count,
                    std::size_t length) {
        return Json{{"$buffer", at}, {"type", type}, {"mode", mode}, {"bytes", bytes},
                    {"count", count}, {"stride", 8}, {"length", length}};
    };
    const Json header = {
        {"i16", desc("Uint16Array", "index", 0, seq.size(), indices.size(), 0)},
        {"i32", desc("Uint32Array", "index", 0, seq.size(), indices.size(), 0)},
        {"v", desc("Float32Array", "vertex", 64, vtx.size(), 10, 5)},  // keeps the first 5 floats
    };
    const auto r = read(testkit::pack_file(header.dump(), area));
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(r->arrays.size(), 3u);
    EXPECT_EQ(r->arrays[0], (Array{ElemType(6), le<std::uint16_t>({0, 1, 2, 4464, 3, 2})}));  // 70000 keeps its low 16 bits
    EXPECT_EQ(r->arrays[1], (Array{ElemType(7), le<std::uint32_t>({0, 1, 2, 70000, 3, 2})}));
    EXPECT_EQ(r->arrays[2], (Array{ElemType(0), Bytes(raw_vertices.begin(), raw_vertices.begin() + 20)}));

    struct Case {
        Json header;
        const char* text;
    };
    Json no_stride = desc("Uint32Array", "index", 0, seq.size(), indices.size(), 0);
    no_stride.erase("stride");
    const Case cases[] = {
        {{{"x", desc("Float32Array", "index", 0, seq.size(), indices.size(), 0)}}, "pack: index buffers are u16 or u32"},
        {{{"x", no_stride}}, "pack: buffer without stride"},
        {{{"x", desc("Float32Array", "vertex", 64, vtx.size(), 10, 21)}}, "pack: decoded vertex buffer shorter than declared"},
        {{{"x", desc("Float32Array", "vertex", 64, vtx.size() + 1000, 10, 1)}}, "pack: encoded buffer beyond end of file"},
        {{{"x", desc("Float32Array", "strip", 0, 4, 1, 1)}}, "pack: unknown buffer mode strip"},
        // Counts whose decoded size passes the per-buffer limit fail before any decoding.
        {{{"x", desc("Uint32Array", "index", 0, seq.size(), 0x4000001, 0)}}, "pack: buffer size exceeds limit"},
        {{{"x", desc("Float32Array", "vertex", 64, vtx.size(), 0x2000001, 1)}}, "pack: buffer size exceeds limit"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_text(read(testkit::pack_file(c.header.dump(), area))), c.text);

    // A decoder failure passes through as Meshopt.
    const auto bad = read(testkit::pack_file(Json{{"x", desc("Uint32Array", "index", 1, 4, 6, 0)}}.dump(), area));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, AssetError::Kind::Meshopt);
}

TEST(Pack, DescriptionFailures) {
    const Bytes area(16, 0);
    struct Case {
        const char* header;
        const char* text;
    };
    const Case cases[] = {
        {R"({"a":{"$buffer":0,"length":1}})", "pack: unknown chunk buffer type "},
        {R"({"a":{"$buffer":0,"type":"float32array","length":1}})", "pack: unknown chunk buffer type float32array"},
        {R"({"a":{"$buffer":4.0,"type":"Int8Array","length":1}})", "pack: buffer without $buffer"},
        {R"({"a":{"$buffer":-4,"type":"Int8Array","length":1}})", "pack: buffer without $buffer"},
        {R"({"a":{"$buffer":0,"type":"Int8Array"}})", "pack: buffer without length"},
        {R"({"a":{"$buffer":0,"type":"Int32Array","length":5}})", "pack: buffer beyond end of file"},
        {R"({"a":{"$buffer":18446744073709551615,"type":"Int8Array","length":1}})", "pack: buffer beyond end of file"},
        {R"({"a":{"$buffer":0,"type":"Float64Array","length":4611686018427387904}})", "pack: buffer beyond end of file"},
        {R"({"a":{"$buffer":18446744073709551615,"type":"Int8Array","length":0,"mode":"index","bytes":2,"count":1,"stride":0}})",
         "pack: encoded buffer beyond end of file"},
        {R"([1,{"$buffer":0,"type":"Int8Array","length":0,"mode":"index","bytes":2,"count":1}])", "pack: buffer without stride"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_text(read(testkit::pack_file(c.header, area))), c.text) << c.header;
}

TEST(Pack, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const auto r = read(testkit::pack_file(deep, {}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, AssetError::Kind::Json);
}

}  // namespace
}  // namespace dv::data
