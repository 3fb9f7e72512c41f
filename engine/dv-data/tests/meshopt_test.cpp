// Our decoders against libmeshoptimizer's encoders (and, for version-1 vertex buffers, against
// files made by the npm package), plus the failures of malformed input.
#include "dv-data/meshopt.hpp"

#include "meshopt_encode.hpp"

#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace dv::data {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The library's own decoders are the oracle: its encoder may rotate triangles, and the sequence
// codec keeps only 31 bits of a delta, so the input itself is not always what comes back.
std::vector<std::uint32_t> library_index_buffer(const Bytes& enc, std::size_t count) {
    std::vector<std::uint32_t> out(count);
    EXPECT_EQ(meshopt_decodeIndexBuffer(out.data(), count, 4, enc.data(), enc.size()), 0);
    return out;
}

std::vector<std::uint32_t> library_index_sequence(const Bytes& enc, std::size_t count) {
    std::vector<std::uint32_t> out(count);
    EXPECT_EQ(meshopt_decodeIndexSequence(out.data(), count, 4, enc.data(), enc.size()), 0);
    return out;
}

// A grid of quads, cache-optimised like real content, with a few random triangles mixed in so
// that every code path (fifo hits, new vertices, free indices) is taken.
std::vector<std::uint32_t> grid_mesh(unsigned w, unsigned h, std::mt19937& rng) {
    std::vector<std::uint32_t> idx;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const std::uint32_t a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
            idx.insert(idx.end(), {a, b, c, b, d, c});
        }
    const std::uint32_t verts = (w + 1) * (h + 1);
    for (int i = 0; i < 40; ++i)
        idx.insert(idx.end(), {std::uint32_t(rng() % verts), std::uint32_t(rng() % verts),
                               std::uint32_t(rng() % verts)});
    meshopt_optimizeVertexCache(idx.data(), idx.data(), idx.size(), verts);
    return idx;
}

// Vertices that look like content: smooth floats, small integers, colours and noise.
Bytes content_vertices(std::size_t count, std::size_t stride, std::mt19937& rng) {
    Bytes raw(count * stride);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t k = 0; k < stride / 4; ++k) {
            std::uint32_t v = 0;
            switch (k % 4) {
                case 0: v = std::bit_cast<std::uint32_t>(float(i) * 0.37f + float(k)); break;
                case 1: v = std::uint32_t(i * 3 + k); break;
                case 2: v = 0xff000000u | std::uint32_t(i & 0xff) << 8; break;
                default: v = rng(); break;
            }
            std::memcpy(raw.data() + i * stride + 4 * k, &v, 4);
        }
    return raw;
}

Bytes read_file(const std::string& name) {
    std::ifstream in(std::string(DV_TEST_DIR) + "/data/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string meshopt_text(const AssetError& e) {
    EXPECT_EQ(e.kind, AssetError::Kind::Meshopt);
    return e.text;
}

TEST(Meshopt, IndexBufferMatchesLibrary) {
    std::mt19937 rng(1);
    for (auto [w, h] : {std::pair{1u, 1u}, {4u, 3u}, {40u, 30u}, {200u, 3u}}) {
        const auto idx = grid_mesh(w, h, rng);
        const auto enc = test::encode_index_buffer(idx, (w + 1) * (h + 1));
        ASSERT_EQ(enc[0], 0xE1);
        const auto got = decode_index_buffer(enc, idx.size());
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(*got, library_index_buffer(enc, idx.size()));
    }
}

TEST(Meshopt, IndexBufferWithLargeAndRestartingIndices) {
    // Far-apart indices force varints; a strip that jumps back to 0 exercises the reset.
    std::vector<std::uint32_t> idx = {0, 1, 2, 100000, 5, 70000, 4000000000u, 3, 9, 0, 1, 2, 2, 1, 3};
    const auto enc = test::encode_index_buffer(idx, 4000000001u);
    const auto got = decode_index_buffer(enc, idx.size());
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, library_index_buffer(enc, idx.size()));
}

TEST(Meshopt, IndexSequenceMatchesLibrary) {
    std::mt19937 rng(2);
    std::vector<std::uint32_t> idx;
    for (int i = 0; i < 3000; ++i) idx.push_back(i % 7 == 0 ? rng() : std::uint32_t(i / 2));
    const auto enc = test::encode_index_sequence(idx, 0xffffffffu);
    const auto got = decode_index_sequence(enc, idx.size());
    ASSERT_TRUE(got) << got.error().display();
    const auto expected = library_index_sequence(enc, idx.size());
    EXPECT_EQ(*got, expected);

    // 0xD1 decodes like 0xD0, and bytes past the last index are not examined.
    Bytes other = enc;
    other[0] ^= 1;
    other.push_back(0xff);
    const auto again = decode_index_sequence(other, idx.size());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, expected);
}

TEST(Meshopt, VertexBufferV0MatchesLibrary) {
    std::mt19937 rng(3);
    for (std::size_t stride : {4u, 8u, 12u, 16u, 48u, 64u, 256u})
        for (std::size_t count : {1u, 15u, 16u, 17u, 255u, 256u, 257u, 1000u}) {
            const Bytes raw = content_vertices(count, stride, rng);
            const Bytes enc = test::encode_vertex_buffer(raw, count, stride);
            ASSERT_EQ(enc[0], 0xA0);
            for (bool simd : {false, true}) {
                const auto got = detail::decode_vertex_buffer_with(enc, count, stride, simd);
                ASSERT_TRUE(got) << "stride " << stride << " count " << count << ": " << got.error().display();
                EXPECT_EQ(*got, raw) << "stride " << stride << " count " << count << " simd " << simd;
            }
        }
}

TEST(Meshopt, VertexBufferV1Fixtures) {
    struct Case {
        const char* name;
        std::size_t count, stride;
    };
    for (const Case c : {Case{"v1_float16", 300, 16}, {"v1_color4", 600, 4}, {"v1_mixed12", 100, 12},
                         {"v1_wide64", 200, 64}, {"v1_xor8", 256, 8}}) {
        const Bytes enc = read_file(std::string(c.name) + ".a1");
        const Bytes raw = read_file(std::string(c.name) + ".raw");
        ASSERT_EQ(enc.at(0), 0xA1) << c.name;
        for (bool simd : {false, true}) {
            const auto got = detail::decode_vertex_buffer_with(enc, c.count, c.stride, simd);
            ASSERT_TRUE(got) << c.name << ": " << got.error().display();
            EXPECT_EQ(*got, raw) << c.name << " simd " << simd;
        }
    }
}

// Version 1, stride 4, one vertex, every column literal: control byte 0xFF, then one byte per
// column, padding, the zero seed vertex and the channel mode byte.
Bytes literal_v1_vertex(std::uint8_t mode_byte) {
    Bytes b(1 + 5 + 24, 0);  // header, data area, padded tail
    const std::uint8_t head[] = {0xA1, 0xFF, 0x11, 0x22, 0x33, 0x44};
    std::memcpy(b.data(), head, sizeof head);
    b.back() = mode_byte;  // the tail is the zero seed vertex and this mode byte
    return b;
}

TEST(Meshopt, VertexBufferV1ChannelModes) {
    const auto xor_rot3 = decode_vertex_buffer(literal_v1_vertex(0x32), 1, 4);
    ASSERT_TRUE(xor_rot3) << xor_rot3.error().display();
    std::uint32_t v;
    std::memcpy(&v, xor_rot3->data(), 4);
    EXPECT_EQ(v, std::rotr(0x44332211u, 3));

    const auto delta16 = decode_vertex_buffer(literal_v1_vertex(0x01), 1, 4);
    ASSERT_TRUE(delta16);
    std::memcpy(&v, delta16->data(), 4);
    // 0x2211 and 0x4433 zig-zag to -0x1109 and -0x221a, added to a zero seed.
    EXPECT_EQ(v, std::uint32_t(0x10000 - 0x221a) << 16 | (0x10000 - 0x1109));

    const auto bad = decode_vertex_buffer(literal_v1_vertex(0x03), 1, 4);
    ASSERT_FALSE(bad);
    EXPECT_EQ(meshopt_text(bad.error()), "invalid channel mode");
}

TEST(Meshopt, IndexBufferFailures) {
    const Bytes empty17 = [] {
        Bytes b(17, 0);
        b[0] = 0xE1;
        return b;
    }();
    ASSERT_TRUE(decode_index_buffer(empty17, 0));
    EXPECT_TRUE(decode_index_buffer(empty17, 0)->empty());

    std::mt19937 rng(4);
    const auto idx = grid_mesh(5, 5, rng);
    const Bytes good = test::encode_index_buffer(idx, 36);
    Bytes trailing = good;
    trailing.insert(trailing.end() - 16, 0x00);
    Bytes v0 = good;
    v0[0] = 0xE0;

    struct Case {
        Bytes data;
        std::size_t count;
        const char* text;
    };
    const Case cases[] = {
        {empty17, 1, "index buffer count is not a multiple of 3"},
        {Bytes(empty17.begin(), empty17.end() - 1), 0, "not an index buffer (header byte or size)"},
        {v0, idx.size(), "not an index buffer (header byte or size)"},
        {trailing, idx.size(), "index buffer has trailing data"},
        // 0xFF: a free triangle whose aux byte lies in the code table.
        {Bytes{0xE1, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, "index buffer truncated"},
        {Bytes{0xE1, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
               0, 0, 0},
         3, "index buffer varint too long"},
    };
    for (const Case& c : cases) {
        const auto got = decode_index_buffer(c.data, c.count);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(meshopt_text(got.error()), c.text);
    }
    // Every shortened form of a good buffer fails cleanly.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(decode_index_buffer(std::span(good.data(), n), idx.size())) << n;
}

TEST(Meshopt, IndexSequenceFailures) {
    struct Case {
        Bytes data;
        std::size_t count;
        const char* text;
    };
    const Case cases[] = {
        {Bytes{}, 0, "not an index sequence (header byte)"},
        {Bytes{0xD2, 0}, 1, "not an index sequence (header byte)"},
        {Bytes{0xD0, 0x02, 0x80}, 2, "index sequence truncated"},
        {Bytes{0xD0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 1, "index sequence varint too long"},
        // The count exceeds what the bytes could hold, but the long varint comes first.
        {Bytes{0xD0, 0xff, 0xff, 0xff, 0xff, 0xff}, 1000000000000ull, "index sequence varint too long"},
        {Bytes{0xD0, 0x02}, 1000000000000ull, "index sequence truncated"},
    };
    for (const Case& c : cases) {
        const auto got = decode_index_sequence(c.data, c.count);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(meshopt_text(got.error()), c.text);
    }
}

TEST(Meshopt, VertexBufferFailures) {
    Bytes zero_v0(1 + 32, 0);
    zero_v0[0] = 0xA0;
    ASSERT_TRUE(decode_vertex_buffer(zero_v0, 0, 4));

    std::mt19937 rng(5);
    const Bytes raw = content_vertices(300, 16, rng);
    const Bytes good = test::encode_vertex_buffer(raw, 300, 16);

    Bytes one_more = zero_v0;
    one_more.push_back(0);
    struct Case {
        Bytes data;
        std::size_t count, stride;
        const char* text;
    };
    const Case cases[] = {
        {zero_v0, 0, 0, "vertex stride must be a multiple of 4 and at most 256"},
        {zero_v0, 0, 6, "vertex stride must be a multiple of 4 and at most 256"},
        {zero_v0, 0, 260, "vertex stride must be a multiple of 4 and at most 256"},
        {Bytes{}, 0, 4, "not a vertex buffer (header byte)"},
        {Bytes{0xA2, 0}, 0, 4, "not a vertex buffer (header byte)"},
        {Bytes(zero_v0.begin(), zero_v0.end() - 1), 0, 4, "vertex buffer too short"},
        {one_more, 0, 4, "vertex buffer has unread data (corrupt)"},
        {zero_v0, 1, 4, "vertex buffer truncated (group headers)"},
    };
    for (const Case& c : cases) {
        const auto got = decode_vertex_buffer(c.data, c.count, c.stride);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(meshopt_text(got.error()), c.text);
    }
    for (std::size_t n = 0; n < good.size(); ++n)
        for (bool simd : {false, true})
            EXPECT_FALSE(detail::decode_vertex_buffer_with(std::span(good.data(), n), 300, 16, simd)) << n;
    // Counts the input does not match fail; a count far beyond what it can hold does so
    // without a huge allocation.
    for (std::size_t count : {std::size_t(1), std::size_t(200), std::size_t(1) << 40})
        EXPECT_FALSE(decode_vertex_buffer(good, count, 16)) << count;
}

TEST(Meshopt, VertexBufferV1TruncationTexts) {
    // Version 1, stride 4, one vertex: the control byte itself is missing.
    Bytes no_control(1 + 24, 0);
    no_control[0] = 0xA1;
    auto got = decode_vertex_buffer(no_control, 1, 4);
    ASSERT_FALSE(got);
    EXPECT_EQ(meshopt_text(got.error()), "vertex buffer truncated (control)");

    // Control byte asks for literal columns but the data area ends after it.
    Bytes short_literal(2 + 24, 0);
    short_literal[0] = 0xA1;
    short_literal[1] = 0xFF;
    got = decode_vertex_buffer(short_literal, 1, 4);
    ASSERT_FALSE(got);
    EXPECT_EQ(meshopt_text(got.error()), "vertex buffer truncated (literal column)");
}

TEST(Meshopt, DisplayNamesTheVariant) {
    EXPECT_EQ(AssetError::meshopt("invalid channel mode").display(), "meshopt: invalid channel mode");
    EXPECT_EQ(AssetError::gzip("bad").display(), "gzip: bad");
    EXPECT_EQ(AssetError::json("x").display(), "json: x");
    EXPECT_EQ(AssetError::format("pack: file too short").display(), "format: pack: file too short");
}

}  // namespace
}  // namespace dv::data
