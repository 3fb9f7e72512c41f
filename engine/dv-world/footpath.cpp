#include "dv-world/footpath.hpp"

#include "dv-world/world_build.hpp"

namespace dv::world {

FootpathGrid build_footpath_grid(const data::MapData& map) {
    FootpathGrid grid(24.0);
    for (std::uint32_t r = 0; r < map.roads.size(); ++r) {
        const data::Road& road = map.roads[r];
        if (road.c != "cycleway" && road.c != "path" && road.c != "footway") continue;
        const double half = road.w == 0.0 ? 1.0 : road.w * 0.5;
        for (std::size_t i = 0; i + 1 < road.n.size(); ++i)
            if (const auto e = road_segment_ends(map, road, i))  // a bad node index drops the segment
                grid.insert((*e)[0], (*e)[1], (*e)[2], (*e)[3], FootpathPayload{half, r});
    }
    return grid;
}

}  // namespace dv::world
