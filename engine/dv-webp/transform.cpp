#include "dv-webp/transform.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dv::webp {

namespace {

// Channel-wise arithmetic on packed pixels, modulo 256 per channel unless a clamp is named.
// The portable form works on the 32-bit word itself.
struct ScalarOps {
    using V = Pixel;
    static V load(Pixel p) { return p; }
    static Pixel store(V v) { return v; }
    static V add(V a, V b) {
        const Pixel ag = (a & 0xff00ff00u) + (b & 0xff00ff00u);
        const Pixel rb = (a & 0x00ff00ffu) + (b & 0x00ff00ffu);
        return (ag & 0xff00ff00u) | (rb & 0x00ff00ffu);
    }
    static V average2(V a, V b) { return (((a ^ b) & 0xfefefefeu) >> 1) + (a & b); }
    static int channel(Pixel p, int shift) { return static_cast<int>((p >> shift) & 0xffu); }
    static Pixel clamp_channel(int v, int shift) { return static_cast<Pixel>(std::clamp(v, 0, 255)) << shift; }
    static V select(V l, V t, V tl) {
        int pl = 0;
        int pt = 0;
        for (int s = 0; s < 32; s += 8) {
            pl += std::abs(channel(t, s) - channel(tl, s));
            pt += std::abs(channel(l, s) - channel(tl, s));
        }
        return pl < pt ? l : t;
    }
    static V clamp_add_subtract_full(V a, V b, V c) {
        Pixel out = 0;
        for (int s = 0; s < 32; s += 8) out |= clamp_channel(channel(a, s) + channel(b, s) - channel(c, s), s);
        return out;
    }
    static V clamp_add_subtract_half(V a, V b) {
        Pixel out = 0;
        for (int s = 0; s < 32; s += 8) {
            const int ca = channel(a, s);
            out |= clamp_channel(ca + (ca - channel(b, s)) / 2, s);
        }
        return out;
    }
};

#if defined(__SSE2__)
// One pixel in the low lane of an SSE2 register: the predictions that depend on the left pixel
// form a serial chain, and keeping it in one register file keeps that chain short.
struct Sse2Ops {
    using V = __m128i;
    static V load(Pixel p) { return _mm_cvtsi32_si128(static_cast<int>(p)); }
    static Pixel store(V v) { return static_cast<Pixel>(_mm_cvtsi128_si32(v)); }
    static V add(V a, V b) { return _mm_add_epi8(a, b); }
    static V average2(V a, V b) {
        // pavgb rounds up; floor by taking back the odd bit.
        return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    }
    static V widen(V v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
    static V select(V l, V t, V tl) {
        const V pl = _mm_sad_epu8(t, tl);
        const V pt = _mm_sad_epu8(l, tl);
        // Only the low lane carries a pixel, and the low 32 bits of each sum hold all of it, so
        // the comparison needs no spreading across lanes; the zero upper lanes take t's zeros.
        const V take_left = _mm_cmplt_epi32(pl, pt);
        return _mm_or_si128(_mm_and_si128(take_left, l), _mm_andnot_si128(take_left, t));
    }
    static V clamp_add_subtract_full(V a, V b, V c) {
        // b - c first: it does not wait for the left pixel a.
        const V s = _mm_add_epi16(widen(a), _mm_sub_epi16(widen(b), widen(c)));
        return _mm_packus_epi16(s, s);
    }
    static V clamp_add_subtract_half(V a, V b) {
        const V wa = widen(a);
        const V d = _mm_sub_epi16(wa, widen(b));
        // Halve toward zero: add 1 to negative differences before the arithmetic shift.
        const V half = _mm_srai_epi16(_mm_add_epi16(d, _mm_srli_epi16(d, 15)), 1);
        const V s = _mm_add_epi16(wa, half);
        return _mm_packus_epi16(s, s);
    }
};
using Ops = Sse2Ops;
#else
using Ops = ScalarOps;
#endif

using V = Ops::V;

// out = in + the prediction f(L, T, TL, TR) over [x0, x1), L read from out; top[width] holds the
// current row's first pixel, which the last pixel of a row takes as its top-right.
template <class F>
inline void predict_span(const Pixel* in, Pixel* row, const Pixel* top, std::uint32_t x0, std::uint32_t x1, F f) {
    V left = Ops::load(row[x0 - 1]);
    for (std::uint32_t x = x0; x < x1; ++x) {
        left = Ops::add(Ops::load(in[x]), f(left, Ops::load(top[x]), Ops::load(top[x - 1]), Ops::load(top[x + 1])));
        row[x] = Ops::store(left);
    }
}

// The same for predictions f(T, TL, TR) that do not wait for the left pixel: four pixels at a time
// where the vector unit allows.
template <class F>
inline void predict_span_from_top(const Pixel* in, Pixel* row, const Pixel* top, std::uint32_t x0, std::uint32_t x1,
                                  F f) {
    std::uint32_t x = x0;
#if defined(__SSE2__)
    const auto at = [](const Pixel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (; x + 4 <= x1; x += 4) {
        const __m128i sum = _mm_add_epi8(at(in + x), f(at(top + x), at(top + x - 1), at(top + x + 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), sum);
    }
#endif
    for (; x < x1; ++x) {
        row[x] = Ops::store(
            Ops::add(Ops::load(in[x]), f(Ops::load(top[x]), Ops::load(top[x - 1]), Ops::load(top[x + 1]))));
    }
}

void predict_block(unsigned mode, const Pixel* in, Pixel* row, const Pixel* top, std::uint32_t x0, std::uint32_t x1) {
    using O = Ops;
    switch (mode) {
    case 0: {
        // Every lane: the same constant serves the four-pixel steps and the single-pixel tail.
#if defined(__SSE2__)
        const V black = _mm_set1_epi32(static_cast<int>(0xff000000u));
#else
        const V black = 0xff000000u;
#endif
        predict_span_from_top(in, row, top, x0, x1, [black](V, V, V) { return black; });
        break;
    }
    case 1: predict_span(in, row, top, x0, x1, [](V l, V, V, V) { return l; }); break;
    case 2: predict_span_from_top(in, row, top, x0, x1, [](V t, V, V) { return t; }); break;
    case 3: predict_span_from_top(in, row, top, x0, x1, [](V, V, V tr) { return tr; }); break;
    case 4: predict_span_from_top(in, row, top, x0, x1, [](V, V tl, V) { return tl; }); break;
    case 5:
        predict_span(in, row, top, x0, x1, [](V l, V t, V, V tr) { return O::average2(O::average2(l, tr), t); });
        break;
    case 6: predict_span(in, row, top, x0, x1, [](V l, V, V tl, V) { return O::average2(l, tl); }); break;
    case 7: predict_span(in, row, top, x0, x1, [](V l, V t, V, V) { return O::average2(l, t); }); break;
    case 8: predict_span_from_top(in, row, top, x0, x1, [](V t, V tl, V) { return O::average2(tl, t); }); break;
    case 9: predict_span_from_top(in, row, top, x0, x1, [](V t, V, V tr) { return O::average2(t, tr); }); break;
    case 10:
        predict_span(in, row, top, x0, x1,
                     [](V l, V t, V tl, V tr) { return O::average2(O::average2(l, tl), O::average2(t, tr)); });
        break;
    case 11: predict_span(in, row, top, x0, x1, [](V l, V t, V tl, V) { return O::select(l, t, tl); }); break;
    case 12:
        predict_span(in, row, top, x0, x1, [](V l, V t, V tl, V) { return O::clamp_add_subtract_full(l, t, tl); });
        break;
    case 13:
        predict_span(in, row, top, x0, x1,
                     [](V l, V t, V tl, V) { return O::clamp_add_subtract_half(O::average2(l, t), tl); });
        break;
    default: std::memcpy(row + x0, in + x0, (x1 - x0) * sizeof(Pixel)); break;  // modes 14 to 255 predict nothing
    }
}

// Undoes the prediction of one row out of place; the result lives in t.previous until the next row.
const Pixel* inverse_predictor(Vp8lTransform& t, const Pixel* in, std::uint64_t y) {
    const std::uint32_t width = t.width;
    Pixel* row = t.current.data();
    const Pixel* top = t.previous.data();
    if (y == 0) {
        row[0] = ScalarOps::add(in[0], 0xff000000u);
        for (std::uint32_t x = 1; x < width; ++x) row[x] = ScalarOps::add(in[x], row[x - 1]);
    } else {
        row[0] = ScalarOps::add(in[0], top[0]);
        t.previous[width] = row[0];
        const unsigned b = t.bits;
        const std::uint32_t block_cols = (width + (1u << b) - 1) >> b;
        const Pixel* modes = t.data.data() + (y >> b) * block_cols;
        for (std::uint32_t i = 0; i < block_cols; ++i) {
            const std::uint32_t x0 = std::max<std::uint32_t>(i << b, 1);
            const std::uint32_t x1 = std::min<std::uint32_t>((i + 1) << b, width);
            predict_block((modes[i] >> 8) & 0xffu, in, row, top, x0, x1);
        }
    }
    std::swap(t.current, t.previous);
    return t.previous.data();
}

inline Pixel color_pixel(Pixel p, int green_to_red, int green_to_blue, int red_to_blue) {
    const int green = static_cast<std::int8_t>(p >> 8);
    const int red = static_cast<int>(p & 0xffu) + ((green_to_red * green) >> 5);
    const int blue = static_cast<int>((p >> 16) & 0xffu) + ((green_to_blue * green) >> 5) +
                     ((red_to_blue * static_cast<std::int8_t>(red)) >> 5);
    return (p & 0xff00ff00u) | (static_cast<Pixel>(red) & 0xffu) | ((static_cast<Pixel>(blue) & 0xffu) << 16);
}

void inverse_color(const Vp8lTransform& t, const Pixel* in, Pixel* out, std::uint64_t y) {
    const unsigned b = t.bits;
    const std::uint32_t block_cols = (t.width + (1u << b) - 1) >> b;
    const Pixel* elements = t.data.data() + (y >> b) * block_cols;
    for (std::uint32_t i = 0; i < block_cols; ++i) {
        const Pixel e = elements[i];
        const int red_to_blue = static_cast<std::int8_t>(e);
        const int green_to_blue = static_cast<std::int8_t>(e >> 8);
        const int green_to_red = static_cast<std::int8_t>(e >> 16);
        const std::uint32_t x1 = std::min<std::uint32_t>((i + 1) << b, t.width);
        std::uint32_t x = i << b;
#if defined(__SSE2__)
        // Four pixels at a time. A channel c sits in the high byte of a 16-bit lane, and a factor k
        // as 8k, so that the high half of their product is (k * c) >> 5, the format's own rounding.
        const __m128i from_green = _mm_set1_epi32(static_cast<int>(
            (static_cast<std::uint32_t>(green_to_blue * 8) << 16) | (static_cast<std::uint32_t>(green_to_red * 8) & 0xffffu)));
        const __m128i from_red = _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(red_to_blue * 8) << 16));
        const __m128i green_mask = _mm_set1_epi32(0x0000ff00);
        const __m128i low_bytes = _mm_set1_epi32(0x00ff00ff);
        const __m128i blue_byte = _mm_set1_epi32(0x00ff0000);
        for (; x + 4 <= x1; x += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            __m128i g = _mm_and_si128(p, green_mask);  // green in the high byte of the low lane
            g = _mm_shufflehi_epi16(_mm_shufflelo_epi16(g, 0xA0), 0xA0);
            const __m128i q = _mm_add_epi8(p, _mm_and_si128(_mm_mulhi_epi16(g, from_green), low_bytes));
            const __m128i r = _mm_slli_epi32(q, 24);  // new red in the high byte of the high lane
            const __m128i o = _mm_add_epi8(q, _mm_and_si128(_mm_mulhi_epi16(r, from_red), blue_byte));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), o);
        }
#endif
        for (; x < x1; ++x) out[x] = color_pixel(in[x], green_to_red, green_to_blue, red_to_blue);
    }
}

void inverse_subtract_green(const Pixel* in, Pixel* row, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const Pixel p = in[x];
        const Pixel green = (p >> 8) & 0xffu;
        const Pixel rb = (p & 0x00ff00ffu) + (green | (green << 16));
        row[x] = (p & 0xff00ff00u) | (rb & 0x00ff00ffu);
    }
}

void inverse_color_indexing(const Vp8lTransform& t, const Pixel* in, Pixel* out) {
    const Pixel* palette = t.data.data();  // 256 entries, zero past the colour count
    const unsigned k = t.bits;
    if (k == 0) {
        for (std::uint32_t x = 0; x < t.out_width; ++x) out[x] = palette[(in[x] >> 8) & 0xffu];
        return;
    }
    const unsigned index_bits = 8u >> k;
    const Pixel index_mask = (1u << index_bits) - 1;
    const std::uint32_t per_pixel = 1u << k;
    std::uint32_t x = 0;
    for (std::uint32_t c = 0; x < t.out_width; ++c) {
        Pixel packed = (in[c] >> 8) & 0xffu;
        const std::uint32_t end = std::min(x + per_pixel, t.out_width);
        for (; x < end; ++x, packed >>= index_bits) out[x] = palette[packed & index_mask];
    }
}

}  // namespace

void prepare_transform(Vp8lTransform& t, std::uint32_t width) {
    t.width = width;
    switch (t.type) {
    case Vp8lTransform::Predictor:
        // One spare slot past the row: the current row's first pixel, top-right of its last.
        t.previous.assign(std::size_t{width} + 1, 0);
        t.current.assign(std::size_t{width} + 1, 0);
        break;
    case Vp8lTransform::ColorIndexing:
        t.data.resize(256, 0);
        t.out_width = width;  // the caller sets the unpacked width after preparing
        break;
    default: break;
    }
}

TransformPipeline new_transform_pipeline(std::vector<Vp8lTransform> transforms, std::uint32_t image_width,
                                         RowSink& next) {
    TransformPipeline p;
    p.transforms = std::move(transforms);
    p.work.resize(image_width);
    p.spare.resize(image_width);
    p.next = &next;
    return p;
}

Expected<void> TransformPipeline::take_row(std::span<const Pixel> row) {
    // Each stage reads the row where the one before left it and writes the next buffer, so the
    // decoded row is never copied just to be transformed.
    const Pixel* src = row.data();
    std::uint32_t width = static_cast<std::uint32_t>(row.size());
    for (Vp8lTransform& t : transforms) {
        switch (t.type) {
        case Vp8lTransform::Predictor: src = inverse_predictor(t, src, y); break;
        case Vp8lTransform::Color:
            inverse_color(t, src, work.data(), y);
            src = work.data();
            break;
        case Vp8lTransform::SubtractGreen:
            inverse_subtract_green(src, work.data(), width);
            src = work.data();
            break;
        case Vp8lTransform::ColorIndexing: {
            // Unpacking spreads a pixel over later ones, so it never writes the row it reads.
            Pixel* out = src == work.data() ? spare.data() : work.data();
            inverse_color_indexing(t, src, out);
            src = out;
            width = t.out_width;
            break;
        }
        }
    }
    ++y;
    return next->take_row(std::span<const Pixel>(src, width));
}

}  // namespace dv::webp
