#pragma once
// The lossless decoder's error kinds and its bit reader: least significant bit first, refilled
// eight bytes at a time, never inventing bits past the end of the data.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>

namespace dv::webp {

static_assert(std::endian::native == std::endian::little, "pixels are handled as little-endian words");

// The kinds carry no text: the caller falls back to another decoder whatever went wrong.
enum class WebpError : std::uint8_t {
    BadHeader = 1,
    Corrupt = 2,
    BadPrefixCode = 3,
    BadTransform = 4,
};

template <class T>
using Expected = std::expected<T, WebpError>;

inline std::unexpected<WebpError> fail(WebpError e) { return std::unexpected<WebpError>(e); }

struct BitReader {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    std::size_t position = 0;  // next byte not yet loaded
    std::uint64_t buffer = 0;  // unconsumed bits, the next one in bit 0
    std::uint32_t count = 0;   // valid bits in buffer (a u8 would alias every pixel store)

    BitReader() = default;
    explicit BitReader(std::span<const std::uint8_t> bytes) : data(bytes.data()), length(bytes.size()) {}

    // Brings the buffer to 56 bits or more, or to the end of the data.
    void refill() {
        if (length - position >= 8) {
            std::uint64_t v;
            // g++ cannot see the length test above when a short buffer is inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
            std::memcpy(&v, data + position, 8);
#pragma GCC diagnostic pop
            buffer |= v << count;
            // The partly loaded last byte is loaded again next time; OR-ing equal bits is harmless.
            position += (63u - count) >> 3;
            count |= 56;
        } else {
            while (position < length && count < 56) {
                buffer |= std::uint64_t{data[position]} << count;
                count += 8;
                ++position;
            }
        }
    }

    void consume(unsigned n) {
        buffer >>= n;
        count -= n;
    }

    // n is at most 18 in this format.
    Expected<std::uint32_t> read_bits(unsigned n) {
        if (count < n) {
            refill();
            if (count < n) return fail(WebpError::Corrupt);
        }
        const auto v = static_cast<std::uint32_t>(buffer & ((std::uint64_t{1} << n) - 1));
        consume(n);
        return v;
    }

    // Bits neither consumed nor loaded: what the rest of the stream can still describe.
    std::uint64_t bits_left() const { return count + std::uint64_t{length - position} * 8; }
};

}  // namespace dv::webp
