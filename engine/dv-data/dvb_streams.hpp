#pragma once
// Quantized vertex streams of dvb buffers: octahedral normals, 8-bit colours, 16-bit values with
// a per-component offset and step (optionally delta-coded), instance transforms without their
// constant row, and texture coordinates that fall back to the vertex position.
#include "dv-data/asset_error.hpp"
#include "dv-data/typed.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace dv::data {

// A decoded array as bytes: its element code and its little-endian elements.
struct DvbArrayBytes {
    ElemType elem = ElemType::U8;
    std::vector<std::uint8_t> bytes;
};

// A view of an array decoded earlier in the same document.
struct DvbArrayView {
    ElemType elem = ElemType::U8;
    std::span<const std::uint8_t> bytes;
};

// The arrays decoded so far (buffers 0 to i - 1; a skipped one is an empty u8 array).
struct DvbEarlierArrays {
    std::uint64_t count = 0;
    std::function<DvbArrayView(std::uint64_t index)> get;
};

// The member "q" of a buffer entry, as read from the header.
struct DvbQuantization {
    std::string_view kind;
    std::optional<std::uint64_t> source;
    std::vector<double> min;
    std::vector<double> scale;
};

// The shape of the buffer being converted: decoded element type T and components C, item count
// N, stored element type S and components SC.
struct DvbStreamShape {
    ElemType elem = ElemType::F32;
    std::uint32_t components = 1;
    std::uint64_t items = 0;
    ElemType stored_elem = ElemType::F32;
    std::uint32_t stored_components = 1;
};

// Converts the stored data of one buffer by its quantization.
AssetResult<DvbArrayBytes> decode_dvb_vertex_streams(std::span<const std::uint8_t> stored, const DvbStreamShape& shape,
                                                     const DvbQuantization& q, const DvbEarlierArrays& earlier);

}  // namespace dv::data
