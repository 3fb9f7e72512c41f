#include "dv-data/heights.hpp"

#include "dv-data/gz.hpp"
#include "testkit/heights_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dv::data {
namespace {

using testkit::HeightHeader;
using testkit::HeightTile;
using Bytes = std::vector<std::uint8_t>;

std::string format_text(const AssetResult<HeightFile>& r) {
    EXPECT_FALSE(r);
    if (r) return "";
    EXPECT_EQ(r.error().kind, AssetError::Kind::Format);
    return r.error().text;
}

TEST(Heights, FloatsLoadPlainAndCompressed) {
    const HeightHeader h{.cols = 3, .rows = 2, .cell = 2.5f, .x0 = -10.0f, .z0 = 7.25f};
    const std::vector<float> values = {1.0f, -2.5f, 3.25f, 100.0f, 0.0f, -0.125f};
    Bytes file = testkit::write_thgf(h, values);
    file.push_back(0xAB);  // bytes after the last float are allowed

    for (const Bytes& in : {file, gzip_to_vec(file, 1)}) {
        const auto got = decode_height_file(in);
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(got->heights, values);
        EXPECT_EQ(got->cols, 3u);
        EXPECT_EQ(got->rows, 2u);
        EXPECT_EQ(got->cell, 2.5f);
        EXPECT_EQ(got->x0, -10.0f);
        EXPECT_EQ(got->z0, 7.25f);
    }
    file.resize(28 + 4 * 6 - 1);
    EXPECT_EQ(format_text(decode_height_file(file)), "heights: THGF truncated");
}

TEST(Heights, CentimetresDivideInSinglePrecision) {
    const HeightHeader h{.cols = 2, .rows = 2};
    const auto got = decode_height_file(testkit::write_thgt(h, {-150, 12345, 32767, -32768}));
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->heights, (std::vector<float>{-150.0f / 100.0f, 12345.0f / 100.0f, 327.67f, -327.68f}));

    // A grid of no points still needs the 28-byte header.
    Bytes empty = testkit::write_thgt(HeightHeader{}, {});
    EXPECT_EQ(format_text(decode_height_file(empty)), "heights: file too short");
    empty.push_back(0);
    EXPECT_EQ(format_text(decode_height_file(empty)), "heights: file too short");
    empty.push_back(0);
    EXPECT_TRUE(decode_height_file(empty));

    Bytes cut = testkit::write_thgt(h, {1, 2, 3, 4});
    cut.pop_back();
    EXPECT_EQ(format_text(decode_height_file(cut)), "heights: THGT truncated");
}

TEST(Heights, QuantizedTilesFillTheGridInOrder) {
    // 5 × 5 points in tiles of 4: 4×4, then 4 rows × 1 column, 1 row × 4 columns, 1×1.
    const HeightHeader h{.cols = 5, .rows = 5, .tile = 4};
    const unsigned sizes[4] = {16, 4, 4, 1};
    std::vector<HeightTile> tiles;
    for (unsigned k = 0; k < 4; ++k)
        tiles.push_back({.base = 100.0f * float(k), .step = 0.001f, .words = std::vector<std::uint16_t>(sizes[k], 1)});
    const auto got = decode_height_file(testkit::write_thgq(h, tiles));
    ASSERT_TRUE(got) << got.error().display();

    auto expect = [&](unsigned tile, unsigned sum) {
        return float(double(sum) * double(0.001f) + double(100.0f * float(tile)));
    };
    auto at = [&](unsigned r, unsigned c) { return got->heights[r * 5 + c]; };
    EXPECT_EQ(at(0, 0), expect(0, 1));
    EXPECT_EQ(at(0, 3), expect(0, 4));
    EXPECT_EQ(at(1, 0), expect(0, 5));
    EXPECT_EQ(at(3, 3), expect(0, 16));
    EXPECT_EQ(at(0, 4), expect(1, 1));  // right edge tile: one column, row by row
    EXPECT_EQ(at(3, 4), expect(1, 4));
    EXPECT_EQ(at(4, 0), expect(2, 1));  // bottom edge tile: one row
    EXPECT_EQ(at(4, 3), expect(2, 4));
    EXPECT_EQ(at(4, 4), expect(3, 1));
}

TEST(Heights, QuantizedSumsWrapAtSixteenBits) {
    const HeightHeader h{.cols = 2, .rows = 1, .tile = 2};
    const auto got = decode_height_file(testkit::write_thgq(h, {{.base = 0.0f, .step = 0.001f, .words = {0xFFFF, 0x0002}}}));
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->heights[0], float(65535.0 * double(0.001f)));
    EXPECT_EQ(got->heights[1], float(1.0 * double(0.001f)));
}

TEST(Heights, QuantizedRoundTripOfATerrain) {
    HeightHeader h{.cols = 70, .rows = 33, .cell = 4.0f, .tile = 16};
    std::vector<float> terrain;
    for (unsigned r = 0; r < h.rows; ++r)
        for (unsigned c = 0; c < h.cols; ++c) terrain.push_back(std::sin(float(c) * 0.2f) * 3.0f + float(r) * 0.1f);
    const auto got = decode_height_file(testkit::write_thgq(h, testkit::quantize_thgq(h, terrain, 0.001f)));
    ASSERT_TRUE(got) << got.error().display();
    ASSERT_EQ(got->heights.size(), terrain.size());
    for (std::size_t i = 0; i < terrain.size(); ++i) EXPECT_NEAR(got->heights[i], terrain[i], 0.0006) << i;
}

TEST(Heights, QuantizedFailures) {
    const HeightHeader h{.cols = 2, .rows = 2, .tile = 2};
    auto file = [&](float base, float step) {
        return testkit::write_thgq(h, {{.base = base, .step = step, .words = {1, 2, 3, 4}}});
    };
    EXPECT_TRUE(decode_height_file(file(5.0f, 0.002f)));
    EXPECT_TRUE(decode_height_file(file(5.0f, -0.0f)));
    EXPECT_TRUE(decode_height_file(file(5.0f, 0.0f)));

    Bytes trailing = file(0, 0.001f);
    trailing.push_back(0);
    Bytes cut_words = file(0, 0.001f);
    cut_words.pop_back();
    Bytes cut_head = file(0, 0.001f);
    cut_head.resize(28 + 7);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case {
        Bytes data;
        const char* text;
    };
    const Case cases[] = {
        {file(5.0f, -0.001f), "heights: invalid THGQ quantization"},
        {file(5.0f, 0.0021f), "heights: invalid THGQ quantization"},
        {file(5.0f, inf), "heights: invalid THGQ quantization"},
        {file(nan, 0.001f), "heights: invalid THGQ quantization"},
        {file(-inf, 0.001f), "heights: invalid THGQ quantization"},
        {trailing, "heights: THGQ trailing data"},
        {cut_words, "heights: THGQ tile truncated"},
        {cut_head, "heights: THGQ tile header truncated"},
        {testkit::write_thgq({.cols = 2, .rows = 2, .tile = 0}, {}), "heights: invalid THGQ tile/grid size"},
        {testkit::write_thgq({.cols = 2, .rows = 2, .tile = 257}, {}), "heights: invalid THGQ tile/grid size"},
        {testkit::write_thgq({.cols = 65535, .rows = 65535, .tile = 256}, {}), "heights: invalid THGQ tile/grid size"},
        // A grid of 121 million points with no tiles fails before anything is allocated for it.
        {testkit::write_thgq({.cols = 11000, .rows = 11000, .tile = 256}, {}), "heights: THGQ tile header truncated"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_text(decode_height_file(c.data)), c.text);
}

TEST(Heights, NotAHeightFile) {
    Bytes other = testkit::write_thgf({.cols = 1, .rows = 1}, {1.0f});
    other[3] = 'X';
    Bytes wrong_magic = testkit::write_thgf({.cols = 1, .rows = 1}, {1.0f});
    wrong_magic[0] = 't';
    EXPECT_EQ(format_text(decode_height_file(other)), "heights: not a height file");
    EXPECT_EQ(format_text(decode_height_file(wrong_magic)), "heights: not a height file");
    EXPECT_EQ(format_text(decode_height_file(Bytes(27, 'T'))), "heights: file too short");

    const Bytes bad_gzip = {0x1F, 0x8B, 0x00, 0x00};
    const auto got = decode_height_file(bad_gzip);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, AssetError::Kind::Gzip);
}

}  // namespace
}  // namespace dv::data
