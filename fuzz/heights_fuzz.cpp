// Height files from the network: any bytes give a grid of exactly rows × cols heights or an error.
#include "dv-data/heights.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto grid = dv::data::decode_height_file({data, size});
    if (grid && grid->heights.size() != std::size_t(grid->rows) * grid->cols) __builtin_trap();
    return 0;
}
