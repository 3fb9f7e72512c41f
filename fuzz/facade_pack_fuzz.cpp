// Facade packs: any bytes give records or an error.
#include "dv-data/facades.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto records = dv::data::read_facade_pack({data, size});
    if (records)
        for (const auto& r : *records)
            if (r.kind > 8) __builtin_trap();
    return 0;
}
