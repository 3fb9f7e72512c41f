#pragma once
// Image decoding for textures: raw "DVPX" images, PNG, lossy and lossless WebP and headerless raw
// tables, into RGBA8 pictures and mip chains; the pixel layout conversions; and the adapter's
// multisample count. Every failure is an error text; nothing is sized from a header before the
// header has been checked against the bytes present and the largest texture side.
#include "dv-core/result.hpp"
#include "dv-gpu/types.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dv::render {

// The largest image side any decoder here accepts: the largest texture the engine asks for.
inline constexpr std::uint32_t kMaxImageSide = 8192;

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA8, rows top to bottom, no padding
};

struct ImageData {
    std::vector<std::vector<std::uint8_t>> levels;  // level 0 first
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t layout = 0;  // 0 RGBA8 linear, 1 RGBA8 sRGB, 2 R8, 3 RG8

    ImageData into_rgba8() &&;
    ImageData to_rg8() const;
};

struct WebpPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;  // 3 or 4
    std::vector<std::uint8_t> pixels;
};

Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes);
Result<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> bytes);
Result<RgbaImage> decode_webp_rgba(std::span<const std::uint8_t> bytes);
Result<WebpPixels> decode_webp(std::span<const std::uint8_t> bytes);
Result<ImageData> decode_texture_image(std::span<const std::uint8_t> bytes, std::uint8_t layout, bool flip,
                                       std::uint32_t drop);
Result<ImageData> decode_raw_table_texture(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                           std::uint32_t height, std::string_view format, bool with_mips);

std::vector<std::vector<std::uint8_t>> build_mip_chain(std::uint32_t width, std::uint32_t height,
                                                       std::vector<std::uint8_t> level0, std::uint32_t bpp);
struct Downsampled {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
Downsampled downsample_box(std::span<const std::uint8_t> level, std::uint32_t w, std::uint32_t h, std::uint32_t bpp);
std::vector<std::uint8_t> expand_rgb_to_rgba(std::vector<std::uint8_t> rgb);
void flip_rows(std::uint32_t w, std::uint32_t h, std::span<std::uint8_t> bytes, std::uint32_t bpp);
void blit_scaled(std::span<std::uint8_t> dst, std::uint32_t dst_row_pixels, std::uint32_t x, std::uint32_t y,
                 std::uint32_t n, std::uint32_t src_w, std::uint32_t src_h, std::span<const std::uint8_t> src);
std::uint32_t msaa_sample_count(std::uint8_t setting, bool allowed, const gpu::AdapterInfo& adapter);

}  // namespace dv::render
