#include "dv-data/meshopt.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DV_MESHOPT_SSSE3 1
#endif

namespace dv::data {

static_assert(std::endian::native == std::endian::little, "the decoders store little-endian values");

namespace {

AssetError meshopt_error(const char* text) { return AssetError::meshopt(text); }

std::uint32_t unzigzag32(std::uint32_t u) { return (u >> 1) ^ (0u - (u & 1u)); }

enum class VarintStatus : std::uint8_t { Ok, Truncated, TooLong };

// A 1 to 5 byte little-endian base-128 number; the fifth byte's bits land from bit 28 upward.
inline VarintStatus read_varint(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& out) {
    std::uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
        if (p == end) return VarintStatus::Truncated;
        const std::uint8_t b = *p++;
        v |= std::uint32_t(b & 0x7f) << (7 * i);
        if (!(b & 0x80)) {
            out = v;
            return VarintStatus::Ok;
        }
    }
    return VarintStatus::TooLong;
}

// ---- index buffer -------------------------------------------------------------------------

struct IndexBufferState {
    std::uint32_t edge_a[16] = {};
    std::uint32_t edge_b[16] = {};
    std::uint32_t verts[16] = {};
    unsigned e = 0;
    unsigned v = 0;
    std::uint32_t next = 0;
    std::uint32_t last = 0;

    void push_edge(std::uint32_t a, std::uint32_t b) {
        edge_a[e] = a;
        edge_b[e] = b;
        e = (e + 1) & 15;
    }
    void push_vertex(std::uint32_t x) {
        verts[v] = x;
        v = (v + 1) & 15;
    }
    std::uint32_t vertex_back(unsigned k) const { return verts[(v - k) & 15]; }
};

}  // namespace

AssetResult<std::vector<std::uint32_t>> decode_index_buffer(std::span<const std::uint8_t> data,
                                                            std::size_t index_count) {
    if (index_count % 3 != 0) return asset_fail(meshopt_error("index buffer count is not a multiple of 3"));
    const std::size_t triangles = index_count / 3;
    if (data.size() < triangles + 17 || data[0] != 0xE1)
        return asset_fail(meshopt_error("not an index buffer (header byte or size)"));

    const std::uint8_t* codes = data.data() + 1;
    const std::uint8_t* d = codes + triangles;
    const std::uint8_t* const end = data.data() + data.size() - 16;  // the auxiliary code table
    const std::uint8_t* const table = end;

    std::vector<std::uint32_t> out(index_count);
    std::uint32_t* o = out.data();
    IndexBufferState s;

    auto varint_index = [&](std::uint32_t& index) -> const char* {
        std::uint32_t u = 0;
        switch (read_varint(d, end, u)) {
            case VarintStatus::Ok: break;
            case VarintStatus::Truncated: return "index buffer truncated";
            case VarintStatus::TooLong: return "index buffer varint too long";
        }
        s.last += unzigzag32(u);
        index = s.last;
        return nullptr;
    };

    // The third index of an edge triangle, or the second and third of a free one: a new index
    // (f = 0), a fifo entry, or a varint (f = 15, free triangles only).
    auto free_index = [&](unsigned f, std::uint32_t fifo, std::uint32_t& out) -> const char* {
        if (f == 0) {
            out = s.next++;
            return nullptr;
        }
        if (f < 15) {
            out = fifo;
            return nullptr;
        }
        return varint_index(out);
    };
    // A triangle that shares no edge: its three edges go into the queue.
    auto emit_free = [&](std::uint32_t a, std::uint32_t b, std::uint32_t z) {
        s.push_edge(b, a);
        s.push_edge(z, b);
        s.push_edge(a, z);
        o[0] = a;
        o[1] = b;
        o[2] = z;
    };

    for (std::size_t t = 0; t < triangles; ++t, o += 3) {
        const std::uint8_t c = codes[t];
        if (c < 0xF0) {
            const unsigned slot = (s.e - 1 - (c >> 4)) & 15;
            const std::uint32_t a = s.edge_a[slot];
            const std::uint32_t b = s.edge_b[slot];
            const unsigned f = c & 15;
            std::uint32_t z;
            if (f == 0) {
                z = s.next++;
                s.push_vertex(z);
            } else if (f < 13) {
                z = s.vertex_back(1 + f);
            } else if (f == 13) {
                z = --s.last;
                s.push_vertex(z);
            } else if (f == 14) {
                z = ++s.last;
                s.push_vertex(z);
            } else {
                if (const char* err = varint_index(z)) return asset_fail(meshopt_error(err));
                s.push_vertex(z);
            }
            s.push_edge(z, b);
            s.push_edge(a, z);
            o[0] = a;
            o[1] = b;
            o[2] = z;
        } else if (c < 0xFE) {
            const std::uint8_t x = table[c & 15];
            const unsigned fb = x >> 4;
            const unsigned fc = x & 15;
            const std::uint32_t a = s.next++;
            const std::uint32_t b = fb == 0 ? s.next++ : s.vertex_back(fb);
            const std::uint32_t z = fc == 0 ? s.next++ : s.vertex_back(fc);
            s.push_vertex(a);
            if (fb == 0) s.push_vertex(b);
            if (fc == 0) s.push_vertex(z);
            emit_free(a, b, z);
        } else {
            if (d == end) return asset_fail(meshopt_error("index buffer truncated"));
            const std::uint8_t x = *d++;
            if (x == 0) s.next = 0;
            const unsigned fb = x >> 4;
            const unsigned fc = x & 15;
            // Fifo reads come before any push of this triangle.
            const std::uint32_t fifo_b = s.vertex_back(fb);
            const std::uint32_t fifo_c = s.vertex_back(fc);
            std::uint32_t a, b, z;
            const char* err = c == 0xFE ? free_index(0, 0, a) : free_index(15, 0, a);
            if (!err) err = free_index(fb, fifo_b, b);
            if (!err) err = free_index(fc, fifo_c, z);
            if (err) return asset_fail(meshopt_error(err));
            s.push_vertex(a);
            if (fb == 0 || fb == 15) s.push_vertex(b);
            if (fc == 0 || fc == 15) s.push_vertex(z);
            emit_free(a, b, z);
        }
    }
    if (d != end) return asset_fail(meshopt_error("index buffer has trailing data"));
    return out;
}

// ---- index sequence -----------------------------------------------------------------------

namespace {

// Decodes `count` indices into `out`, or only validates when `out` is null.
const char* decode_sequence_into(const std::uint8_t* p, const std::uint8_t* end, std::size_t count,
                                 std::uint32_t* out) {
    std::uint32_t base[2] = {0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t u = 0;
        if (end - p >= 5) {
            // Fast path: a whole varint fits, so only its length needs checking.
            std::uint32_t b = *p++;
            u = b & 0x7f;
            if (b & 0x80) {
                b = *p++;
                u |= (b & 0x7f) << 7;
                if (b & 0x80) {
                    b = *p++;
                    u |= (b & 0x7f) << 14;
                    if (b & 0x80) {
                        b = *p++;
                        u |= (b & 0x7f) << 21;
                        if (b & 0x80) {
                            b = *p++;
                            if (b & 0x80) return "index sequence varint too long";
                            u |= b << 28;
                        }
                    }
                }
            }
        } else {
            switch (read_varint(p, end, u)) {
                case VarintStatus::Ok: break;
                case VarintStatus::Truncated: return "index sequence truncated";
                case VarintStatus::TooLong: return "index sequence varint too long";
            }
        }
        const unsigned k = u & 1;
        const std::uint32_t index = base[k] + unzigzag32(u >> 1);
        base[k] = index;
        if (out) out[i] = index;
    }
    return nullptr;
}

}  // namespace

AssetResult<std::vector<std::uint32_t>> decode_index_sequence(std::span<const std::uint8_t> data,
                                                              std::size_t index_count) {
    if (data.empty() || (data[0] & 0xFE) != 0xD0)
        return asset_fail(meshopt_error("not an index sequence (header byte)"));
    const std::uint8_t* p = data.data() + 1;
    const std::uint8_t* end = data.data() + data.size();
    // Every index takes at least one byte: a count the input cannot hold only needs the error text.
    if (index_count > data.size() - 1) {
        const char* err = decode_sequence_into(p, end, index_count, nullptr);
        return asset_fail(meshopt_error(err ? err : "index sequence truncated"));
    }
    std::vector<std::uint32_t> out(index_count);
    if (const char* err = decode_sequence_into(p, end, index_count, out.data()))
        return asset_fail(meshopt_error(err));
    return out;
}

// ---- vertex buffer ------------------------------------------------------------------------

namespace {

constexpr std::size_t kMaxBlock = 256;

inline std::uint32_t load4(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store4(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

struct Widths {
    std::uint8_t w[4];
};
constexpr Widths kWidthsV0{{0, 2, 4, 8}};
constexpr Widths kWidthsV1Mode0{{0, 1, 2, 4}};
constexpr Widths kWidthsV1Mode1{{1, 2, 4, 8}};

// Sixteen values of `Bits` bits (1 bit: least significant first; 2 and 4 bits: most significant
// first); the all-ones value takes the next literal byte after the packed bytes. False when the
// group runs past the data area.
template <unsigned Bits>
bool decode_packed_group(const std::uint8_t*& p, std::size_t left, std::uint8_t* out) {
    constexpr unsigned per_byte = 8 / Bits;
    constexpr std::size_t packed = 16 / per_byte;
    constexpr unsigned sentinel = (1u << Bits) - 1;
    auto value = [&](unsigned k) {
        const unsigned shift = Bits == 1 ? k % 8 : 8 - Bits * (k % per_byte + 1);
        return (p[k / per_byte] >> shift) & sentinel;
    };
    if (left < packed) return false;
    std::size_t literals = 0;
    for (unsigned k = 0; k < 16; ++k) literals += value(k) == sentinel;
    if (literals > left - packed) return false;
    const std::uint8_t* lit = p + packed;
    for (unsigned k = 0; k < 16; ++k) {
        const unsigned enc = value(k);
        const bool take = enc == sentinel;
        out[k] = take ? *lit : std::uint8_t(enc);
        lit += take;
    }
    p = lit;
    return true;
}

// One column of n encoded bytes in groups of 16. `end` is the end of the data area; reading a
// literal byte that turns out unused may touch the padding after it, which is still input.
const char* decode_byte_groups(const std::uint8_t*& d, const std::uint8_t* end, std::uint8_t* out,
                               std::size_t n, const Widths& widths) {
    const std::size_t groups = (n + 15) / 16;
    const std::size_t header_bytes = (groups + 3) / 4;
    if (header_bytes > std::size_t(end - d)) return "vertex buffer truncated (group headers)";
    const std::uint8_t* header = d;
    const std::uint8_t* p = d + header_bytes;
    for (std::size_t g = 0; g < groups; ++g, out += 16) {
        const unsigned sel = (header[g / 4] >> (2 * (g % 4))) & 3;
        const std::size_t left = std::size_t(end - p);
        switch (widths.w[sel]) {
            case 0:
                std::memset(out, 0, 16);
                break;
            case 1:
                if (!decode_packed_group<1>(p, left, out)) return "vertex buffer truncated";
                break;
            case 2:
                if (!decode_packed_group<2>(p, left, out)) return "vertex buffer truncated";
                break;
            case 4:
                if (!decode_packed_group<4>(p, left, out)) return "vertex buffer truncated";
                break;
            default:
                if (left < 16) return "vertex buffer truncated (literal group)";
                std::memcpy(out, p, 16);
                p += 16;
                break;
        }
    }
    d = p;
    return nullptr;
}

#if DV_MESHOPT_SSSE3
// For every 8-bit literal mask: where each of the 8 values takes its literal from (0x80 = none),
// and how many literals the half uses.
struct LiteralShuffles {
    std::array<std::array<std::uint8_t, 8>, 256> shuffle;
    std::array<std::uint8_t, 256> count;
};
constexpr LiteralShuffles make_literal_shuffles() {
    LiteralShuffles t{};
    for (unsigned m = 0; m < 256; ++m) {
        std::uint8_t c = 0;
        for (unsigned k = 0; k < 8; ++k) t.shuffle[m][k] = (m >> k) & 1 ? c++ : 0x80;
        t.count[m] = c;
    }
    return t;
}
alignas(16) constexpr LiteralShuffles kLiteralShuffles = make_literal_shuffles();

// Places the literals that follow `packed` bytes at p into the lanes of `mask`; the other lanes
// keep `sel`. The 16-byte load stays inside the input: the padded tail follows the data area.
__attribute__((target("ssse3,popcnt"))) inline bool place_literals(const std::uint8_t*& p, std::uint8_t* out,
                                                                   __m128i sel, __m128i maskv, unsigned mask,
                                                                   std::size_t packed, std::size_t left) {
    const unsigned lits = unsigned(__builtin_popcount(mask));
    if (lits > left - packed) return false;
    const __m128i rest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + packed));
    const __m128i shuf = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kLiteralShuffles.shuffle[mask & 255].data())),
        _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kLiteralShuffles.shuffle[mask >> 8].data())),
                     _mm_set1_epi8(char(kLiteralShuffles.count[mask & 255]))));
    const __m128i result = _mm_or_si128(_mm_andnot_si128(maskv, sel), _mm_shuffle_epi8(rest, shuf));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
    p += packed + lits;
    return true;
}

// The same decoding as decode_byte_groups, sixteen values at a time: the packed values are
// spread into bytes, and the literals are moved into the places whose value is the sentinel.
__attribute__((target("ssse3,popcnt"))) const char* decode_byte_groups_ssse3(
    const std::uint8_t*& d, const std::uint8_t* end, std::uint8_t* out, std::size_t n, const Widths& widths) {
    const std::size_t groups = (n + 15) / 16;
    const std::size_t header_bytes = (groups + 3) / 4;
    if (header_bytes > std::size_t(end - d)) return "vertex buffer truncated (group headers)";
    const std::uint8_t* header = d;
    const std::uint8_t* p = d + header_bytes;

    for (std::size_t g = 0; g < groups; ++g, out += 16) {
        const unsigned sel_bits = (header[g / 4] >> (2 * (g % 4))) & 3;
        const std::size_t left = std::size_t(end - p);
        switch (widths.w[sel_bits]) {
            case 0:
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_setzero_si128());
                break;
            case 1: {
                if (left < 2) return "vertex buffer truncated";
                const unsigned mask = unsigned(p[0]) | unsigned(p[1]) << 8;
                // Lanes without a literal are 0, which is what the shuffle gives them.
                if (!place_literals(p, out, _mm_setzero_si128(), _mm_setzero_si128(), mask, 2, left))
                    return "vertex buffer truncated";
                break;
            }
            case 2: {
                if (left < 4) return "vertex buffer truncated";
                const __m128i sel2 = _mm_cvtsi32_si128(int(load4(p)));
                const __m128i sel22 = _mm_unpacklo_epi8(_mm_srli_epi16(sel2, 4), sel2);
                const __m128i sel = _mm_and_si128(_mm_unpacklo_epi8(_mm_srli_epi16(sel22, 2), sel22),
                                                  _mm_set1_epi8(3));
                const __m128i maskv = _mm_cmpeq_epi8(sel, _mm_set1_epi8(3));
                if (!place_literals(p, out, sel, maskv, unsigned(_mm_movemask_epi8(maskv)), 4, left))
                    return "vertex buffer truncated";
                break;
            }
            case 4: {
                if (left < 8) return "vertex buffer truncated";
                const __m128i sel4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
                const __m128i sel = _mm_and_si128(_mm_unpacklo_epi8(_mm_srli_epi16(sel4, 4), sel4),
                                                  _mm_set1_epi8(15));
                const __m128i maskv = _mm_cmpeq_epi8(sel, _mm_set1_epi8(15));
                if (!place_literals(p, out, sel, maskv, unsigned(_mm_movemask_epi8(maskv)), 8, left))
                    return "vertex buffer truncated";
                break;
            }
            default:
                if (left < 16) return "vertex buffer truncated (literal group)";
                std::memcpy(out, p, 16);
                p += 16;
                break;
        }
    }
    d = p;
    return nullptr;
}
#endif

bool cpu_has_ssse3() {
#if DV_MESHOPT_SSSE3
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

#if DV_MESHOPT_SSSE3
// One channel of sixteen vertices at a time: the four columns are interleaved into vertices and
// then summed (mode 0: zig-zag bytes; mode 1: zig-zag 16-bit halves) or xor-ed after a rotation
// (mode 2) along the vertices. Columns are read in whole groups of 16, which the scratch area
// always holds; only n vertices are stored.
template <int Mode>
inline void rebuild_lanes_sse2(const std::uint8_t* c0, std::size_t col_stride, std::uint8_t* dst, std::size_t stride,
                               std::size_t n, std::uint32_t prev, int rot) {
    const __m128i one8 = _mm_set1_epi8(1);
    const __m128i low7 = _mm_set1_epi8(0x7f);
    const __m128i one16 = _mm_set1_epi16(1);
    const __m128i right = _mm_cvtsi32_si128(rot);
    const __m128i left = _mm_cvtsi32_si128((32 - rot) & 31);
    auto column = [&](const std::uint8_t* col) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col));
        if constexpr (Mode != 0) return x;
        return _mm_xor_si128(_mm_and_si128(_mm_srli_epi16(x, 1), low7), _mm_sub_epi8(_mm_setzero_si128(), _mm_and_si128(x, one8)));
    };
    __m128i running = _mm_set1_epi32(int(prev));
    std::size_t remaining = n;
    for (std::size_t i = 0; i < n; i += 16) {
        const __m128i b0 = column(c0 + i);
        const __m128i b1 = column(c0 + col_stride + i);
        const __m128i b2 = column(c0 + 2 * col_stride + i);
        const __m128i b3 = column(c0 + 3 * col_stride + i);
        const __m128i b01l = _mm_unpacklo_epi8(b0, b1), b01h = _mm_unpackhi_epi8(b0, b1);
        const __m128i b23l = _mm_unpacklo_epi8(b2, b3), b23h = _mm_unpackhi_epi8(b2, b3);
        __m128i quads[4] = {_mm_unpacklo_epi16(b01l, b23l), _mm_unpackhi_epi16(b01l, b23l),
                            _mm_unpacklo_epi16(b01h, b23h), _mm_unpackhi_epi16(b01h, b23h)};
        for (__m128i q : quads) {
            if constexpr (Mode == 0) {
                q = _mm_add_epi8(q, _mm_slli_si128(q, 4));
                q = _mm_add_epi8(q, _mm_slli_si128(q, 8));
                q = _mm_add_epi8(q, running);
            } else if constexpr (Mode == 1) {
                q = _mm_xor_si128(_mm_srli_epi16(q, 1), _mm_sub_epi16(_mm_setzero_si128(), _mm_and_si128(q, one16)));
                q = _mm_add_epi16(q, _mm_slli_si128(q, 4));
                q = _mm_add_epi16(q, _mm_slli_si128(q, 8));
                q = _mm_add_epi16(q, running);
            } else {
                q = _mm_or_si128(_mm_srl_epi32(q, right), _mm_sll_epi32(q, left));
                q = _mm_xor_si128(q, _mm_slli_si128(q, 4));
                q = _mm_xor_si128(q, _mm_slli_si128(q, 8));
                q = _mm_xor_si128(q, running);
            }
            running = _mm_shuffle_epi32(q, 0xff);
            for (int k = 0; k < 4; ++k) {
                if (remaining == 0) return;
                store4(dst, std::uint32_t(_mm_cvtsi128_si32(q)));
                dst += stride;
                q = _mm_srli_si128(q, 4);
                --remaining;
            }
        }
    }
}
#endif

// Rebuilds one 4-byte channel of n vertices from its four decoded columns.
const char* rebuild_channel(const std::uint8_t* c0, std::size_t col_stride, std::uint8_t mode,
                            std::uint8_t* dst, std::size_t stride, std::size_t n, std::uint32_t prev,
                            bool simd) {
    const std::uint8_t* c1 = c0 + col_stride;
    const std::uint8_t* c2 = c1 + col_stride;
    const std::uint8_t* c3 = c2 + col_stride;
    switch (mode & 3) {
        case 0:
#if DV_MESHOPT_SSSE3
            if (simd) {
                rebuild_lanes_sse2<0>(c0, col_stride, dst, stride, n, prev, 0);
                return nullptr;
            }
#endif
            for (std::size_t i = 0; i < n; ++i, dst += stride) {
                const std::uint32_t w = std::uint32_t(c0[i]) | std::uint32_t(c1[i]) << 8 |
                                        std::uint32_t(c2[i]) << 16 | std::uint32_t(c3[i]) << 24;
                // Zig-zag and add in four independent byte lanes.
                const std::uint32_t delta = ((w >> 1) & 0x7f7f7f7fu) ^ ((w & 0x01010101u) * 0xffu);
                prev = ((prev & 0x7f7f7f7fu) + (delta & 0x7f7f7f7fu)) ^ ((prev ^ delta) & 0x80808080u);
                store4(dst, prev);
            }
            return nullptr;
        case 1: {
#if DV_MESHOPT_SSSE3
            if (simd) {
                rebuild_lanes_sse2<1>(c0, col_stride, dst, stride, n, prev, 0);
                return nullptr;
            }
#endif
            std::uint16_t lo = std::uint16_t(prev);
            std::uint16_t hi = std::uint16_t(prev >> 16);
            for (std::size_t i = 0; i < n; ++i, dst += stride) {
                const std::uint16_t e0 = std::uint16_t(c0[i] | c1[i] << 8);
                const std::uint16_t e1 = std::uint16_t(c2[i] | c3[i] << 8);
                lo = std::uint16_t(lo + ((e0 >> 1) ^ (0u - (e0 & 1u))));
                hi = std::uint16_t(hi + ((e1 >> 1) ^ (0u - (e1 & 1u))));
                store4(dst, std::uint32_t(lo) | std::uint32_t(hi) << 16);
            }
            return nullptr;
        }
        case 2: {
            const int rot = mode >> 4;
#if DV_MESHOPT_SSSE3
            if (simd) {
                rebuild_lanes_sse2<2>(c0, col_stride, dst, stride, n, prev, rot);
                return nullptr;
            }
#endif
            for (std::size_t i = 0; i < n; ++i, dst += stride) {
                const std::uint32_t w = std::uint32_t(c0[i]) | std::uint32_t(c1[i]) << 8 |
                                        std::uint32_t(c2[i]) << 16 | std::uint32_t(c3[i]) << 24;
                prev ^= std::rotr(w, rot);
                store4(dst, prev);
            }
            return nullptr;
        }
        default:
            return "invalid channel mode";
    }
}

}  // namespace

AssetResult<std::vector<std::uint8_t>> decode_vertex_buffer(std::span<const std::uint8_t> data,
                                                            std::size_t vertex_count,
                                                            std::size_t stride) {
    static const bool simd = cpu_has_ssse3();
    return detail::decode_vertex_buffer_with(data, vertex_count, stride, simd);
}

AssetResult<std::vector<std::uint8_t>> detail::decode_vertex_buffer_with(std::span<const std::uint8_t> data,
                                                                         std::size_t vertex_count,
                                                                         std::size_t stride, bool simd) {
    if (stride == 0 || stride % 4 != 0 || stride > 256)
        return asset_fail(meshopt_error("vertex stride must be a multiple of 4 and at most 256"));
    if (data.empty() || (data[0] & 0xFE) != 0xA0)
        return asset_fail(meshopt_error("not a vertex buffer (header byte)"));
    const bool v1 = data[0] & 1;
    const std::size_t channels = stride / 4;
    const std::size_t tail = v1 ? stride + channels : stride;
    const std::size_t padded_tail = std::max<std::size_t>(tail, v1 ? 24 : 32);
    if (data.size() <= padded_tail) return asset_fail(meshopt_error("vertex buffer too short"));

    const std::uint8_t* d = data.data() + 1;
    const std::uint8_t* const area_end = data.data() + data.size() - padded_tail;
    const std::uint8_t* const seed = data.data() + data.size() - tail;
    const std::uint8_t* const channel_modes = seed + stride;
    const std::size_t block = std::min<std::size_t>(kMaxBlock, (8192 / stride) & ~std::size_t(15));

    // Each block reads at least its group header bytes (version 0) or its control bytes
    // (version 1), so the input bounds the output. A count the input cannot hold is still decoded,
    // into a one-block sink, only to report the error where the reading fails.
    auto least_block_bytes = [&](std::size_t n) -> std::uint64_t {
        return v1 ? channels : stride * (((n + 15) / 16 + 3) / 4);
    };
    const std::size_t rest = vertex_count % block;
    const auto full = checked_mul(vertex_count / block, least_block_bytes(block));
    const auto least = full ? checked_add(*full, rest ? least_block_bytes(rest) : 0) : std::nullopt;
    const bool fits = least && *least <= std::uint64_t(area_end - d);
    std::vector<std::uint8_t> out(fits ? vertex_count * stride : block * stride);

    std::uint8_t reference[256];
    std::memcpy(reference, seed, stride);
    // Columns of one block; stride × block never exceeds 8192. Whole groups of 16 are read back,
    // so the bytes past a short column are cleared rather than left undefined.
    std::uint8_t scratch[8192] = {};

    for (std::size_t start = 0; start < vertex_count; start += block) {
        const std::size_t n = std::min(block, vertex_count - start);
        const std::uint8_t* control = nullptr;
        if (v1) {
            if (channels > std::size_t(area_end - d))
                return asset_fail(meshopt_error("vertex buffer truncated (control)"));
            control = d;
            d += channels;
        }
        for (std::size_t q = 0; q < stride; ++q) {
            std::uint8_t* col = scratch + q * block;
            const Widths* widths = &kWidthsV0;
            if (v1) {
                const unsigned mode = (control[q / 4] >> (2 * (q % 4))) & 3;
                if (mode == 2) {
                    std::memset(col, 0, n);
                    continue;
                }
                if (mode == 3) {
                    if (n > std::size_t(area_end - d))
                        return asset_fail(meshopt_error("vertex buffer truncated (literal column)"));
                    std::memcpy(col, d, n);
                    d += n;
                    continue;
                }
                widths = mode == 0 ? &kWidthsV1Mode0 : &kWidthsV1Mode1;
            }
            #if DV_MESHOPT_SSSE3
            const char* err = simd ? decode_byte_groups_ssse3(d, area_end, col, n, *widths)
                                   : decode_byte_groups(d, area_end, col, n, *widths);
#else
            const char* err = decode_byte_groups(d, area_end, col, n, *widths);
#endif
            if (err) return asset_fail(meshopt_error(err));
        }
        if (d > area_end) return asset_fail(meshopt_error("vertex buffer overrun"));

        std::uint8_t* dst = fits ? out.data() + start * stride : out.data();
        for (std::size_t k = 0; k < channels; ++k) {
            const std::uint8_t mode = v1 ? channel_modes[k] : 0;
            if (const char* err = rebuild_channel(scratch + 4 * k * block, block, mode, dst + 4 * k,
                                                  stride, n, load4(reference + 4 * k), simd))
                return asset_fail(meshopt_error(err));
        }
        std::memcpy(reference, dst + (n - 1) * stride, stride);
    }
    if (d != area_end) return asset_fail(meshopt_error("vertex buffer has unread data (corrupt)"));
    if (!fits) return asset_fail(meshopt_error("vertex buffer has unread data (corrupt)"));
    return out;
}

}  // namespace dv::data
