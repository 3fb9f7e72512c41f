#include "dv-webp/transform.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dv::webp {
namespace {

struct Capture final : RowSink {
    std::vector<std::vector<Pixel>> rows;
    Expected<void> take_row(std::span<const Pixel> row) override {
        rows.emplace_back(row.begin(), row.end());
        return {};
    }
};

constexpr Pixel rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// A predictor over `width` pixels with one block per row whose mode is `mode` in every row.
std::vector<std::vector<Pixel>> predict(std::uint32_t width, const std::vector<std::vector<Pixel>>& rows,
                                        std::uint32_t mode) {
    Vp8lTransform t;
    t.type = Vp8lTransform::Predictor;
    t.bits = 9;  // one block covers the row
    t.data.assign(rows.size(), rgba(0, mode, 0, 0));
    prepare_transform(t, width);
    Capture out;
    std::vector<Vp8lTransform> list;
    list.push_back(std::move(t));
    TransformPipeline p = new_transform_pipeline(std::move(list), width, out);
    for (const auto& r : rows) EXPECT_TRUE(p.take_row(r));
    return out.rows;
}

TEST(Predictor, TopRowAndFirstColumnIgnoreTheMode) {
    const auto out = predict(3, {{rgba(1, 2, 3, 4), rgba(1, 1, 1, 1), rgba(1, 1, 1, 1)}, {rgba(5, 5, 5, 5), 0, 0}}, 2);
    EXPECT_EQ(out[0][0], rgba(1, 2, 3, 3)) << "black predicts alpha 255: 4 + 255 = 3 mod 256";
    EXPECT_EQ(out[0][1], rgba(2, 3, 4, 4));
    EXPECT_EQ(out[0][2], rgba(3, 4, 5, 5));
    EXPECT_EQ(out[1][0], rgba(6, 7, 8, 8)) << "the first pixel adds the one above";
    EXPECT_EQ(out[1][1], out[0][1]) << "mode 2 copies the top";
}

TEST(Predictor, ModesBeyondThirteenPredictNothing) {
    for (const std::uint32_t mode : {14u, 15u, 200u}) {
        const auto out = predict(2, {{rgba(9, 9, 9, 9), rgba(9, 9, 9, 9)}, {0, rgba(7, 6, 5, 4)}}, mode);
        EXPECT_EQ(out[1][1], rgba(7, 6, 5, 4)) << mode;
    }
}

TEST(Predictor, SelectTieAndHalfClampRounding) {
    // Row 0 gives TL = (10, 10, 10, 10) and T = (12, 10, 10, 10); L = (8, 10, 10, 10) then:
    // pL = |T - TL| = 2, pT = |L - TL| = 2: a tie takes T.
    const auto tie = predict(2, {{rgba(10, 10, 10, 11), rgba(2, 0, 0, 0)}, {rgba(254, 0, 0, 0), 0}}, 11);
    EXPECT_EQ(tie[1][0], rgba(8, 10, 10, 10));
    EXPECT_EQ(tie[1][1], rgba(12, 10, 10, 10));
    // Mode 13: Average2(L, T) = 10 with TL = 13 predicts 10 + (-3 / 2) = 9.
    const auto half = predict(2, {{rgba(13, 0, 0, 1), rgba(254, 0, 0, 0)}, {rgba(253, 0, 0, 0), 0}}, 13);
    // Row 0: (13, ..), (11, ..). Row 1 first pixel: 13 + 253 = 10; T = 11, L = 10: Average2 = 10.
    EXPECT_EQ(half[1][1] & 0xffu, 9u);
}

TEST(ColorTransform, ProductsAreOfSignedBytesAndShiftArithmetically) {
    Vp8lTransform t;
    t.type = Vp8lTransform::Color;
    t.bits = 2;
    // green_to_red = -128 (byte 2), green_to_blue = 0, red_to_blue = 1.
    t.data = {rgba(1, 0, 0x80, 0)};
    prepare_transform(t, 1);
    Capture out;
    std::vector<Vp8lTransform> list;
    list.push_back(std::move(t));
    TransformPipeline p = new_transform_pipeline(std::move(list), 1, out);
    ASSERT_TRUE(p.take_row(std::vector<Pixel>{rgba(5, 64, 0, 0)}));
    // red += (-128 * 64) >> 5 = -256 -> unchanged; blue += (1 * 5) >> 5 = 0.
    EXPECT_EQ(out.rows[0][0], rgba(5, 64, 0, 0));
    ASSERT_TRUE(p.take_row(std::vector<Pixel>{rgba(100, 0xC0, 0, 0)}));
    // green -64: red += (-128 * -64) >> 5 = 256 -> unchanged; blue += (1 * 100) >> 5 = 3.
    EXPECT_EQ(out.rows[1][0], rgba(100, 0xC0, 3, 0));
}

TEST(ColorIndexing, IndexesPastTheColourCountAreTransparentBlack) {
    Vp8lTransform t;
    t.type = Vp8lTransform::ColorIndexing;
    t.colors = 3;
    t.bits = 2;  // 4 indexes of 2 bits per coded pixel
    t.data = {rgba(1, 1, 1, 1), rgba(2, 2, 2, 2), rgba(3, 3, 3, 3)};
    prepare_transform(t, 2);
    t.out_width = 5;
    Capture out;
    std::vector<Vp8lTransform> list;
    list.push_back(std::move(t));
    TransformPipeline p = new_transform_pipeline(std::move(list), 5, out);
    // Indexes 3, 2, 1, 0 then 1: least significant first.
    ASSERT_TRUE(p.take_row(std::vector<Pixel>{rgba(0, 0b00011011, 0, 0), rgba(0, 0b01, 0, 0)}));
    EXPECT_EQ(out.rows[0], (std::vector<Pixel>{0, rgba(3, 3, 3, 3), rgba(2, 2, 2, 2), rgba(1, 1, 1, 1), rgba(2, 2, 2, 2)}));
}

}  // namespace
}  // namespace dv::webp
