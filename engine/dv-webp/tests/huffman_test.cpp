#include "dv-webp/huffman.hpp"

#include "testkit/vp8l_writer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dv::webp {
namespace {

using testkit::BitWriter;

TEST(BitReader, ReadsLeastSignificantFirstAndNeverPadsWithZeros) {
    const std::vector<std::uint8_t> data = {0xB5, 0x03};  // first bits: 1 0 1 0 1 1 0 1, then 1 1
    BitReader br(data);
    EXPECT_EQ(br.read_bits(1), 1u);
    EXPECT_EQ(br.read_bits(3), 0b010u);
    EXPECT_EQ(br.read_bits(4), 0b1011u);
    EXPECT_EQ(br.read_bits(2), 0b11u);
    EXPECT_EQ(br.read_bits(14), std::unexpected(WebpError::Corrupt)) << "6 bits remain: no zero padding";
    EXPECT_EQ(br.read_bits(6), 0u);
    EXPECT_EQ(br.read_bits(1), std::unexpected(WebpError::Corrupt));
}

TEST(BitReader, RefillKeepsTheStreamAcrossTheEightByteLoads) {
    std::vector<std::uint8_t> data(40);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    BitReader br(data);
    std::uint64_t bit = 0;
    const unsigned widths[] = {1, 7, 18, 3, 13, 5, 11, 17, 2, 9};
    for (int round = 0; bit + 18 <= data.size() * 8; ++round) {
        const unsigned n = widths[round % 10];
        std::uint32_t want = 0;
        for (unsigned i = 0; i < n; ++i) want |= ((data[(bit + i) / 8] >> ((bit + i) % 8)) & 1u) << i;
        ASSERT_EQ(br.read_bits(n), want) << "at bit " << bit;
        bit += n;
    }
}

TEST(PrefixCode, BuildRejectsCodesThatAreNotCompleteOrTooLong) {
    struct Case {
        std::vector<std::uint16_t> lengths;
        bool ok;
    } cases[] = {
        {{1, 1, 1}, false},        // over-full
        {{1, 2}, false},           // incomplete
        {{0, 0, 0}, false},        // no symbol
        {{1, 16}, false},          // length 16
        {{1, 1}, true},
        {{2, 2, 2, 2}, true},
        {{0, 7, 0}, true},         // one symbol, any length
    };
    for (const auto& c : cases) {
        const auto code = build_prefix_code(c.lengths);
        EXPECT_EQ(code.has_value(), c.ok) << testing::PrintToString(c.lengths);
        if (!c.ok) {
            EXPECT_EQ(code.error(), WebpError::BadPrefixCode);
        }
    }
}

TEST(PrefixCode, SingleSymbolConsumesNoBits) {
    const std::vector<std::uint16_t> lengths = {0, 0, 7, 0};
    const auto code = build_prefix_code(lengths);
    ASSERT_TRUE(code && code->is_single());
    BitReader br;  // no data at all
    EXPECT_EQ(read_symbol(br, *code), 2u);
}

TEST(PrefixCode, LongCodesDecodeThroughTheSecondLevelWithTheirExactLength) {
    // Lengths 1, 2, ..., 14, 15, 15: complete, with codes of 11 to 15 bits.
    std::vector<std::uint16_t> lengths;
    for (std::uint16_t l = 1; l <= 15; ++l) lengths.push_back(l);
    lengths.push_back(15);
    const auto code = build_prefix_code(lengths);
    ASSERT_TRUE(code);
    // An 8-bit root and one second level of 7 bits under the root entry the long codes share.
    EXPECT_EQ(code->table.size(), 256u + 128u);
    // Canonical code of symbol s < 15 is s ones then a zero; the last two are 15 ones / 14 ones + 0.
    for (std::uint16_t s = 0; s < lengths.size(); ++s) {
        BitWriter bw;
        const unsigned len = lengths[s];
        for (unsigned i = 0; i < len; ++i) {
            const bool one = s == 15 || i < s;
            bw.put(one ? 1 : 0, 1);
        }
        bw.put(0x2A, 6);  // a marker after the code
        BitReader br(bw.bytes);
        ASSERT_EQ(read_symbol(br, *code), s);
        EXPECT_EQ(br.read_bits(6), 0x2Au) << "symbol " << s << " consumed the wrong number of bits";
    }
}

TEST(PrefixCode, TruncatedLongCodeIsCorrupt) {
    std::vector<std::uint16_t> lengths;
    for (std::uint16_t l = 1; l <= 15; ++l) lengths.push_back(l);
    lengths.push_back(15);
    const auto code = build_prefix_code(lengths);
    BitWriter bw;
    bw.put(0x7ff, 11);  // 11 of the 12 bits of symbol 11
    BitReader br(std::span<const std::uint8_t>(bw.bytes.data(), 1));  // 8 bits only
    EXPECT_EQ(read_symbol(br, *code), std::unexpected(WebpError::Corrupt));
}

Expected<PrefixCode> read_code(const BitWriter& bw, std::uint32_t alphabet) {
    BitReader br(bw.bytes);
    return read_prefix_code(br, alphabet);
}

TEST(PrefixCode, SimpleCodes) {
    {  // two symbols are canonical codes of length 1: the smaller is bit 0, whatever the order sent
        BitWriter bw;
        bw.put(1, 1), bw.put(1, 1), bw.put(1, 1), bw.put(99, 8), bw.put(17, 8);
        bw.put(0b10, 2);
        BitReader br(bw.bytes);
        const auto code = read_prefix_code(br, 256);
        ASSERT_TRUE(code);
        EXPECT_EQ(read_symbol(br, *code), 17u);
        EXPECT_EQ(read_symbol(br, *code), 99u);
    }
    {  // a symbol sent twice is one code length: a one-symbol code that reads no bits
        BitWriter bw;
        bw.put(1, 1), bw.put(1, 1), bw.put(1, 1), bw.put(77, 8), bw.put(77, 8);
        BitReader br(bw.bytes);
        const auto code = read_prefix_code(br, 256);
        ASSERT_TRUE(code && code->is_single());
        EXPECT_EQ(read_symbol(br, *code), 77u);
        EXPECT_EQ(br.bits_left(), bw.bytes.size() * 8 - 19);
    }
    {  // a distance symbol of 40 or more is outside the alphabet
        BitWriter bw;
        bw.put(1, 1), bw.put(0, 1), bw.put(1, 1), bw.put(40, 8);
        EXPECT_EQ(read_code(bw, 40), std::unexpected(WebpError::Corrupt));
    }
    {  // 1-bit first symbol
        BitWriter bw;
        bw.put(1, 1), bw.put(0, 1), bw.put(0, 1), bw.put(1, 1);
        const auto code = read_code(bw, 40);
        ASSERT_TRUE(code && code->is_single());
        EXPECT_EQ(code->symbol, 1u);
    }
}

TEST(PrefixCode, NormalCodeRepeatsAndLimits) {
    // Code-length code: symbols 0, 1, 16, 17 at two bits each.
    auto header = [](BitWriter& bw) {
        bw.put(0, 1);
        bw.put(9 - 4, 4);  // order 17 18 0 1 2 3 4 5 16
        const unsigned lens[9] = {2, 0, 2, 2, 0, 0, 0, 0, 2};
        for (unsigned l : lens) bw.put(l, 3);
    };
    // Canonical codes: 0 -> 00, 1 -> 01, 16 -> 10, 17 -> 11 (sent most significant bit first).
    auto sym = [](BitWriter& bw, unsigned s) {
        const unsigned code = s == 0 ? 0 : s == 1 ? 1 : s == 16 ? 2 : 3;
        bw.put((code >> 1) & 1, 1);
        bw.put(code & 1, 1);
    };
    {  // 16 before any length repeats 8: 128 codes of length 8 and one of length 1 are complete
        BitWriter bw;
        header(bw);
        bw.put(1, 1), bw.put(2, 3), bw.put(23 - 2, 6);  // limit 23
        for (int i = 0; i < 20; ++i) sym(bw, 16), bw.put(3, 2);  // 6 each
        for (int i = 0; i < 2; ++i) sym(bw, 16), bw.put(1, 2);   // 4 each
        sym(bw, 1);
        const auto code = read_code(bw, 256);
        ASSERT_TRUE(code);
        BitWriter one_bit;
        one_bit.put(0, 1);
        BitReader br(one_bit.bytes);
        EXPECT_EQ(read_symbol(br, *code), 128u);
    }
    {  // a repeat running past the alphabet
        BitWriter bw;
        header(bw);
        bw.put(0, 1);
        sym(bw, 17);
        bw.put(7, 3);  // 10 zeros into an alphabet of 8
        EXPECT_EQ(read_code(bw, 8), std::unexpected(WebpError::Corrupt));
    }
    {  // a limit above the alphabet
        BitWriter bw;
        header(bw);
        bw.put(1, 1), bw.put(0, 3), bw.put(3, 2);  // limit 5
        EXPECT_EQ(read_code(bw, 4), std::unexpected(WebpError::Corrupt));
    }
    {  // lengths 1, 1 after a zero run, then the limit stops the list
        BitWriter bw;
        header(bw);
        bw.put(1, 1), bw.put(0, 3), bw.put(1, 2);  // limit 3
        sym(bw, 17), bw.put(0, 3);                 // 3 zeros
        sym(bw, 1), sym(bw, 1);
        const auto code = read_code(bw, 40);
        ASSERT_TRUE(code);
        bw = {};
        bw.put(1, 1);
        BitReader br(bw.bytes);
        EXPECT_EQ(read_symbol(br, *code), 4u);
    }
}

TEST(PrefixedValue, ExtremesOfLengthsAndDistances) {
    BitWriter bw;
    bw.put(0x3ffff, 18);
    bw.put(0x3ff, 10);
    bw.put(0, 1);
    BitReader br(bw.bytes);
    EXPECT_EQ(read_prefixed_value(br, 39), 1048576u);
    EXPECT_EQ(read_prefixed_value(br, 23), 4096u);
    EXPECT_EQ(read_prefixed_value(br, 3), 4u);
    EXPECT_EQ(read_prefixed_value(br, 4), 5u);  // symbol 4: one extra bit, here 0
    EXPECT_EQ(read_prefixed_value(br, 39), std::unexpected(WebpError::Corrupt));
}

}  // namespace
}  // namespace dv::webp
