// The session's readers of downloaded start-up files: "maps.json" (province ids and the province
// remap), "logic.json" (tile index and bounds), logic tile paths, and the furniture document
// through the furniture cell index. The first byte picks the reader.
#include "dv-data/furniture.hpp"
#include "dv-session/parts.hpp"
#include "dv-session/world_load.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t which = data[0] % 4;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    using namespace dv::session;
    switch (which) {
        case 0: {
            ChunkLoadContext ctx;
            (void)province_ids(bytes);
            if (ctx.load_province_remap(bytes))
                for (std::uint32_t p = 0; p < 4; ++p) (void)ctx.remap_for(p);
            break;
        }
        case 1:
            (void)parse_logic_index(bytes);
            (void)logic_bounds(bytes);
            break;
        case 2:
            (void)logic_tile_key(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            break;
        default:
            if (auto set = dv::data::read_furniture_doc(bytes)) {
                const auto cells = furniture_cell_index(set->items);
                (void)cells;
            }
            break;
    }
    return 0;
}
