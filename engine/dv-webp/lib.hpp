#pragma once
// Still lossless WebP images to RGBA pixels, at full size or reduced by whole halvings while the
// rows stream, for texture loading.
#include "dv-webp/bits.hpp"
#include "dv-webp/transform.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dv::webp {

// The VP8L chunk of a file, viewed in place: the caller's bytes must outlive the decode.
struct Vp8lChunk {
    std::span<const std::uint8_t> payload;
    std::uint32_t payload_length = 0;
    std::uint32_t width = 0;   // 1 to 16384
    std::uint32_t height = 0;  // 1 to 16384
    bool has_alpha = false;    // the VP8X flag when there is one, else the VP8L hint
};

struct LosslessImage {
    std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom, no gaps
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Vp8lHeader {
    BitReader reader;  // positioned after the header
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// None when the file holds no still lossless image (lossy, separate alpha, animation, malformed).
std::optional<Vp8lChunk> webp_find_vp8l(std::span<const std::uint8_t> file);

Expected<Vp8lHeader> vp8l_read_header(std::span<const std::uint8_t> payload);

// Halves the image while both sides exceed 64, at most `halvings` times.
Expected<LosslessImage> webp_decode_lossless(const Vp8lChunk& chunk, std::uint32_t halvings);

struct ReduceLevel {
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
    std::uint32_t output_width = 0;
    std::uint32_t output_height = 0;
    std::vector<Pixel> saved_row;
    std::vector<Pixel> output_row;
    std::uint64_t row_counter = 0;
};

// Where the main image's finished rows end: the opaque rule, then each halving as a 2x2 box filter.
struct ReduceChain final : RowSink {
    std::vector<ReduceLevel> levels;
    std::vector<std::uint8_t> output;
    std::vector<Pixel> scratch;
    std::uint32_t final_width = 0;
    std::uint32_t final_height = 0;
    bool opaque = false;

    Expected<void> take_row(std::span<const Pixel> row) override;
};

ReduceChain new_reduce_chain(std::uint32_t width, std::uint32_t height, std::uint32_t levels, bool opaque);

}  // namespace dv::webp
