#pragma once
// The reference for whole-buffer inflate in benchmarks: libdeflate called directly, the output
// sized from the gzip trailer (trusted here, since the benchmark made the file) and allocated per
// call without zero-filling, as any caller of it would have to.
#include <libdeflate.h>

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

namespace dv::testkit {

struct RawInflated {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

inline RawInflated raw_libdeflate_gunzip(libdeflate_decompressor* d, std::span<const std::uint8_t> gz) {
    const std::uint8_t* t = gz.data() + gz.size() - 4;
    const std::size_t size = std::size_t(t[0]) | std::size_t(t[1]) << 8 | std::size_t(t[2]) << 16 | std::size_t(t[3]) << 24;
    RawInflated out{std::make_unique_for_overwrite<std::uint8_t[]>(size), size};
    std::size_t got = 0;
    if (libdeflate_gzip_decompress(d, gz.data(), gz.size(), out.bytes.get(), size, &got) != LIBDEFLATE_SUCCESS)
        throw std::runtime_error("raw libdeflate failed");
    return out;
}

}  // namespace dv::testkit
