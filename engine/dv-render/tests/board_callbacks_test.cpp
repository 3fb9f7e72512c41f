#include "dv-gpu/headless.hpp"
#include "dv-render/board.hpp"
#include "dv-render/callbacks.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::render {
namespace {

std::vector<std::uint8_t> codes_of(const BoardText& t) {
    std::vector<std::uint8_t> out;
    for (int k = 0; k < 16; ++k) out.push_back(static_cast<std::uint8_t>(t[k / 4] >> (8 * (k % 4))));
    return out;
}

TEST(Board, FontTextAndBuffers) {
    const auto font = board_font_table();
    std::uint64_t one = 0;
    for (int b = 0; b < 8; ++b) one |= std::uint64_t{font[16 + b]} << (8 * b);
    std::uint64_t want = 0;
    for (int bit : {2, 6, 7, 12, 17, 22, 27, 31, 32, 33}) want |= 1ull << bit;
    EXPECT_EQ(one, want);
    EXPECT_EQ(font[40 * 16], 0);
    EXPECT_EQ(codes_of(encode_board_text("Kerkstraat 12")),
              (std::vector<std::uint8_t>{20, 14, 27, 20, 28, 29, 27, 10, 10, 29, 36, 1, 2, 63, 63, 63}));
    auto pipe = codes_of(encode_board_text("a|b"));
    EXPECT_EQ(pipe[0], 10);
    EXPECT_EQ(pipe[1], 62);
    EXPECT_EQ(pipe[2], 11);
    EXPECT_EQ(pipe[3], 63);
    EXPECT_EQ(codes_of(encode_board_text("\xC3\x89"))[0], 36);  // E with an acute accent
    EXPECT_EQ(codes_of(encode_board_text("ABCDEFGHIJKLMNOPQRST"))[15], 25);
    gpu::Instance inst = gpu::create_headless_instance();
    gpu::Device dev = *inst.request_adapter()->request_device({});
    std::vector<std::uint8_t> verts(3 * 24);
    const std::uint16_t idx[3] = {0, 1, 2};
    auto f = upload_furniture_mesh(dev, verts, 3, idx);
    EXPECT_EQ(f.indices->desc.size, 8u);
    EXPECT_EQ(f.index_count, 3u);
    EXPECT_EQ(f.vertices->desc.size, 72u);
}

TEST(Callbacks, SmallRules) {
    const std::vector<SkidStrip> strips = {{7, 10.0f}};
    EXPECT_TRUE(skid_recent(strips, 10.0f, 7));
    EXPECT_TRUE(skid_recent(strips, 10.49f, 7));
    EXPECT_FALSE(skid_recent(strips, 10.5f, 7));
    EXPECT_FALSE(skid_recent(strips, 9.99f, 7));
    const auto f = flavour_distances(0, 0.1f);
    EXPECT_FLOAT_EQ(f[0], 0.1375f);
    EXPECT_FLOAT_EQ(f[1], 7.0f);
    EXPECT_FLOAT_EQ(f[2], 27.5f);
    EXPECT_FLOAT_EQ(f[5], 0.55f);
    EXPECT_TRUE(std::isinf(flavour_distances(2, 1.0f)[2]));
    std::array<float, 16> table{};
    table[15] = 3.0f;
    EXPECT_EQ(table_at(table, 200), 3.0f);
    EXPECT_TRUE(far_chunk_resident({{"a_b", true}}, "far/a_b"));
    EXPECT_FALSE(far_chunk_resident({{"a_b", true}}, "a_b"));
    // Identity: the clip volume is the box [-1, 1] x [-1, 1] x [0, 1].
    const Mat4 id = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_TRUE(sphere_visible(id, {0, 0, 0.5f}, 0.1f));
    EXPECT_FALSE(sphere_visible(id, {5, 0, 0.5f}, 1.0f));
    const auto rect = box_screen_rect(id, {-1, -1, 0}, {1, 1, 1});
    EXPECT_EQ(rect, (std::array<float, 4>{0, 0, 1, 1}));
}

}  // namespace
}  // namespace dv::render
