// A world built from a downloaded map document: any decoded map gives a world whose queries
// answer, never an out-of-range read or a division by zero.
#include "dv-data/typed_map.hpp"
#include "dv-world/world_build.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto decoded = dv::data::load_map_data({data, size});
    if (!decoded) return 0;
    auto map = std::make_shared<const dv::data::MapData>(std::move(*decoded));
    const dv::world::World w = dv::world::build_world_blocking(map, dv::world::HeightGrid::absent(), std::nullopt);
    const auto& b = map->bounds;
    const std::array<std::array<double, 2>, 3> probes{{{b[0], b[1]}, {(b[0] + b[2]) / 2, (b[1] + b[3]) / 2}, {b[2], b[3]}}};
    for (const auto& p : probes) {
        (void)w.nearest_road(p[0], p[1], 30.0, 0.0);
        (void)w.ground_kind(p[0], p[1]);
        (void)w.is_water(p[0], p[1]);
        (void)w.graph.nearest_edge(w, p[0], p[1], std::nullopt);
        (void)w.is_shallow_water(p[0], p[1]);
        (void)w.nearest_shore(p[0], p[1], 24.0);
        (void)w.water_network()->shore_distance(p[0], p[1]);
        (void)w.support_height(p[0], p[1], 0.0);
        (void)w.shore_exit_allowed(p[0], p[1], 1.0, 0.0);
        (void)w.road_tags_at(p[0], p[1]);
        (void)w.harbour_point_ahead(p[0], p[1], 1.0, 0.0);
        (void)w.graph.scan_edges_near(w, p[0], p[1], 320.0, 6);
        (void)w.graph.unchecked_edges_near(p[0], p[1], 48.0, 4, [](std::int32_t, std::int32_t) { return false; });
    }
    for (std::uint32_t r = 0; r < map->roads.size() && r < 8; ++r)
        for (std::uint32_t s = 0; s < 4; ++s) (void)w.segment_reaches_network(r, s);
    (void)w.graph.route_through(w, probes);
    if (!w.graph.graph_nodes.empty()) {
        std::vector<std::uint32_t> path;
        std::uint64_t budget = 4096;
        (void)w.graph.shortest_path(w, w.graph.graph_nodes.front(), w.graph.graph_nodes.back(), budget, 1.2, path);
        budget = 4096;
        (void)w.graph.route_with_turns(w, w.graph.graph_nodes.front(), w.graph.graph_nodes.back(),
                                       w.graph.graph_nodes.front(), budget, path);
    }
    return 0;
}
