#pragma once
// Test writers of texture files: PNG through libspng's encoder, KTX2 containers laid out by hand
// (plain or Zstandard levels) and the raw "DVPX" image. Header-only: a program that includes it
// links libspng and libzstd itself.
#include <spng.h>
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dv::testkit {

// colour_type as in the PNG header: 0 grey, 2 RGB, 4 grey+alpha, 6 RGBA; bit_depth 8 or 16.
inline std::vector<std::uint8_t> encode_png(std::uint32_t w, std::uint32_t h, std::uint8_t colour_type,
                                            std::uint8_t bit_depth, const std::vector<std::uint8_t>& samples) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = w;
    ihdr.height = h;
    ihdr.bit_depth = bit_depth;
    ihdr.color_type = colour_type;
    spng_set_ihdr(ctx, &ihdr);
    int err = spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t len = 0;
    void* buf = err == 0 ? spng_get_png_buffer(ctx, &len, &err) : nullptr;
    spng_ctx_free(ctx);
    if (!buf) throw std::runtime_error(std::string("png encode: ") + spng_strerror(err));
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
    std::free(buf);
    return out;
}

inline std::vector<std::uint8_t> dvpx(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> out{'D', 'V', 'P', 'X'};
    for (std::uint32_t v : {w, h})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    out.insert(out.end(), rgba.begin(), rgba.end());
    return out;
}

struct KtxLevel {
    std::vector<std::uint8_t> bytes;
    bool past_end = false;  // the index points beyond the file
};

// A KTX2 file whose level index lists `levels` in order (level 0 first); scheme 2 compresses each.
inline std::vector<std::uint8_t> write_ktx2(std::uint32_t vk_format, std::uint32_t w, std::uint32_t h,
                                            const std::vector<KtxLevel>& levels, std::uint32_t scheme = 0,
                                            std::optional<std::uint32_t> level_count = std::nullopt) {
    static const std::uint8_t id[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> out(id, id + 12);
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto put64 = [&](std::size_t at, std::uint64_t v) {
        for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    u32(vk_format);
    u32(1);
    u32(w);
    u32(h);
    u32(0);
    u32(0);
    u32(1);
    u32(level_count.value_or(static_cast<std::uint32_t>(levels.size())));
    u32(scheme);
    out.resize(80 + 24 * levels.size(), 0);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        std::vector<std::uint8_t> data = levels[i].bytes;
        if (scheme == 2) {
            std::vector<std::uint8_t> z(ZSTD_compressBound(data.size()));
            z.resize(ZSTD_compress(z.data(), z.size(), data.data(), data.size(), 3));
            data = std::move(z);
        }
        const std::size_t at = 80 + 24 * i;
        put64(at, levels[i].past_end ? out.size() + 1000000 : out.size());
        put64(at + 8, data.size());
        put64(at + 16, levels[i].bytes.size());
        if (!levels[i].past_end) out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

}  // namespace dv::testkit
