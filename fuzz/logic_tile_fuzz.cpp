// Logic tiles from the network: both decoders accept any bytes, never crash, and give one verdict
// on every file: both refuse it, or both read it to equal records.
#include "dv-data/logic_tile.hpp"
#include "testkit/record_dump.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto one = dv::data::read_logic_tile({data, size});
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    auto task = dv::data::read_logic_tile_budgeted(bytes, dv::core::make_budget());
    if (!task.poll()) __builtin_trap();  // no deadline: one poll
    const auto two = task.take();
    if (one.has_value() != two.has_value()) __builtin_trap();
    if (one && two && dv::testkit::record_text(one->tile) != dv::testkit::record_text(two->tile)) __builtin_trap();
    if (one && two) {
        const auto& a = one->heights.heights;
        const auto& b = two->heights.heights;
        if (a.size() != b.size()) __builtin_trap();
        if (!a.empty() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) != 0) __builtin_trap();
    }
    return 0;
}
