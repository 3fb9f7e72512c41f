// Tree layer packs: any bytes give a pack whose every tree and raster cell reads in bounds.
#include "dv-data/tree_layer.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pack = dv::data::read_tree_pack({data, size});
    if (!pack) return 0;
    for (std::uint32_t i = 0; i < pack->count; ++i) (void)pack->tree(i);
    for (std::size_t i = 0; i < pack->palette.size(); ++i) (void)pack->palette_name(i);
    if (pack->raster)
        for (std::uint32_t r = 0; r <= pack->raster->height && r < 64; ++r)
            for (std::uint32_t c = 0; c <= pack->raster->width && c < 64; ++c) (void)pack->cell(c, r);
    return 0;
}
