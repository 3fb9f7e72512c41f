#include "dv-render/images.hpp"

#include "dv-core/num.hpp"
#include "dv-webp/lib.hpp"

#include <spng.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace dv::render {

namespace {

// The PNG decoder's own memory limit for chunks.
constexpr std::size_t kPngMemoryLimit = 0x4000000;

bool is_riff_webp(std::span<const std::uint8_t> b) {
    return b.size() > 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::string webp_status_text(VP8StatusCode s) {
    switch (s) {
        case VP8_STATUS_OK: return "webp: ok";
        case VP8_STATUS_OUT_OF_MEMORY: return "webp: out of memory";
        case VP8_STATUS_INVALID_PARAM: return "webp: invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "webp: bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "webp: unsupported feature";
        case VP8_STATUS_SUSPENDED: return "webp: suspended";
        case VP8_STATUS_USER_ABORT: return "webp: user abort";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "webp: not enough data";
    }
    return "webp: unknown error";
}

struct SpngFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

}  // namespace

Result<RgbaImage> decode_image(std::span<const std::uint8_t> b) {
    if (b.size() >= 12 && std::memcmp(b.data(), "DVPX", 4) == 0) {
        const std::uint32_t w = le32(b.data() + 4);
        const std::uint32_t h = le32(b.data() + 8);
        // 64-bit product of two u32 and 4 cannot overflow past 2^66 unchecked: check it.
        const auto px = dv::checked_mul(std::uint64_t{w}, std::uint64_t{h});
        const auto bytes = px ? dv::checked_mul(*px, 4) : std::nullopt;
        const auto total = bytes ? dv::checked_add(*bytes, 12) : std::nullopt;
        if (w == 0 || h == 0 || !total || *total != b.size())
            return fail("raw image " + std::to_string(w) + "x" + std::to_string(h) + ": " + std::to_string(b.size()) +
                        " bytes");
        return RgbaImage{w, h, std::vector<std::uint8_t>(b.begin() + 12, b.end())};
    }
    if (b.size() >= 4 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47) return decode_png_rgba(b);
    if (is_riff_webp(b)) return decode_webp_rgba(b);
    return fail("unknown image format");
}

Result<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> b) {
    std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
    if (!ctx) return fail("png: out of memory");
    spng_set_chunk_limits(ctx.get(), kPngMemoryLimit, kPngMemoryLimit);
    spng_set_image_limits(ctx.get(), kMaxImageSide, kMaxImageSide);
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    if (int e = spng_set_png_buffer(ctx.get(), b.data(), b.size())) return fail(spng_strerror(e));
    spng_ihdr ihdr{};
    if (int e = spng_get_ihdr(ctx.get(), &ihdr)) return fail(spng_strerror(e));
    std::size_t size = 0;
    // Expansion of palettes, low-bit grey and transparency, 16-bit samples cut to 8: RGBA8 out.
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return fail("png size");
    const std::uint64_t want = std::uint64_t{ihdr.width} * ihdr.height * 4;
    if (size != want) return fail("png size");
    std::vector<std::uint8_t> out(size, 0);
    if (int e = spng_decode_image(ctx.get(), out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        return fail(spng_strerror(e));
    return RgbaImage{ihdr.width, ihdr.height, std::move(out)};
}

Result<WebpPixels> decode_webp(std::span<const std::uint8_t> b) {
    WebPBitstreamFeatures f{};
    const VP8StatusCode st = WebPGetFeatures(b.data(), b.size(), &f);
    if (st != VP8_STATUS_OK) return fail(webp_status_text(st));
    // The same side limit as PNG: a header alone must not size a multi-gigabyte buffer.
    if (f.width <= 0 || f.height <= 0 || f.width > static_cast<int>(kMaxImageSide) ||
        f.height > static_cast<int>(kMaxImageSide))
        return fail("webp size");
    const std::uint32_t channels = f.has_alpha ? 4 : 3;
    const auto px = dv::checked_mul(static_cast<std::uint64_t>(f.width), static_cast<std::uint64_t>(f.height));
    const auto total = px ? dv::checked_mul(*px, channels) : std::nullopt;
    if (!total || *total > SIZE_MAX) return fail("webp size");
    std::vector<std::uint8_t> out(static_cast<std::size_t>(*total), 0);
    const int stride = f.width * static_cast<int>(channels);
    const std::uint8_t* r = channels == 4 ? WebPDecodeRGBAInto(b.data(), b.size(), out.data(), out.size(), stride)
                                          : WebPDecodeRGBInto(b.data(), b.size(), out.data(), out.size(), stride);
    if (!r) return fail("webp: bitstream error");
    return WebpPixels{static_cast<std::uint32_t>(f.width), static_cast<std::uint32_t>(f.height), channels, std::move(out)};
}

Result<RgbaImage> decode_webp_rgba(std::span<const std::uint8_t> b) {
    if (auto chunk = webp::webp_find_vp8l(b); chunk && !chunk->has_alpha) {
        if (auto img = webp::webp_decode_lossless(*chunk, 0))
            return RgbaImage{img->width, img->height, std::move(img->pixels)};
    }
    auto w = decode_webp(b);
    if (!w) return fail(w.error());
    if (w->channels == 3) w->pixels = expand_rgb_to_rgba(std::move(w->pixels));
    return RgbaImage{w->width, w->height, std::move(w->pixels)};
}

Result<ImageData> decode_texture_image(std::span<const std::uint8_t> b, std::uint8_t layout, bool flip,
                                       std::uint32_t drop) {
    std::vector<std::uint8_t> px;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    bool done = false;
    if (auto chunk = webp::webp_find_vp8l(b); chunk && (drop > 0 || !chunk->has_alpha)) {
        if (auto img = webp::webp_decode_lossless(*chunk, drop)) {
            px = std::move(img->pixels);
            w = img->width;
            h = img->height;
            done = true;
        }
    }
    if (!done) {
        std::uint32_t channels = 4;
        if (is_riff_webp(b)) {
            auto r = decode_webp(b);
            if (!r) return fail(r.error());
            px = std::move(r->pixels);
            w = r->width;
            h = r->height;
            channels = r->channels;
        } else {
            auto r = decode_image(b);
            if (!r) return fail(r.error());
            px = std::move(r->pixels);
            w = r->width;
            h = r->height;
        }
        for (std::uint32_t i = 0; i < drop; ++i) {
            if (w < 65 || h < 65) break;
            // Halve in place: every output pixel reads rows at or after its own position.
            const std::uint32_t nw = w / 2;
            const std::uint32_t nh = h / 2;
            for (std::uint32_t y = 0; y < nh; ++y)
                for (std::uint32_t x = 0; x < nw; ++x)
                    for (std::uint32_t c = 0; c < channels; ++c) {
                        auto s = [&](std::uint32_t sx, std::uint32_t sy) {
                            return std::uint32_t{px[(std::size_t{sy} * w + sx) * channels + c]};
                        };
                        const std::uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                        const std::uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
                        px[(std::size_t{y} * nw + x) * channels + c] =
                            static_cast<std::uint8_t>((s(x0, y0) + s(x1, y0) + s(x0, y1) + s(x1, y1) + 2) >> 2);
                    }
            w = nw;
            h = nh;
            px.resize(std::size_t{w} * h * channels);
        }
        px.shrink_to_fit();
        if (channels == 3) px = expand_rgb_to_rgba(std::move(px));
    }
    if (flip) flip_rows(w, h, px, 4);
    ImageData out;
    out.width = w;
    out.height = h;
    out.layout = layout;
    out.levels = build_mip_chain(w, h, std::move(px), 4);
    return out;
}

Result<ImageData> decode_raw_table_texture(std::span<const std::uint8_t> b, std::uint32_t w, std::uint32_t h,
                                           std::string_view format, bool with_mips) {
    // A table without texels is as unusable as a short one; a zero side would also stall the chain.
    if (format == "u8x4" && (w == 0 || h == 0)) return fail("raw table too short");
    if (format == "u8x1" && (w == 0 || h == 0)) return fail("raw glyph table too short");
    if (format.size() == 4 && format == "u8x4") {
        const std::uint64_t need = std::uint64_t{w} * h * 4;
        if (b.size() < need) return fail("raw table too short");
        std::vector<std::uint8_t> px(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(need));
        ImageData out;
        out.width = w;
        out.height = h;
        out.layout = 0;
        if (with_mips) out.levels = build_mip_chain(w, h, std::move(px), 4);
        else out.levels.push_back(std::move(px));
        return out;
    }
    if (format.size() == 4 && format == "u8x1") {
        const std::uint64_t need = std::uint64_t{w} * h;
        if (b.size() < need) return fail("raw glyph table too short");
        std::vector<std::uint8_t> px(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(need));
        ImageData out;
        out.width = w;
        out.height = h;
        out.layout = 2;
        out.levels = build_mip_chain(w, h, std::move(px), 1);
        return out;
    }
    return fail("raw format " + std::string(format));
}

Downsampled downsample_box(std::span<const std::uint8_t> level, std::uint32_t w, std::uint32_t h, std::uint32_t n) {
    Downsampled d;
    d.width = std::max(w / 2, 1u);
    d.height = std::max(h / 2, 1u);
    d.bytes.resize(std::size_t{d.width} * d.height * n);
    for (std::uint32_t y = 0; y < d.height; ++y) {
        const std::uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
        for (std::uint32_t x = 0; x < d.width; ++x) {
            const std::uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
            for (std::uint32_t c = 0; c < n; ++c) {
                auto s = [&](std::uint32_t sx, std::uint32_t sy) {
                    return std::uint32_t{level[(std::size_t{sy} * w + sx) * n + c]};
                };
                d.bytes[(std::size_t{y} * d.width + x) * n + c] =
                    static_cast<std::uint8_t>((s(x0, y0) + s(x1, y0) + s(x0, y1) + s(x1, y1) + 2) >> 2);
            }
        }
    }
    return d;
}

std::vector<std::vector<std::uint8_t>> build_mip_chain(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> level0,
                                                       std::uint32_t n) {
    std::vector<std::vector<std::uint8_t>> levels;
    levels.push_back(std::move(level0));
    // A level shorter than its sides (a caller's mistake) ends the chain instead of being overread.
    while ((w >= 2 || h >= 2) && w > 0 && h > 0 && levels.back().size() >= std::size_t{w} * h * n) {
        Downsampled d = downsample_box(levels.back(), w, h, n);
        w = d.width;
        h = d.height;
        levels.push_back(std::move(d.bytes));
    }
    return levels;
}

std::vector<std::uint8_t> expand_rgb_to_rgba(std::vector<std::uint8_t> v) {
    const std::size_t count = v.size() / 3;
    v.resize(count * 4, 255);
    for (std::size_t i = count; i-- > 0;) {
        const std::uint8_t r = v[3 * i], g = v[3 * i + 1], b = v[3 * i + 2];
        v[4 * i] = r;
        v[4 * i + 1] = g;
        v[4 * i + 2] = b;
        v[4 * i + 3] = 255;
    }
    return v;
}

void flip_rows(std::uint32_t w, std::uint32_t h, std::span<std::uint8_t> bytes, std::uint32_t n) {
    const std::size_t row = std::size_t{w} * n;
    if (bytes.size() < row * h) return;
    for (std::uint32_t i = 0; i < h / 2; ++i)
        std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(row * i),
                         bytes.begin() + static_cast<std::ptrdiff_t>(row * (i + 1)),
                         bytes.begin() + static_cast<std::ptrdiff_t>(row * (h - 1 - i)));
}

ImageData ImageData::into_rgba8() && {
    if (layout == 0 || layout == 1) {
        layout = 0;
        return std::move(*this);
    }
    for (auto& level : levels) {
        const std::size_t per = layout == 2 ? 1 : 2;
        std::vector<std::uint8_t> out(level.size() / per * 4);
        for (std::size_t i = 0; i < level.size() / per; ++i) {
            out[4 * i] = level[per * i];
            out[4 * i + 1] = per == 2 ? level[per * i + 1] : 0;
            out[4 * i + 2] = 0;
            out[4 * i + 3] = 255;
        }
        level = std::move(out);
    }
    layout = 0;
    return std::move(*this);
}

ImageData ImageData::to_rg8() const {
    ImageData out;
    out.width = width;
    out.height = height;
    if (layout == 2) {
        out = *this;
        return out;
    }
    out.layout = 3;
    for (const auto& level : levels) {
        std::vector<std::uint8_t> rg(level.size() / 4 * 2);
        for (std::size_t i = 0; i < level.size() / 4; ++i) {
            rg[2 * i] = level[4 * i];
            rg[2 * i + 1] = level[4 * i + 1];
        }
        out.levels.push_back(std::move(rg));
    }
    return out;
}

void blit_scaled(std::span<std::uint8_t> dst, std::uint32_t row_px, std::uint32_t x, std::uint32_t y, std::uint32_t n,
                 std::uint32_t sw, std::uint32_t sh, std::span<const std::uint8_t> src) {
    if (sw == 0 || sh == 0 || src.size() < std::size_t{sw} * sh * 4) return;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t sy = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::uint64_t{sh} * i / n), sh - 1);
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint32_t sx = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::uint64_t{j} * sw / n), sw - 1);
            const std::size_t d = (std::size_t{y + i} * row_px + x + j) * 4;
            if (d + 4 > dst.size()) return;
            std::memcpy(dst.data() + d, src.data() + (std::size_t{sy} * sw + sx) * 4, 4);
        }
    }
}

std::uint32_t msaa_sample_count(std::uint8_t setting, bool allowed, const gpu::AdapterInfo& a) {
    if (setting == 0) return 1;
    if (setting == 1) return 4;
    const bool ok = allowed && a.device_type != gpu::DeviceType::Cpu && a.vendor != 0x1010 &&
                    a.name.find("PowerVR") == std::string::npos;
    return ok ? 4 : 1;
}

}  // namespace dv::render
