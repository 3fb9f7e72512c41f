#pragma once
// A test-only VP8L writer: it stores exactly the transforms, colour cache, meta prefix codes and
// coded pixels it is given, so that tests can reach every combination the format allows and let
// a reference decoder say what the file means. It compresses little and checks nothing.
#include <cstdint>
#include <vector>

namespace dv::testkit {

struct Vp8lTransformLayout {
    int type = 2;                       // 0 predictor, 1 colour, 2 subtract green, 3 colour indexing
    int bits = 0;                       // block bits (2 to 9); unused for colour indexing
    std::vector<std::uint32_t> data;    // sub-image or palette (as coded: deltas), RGBA words
};

struct Vp8lLayout {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool alpha_hint = true;
    std::vector<Vp8lTransformLayout> transforms;  // in stream order
    int cache_bits = 0;                         // 0: no colour cache
    int tile_bits = 0;                          // 0: no meta prefix codes, else 2 to 9
    std::vector<std::uint16_t> tile_groups;     // group of each tile, in rows
    std::vector<std::uint32_t> coded;           // coded-width x height RGBA words
    bool backward_refs = true;
    bool long_codes = false;                    // skewed code lengths up to 15 bits
    std::uint64_t far_distance = 0;             // one more distance to try for copies
};

// Width of the entropy-coded image after colour indexing with n colours.
std::uint32_t vp8l_coded_width(std::uint32_t width, int colors);

// The VP8L payload (signature onward), and the same in a minimal RIFF file.
std::vector<std::uint8_t> write_vp8l(const Vp8lLayout& layout);
std::vector<std::uint8_t> write_vp8l_file(const Vp8lLayout& layout);

// A RIFF file around a list of (four-character code, payload) chunks; the RIFF size field is the
// real one unless riff_size is given.
struct RiffChunk {
    const char* tag;
    std::vector<std::uint8_t> payload;
};
std::vector<std::uint8_t> write_riff(const std::vector<RiffChunk>& chunks, std::int64_t riff_size = -1);

// Little-endian bits, least significant first, as the format reads them.
struct BitWriter {
    std::vector<std::uint8_t> bytes;
    std::uint64_t bit_count = 0;
    void put(std::uint32_t value, unsigned n);
};

}  // namespace dv::testkit
