// Street furniture documents: any bytes give records or an error, and every record's tune is one
// of the document's shared tunes.
#include "dv-data/furniture.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto set = dv::data::read_furniture_doc({data, size});
    if (!set) return 0;
    for (const auto& item : set->items) {
        if (item.kind >= dv::data::kFurnitureKindCount) __builtin_trap();
        if (item.tune && !item.tune->topple && item.tune->near == 0.0f && item.tune->far == 0.0f &&
            item.tune->cull == 0.0f && item.tune->brk == 0.0f)
            __builtin_trap();  // an all-zero tune is no tune
    }
    return 0;
}
