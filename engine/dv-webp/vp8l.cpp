#include "dv-webp/vp8l.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

namespace dv::webp {

namespace {

// The format's own table of short distances: (dx, dy) for distance codes 1 to 120.
constexpr std::array<std::array<std::int8_t, 2>, 120> kDistanceMap = {{
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1}, {2, 2},  {-2, 2},
    {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3}, {3, 2},  {-3, 2}, {0, 4},  {4, 0},
    {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3}, {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5},  {3, 4},
    {-3, 4}, {4, 3},  {-4, 3}, {5, 0},  {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2},  {-5, 2},
    {4, 4},  {-4, 4}, {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1},  {-6, 1},
    {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6}, {6, 3},  {-6, 3},
    {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1}, {4, 6},  {-4, 6}, {6, 4},  {-6, 4},
    {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7}, {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5},  {-6, 5},
    {8, 0},  {4, 7},  {-4, 7}, {7, 4},  {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7},  {-5, 7},
    {7, 5},  {-7, 5}, {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6},  {8, 7},
}};

// The longest backward reference and the longest constant-run step.
constexpr std::uint64_t kMaxStep = 4096;
constexpr std::uint64_t kStepRoom = 4100;
// The window grows with the pixels actually decoded beyond this, so that a header alone never
// makes the decoder allocate much: a main image's whole window fits in the first allocation.
constexpr std::uint64_t kInitialWindow = std::uint64_t{1} << 21;
// The cheapest prefix-code group: five one-symbol simple codes of 4 bits each.
constexpr std::uint64_t kMinGroupBits = 20;

std::uint32_t ceil_shift(std::uint32_t v, unsigned bits) {
    return static_cast<std::uint32_t>((std::uint64_t{v} + (std::uint64_t{1} << bits) - 1) >> bits);
}

inline std::uint32_t cache_index(Pixel p, unsigned shift) {
    const std::uint32_t argb = (p & 0xff00ff00u) | ((p & 0xffu) << 16) | ((p >> 16) & 0xffu);
    return (argb * 0x1E35A7BDu) >> shift;
}

struct PixelWindow {
    std::unique_ptr<Pixel[]> buffer;  // left uninitialised: every pixel is written before it is read
    std::uint64_t size = 0;           // pixels allocated
    std::uint64_t base = 0;           // image position of buffer[0]
    std::uint64_t history = 0;        // how far back references reach
    std::uint64_t capacity = 0;       // the most pixels ever held
};

PixelWindow make_window(std::uint64_t history, std::uint64_t pixels) {
    PixelWindow w;
    w.history = history;
    w.capacity = std::min(history + std::max(history, kStepRoom), pixels);
    return w;
}

// Room for n pixels from position p: moves the last `history` pixels to the front when the
// capacity is reached, and grows the buffer towards the capacity as the image fills it.
bool make_room(PixelWindow& w, std::uint64_t p, std::uint64_t n) {
    if (p + n - w.base > w.capacity) {
        const std::uint64_t keep = std::max(w.base, p > w.history ? p - w.history : 0);
        std::memmove(w.buffer.get(), w.buffer.get() + (keep - w.base), (p - keep) * sizeof(Pixel));
        w.base = keep;
        if (p + n - w.base > w.capacity) return false;
    }
    const std::uint64_t need = p + n - w.base;
    if (need > w.size) {
        const std::uint64_t size = std::min(w.capacity, std::max({need, 2 * w.size, kInitialWindow}));
        auto grown = std::make_unique_for_overwrite<Pixel[]>(size);
        if (p > w.base) std::memcpy(grown.get(), w.buffer.get(), (p - w.base) * sizeof(Pixel));
        w.buffer = std::move(grown);
        w.size = size;
    }
    return true;
}

Expected<void> run_pixels(BitReader& reader, std::uint32_t width, std::uint32_t height, const PrefixCodeSet& codes,
                          ColorCache* cache, PixelWindow& win, RowSink* sink) {
    // A local copy whose address never escapes stays in registers through the pixel stores.
    BitReader br = reader;
    const std::uint64_t total = std::uint64_t{width} * height;
    const bool meta = codes.tile_bits != 0;
    const unsigned shift = cache ? 32u - cache->bits : 0;
    Pixel* const entries = cache ? cache->entries.data() : nullptr;
    const std::uint32_t cache_size = cache ? std::uint32_t{1} << cache->bits : 0;

    std::uint64_t p = 0;
    std::uint64_t boundary = 0;
    std::uint64_t row_end = width;
    const PrefixCodeGroup* g = &codes.groups[0];

    auto deliver = [&]() -> Expected<void> {
        for (; p >= row_end; row_end += width) {
            if (!sink) continue;
            const Pixel* row = win.buffer.get() + (row_end - width - win.base);
            if (auto r = sink->take_row(std::span<const Pixel>(row, width)); !r) return r;
        }
        return {};
    };

    while (p < total) {
        if (p >= boundary) {
            const auto y = static_cast<std::uint32_t>(p / width);
            const auto x = static_cast<std::uint32_t>(p % width);
            if (meta) {
                const std::size_t tile = std::size_t{y >> codes.tile_bits} * codes.tile_columns + (x >> codes.tile_bits);
                g = &codes.groups[codes.group_index[tile]];
            }
            boundary = std::uint64_t{y} * width + std::min<std::uint32_t>(x | codes.tile_mask, width - 1) + 1;
            if (g->constant) {
                const std::uint64_t end = meta ? boundary : total;
                while (p < end) {
                    const std::uint64_t n = std::min(end - p, kMaxStep);
                    if (!make_room(win, p, n)) return fail(WebpError::Corrupt);
                    std::fill_n(win.buffer.get() + (p - win.base), n, g->constant_pixel);
                    p += n;
                    if (auto r = deliver(); !r) return r;
                }
                if (entries) entries[cache_index(g->constant_pixel, shift)] = g->constant_pixel;
                continue;
            }
        }

        br.refill();
        // The bits of one pixel's codes live in locals, which the compiler keeps in registers.
        std::uint64_t bits = br.buffer;
        std::uint32_t count = br.count;
        const std::int32_t green_symbol = decode_symbol(g->green, bits, count);
        br.buffer = bits;
        br.count = count;
        if (green_symbol < 0) return fail(static_cast<WebpError>(-green_symbol));
        const auto green = static_cast<std::uint32_t>(green_symbol);
        if (green < 256) {
            Pixel pixel;
            if (g->fixed_rba) {
                pixel = g->rba | (green << 8);
            } else {
                const std::int32_t red = decode_symbol(g->red, bits, count);
                const std::int32_t blue = decode_symbol(g->blue, bits, count);
                if (red < 0 || blue < 0) return fail(static_cast<WebpError>(-std::min(red, blue)));
                if (count <= 14) {
                    br.buffer = bits;
                    br.count = count;
                    br.refill();
                    bits = br.buffer;
                    count = br.count;
                }
                const std::int32_t alpha = decode_symbol(g->alpha, bits, count);
                br.buffer = bits;
                br.count = count;
                if (alpha < 0) return fail(static_cast<WebpError>(-alpha));
                pixel = Pixel(red) | (green << 8) | (Pixel(blue) << 16) | (Pixel(alpha) << 24);
            }
            if (p - win.base >= win.size && !make_room(win, p, 1)) return fail(WebpError::Corrupt);
            win.buffer[p - win.base] = pixel;
            if (entries) entries[cache_index(pixel, shift)] = pixel;
            ++p;
        } else if (green < 280) {
            const auto length = read_prefixed_value(br, green - 256u);
            if (!length) return fail(length.error());
            if (br.count <= 14) br.refill();
            const auto dsym = read_symbol_buffered(br, g->distance);
            if (!dsym) return fail(dsym.error());
            const auto code = read_prefixed_value(br, *dsym);
            if (!code) return fail(code.error());
            std::uint64_t dist;
            if (*code <= 120) {
                const auto& [dx, dy] = kDistanceMap[*code - 1];
                const std::int64_t v = dx + std::int64_t{dy} * width;
                dist = v < 1 ? 1 : static_cast<std::uint64_t>(v);
            } else {
                dist = *code - 120u;
            }
            const std::uint64_t n = *length;
            if (dist > p || n > total - p || dist > win.history) return fail(WebpError::Corrupt);
            if (p + n - win.base > win.size && !make_room(win, p, n)) return fail(WebpError::Corrupt);
            Pixel* dst = win.buffer.get() + (p - win.base);
            const Pixel* src = dst - dist;
            if (dist >= n) {
                std::memcpy(dst, src, n * sizeof(Pixel));
            } else {
                // Overlapping copies repeat the last `dist` pixels.
                for (std::uint64_t i = 0; i < n; ++i) dst[i] = src[i];
            }
            // A copy of the pixel just before was inserted already.
            if (entries && dist != 1) {
                for (std::uint64_t i = 0; i < n; ++i) entries[cache_index(dst[i], shift)] = dst[i];
            }
            p += n;
        } else {
            const std::uint32_t i = green - 280u;
            if (i >= cache_size) return fail(WebpError::Corrupt);
            if (p - win.base >= win.size && !make_room(win, p, 1)) return fail(WebpError::Corrupt);
            // Inserted again like every other pixel: a hit on a slot never written yields black,
            // whose own slot is 0, and skipping the insertion would leave slot 0 stale.
            const Pixel pixel = entries[i];
            win.buffer[p - win.base] = pixel;
            entries[cache_index(pixel, shift)] = pixel;
            ++p;
        }
        if (p >= row_end) {
            if (auto r = deliver(); !r) return r;
        }
    }
    reader = br;
    return {};
}

PrefixCodeGroup finish_group(PrefixCodeGroup g) {
    g.constant = g.green.is_single() && g.red.is_single() && g.blue.is_single() && g.alpha.is_single() &&
                 g.green.symbol < 256;
    g.fixed_rba = g.red.is_single() && g.blue.is_single() && g.alpha.is_single();
    g.rba = Pixel{g.red.symbol} | (Pixel{g.blue.symbol} << 16) | (Pixel{g.alpha.symbol} << 24);
    if (g.constant) {
        g.constant_pixel = Pixel{g.red.symbol} | (Pixel{g.green.symbol} << 8) | (Pixel{g.blue.symbol} << 16) |
                           (Pixel{g.alpha.symbol} << 24);
    }
    return g;
}

}  // namespace

Expected<std::optional<ColorCache>> read_color_cache(BitReader& br) {
    const auto present = br.read_bits(1);
    if (!present) return fail(present.error());
    if (!*present) return std::optional<ColorCache>{};
    const auto bits = br.read_bits(4);
    if (!bits) return fail(bits.error());
    if (*bits < 1 || *bits > 11) return fail(WebpError::Corrupt);
    ColorCache cache;
    cache.bits = static_cast<std::uint8_t>(*bits);
    cache.entries.assign(std::size_t{1} << *bits, 0);
    return std::optional<ColorCache>{std::move(cache)};
}

Expected<PrefixCodeSet> read_prefix_codes(BitReader& br, bool meta_allowed, std::uint32_t width,
                                          std::uint32_t height, std::uint8_t cache_bits) {
    PrefixCodeSet set;
    std::uint32_t group_count = 1;
    if (meta_allowed) {
        const auto present = br.read_bits(1);
        if (!present) return fail(present.error());
        if (*present) {
            const auto bits = br.read_bits(3);
            if (!bits) return fail(bits.error());
            set.tile_bits = static_cast<std::uint8_t>(*bits + 2);
            set.tile_mask = static_cast<std::uint16_t>((1u << set.tile_bits) - 1);
            const std::uint32_t cols = ceil_shift(width, set.tile_bits);
            const std::uint32_t rows = ceil_shift(height, set.tile_bits);
            set.tile_columns = static_cast<std::uint16_t>(cols);
            auto image = decode_sub_image(br, cols, rows);
            if (!image) return fail(image.error());
            set.group_index.resize(image->size());
            std::uint32_t largest = 0;
            for (std::size_t i = 0; i < image->size(); ++i) {
                const Pixel px = (*image)[i];
                const auto index = static_cast<std::uint16_t>(((px & 0xffu) << 8) | ((px >> 8) & 0xffu));
                set.group_index[i] = index;
                largest = std::max<std::uint32_t>(largest, index);
            }
            group_count = largest + 1;
        }
    }
    // Every group must be read in full: refuse a count the remaining data cannot hold.
    if (std::uint64_t{group_count} * kMinGroupBits > br.bits_left()) return fail(WebpError::Corrupt);
    const std::uint32_t green_size = 280u + (cache_bits ? (1u << cache_bits) : 0u);
    set.groups.reserve(group_count);
    for (std::uint32_t i = 0; i < group_count; ++i) {
        PrefixCodeGroup g;
        const std::uint32_t sizes[5] = {green_size, 256, 256, 256, 40};
        PrefixCode* slots[5] = {&g.green, &g.red, &g.blue, &g.alpha, &g.distance};
        for (int c = 0; c < 5; ++c) {
            auto code = read_prefix_code(br, sizes[c]);
            if (!code) return fail(code.error());
            *slots[c] = std::move(*code);
        }
        set.groups.push_back(finish_group(std::move(g)));
    }
    return set;
}

Expected<void> decode_pixels(BitReader& br, std::uint32_t width, std::uint32_t height, const PrefixCodeSet& codes,
                             std::optional<ColorCache>& cache, std::uint64_t history, RowSink& sink) {
    PixelWindow win = make_window(history, std::uint64_t{width} * height);
    return run_pixels(br, width, height, codes, cache ? &*cache : nullptr, win, &sink);
}

Expected<std::vector<Pixel>> decode_sub_image(BitReader& br, std::uint32_t width, std::uint32_t height) {
    auto cache = read_color_cache(br);
    if (!cache) return fail(cache.error());
    auto codes = read_prefix_codes(br, false, width, height, *cache ? (*cache)->bits : 0);
    if (!codes) return fail(codes.error());
    // The whole sub-image stays reachable, so its window is the result itself.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    PixelWindow win = make_window(pixels, pixels);
    auto done = run_pixels(br, width, height, *codes, *cache ? &**cache : nullptr, win, nullptr);
    if (!done) return fail(done.error());
    return std::vector<Pixel>(win.buffer.get(), win.buffer.get() + pixels);
}

Expected<TransformList> read_transforms(BitReader& br, std::uint32_t width, std::uint32_t height) {
    std::array<std::optional<Vp8lTransform>, 4> slots;
    std::vector<Vp8lTransform::Type> order;
    std::uint32_t w = width;
    for (;;) {
        const auto more = br.read_bits(1);
        if (!more) return fail(more.error());
        if (!*more) break;
        const auto type = br.read_bits(2);
        if (!type) return fail(type.error());
        if (slots[*type]) return fail(WebpError::BadTransform);
        Vp8lTransform t;
        t.type = static_cast<Vp8lTransform::Type>(*type);
        switch (t.type) {
        case Vp8lTransform::Predictor:
        case Vp8lTransform::Color: {
            const auto bits = br.read_bits(3);
            if (!bits) return fail(bits.error());
            t.bits = static_cast<std::uint8_t>(*bits + 2);
            auto data = decode_sub_image(br, ceil_shift(w, t.bits), ceil_shift(height, t.bits));
            if (!data) return fail(data.error());
            t.data = std::move(*data);
            break;
        }
        case Vp8lTransform::SubtractGreen: break;
        case Vp8lTransform::ColorIndexing: {
            const auto n = br.read_bits(8);
            if (!n) return fail(n.error());
            t.colors = static_cast<std::uint16_t>(*n + 1);
            auto palette = decode_sub_image(br, t.colors, 1);
            if (!palette) return fail(palette.error());
            t.data = std::move(*palette);
            // Each entry is coded as its difference from the one before, channel by channel.
            auto* bytes = reinterpret_cast<std::uint8_t*>(t.data.data());
            for (std::size_t i = 4; i < t.data.size() * 4; ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i] + bytes[i - 4]);
            t.bits = t.colors <= 2 ? 3 : t.colors <= 4 ? 2 : t.colors <= 16 ? 1 : 0;
            w = ceil_shift(w, t.bits);
            break;
        }
        }
        slots[*type] = std::move(t);
        order.push_back(static_cast<Vp8lTransform::Type>(*type));
    }

    TransformList list;
    list.coded_width = w;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Vp8lTransform t = std::move(*slots[*it]);
        slots[*it].reset();
        prepare_transform(t, w);
        if (t.type == Vp8lTransform::ColorIndexing) {
            t.out_width = width;
            w = width;
        }
        list.pipeline.push_back(std::move(t));
    }
    if (w != width) return fail(WebpError::BadTransform);
    return list;
}

Expected<void> decode_main_image(BitReader& br, std::uint16_t width, std::uint16_t height, RowSink& sink) {
    auto transforms = read_transforms(br, width, height);
    if (!transforms) return fail(transforms.error());
    const std::uint32_t coded_width = transforms->coded_width;
    TransformPipeline pipeline = new_transform_pipeline(std::move(transforms->pipeline), width, sink);
    auto cache = read_color_cache(br);
    if (!cache) return fail(cache.error());
    auto codes = read_prefix_codes(br, true, coded_width, height, *cache ? (*cache)->bits : 0);
    if (!codes) return fail(codes.error());
    return decode_pixels(br, coded_width, height, *codes, *cache, kMainHistory, pipeline);
}

}  // namespace dv::webp
