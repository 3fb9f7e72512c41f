// Overlay indexes from a stage: any bytes load or fail cleanly, and the merges never crash.
#include "dv-data/overlay_index.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto index = dv::data::load_overlay_index({data, size});
    if (!index) return 0;
    (void)dv::data::merge_overlay_tiles(*index, {data, size}, 3);
    (void)dv::data::merge_overlay_chunks(*index, {data, size}, 3);
    (void)dv::data::overlay_logic_path(*index, "logic/o-a/1_2.dvl.gz");
    (void)dv::data::overlay_texture_path(*index, "textures/o-a/x.webp");
    dv::data::LogicTileIndex tiles;
    std::vector<std::string> packs;
    dv::data::register_overlay_tiles(*index, tiles, packs);
    return 0;
}
