#pragma once
// Encoded buffers for tests, made by libmeshoptimizer (index codec version 1, vertex codec
// version 0): the fixtures and the oracle of our decoders.
#include <meshoptimizer.h>

#include <cstdint>
#include <vector>

namespace dv::data::test {

inline std::vector<std::uint8_t> encode_index_buffer(const std::vector<std::uint32_t>& idx,
                                                     std::size_t vertex_count = 1u << 20) {
    meshopt_encodeIndexVersion(1);
    std::vector<std::uint8_t> buf(meshopt_encodeIndexBufferBound(idx.size(), vertex_count));
    buf.resize(meshopt_encodeIndexBuffer(buf.data(), buf.size(), idx.data(), idx.size()));
    return buf;
}

inline std::vector<std::uint8_t> encode_index_sequence(const std::vector<std::uint32_t>& idx,
                                                       std::size_t vertex_count = 1u << 20) {
    std::vector<std::uint8_t> buf(meshopt_encodeIndexSequenceBound(idx.size(), vertex_count));
    buf.resize(meshopt_encodeIndexSequence(buf.data(), buf.size(), idx.data(), idx.size()));
    return buf;
}

inline std::vector<std::uint8_t> encode_vertex_buffer(const std::vector<std::uint8_t>& raw, std::size_t count,
                                                      std::size_t stride) {
    meshopt_encodeVertexVersion(0);
    std::vector<std::uint8_t> buf(meshopt_encodeVertexBufferBound(count, stride));
    buf.resize(meshopt_encodeVertexBuffer(buf.data(), buf.size(), raw.data(), count, stride));
    return buf;
}

}  // namespace dv::data::test
