// Gzip from the network: the inflaters never crash, respect the cap and agree where both decode;
// the streamed reader gives the same bytes as the whole-buffer zlib inflate.
#include "dv-data/gz.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> in(data, size);
    constexpr std::uint64_t kLimit = 1u << 20;
    const auto view = dv::data::maybe_gunzip(in, kLimit);
    if (!dv::data::is_gzip(in)) {
        if (!view || view->bytes().data() != data || view->size() != size) __builtin_trap();
        return 0;
    }
    const auto fast = dv::data::detail::gunzip_libdeflate(in, kLimit);
    const auto slow = dv::data::detail::gunzip_zlib(in, kLimit);
    // zlib refuses a few malformed Huffman codes that libdeflate decodes (the checksum still
    // guards the content), so only their results must agree.
    if (fast && slow && *fast != *slow) __builtin_trap();
    if (fast && fast->size() > kLimit) __builtin_trap();
    if (view.has_value() != fast.has_value()) __builtin_trap();

    dv::data::GzipReader reader(in);
    std::vector<std::uint8_t> streamed;
    std::uint8_t buf[4096];
    for (;;) {
        const auto n = reader.read(buf);
        if (!n || *n == 0 || streamed.size() > kLimit) break;
        streamed.insert(streamed.end(), buf, buf + *n);
    }
    if (slow && streamed != *slow) __builtin_trap();
    return 0;
}
