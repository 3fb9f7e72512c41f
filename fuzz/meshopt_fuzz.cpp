// Compressed mesh buffers from the network. Input: a decoder selector byte, a 16-bit count, a
// stride byte (times 4), then the encoded bytes. Decoders never crash, return exactly what was
// asked for, and the vector and portable vertex paths agree.
#include "dv-data/meshopt.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const unsigned kind = data[0] % 3;
    const std::size_t count = std::size_t(data[1]) | std::size_t(data[2]) << 8;
    const std::size_t stride = std::size_t(data[3]) * 4;
    const std::span<const std::uint8_t> enc(data + 4, size - 4);
    switch (kind) {
        case 0: {
            const auto r = dv::data::decode_index_buffer(enc, count);
            if (r && r->size() != count) __builtin_trap();
            break;
        }
        case 1: {
            const auto r = dv::data::decode_index_sequence(enc, count);
            if (r && r->size() != count) __builtin_trap();
            break;
        }
        default: {
            const auto fast = dv::data::detail::decode_vertex_buffer_with(enc, count, stride, true);
            const auto slow = dv::data::detail::decode_vertex_buffer_with(enc, count, stride, false);
            if (fast.has_value() != slow.has_value()) __builtin_trap();
            if (fast && (*fast != *slow || fast->size() != count * stride)) __builtin_trap();
            if (!fast && fast.error() != slow.error()) __builtin_trap();
            break;
        }
    }
    return 0;
}
