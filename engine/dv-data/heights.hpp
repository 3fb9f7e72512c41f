#pragma once
// Height files: a regular grid of terrain heights in one of three encodings ("THGF" floats,
// "THGT" centimetres, "THGQ" quantized tiles), plain or gzip-compressed.
#include "dv-data/asset_error.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace dv::data {

struct HeightFile {
    std::vector<float> heights;  // rows × cols, row-major: column c of row r at r × cols + c
    std::uint32_t cols = 0;      // grid points along x
    std::uint32_t rows = 0;      // grid points along z
    float cell = 0;              // spacing of the grid points along x and z
    float x0 = 0;                // position of grid point (0, 0)
    float z0 = 0;
};

AssetResult<HeightFile> decode_height_file(std::span<const std::uint8_t> bytes);

}  // namespace dv::data
