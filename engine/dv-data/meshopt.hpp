#pragma once
// Decoders of the meshoptimizer buffer encodings in which mesh geometry travels: triangle index
// buffers (codec version 1), index sequences, and vertex buffers (codec versions 0 and 1).
// They are strict: every read is bounded by the input, and malformed input ends in an
// AssetError of kind Meshopt with a fixed text; no partial output is returned.
#include "dv-data/asset_error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dv::data {

// `index_count` indices of a triangle list (header 0xE1).
AssetResult<std::vector<std::uint32_t>> decode_index_buffer(std::span<const std::uint8_t> data,
                                                            std::size_t index_count);

// `index_count` indices of a non-triangle index list (header 0xD0 or 0xD1).
AssetResult<std::vector<std::uint32_t>> decode_index_sequence(std::span<const std::uint8_t> data,
                                                              std::size_t index_count);

// `vertex_count` vertices of `stride` bytes each (header 0xA0 or 0xA1).
AssetResult<std::vector<std::uint8_t>> decode_vertex_buffer(std::span<const std::uint8_t> data,
                                                            std::size_t vertex_count,
                                                            std::size_t stride);

namespace detail {
// decode_vertex_buffer with the vector paths on or off, so that both are tested on any machine.
AssetResult<std::vector<std::uint8_t>> decode_vertex_buffer_with(std::span<const std::uint8_t> data,
                                                                 std::size_t vertex_count, std::size_t stride,
                                                                 bool simd);
}  // namespace detail

}  // namespace dv::data
