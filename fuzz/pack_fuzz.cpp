// Pack files from the network: any bytes give a header with every description replaced and one
// array per description, or an error; never a crash.
#include "dv-data/pack.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t arrays = 0;
    std::size_t bytes = 0;
    const auto header = dv::data::read_pack_parts({data, size}, [&](dv::data::ElemType elem, std::span<const std::uint8_t> b) {
        if (static_cast<unsigned>(elem) > 7) __builtin_trap();
        ++arrays;
        bytes += b.size();
    });
    (void)header;
    return 0;
}
