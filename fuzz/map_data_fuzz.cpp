// Map chunk files ("core/core.json") from the network: JSON text or a pack, gzip-compressed or
// not. Any bytes give a map or an error value; never a crash. What reads has node-safe accessors.
#include "dv-data/map.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto map = dv::data::load_map_data({data, size});
    if (!map) return 0;
    for (const auto& road : map->roads)
        for (const auto n : road.n) (void)dv::data::node_position(*map, n);
    for (const auto& b : map->buildings) (void)dv::data::building_segment_range(b);
    (void)dv::data::profile_or_default(map->region);
    (void)dv::data::urban_speed_limit(map->region);
    return 0;
}
