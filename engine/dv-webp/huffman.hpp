#pragma once
// Canonical prefix codes of the lossless format: reading them from the stream, building the
// decoding table, and decoding symbols and prefix-coded integers.
#include "dv-webp/bits.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace dv::webp {

// A decoding table of two levels: an 8-bit root (1 KiB, so a group's five codes stay in L1) and,
// under each root entry that longer codes share, a second-level table as wide as the longest of
// them. A leaf is (total length << 16) | symbol; a root entry with kPrefixLink set holds the
// second level's width in bits 16-23 and its start in the low 16 bits. A single-symbol code is one
// leaf of length 0 under a mask of 0, so it decodes like any other code without a branch.
inline constexpr unsigned kPrefixRootBits = 8;
inline constexpr std::uint32_t kPrefixLink = 1u << 24;

struct PrefixCode {
    std::vector<std::uint32_t> table;
    std::uint16_t mask = 0;
    std::uint16_t symbol = 0;  // the symbol of a single-symbol code

    bool is_single() const { return table.size() == 1; }
};

Expected<PrefixCode> build_prefix_code(std::span<const std::uint16_t> lengths);
Expected<PrefixCode> read_prefix_code(BitReader& br, std::uint32_t alphabet_size);

// The one-symbol code that reads no bits.
PrefixCode single_symbol_code(std::uint16_t symbol);

// Decodes from buffered bits that the caller holds in its own variables (so that they can stay
// in registers): the symbol, or a negative WebpError. The caller refills so that a whole code
// (15 bits) is there unless the data has ended.
inline std::int32_t decode_symbol(const PrefixCode& code, std::uint64_t& bits, std::uint32_t& count) {
    const std::uint32_t* table = code.table.data();
    std::uint32_t e = table[bits & code.mask];
    if (e & kPrefixLink) [[unlikely]] {
        const std::uint32_t width = (e >> 16) & 0xffu;
        e = table[(e & 0xffffu) + ((bits >> kPrefixRootBits) & ((1u << width) - 1))];
    }
    const unsigned len = e >> 16;
    if (count < len) [[unlikely]] return -static_cast<std::int32_t>(WebpError::Corrupt);
    bits >>= len;
    count -= len;
    return static_cast<std::int32_t>(e & 0xffffu);
}

inline Expected<std::uint16_t> read_symbol_buffered(BitReader& br, const PrefixCode& code) {
    const std::int32_t s = decode_symbol(code, br.buffer, br.count);
    if (s < 0) return fail(static_cast<WebpError>(-s));
    return static_cast<std::uint16_t>(s);
}

inline Expected<std::uint16_t> read_symbol(BitReader& br, const PrefixCode& code) {
    if (br.count < 15) br.refill();
    return read_symbol_buffered(br, code);
}

// Length and distance values: prefix symbol s, then extra bits.
inline Expected<std::uint32_t> read_prefixed_value(BitReader& br, std::uint32_t s) {
    if (s < 4) return s + 1;
    const unsigned e = (s >> 1) - 1;
    const auto extra = br.read_bits(e);
    if (!extra) return fail(extra.error());
    return ((2u + (s & 1u)) << e) + *extra + 1;
}

}  // namespace dv::webp
