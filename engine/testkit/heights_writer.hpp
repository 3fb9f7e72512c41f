#pragma once
// Writers of height files ("THGF", "THGT", "THGQ") for tests: the engine only reads them.
#include <cstdint>
#include <vector>

namespace dv::testkit {

struct HeightHeader {
    char encoding = 'F';  // 'F', 'T' or 'Q'
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    float cell = 1.0f;
    float x0 = 0.0f;
    float z0 = 0.0f;
    std::uint16_t tile = 0;  // THGQ only
};

// One THGQ tile as stored: base, step and one delta word per point, row by row.
struct HeightTile {
    float base = 0.0f;
    float step = 0.0f;
    std::vector<std::uint16_t> words;
};

// The 28 header bytes (THGT data starts at 26, so its writer drops the last two).
std::vector<std::uint8_t> height_header(const HeightHeader& h);

std::vector<std::uint8_t> write_thgf(HeightHeader h, const std::vector<float>& heights);
std::vector<std::uint8_t> write_thgt(HeightHeader h, const std::vector<std::int16_t>& centimetres);
std::vector<std::uint8_t> write_thgq(HeightHeader h, const std::vector<HeightTile>& tiles);

// Quantizes a row-major grid into THGQ tiles of h.tile points with one step for every tile
// (base = the tile's lowest height).
std::vector<HeightTile> quantize_thgq(const HeightHeader& h, const std::vector<float>& heights, float step);

}  // namespace dv::testkit
