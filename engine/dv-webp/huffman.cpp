#include "dv-webp/huffman.hpp"

#include <algorithm>
#include <array>

namespace dv::webp {

namespace {

constexpr unsigned kMaxCodeLength = 15;
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6,
                                                           7,  8,  9, 10, 11, 12, 13, 14, 15};

std::uint32_t reverse_bits(std::uint32_t code, unsigned len) {
    std::uint32_t r = 0;
    for (unsigned i = 0; i < len; ++i) {
        r = (r << 1) | (code & 1u);
        code >>= 1;
    }
    return r;
}

}  // namespace

Expected<PrefixCode> build_prefix_code(std::span<const std::uint16_t> lengths) {
    std::array<std::uint32_t, kMaxCodeLength + 1> counts{};
    std::uint32_t nonzero = 0;
    std::uint16_t only_symbol = 0;
    unsigned longest = 0;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const unsigned len = lengths[s];
        if (len == 0) continue;
        if (len > kMaxCodeLength) return fail(WebpError::BadPrefixCode);
        ++counts[len];
        ++nonzero;
        only_symbol = static_cast<std::uint16_t>(s);
        longest = std::max(longest, len);
    }
    if (nonzero == 0) return fail(WebpError::BadPrefixCode);
    PrefixCode code;
    if (nonzero == 1) {
        code.symbol = only_symbol;
        return code;
    }

    std::array<std::uint32_t, kMaxCodeLength + 2> next{};
    std::uint64_t running = 0;
    for (unsigned len = 1; len <= longest; ++len) {
        running = (running + counts[len - 1]) << 1;
        next[len] = static_cast<std::uint32_t>(running);
    }
    // Complete codes only: the last length's codes must end exactly at 2^longest.
    if (((running + counts[longest]) << 1) != (std::uint64_t{2} << longest)) {
        return fail(WebpError::BadPrefixCode);
    }

    const unsigned bits = std::min(longest, kPrimaryBits);
    const std::uint32_t size = 1u << bits;
    code.table.assign(size, 0);
    code.mask = static_cast<std::uint16_t>(size - 1);
    std::uint32_t long_codes = 0;
    for (unsigned len = bits + 1; len <= longest; ++len) long_codes += counts[len];
    code.tree.reserve(2 * std::size_t{long_codes});

    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const unsigned len = lengths[s];
        if (len == 0) continue;
        // The stream sends codes most significant bit first; the table is indexed by stream order.
        const std::uint32_t r = reverse_bits(next[len]++, len);
        if (len <= bits) {
            const std::uint32_t entry = (len << 16) | static_cast<std::uint32_t>(s);
            for (std::uint32_t j = r; j < size; j += 1u << len) code.table[j] = entry;
            continue;
        }
        std::uint32_t& slot = code.table[r & (size - 1)];
        if (slot == 0) {
            code.tree.push_back({});
            slot = static_cast<std::uint32_t>(code.tree.size());
        } else if (slot >= 65536) {
            return fail(WebpError::BadPrefixCode);
        }
        std::size_t node = slot - 1;
        for (unsigned i = bits; i < len; ++i) {
            PrefixTreeNode& n = code.tree[node];
            if (n.kind == PrefixTreeNode::Leaf) return fail(WebpError::BadPrefixCode);
            if (n.kind == PrefixTreeNode::Empty) {
                n.kind = PrefixTreeNode::Internal;
                n.child_offset = code.tree.size() - node;
                code.tree.push_back({});
                code.tree.push_back({});
            }
            node += code.tree[node].child_offset + ((r >> i) & 1u);
        }
        PrefixTreeNode& leaf = code.tree[node];
        if (leaf.kind != PrefixTreeNode::Empty) return fail(WebpError::BadPrefixCode);
        leaf.kind = PrefixTreeNode::Leaf;
        leaf.symbol = static_cast<std::uint16_t>(s);
    }
    return code;
}

Expected<std::uint32_t> walk_long_code(const PrefixCode& code, std::uint32_t entry, std::uint64_t buffer,
                                       std::uint32_t count) {
    if (entry == 0) return fail(WebpError::BadPrefixCode);
    std::size_t node = entry - 1;
    unsigned accounted = kPrimaryBits;
    for (;;) {
        if (node >= code.tree.size()) return fail(WebpError::BadPrefixCode);
        const PrefixTreeNode& n = code.tree[node];
        if (n.kind == PrefixTreeNode::Leaf) {
            if (count < accounted) return fail(WebpError::Corrupt);
            return (std::uint32_t{accounted} << 16) | n.symbol;
        }
        if (n.kind != PrefixTreeNode::Internal || accounted >= 16) return fail(WebpError::BadPrefixCode);
        node += n.child_offset + ((buffer >> accounted) & 1u);
        ++accounted;
    }
}

Expected<PrefixCode> read_prefix_code(BitReader& br, std::uint32_t alphabet_size) {
    const auto simple = br.read_bits(1);
    if (!simple) return fail(simple.error());
    if (*simple) {
        const auto header = br.read_bits(2);
        if (!header) return fail(header.error());
        const auto first = br.read_bits((*header & 2u) ? 8 : 1);
        if (!first) return fail(first.error());
        if (*first >= alphabet_size) return fail(WebpError::Corrupt);
        PrefixCode code;
        if ((*header & 1u) == 0) {
            code.symbol = static_cast<std::uint16_t>(*first);
            return code;
        }
        const auto second = br.read_bits(8);
        if (!second) return fail(second.error());
        if (*second >= alphabet_size) return fail(WebpError::Corrupt);
        // The two symbols stand for code lengths of 1, so the codes are canonical: the smaller
        // symbol is bit 0 whatever the order they were sent in, and a symbol sent twice is a
        // one-symbol code that reads no bits.
        if (*second == *first) {
            code.symbol = static_cast<std::uint16_t>(*first);
            return code;
        }
        const auto low = static_cast<std::uint16_t>(std::min(*first, *second));
        const auto high = static_cast<std::uint16_t>(std::max(*first, *second));
        code.table = {(1u << 16) | low, (1u << 16) | high};
        code.mask = 1;
        code.tree.resize(3);
        code.tree[0] = {PrefixTreeNode::Leaf, low, 0};
        code.tree[1] = {PrefixTreeNode::Leaf, high, 0};
        return code;
    }

    const auto n = br.read_bits(4);
    if (!n) return fail(n.error());
    std::array<std::uint16_t, 19> cl_lengths{};
    for (std::uint32_t i = 0; i < *n + 4; ++i) {
        const auto v = br.read_bits(3);
        if (!v) return fail(v.error());
        cl_lengths[kCodeLengthOrder[i]] = static_cast<std::uint16_t>(*v);
    }
    const auto cl_code = build_prefix_code(cl_lengths);
    if (!cl_code) return fail(WebpError::BadPrefixCode);

    std::uint32_t limit = alphabet_size;
    const auto limited = br.read_bits(1);
    if (!limited) return fail(limited.error());
    if (*limited) {
        const auto m = br.read_bits(3);
        if (!m) return fail(m.error());
        const auto v = br.read_bits(2 + 2 * *m);
        if (!v) return fail(v.error());
        limit = *v + 2;
        if (limit > alphabet_size) return fail(WebpError::Corrupt);
    }

    std::vector<std::uint16_t> lengths(alphabet_size, 0);
    std::uint16_t previous = 8;
    std::uint32_t k = 0;
    while (k < alphabet_size && limit > 0) {
        --limit;
        const auto s = read_symbol(br, *cl_code);
        if (!s) return fail(s.error());
        if (*s < 16) {
            lengths[k++] = *s;
            if (*s != 0) previous = *s;
            continue;
        }
        static constexpr std::uint8_t kExtraBits[3] = {2, 3, 7};
        static constexpr std::uint8_t kBase[3] = {3, 3, 11};
        const auto extra = br.read_bits(kExtraBits[*s - 16]);
        if (!extra) return fail(extra.error());
        const std::uint32_t repeat = kBase[*s - 16] + *extra;
        if (repeat > alphabet_size - k) return fail(WebpError::Corrupt);
        const std::uint16_t value = *s == 16 ? previous : 0;
        std::fill_n(lengths.begin() + k, repeat, value);
        k += repeat;
    }
    return build_prefix_code(lengths);
}

}  // namespace dv::webp
