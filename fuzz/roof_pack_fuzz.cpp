// Roof colour packs: any bytes give roofs or an error.
#include "dv-data/roofs.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pack = dv::data::read_roof_pack({data, size});
    if (pack)
        for (const auto& r : pack->roofs)
            if (r.pattern > 10 || (r.flat && r.flat->pattern > 10)) __builtin_trap();
    return 0;
}
