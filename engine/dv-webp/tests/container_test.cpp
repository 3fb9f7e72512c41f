#include "dv-webp/lib.hpp"

#include "testkit/vp8l_writer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dv::webp {
namespace {

using testkit::RiffChunk;
using testkit::write_riff;
using Bytes = std::vector<std::uint8_t>;

// A 3 x 2 VP8L payload header with the given alpha hint; the scan reads nothing more.
Bytes vp8l(std::uint32_t w, std::uint32_t h, bool alpha) {
    const std::uint32_t v = (w - 1) | ((h - 1) << 14) | (alpha ? 1u << 28 : 0u);
    return {0x2F, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24), 0, 0};
}

Bytes vp8x(std::uint32_t w, std::uint32_t h, std::uint8_t flags) {
    Bytes b(10, 0);
    b[0] = flags;
    for (int i = 0; i < 3; ++i) {
        b[4 + i] = static_cast<std::uint8_t>((w - 1) >> (8 * i));
        b[7 + i] = static_cast<std::uint8_t>((h - 1) >> (8 * i));
    }
    return b;
}

TEST(FindVp8l, ChunkRules) {
    struct Case {
        const char* name;
        Bytes file;
        bool found;
        bool alpha = false;
    };
    const Case cases[] = {
        {"bare, hint set", write_riff({{"VP8L", vp8l(3, 2, true)}}), true, true},
        {"bare, hint clear", write_riff({{"VP8L", vp8l(3, 2, false)}}), true, false},
        {"lossy", write_riff({{"VP8 ", Bytes(10, 0)}}), false},
        {"ALPH first", write_riff({{"ALPH", Bytes(3, 0)}, {"VP8L", vp8l(3, 2, true)}}), false},
        {"ANMF", write_riff({{"ANMF", Bytes(16, 0)}, {"VP8L", vp8l(3, 2, true)}}), false},
        {"VP8X animated", write_riff({{"VP8X", vp8x(3, 2, 2)}, {"VP8L", vp8l(3, 2, true)}}), false},
        {"VP8X alpha decides over hint", write_riff({{"VP8X", vp8x(3, 2, 16)}, {"VP8L", vp8l(3, 2, false)}}), true, true},
        {"VP8X no alpha over hint", write_riff({{"VP8X", vp8x(3, 2, 0)}, {"VP8L", vp8l(3, 2, true)}}), true, false},
        {"VP8X canvas differs", write_riff({{"VP8X", vp8x(4, 2, 16)}, {"VP8L", vp8l(3, 2, true)}}), false},
        {"VP8X not first", write_riff({{"ICCP", Bytes(4, 1)}, {"VP8X", vp8x(3, 2, 0)}, {"VP8L", vp8l(3, 2, true)}}), false},
        {"VP8X too short", write_riff({{"VP8X", Bytes(9, 0)}, {"VP8L", vp8l(3, 2, true)}}), false},
        {"skipped chunks, odd sizes padded",
         write_riff({{"ICCP", Bytes(3, 7)}, {"EXIF", Bytes(1, 0)}, {"XMP ", Bytes(5, 0)}, {"ANIM", Bytes(6, 0)},
                     {"VP8L", vp8l(3, 2, false)}}),
         true, false},
        {"VP8L too short", write_riff({{"VP8L", {0x2F, 0, 0, 0}}}), false},
        {"VP8L bad signature", write_riff({{"VP8L", {0x2E, 0, 0, 0, 0}}}), false},
        {"RIFF size hides the image", write_riff({{"ICCP", Bytes(4, 0)}, {"VP8L", vp8l(3, 2, false)}}, 4 + 12), false},
        {"RIFF size below 20", write_riff({{"VP8L", vp8l(3, 2, false)}}, 8), false},
        {"not WEBP", [] { auto f = write_riff({{"VP8L", vp8l(3, 2, false)}}); f[8] = 'X'; return f; }(), false},
        {"too short", Bytes{'R', 'I', 'F', 'F'}, false},
    };
    for (const Case& c : cases) {
        const auto chunk = webp_find_vp8l(c.file);
        ASSERT_EQ(chunk.has_value(), c.found) << c.name;
        if (!chunk) continue;
        EXPECT_EQ(chunk->width, 3u) << c.name;
        EXPECT_EQ(chunk->height, 2u) << c.name;
        EXPECT_EQ(chunk->has_alpha, c.alpha) << c.name;
        EXPECT_EQ(chunk->payload_length, 7u) << c.name;
        EXPECT_EQ(chunk->payload.data()[0], 0x2F) << c.name;
    }
}

TEST(FindVp8l, ChunkRunningPastTheEndStopsTheScan) {
    auto file = write_riff({{"ICCP", Bytes(4, 0)}, {"VP8L", vp8l(3, 2, false)}});
    file[16] = 200;  // the ICCP size now runs past the end of the file
    EXPECT_FALSE(webp_find_vp8l(file));
    // Every truncation of a good file is refused or leaves a payload inside the bytes given.
    const auto good = write_riff({{"ICCP", Bytes(4, 0)}, {"VP8L", vp8l(3, 2, false)}});
    for (std::size_t n = 0; n < good.size(); ++n) {
        const std::span<const std::uint8_t> part(good.data(), n);
        const auto chunk = webp_find_vp8l(part);
        if (chunk) {
            EXPECT_LE(chunk->payload.data() + chunk->payload.size(), part.data() + part.size());
        }
    }
}

WebpError h_err(const Expected<Vp8lHeader>& r) { return r ? WebpError{} : r.error(); }

TEST(Vp8lHeader, SignatureVersionAndLength) {
    struct Case {
        Bytes payload;
        WebpError error;
    } cases[] = {
        {{}, WebpError::Corrupt},
        {{0x2F, 0, 0, 0}, WebpError::Corrupt},
        {{0x2E}, WebpError::BadHeader},
        {{0x00, 0, 0, 0, 0, 0, 0}, WebpError::BadHeader},
        {{0x2F, 0, 0, 0, 0x20}, WebpError::BadHeader},  // version 1
    };
    for (const auto& c : cases) {
        EXPECT_EQ((h_err(vp8l_read_header(c.payload))), c.error) << testing::PrintToString(c.payload);
    }
    const Bytes ok = {0x2F, 0x02, 0x40, 0x00, 0x10};  // 3 x 2, hint set, version 0
    const auto h = vp8l_read_header(ok);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->width, 3);
    EXPECT_EQ(h->height, 2);
}

}  // namespace
}  // namespace dv::webp
