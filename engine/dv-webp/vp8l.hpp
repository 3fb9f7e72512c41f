#pragma once
// The VP8L image stream after its header: transforms, colour cache, prefix codes and the
// entropy-coded pixels, handed on row by row.
#include "dv-webp/bits.hpp"
#include "dv-webp/huffman.hpp"
#include "dv-webp/transform.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace dv::webp {

struct ColorCache {
    std::uint8_t bits = 0;  // 1 to 11
    std::vector<Pixel> entries;
};

struct PrefixCodeGroup {
    PrefixCode green;  // literals, length prefixes and cache indexes
    PrefixCode red;
    PrefixCode blue;
    PrefixCode alpha;
    PrefixCode distance;
    // Green, red, blue and alpha are fixed and green is a literal: the whole span is one colour.
    bool constant = false;
    Pixel constant_pixel = 0;
    // Red, blue and alpha are fixed: a literal is its green symbol over these channels.
    bool fixed_rba = false;
    Pixel rba = 0;
};

struct PrefixCodeSet {
    std::vector<PrefixCodeGroup> groups;
    std::vector<std::uint16_t> group_index;  // one per tile, in rows
    std::uint16_t tile_columns = 0;
    std::uint16_t tile_mask = 0xFFFF;
    std::uint8_t tile_bits = 0;  // 0: no meta prefix codes
};

// The transforms as read, in the order the decoder undoes them, with the width the entropy-coded
// image has (narrower than the image when a palette packs several pixels into one).
struct TransformList {
    std::vector<Vp8lTransform> pipeline;
    std::uint32_t coded_width = 0;
};

// How far back a backward reference may reach in the main image.
inline constexpr std::uint64_t kMainHistory = 1048576;

Expected<TransformList> read_transforms(BitReader& br, std::uint32_t width, std::uint32_t height);
Expected<std::optional<ColorCache>> read_color_cache(BitReader& br);
Expected<PrefixCodeSet> read_prefix_codes(BitReader& br, bool meta_allowed, std::uint32_t width,
                                          std::uint32_t height, std::uint8_t cache_bits);
Expected<void> decode_pixels(BitReader& br, std::uint32_t width, std::uint32_t height, const PrefixCodeSet& codes,
                             std::optional<ColorCache>& cache, std::uint64_t history, RowSink& sink);

Expected<void> decode_main_image(BitReader& br, std::uint16_t width, std::uint16_t height, RowSink& sink);
// A sub-image (transform data, palette, group indexes): width x height pixels.
Expected<std::vector<Pixel>> decode_sub_image(BitReader& br, std::uint32_t width, std::uint32_t height);

}  // namespace dv::webp
