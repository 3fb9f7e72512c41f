#pragma once
// Canonical prefix codes of the lossless format: reading them from the stream, building the
// decoding table, and decoding symbols and prefix-coded integers.
#include "dv-webp/bits.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace dv::webp {

struct PrefixTreeNode {
    enum Kind : std::uint16_t { Internal = 0, Leaf = 1, Empty = 2 };
    std::uint16_t kind = Empty;
    std::uint16_t symbol = 0;
    std::uint64_t child_offset = 0;  // children of node i: i + offset (bit 0) and i + offset + 1
};

// A single-symbol code (empty table) decodes without reading a bit. Otherwise one lookup in the
// primary table serves every code up to 10 bits: an entry of 65536 or more is (length << 16) |
// symbol; a smaller non-zero entry is the index + 1 of the tree node that longer codes walk.
struct PrefixCode {
    std::vector<std::uint32_t> table;
    std::uint16_t mask = 0;
    std::uint16_t symbol = 0;  // the symbol of a single-symbol code
    std::vector<PrefixTreeNode> tree;

    bool is_single() const { return table.empty(); }
};

inline constexpr unsigned kPrimaryBits = 10;

Expected<PrefixCode> build_prefix_code(std::span<const std::uint16_t> lengths);
Expected<PrefixCode> read_prefix_code(BitReader& br, std::uint32_t alphabet_size);

// Walks the tree for a code longer than the primary table, from the table's node reference,
// over the buffered bits; gives (length << 16) | symbol. It takes the bits by value so that a
// caller's reader can live in registers.
Expected<std::uint32_t> walk_long_code(const PrefixCode& code, std::uint32_t entry, std::uint64_t buffer,
                                       std::uint32_t count);

// Decodes from buffered bits that the caller holds in its own variables (so that they can stay
// in registers): the symbol, or a negative WebpError. The caller refills so that a whole code
// (15 bits) is there unless the data has ended.
inline std::int32_t decode_symbol(const PrefixCode& code, std::uint64_t& bits, std::uint32_t& count) {
    if (code.is_single()) return code.symbol;
    std::uint32_t e = code.table[bits & code.mask];
    if (e < 65536) [[unlikely]] {
        const auto walked = walk_long_code(code, e, bits, count);
        if (!walked) return -static_cast<std::int32_t>(walked.error());
        e = *walked;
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
