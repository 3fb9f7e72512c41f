#include "testkit/vp8l_writer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <numeric>

namespace dv::testkit {

namespace {

std::uint32_t ceil_shift(std::uint32_t v, int bits) { return (v + (1u << bits) - 1) >> bits; }

std::uint32_t argb_hash(std::uint32_t rgba, int cache_bits) {
    const std::uint32_t argb = (rgba & 0xff00ff00u) | ((rgba & 0xffu) << 16) | ((rgba >> 16) & 0xffu);
    return (argb * 0x1E35A7BDu) >> (32 - cache_bits);
}

struct Token {
    enum Kind { Literal, Copy, CacheHit } kind;
    std::uint64_t position;
    std::uint32_t value;     // literal pixel, copy length or cache index
    std::uint32_t distance;  // copy: the plane code written
};

// Prefix symbol and extra bits of a length or plane code (1-based value).
struct Prefixed {
    std::uint32_t symbol, extra_bits, extra;
};
Prefixed prefix_of(std::uint32_t value) {
    const std::uint32_t x = value - 1;
    if (x < 4) return {x, 0, 0};
    const std::uint32_t h = 31 - static_cast<std::uint32_t>(__builtin_clz(x));
    const std::uint32_t second = (x >> (h - 1)) & 1;
    return {2 * h + second, h - 1, x & ((1u << (h - 1)) - 1)};
}

struct Code {
    std::vector<std::uint16_t> lengths;
    std::vector<std::uint32_t> codes;  // bit-reversed for writing
};

// Complete code over the used symbols: the most frequent get 1, 2, ... bits when skewed, the
// rest a balanced subtree.
Code make_code(const std::vector<std::uint64_t>& freq, bool skewed) {
    std::vector<std::uint32_t> used;
    for (std::uint32_t s = 0; s < freq.size(); ++s)
        if (freq[s]) used.push_back(s);
    Code c{std::vector<std::uint16_t>(freq.size(), 0), std::vector<std::uint32_t>(freq.size(), 0)};
    if (used.empty()) used.push_back(0);
    const auto n = static_cast<std::uint32_t>(used.size());
    if (n == 1) {
        c.lengths[used[0]] = 1;  // the single symbol; written as a one-symbol code
        return c;
    }
    std::sort(used.begin(), used.end(), [&](auto a, auto b) { return freq[a] != freq[b] ? freq[a] > freq[b] : a < b; });
    auto log2ceil = [](std::uint32_t v) { unsigned k = 0; while ((1u << k) < v) ++k; return k; };
    std::uint32_t m = 0;
    if (skewed) {
        while (m + 1 < n && m < 6 && (m + 1) + log2ceil(n - m - 1) <= 15) ++m;
    }
    for (std::uint32_t i = 0; i < m; ++i) c.lengths[used[i]] = static_cast<std::uint16_t>(i + 1);
    const std::uint32_t rest = n - m;
    const unsigned k = log2ceil(rest);
    const std::uint32_t shorter = (1u << k) - rest;
    for (std::uint32_t i = 0; i < rest; ++i) {
        // The last level of a skewed code holds the rest at depth m: 2^-m of the space is left.
        c.lengths[used[m + i]] = static_cast<std::uint16_t>(m + k - (i < shorter ? 1 : 0));
    }
    if (m > 0 && rest == 1) c.lengths[used[m]] = static_cast<std::uint16_t>(m);
    // Canonical codes.
    std::array<std::uint32_t, 17> count{}, next{};
    for (auto l : c.lengths) if (l) ++count[l];
    std::uint32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    for (std::uint32_t s = 0; s < c.lengths.size(); ++s) {
        const unsigned l = c.lengths[s];
        if (!l) continue;
        std::uint32_t v = next[l]++, r = 0;
        for (unsigned i = 0; i < l; ++i) r = (r << 1) | ((v >> i) & 1);
        c.codes[s] = r;
    }
    return c;
}

void write_code(BitWriter& bw, const Code& c) {
    std::vector<std::uint32_t> used;
    for (std::uint32_t s = 0; s < c.lengths.size(); ++s)
        if (c.lengths[s]) used.push_back(s);
    if (used.size() == 1 && used[0] < 256) {
        bw.put(1, 1);  // simple
        bw.put(0, 1);  // one symbol
        if (used[0] < 2) {
            bw.put(0, 1);
            bw.put(used[0], 1);
        } else {
            bw.put(1, 1);
            bw.put(used[0], 8);
        }
        return;
    }
    if (used.size() == 2 && used[0] < 256 && used[1] < 256 && c.lengths[used[0]] == 1) {
        bw.put(1, 1);
        bw.put(1, 1);  // two symbols
        bw.put(1, 1);  // first is 8 bits
        // The one whose code is 0 goes first.
        const bool first_zero = c.codes[used[0]] == 0;
        bw.put(first_zero ? used[0] : used[1], 8);
        bw.put(first_zero ? used[1] : used[0], 8);
        return;
    }
    bw.put(0, 1);  // normal
    // Code-length code over all 19 symbols.
    static constexpr std::array<int, 19> kOrder = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const std::vector<std::uint64_t> cl_freq(19, 1);
    const Code cl = make_code(cl_freq, false);
    bw.put(19 - 4, 4);
    for (int i : kOrder) bw.put(cl.lengths[i], 3);
    bw.put(0, 1);  // no limit
    auto sym = [&](std::uint32_t s) { bw.put(cl.codes[s], cl.lengths[s]); };
    std::uint16_t previous = 8;
    for (std::size_t i = 0; i < c.lengths.size();) {
        const std::uint16_t l = c.lengths[i];
        std::size_t run = 1;
        while (i + run < c.lengths.size() && c.lengths[i + run] == l) ++run;
        if (l == 0 && run >= 11) {
            const std::size_t r = std::min<std::size_t>(run, 138);
            sym(18);
            bw.put(static_cast<std::uint32_t>(r - 11), 7);
            i += r;
        } else if (l == 0 && run >= 3) {
            const std::size_t r = std::min<std::size_t>(run, 10);
            sym(17);
            bw.put(static_cast<std::uint32_t>(r - 3), 3);
            i += r;
        } else if (l != 0 && l == previous && run >= 3) {
            const std::size_t r = std::min<std::size_t>(run, 6);
            sym(16);
            bw.put(static_cast<std::uint32_t>(r - 3), 2);
            i += r;
        } else {
            sym(l);
            if (l) previous = l;
            ++i;
        }
    }
}

void write_pixels(BitWriter& bw, std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& px,
                  int cache_bits, int tile_bits, const std::vector<std::uint16_t>& tile_groups, bool refs,
                  bool skewed, std::uint64_t far_distance = 0) {
    const std::uint64_t total = std::uint64_t{width} * height;
    // Tokens: the longest match at a few distances, else a cache hit, else a literal.
    std::vector<Token> tokens;
    std::vector<std::uint32_t> cache(cache_bits ? (1u << cache_bits) : 0, 0);
    const std::pair<std::uint64_t, std::uint32_t> candidates[] = {
        {1, 2}, {width, 1}, {std::uint64_t{width} + 1, 3}, {width > 1 ? width - 1 : 0, 4}, {2ull * width, 5},
        {3ull * width + 5, 0}, {far_distance, 0}};
    for (std::uint64_t p = 0; p < total;) {
        std::uint64_t best_len = 0;
        std::uint32_t best_code = 0;
        if (refs) {
            for (auto [dist, code] : candidates) {
                if (dist == 0 || dist > p) continue;
                std::uint64_t len = 0;
                while (p + len < total && len < 4096 && px[p + len] == px[p + len - dist]) ++len;
                if (len > best_len) {
                    best_len = len;
                    best_code = code ? code : static_cast<std::uint32_t>(dist + 120);
                }
            }
        }
        if (best_len >= 3) {
            tokens.push_back({Token::Copy, p, static_cast<std::uint32_t>(best_len), best_code});
            for (std::uint64_t i = 0; i < best_len; ++i)
                if (cache_bits) cache[argb_hash(px[p + i], cache_bits)] = px[p + i];
            p += best_len;
            continue;
        }
        const std::uint32_t v = px[p];
        if (cache_bits && cache[argb_hash(v, cache_bits)] == v) {
            tokens.push_back({Token::CacheHit, p, argb_hash(v, cache_bits), 0});
        } else {
            tokens.push_back({Token::Literal, p, v, 0});
            if (cache_bits) cache[argb_hash(v, cache_bits)] = v;
        }
        ++p;
    }

    const std::uint32_t cols = tile_bits ? ceil_shift(width, tile_bits) : 1;
    auto group_of = [&](std::uint64_t p) -> std::uint32_t {
        if (!tile_bits) return 0;
        const auto x = static_cast<std::uint32_t>(p % width), y = static_cast<std::uint32_t>(p / width);
        return tile_groups[(y >> tile_bits) * cols + (x >> tile_bits)];
    };
    std::uint32_t groups = 1;
    for (auto g : tile_groups) groups = std::max<std::uint32_t>(groups, g + 1u);
    const std::uint32_t green_size = 280 + (cache_bits ? (1u << cache_bits) : 0);
    std::vector<std::array<std::vector<std::uint64_t>, 5>> freq(groups);
    for (auto& f : freq) {
        f[0].assign(green_size, 0);
        f[1].assign(256, 0);
        f[2].assign(256, 0);
        f[3].assign(256, 0);
        f[4].assign(40, 0);
    }
    for (const Token& t : tokens) {
        auto& f = freq[group_of(t.position)];
        if (t.kind == Token::Literal) {
            ++f[0][(t.value >> 8) & 0xff];
            ++f[1][t.value & 0xff];
            ++f[2][(t.value >> 16) & 0xff];
            ++f[3][t.value >> 24];
        } else if (t.kind == Token::CacheHit) {
            ++f[0][280 + t.value];
        } else {
            ++f[0][256 + prefix_of(t.value).symbol];
            ++f[4][prefix_of(t.distance).symbol];
        }
    }
    std::vector<std::array<Code, 5>> codes(groups);
    for (std::uint32_t g = 0; g < groups; ++g)
        for (int c = 0; c < 5; ++c) {
            codes[g][c] = make_code(freq[g][c], skewed);
            write_code(bw, codes[g][c]);
        }
    auto put = [&](const Code& c, std::uint32_t s) {
        if (std::count_if(c.lengths.begin(), c.lengths.end(), [](auto l) { return l != 0; }) > 1)
            bw.put(c.codes[s], c.lengths[s]);
    };
    for (const Token& t : tokens) {
        const auto& c = codes[group_of(t.position)];
        if (t.kind == Token::Literal) {
            put(c[0], (t.value >> 8) & 0xff);
            put(c[1], t.value & 0xff);
            put(c[2], (t.value >> 16) & 0xff);
            put(c[3], t.value >> 24);
        } else if (t.kind == Token::CacheHit) {
            put(c[0], 280 + t.value);
        } else {
            const Prefixed len = prefix_of(t.value), dist = prefix_of(t.distance);
            put(c[0], 256 + len.symbol);
            bw.put(len.extra, len.extra_bits);
            put(c[4], dist.symbol);
            bw.put(dist.extra, dist.extra_bits);
        }
    }
}

void write_sub_image(BitWriter& bw, std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& px) {
    bw.put(0, 1);  // no cache
    write_pixels(bw, width, height, px, 0, 0, {}, true, false);
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

void BitWriter::put(std::uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i, ++bit_count) {
        if (bit_count % 8 == 0) bytes.push_back(0);
        bytes.back() = static_cast<std::uint8_t>(bytes.back() | (((value >> i) & 1u) << (bit_count % 8)));
    }
}

std::uint32_t vp8l_coded_width(std::uint32_t width, int colors) {
    const int bits = colors <= 2 ? 3 : colors <= 4 ? 2 : colors <= 16 ? 1 : 0;
    return ceil_shift(width, bits);
}

std::vector<std::uint8_t> write_vp8l(const Vp8lLayout& layout) {
    BitWriter bw;
    bw.put(0x2F, 8);
    bw.put(layout.width - 1, 14);
    bw.put(layout.height - 1, 14);
    bw.put(layout.alpha_hint ? 1 : 0, 1);
    bw.put(0, 3);
    std::uint32_t w = layout.width;
    for (const auto& t : layout.transforms) {
        bw.put(1, 1);
        bw.put(static_cast<std::uint32_t>(t.type), 2);
        if (t.type == 0 || t.type == 1) {
            bw.put(static_cast<std::uint32_t>(t.bits - 2), 3);
            write_sub_image(bw, ceil_shift(w, t.bits), ceil_shift(layout.height, t.bits), t.data);
        } else if (t.type == 3) {
            const auto n = static_cast<std::uint32_t>(t.data.size());
            bw.put(n - 1, 8);
            write_sub_image(bw, n, 1, t.data);
            w = vp8l_coded_width(w, static_cast<int>(n));
        }
    }
    bw.put(0, 1);
    bw.put(layout.cache_bits ? 1 : 0, 1);
    if (layout.cache_bits) bw.put(static_cast<std::uint32_t>(layout.cache_bits), 4);
    bw.put(layout.tile_bits ? 1 : 0, 1);
    if (layout.tile_bits) {
        bw.put(static_cast<std::uint32_t>(layout.tile_bits - 2), 3);
        std::vector<std::uint32_t> index(layout.tile_groups.size());
        for (std::size_t i = 0; i < index.size(); ++i)
            index[i] = 0xff000000u | (std::uint32_t{layout.tile_groups[i]} >> 8) | ((layout.tile_groups[i] & 0xffu) << 8);
        write_sub_image(bw, ceil_shift(w, layout.tile_bits), ceil_shift(layout.height, layout.tile_bits), index);
    }
    write_pixels(bw, w, layout.height, layout.coded, layout.cache_bits, layout.tile_bits, layout.tile_groups,
                 layout.backward_refs, layout.long_codes, layout.far_distance);
    return bw.bytes;
}

std::vector<std::uint8_t> write_riff(const std::vector<RiffChunk>& chunks, std::int64_t riff_size) {
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    for (const auto& c : chunks) {
        out.insert(out.end(), c.tag, c.tag + 4);
        put_le32(out, static_cast<std::uint32_t>(c.payload.size()));
        out.insert(out.end(), c.payload.begin(), c.payload.end());
        if (c.payload.size() % 2) out.push_back(0);
    }
    const std::uint32_t size = riff_size >= 0 ? static_cast<std::uint32_t>(riff_size)
                                              : static_cast<std::uint32_t>(out.size() - 8);
    std::memcpy(out.data() + 4, &size, 4);
    return out;
}

std::vector<std::uint8_t> write_vp8l_file(const Vp8lLayout& layout) { return write_riff({{"VP8L", write_vp8l(layout)}}); }

}  // namespace dv::testkit
