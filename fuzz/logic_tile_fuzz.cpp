// Logic tiles from the network: both decoders accept any bytes, never crash, and agree on every
// file the one-call reader accepts.
#include "dv-data/logic_tile.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto one = dv::data::read_logic_tile({data, size});
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    auto task = dv::data::read_logic_tile_budgeted(bytes, dv::core::make_budget());
    if (!task.poll()) __builtin_trap();  // no deadline: one poll
    const auto two = task.take();
    if (one && !two) {
        // only a header that is not UTF-8 may tell the two apart, and the one-call reader rejects it
        __builtin_trap();
    }
    if (one && two && one->tile.core.roads.size() != two->tile.core.roads.size()) __builtin_trap();
    return 0;
}
