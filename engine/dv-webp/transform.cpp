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

// Channel-wise arithmetic on packed pixels, modulo 256 per channel.
inline Pixel add_pixels(Pixel a, Pixel b) {
    const Pixel ag = (a & 0xff00ff00u) + (b & 0xff00ff00u);
    const Pixel rb = (a & 0x00ff00ffu) + (b & 0x00ff00ffu);
    return (ag & 0xff00ff00u) | (rb & 0x00ff00ffu);
}

inline Pixel average2(Pixel a, Pixel b) { return (((a ^ b) & 0xfefefefeu) >> 1) + (a & b); }

#if defined(__SSE2__)
// The three clamping predictors sit on the serial chain through the left pixel: widen the
// channels to 16 bits and let the saturating pack do the clamp.
inline __m128i widen(Pixel p) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(p)), _mm_setzero_si128()); }

inline Pixel narrow(__m128i v) { return static_cast<Pixel>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v))); }

inline Pixel select(Pixel l, Pixel t, Pixel tl) {
    const __m128i vtl = _mm_cvtsi32_si128(static_cast<int>(tl));
    const int pl = _mm_cvtsi128_si32(_mm_sad_epu8(_mm_cvtsi32_si128(static_cast<int>(t)), vtl));
    const int pt = _mm_cvtsi128_si32(_mm_sad_epu8(_mm_cvtsi32_si128(static_cast<int>(l)), vtl));
    return pl < pt ? l : t;
}

inline Pixel clamp_add_subtract_full(Pixel a, Pixel b, Pixel c) {
    return narrow(_mm_sub_epi16(_mm_add_epi16(widen(a), widen(b)), widen(c)));
}

inline Pixel clamp_add_subtract_half(Pixel a, Pixel b) {
    const __m128i va = widen(a);
    const __m128i d = _mm_sub_epi16(va, widen(b));
    // Halve toward zero: add 1 to negative differences before the arithmetic shift.
    const __m128i half = _mm_srai_epi16(_mm_add_epi16(d, _mm_srli_epi16(d, 15)), 1);
    return narrow(_mm_add_epi16(va, half));
}
#else
inline int channel(Pixel p, int shift) { return static_cast<int>((p >> shift) & 0xffu); }

inline Pixel clamp_channel(int v, int shift) { return static_cast<Pixel>(std::clamp(v, 0, 255)) << shift; }

inline Pixel select(Pixel l, Pixel t, Pixel tl) {
    int pl = 0;
    int pt = 0;
    for (int s = 0; s < 32; s += 8) {
        pl += std::abs(channel(t, s) - channel(tl, s));
        pt += std::abs(channel(l, s) - channel(tl, s));
    }
    return pl < pt ? l : t;
}

inline Pixel clamp_add_subtract_full(Pixel a, Pixel b, Pixel c) {
    Pixel out = 0;
    for (int s = 0; s < 32; s += 8) out |= clamp_channel(channel(a, s) + channel(b, s) - channel(c, s), s);
    return out;
}

inline Pixel clamp_add_subtract_half(Pixel a, Pixel b) {
    Pixel out = 0;
    for (int s = 0; s < 32; s += 8) {
        const int ca = channel(a, s);
        out |= clamp_channel(ca + (ca - channel(b, s)) / 2, s);
    }
    return out;
}
#endif

// Adds the prediction f(L, T, TL, TR) to every pixel of [x0, x1); top[width] holds the current
// row's first pixel, which the last pixel of a row takes as its top-right.
template <class F>
inline void predict_span(Pixel* row, const Pixel* top, std::uint32_t x0, std::uint32_t x1, F f) {
    // The left pixel stays in a register: reloading it would wait on the store just made.
    Pixel left = row[x0 - 1];
    for (std::uint32_t x = x0; x < x1; ++x) {
        left = add_pixels(row[x], f(left, top[x], top[x - 1], top[x + 1]));
        row[x] = left;
    }
}

void predict_block(unsigned mode, Pixel* row, const Pixel* top, std::uint32_t x0, std::uint32_t x1) {
    switch (mode) {
    case 0: predict_span(row, top, x0, x1, [](Pixel, Pixel, Pixel, Pixel) { return Pixel{0xff000000u}; }); break;
    case 1: predict_span(row, top, x0, x1, [](Pixel l, Pixel, Pixel, Pixel) { return l; }); break;
    case 2: predict_span(row, top, x0, x1, [](Pixel, Pixel t, Pixel, Pixel) { return t; }); break;
    case 3: predict_span(row, top, x0, x1, [](Pixel, Pixel, Pixel, Pixel tr) { return tr; }); break;
    case 4: predict_span(row, top, x0, x1, [](Pixel, Pixel, Pixel tl, Pixel) { return tl; }); break;
    case 5:
        predict_span(row, top, x0, x1,
                     [](Pixel l, Pixel t, Pixel, Pixel tr) { return average2(average2(l, tr), t); });
        break;
    case 6: predict_span(row, top, x0, x1, [](Pixel l, Pixel, Pixel tl, Pixel) { return average2(l, tl); }); break;
    case 7: predict_span(row, top, x0, x1, [](Pixel l, Pixel t, Pixel, Pixel) { return average2(l, t); }); break;
    case 8: predict_span(row, top, x0, x1, [](Pixel, Pixel t, Pixel tl, Pixel) { return average2(tl, t); }); break;
    case 9: predict_span(row, top, x0, x1, [](Pixel, Pixel t, Pixel, Pixel tr) { return average2(t, tr); }); break;
    case 10:
        predict_span(row, top, x0, x1, [](Pixel l, Pixel t, Pixel tl, Pixel tr) {
            return average2(average2(l, tl), average2(t, tr));
        });
        break;
    case 11: predict_span(row, top, x0, x1, [](Pixel l, Pixel t, Pixel tl, Pixel) { return select(l, t, tl); }); break;
    case 12:
        predict_span(row, top, x0, x1,
                     [](Pixel l, Pixel t, Pixel tl, Pixel) { return clamp_add_subtract_full(l, t, tl); });
        break;
    case 13:
        predict_span(row, top, x0, x1,
                     [](Pixel l, Pixel t, Pixel tl, Pixel) { return clamp_add_subtract_half(average2(l, t), tl); });
        break;
    default: break;  // modes 14 to 255 predict nothing
    }
}

void inverse_predictor(Vp8lTransform& t, Pixel* row, std::uint64_t y) {
    const std::uint32_t width = t.width;
    Pixel* top = t.previous.data();
    if (y == 0) {
        row[0] = add_pixels(row[0], 0xff000000u);
        for (std::uint32_t x = 1; x < width; ++x) row[x] = add_pixels(row[x], row[x - 1]);
    } else {
        row[0] = add_pixels(row[0], top[0]);
        top[width] = row[0];
        const unsigned b = t.bits;
        const std::uint32_t block_cols = (width + (1u << b) - 1) >> b;
        const Pixel* modes = t.data.data() + (y >> b) * block_cols;
        for (std::uint32_t i = 0; i < block_cols; ++i) {
            const std::uint32_t x0 = std::max<std::uint32_t>(i << b, 1);
            const std::uint32_t x1 = std::min<std::uint32_t>((i + 1) << b, width);
            predict_block((modes[i] >> 8) & 0xffu, row, top, x0, x1);
        }
    }
    std::memcpy(top, row, width * sizeof(Pixel));
}

void inverse_color(const Vp8lTransform& t, Pixel* row, std::uint64_t y) {
    const unsigned b = t.bits;
    const std::uint32_t block_cols = (t.width + (1u << b) - 1) >> b;
    const Pixel* elements = t.data.data() + (y >> b) * block_cols;
    for (std::uint32_t i = 0; i < block_cols; ++i) {
        const Pixel e = elements[i];
        const int red_to_blue = static_cast<std::int8_t>(e);
        const int green_to_blue = static_cast<std::int8_t>(e >> 8);
        const int green_to_red = static_cast<std::int8_t>(e >> 16);
        const std::uint32_t x1 = std::min<std::uint32_t>((i + 1) << b, t.width);
        for (std::uint32_t x = i << b; x < x1; ++x) {
            const Pixel p = row[x];
            const int green = static_cast<std::int8_t>(p >> 8);
            const int red = static_cast<int>(p & 0xffu) + ((green_to_red * green) >> 5);
            const int blue = static_cast<int>((p >> 16) & 0xffu) + ((green_to_blue * green) >> 5) +
                             ((red_to_blue * static_cast<std::int8_t>(red)) >> 5);
            row[x] = (p & 0xff00ff00u) | (static_cast<Pixel>(red) & 0xffu) | ((static_cast<Pixel>(blue) & 0xffu) << 16);
        }
    }
}

void inverse_subtract_green(Pixel* row, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const Pixel p = row[x];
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
    std::copy(row.begin(), row.end(), work.begin());
    std::uint32_t width = static_cast<std::uint32_t>(row.size());
    for (Vp8lTransform& t : transforms) {
        switch (t.type) {
        case Vp8lTransform::Predictor: inverse_predictor(t, work.data(), y); break;
        case Vp8lTransform::Color: inverse_color(t, work.data(), y); break;
        case Vp8lTransform::SubtractGreen: inverse_subtract_green(work.data(), width); break;
        case Vp8lTransform::ColorIndexing:
            inverse_color_indexing(t, work.data(), spare.data());
            std::swap(work, spare);
            width = t.out_width;
            break;
        }
    }
    ++y;
    return next->take_row(std::span<const Pixel>(work.data(), width));
}

}  // namespace dv::webp
