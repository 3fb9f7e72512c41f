#include "dv-data/packed_chunk_mesh.hpp"

#include <gtest/gtest.h>

namespace dv::data {
namespace {

TEST(PackedChunkMesh, IndexWidthFollowsVertexCount) {
    auto at = [](std::size_t vertices) {
        return pack_chunk_mesh<int>(std::vector<std::int32_t>(vertices * 3, 0), 2.5, {0, 65537}, {7});
    };
    auto small = at(65536);
    ASSERT_EQ(small.indices.index(), 0u);
    EXPECT_EQ(std::get<0>(small.indices), (std::vector<std::uint16_t>{0, 1}));
    EXPECT_EQ(small.value, 2.5);
    EXPECT_EQ(small.items, std::vector<int>{7});
    auto big = at(65537);
    ASSERT_EQ(big.indices.index(), 1u);
    EXPECT_EQ(std::get<1>(big.indices)[1], 65537u);
}

TEST(PackedChunkMesh, PositionsPackWhenSmaller) {
    auto empty = pack_chunk_mesh<int>({}, 0.0, {}, {});
    EXPECT_EQ(empty.indices.index(), 0u);
    ASSERT_EQ(empty.positions.index(), 1u);  // zero bytes are not fewer than zero

    std::vector<std::int32_t> pos;
    for (int i = 0; i < 100; ++i) pos.insert(pos.end(), {1000 + i, -5 - (i % 2), 30});
    pos.insert(pos.end(), {INT32_MAX, INT32_MIN, 0});
    auto packed = pack_positions(pos);
    ASSERT_EQ(packed.index(), 0u);
    EXPECT_EQ(std::get<0>(packed).vertices, 101u);
    EXPECT_LT(std::get<0>(packed).bytes.size(), 330u);
    EXPECT_EQ(unpack_positions(packed), pos);
    // 64-bit deltas: -1 zigzags to 1, 1 to 2
    auto tiny = pack_positions({-1, 1, 0, -1, 1, 0});
    EXPECT_EQ(std::get<0>(tiny).bytes, (std::vector<std::uint8_t>{1, 2, 0, 0, 0, 0}));
    EXPECT_EQ(pack_positions({1, 2}).index(), 1u);
    // large jumps take five bytes each: not smaller than four per value
    EXPECT_EQ(pack_positions({INT32_MIN, INT32_MAX, INT32_MIN}).index(), 1u);
}

}  // namespace
}  // namespace dv::data
