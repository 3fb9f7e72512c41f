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

PrefixCode single_symbol_code(std::uint16_t symbol) {
    PrefixCode code;
    code.table = {symbol};
    code.mask = 0;
    code.symbol = symbol;
    return code;
}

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
    if (nonzero == 1) return single_symbol_code(only_symbol);

    std::array<std::uint32_t, kMaxCodeLength + 2> next{};
    std::uint64_t running = 0;
    for (unsigned len = 1; len <= longest; ++len) {
        running = (running + counts[len - 1]) << 1;
        next[len] = static_cast<std::uint32_t>(running);
    }
    // Complete codes only: the last length's codes must end exactly at 2^longest. Canonical codes
    // of such lengths never collide, so every table entry below is written exactly once over.
    if (((running + counts[longest]) << 1) != (std::uint64_t{2} << longest)) {
        return fail(WebpError::BadPrefixCode);
    }

    const unsigned root_bits = std::min(longest, kPrefixRootBits);
    const std::uint32_t root_size = 1u << root_bits;
    PrefixCode code;
    code.mask = static_cast<std::uint16_t>(root_size - 1);

    // The stream sends codes most significant bit first; the table is indexed by stream order.
    std::vector<std::uint16_t> reversed(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) reversed[s] = static_cast<std::uint16_t>(reverse_bits(next[lengths[s]]++, lengths[s]));
    }
    // Each root entry that longer codes share gets a second level as wide as the longest of them.
    std::array<std::uint8_t, 1u << kPrefixRootBits> widest{};
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] > root_bits) {
            std::uint8_t& w = widest[reversed[s] & (root_size - 1)];
            w = std::max<std::uint8_t>(w, static_cast<std::uint8_t>(lengths[s] - root_bits));
        }
    }
    std::uint32_t size = root_size;
    for (std::uint32_t r = 0; r < root_size; ++r) size += widest[r] != 0 ? 1u << widest[r] : 0;
    code.table.assign(size, 0);
    std::uint32_t start = root_size;
    for (std::uint32_t r = 0; r < root_size; ++r) {
        if (widest[r] == 0) continue;
        code.table[r] = kPrefixLink | (std::uint32_t{widest[r]} << 16) | start;
        start += 1u << widest[r];
    }
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const unsigned len = lengths[s];
        if (len == 0) continue;
        const std::uint32_t entry = (len << 16) | static_cast<std::uint32_t>(s);
        const std::uint32_t r = reversed[s];
        if (len <= root_bits) {
            for (std::uint32_t j = r; j < root_size; j += 1u << len) code.table[j] = entry;
            continue;
        }
        const std::uint32_t link = code.table[r & (root_size - 1)];
        const std::uint32_t width = (link >> 16) & 0xffu;
        std::uint32_t* sub = code.table.data() + (link & 0xffffu);
        for (std::uint32_t j = r >> root_bits; j < (1u << width); j += 1u << (len - root_bits)) sub[j] = entry;
    }
    return code;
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
        if ((*header & 1u) == 0) return single_symbol_code(static_cast<std::uint16_t>(*first));
        const auto second = br.read_bits(8);
        if (!second) return fail(second.error());
        if (*second >= alphabet_size) return fail(WebpError::Corrupt);
        // The two symbols stand for code lengths of 1, so the codes are canonical: the smaller
        // symbol is bit 0 whatever the order they were sent in, and a symbol sent twice is a
        // one-symbol code that reads no bits.
        if (*second == *first) return single_symbol_code(static_cast<std::uint16_t>(*first));
        const auto low = static_cast<std::uint16_t>(std::min(*first, *second));
        const auto high = static_cast<std::uint16_t>(std::max(*first, *second));
        PrefixCode code;
        code.table = {(1u << 16) | low, (1u << 16) | high};
        code.mask = 1;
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
