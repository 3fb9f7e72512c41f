// National index and logic documents from the server, cut into pages in memory and read back as
// window documents. The input is split at its first zero byte into the two documents.
#include "dv-native/index_pages.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dv::native;
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t split = zero ? static_cast<std::size_t>(zero - data) : size;
    const std::span<const std::uint8_t> index(data, split);
    const std::span<const std::uint8_t> logic = zero ? std::span<const std::uint8_t>(zero + 1, size - split - 1)
                                                     : std::span<const std::uint8_t>();
    if (auto pages = parse_national_index(index, logic)) {
        (void)build_window_pages(*pages, 0, 0);
        (void)build_window_pages(*pages, INT32_MAX, INT32_MIN);
    }
    return 0;
}
