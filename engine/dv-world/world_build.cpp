#include "dv-world/world_build.hpp"

#include "dv-core/log.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-core/prof.hpp"
#include "dv-world/conform.hpp"
#include "dv-world/rasters.hpp"
#include "dv-world/road_class.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

namespace dv::world {
namespace {

std::atomic<std::uint64_t> g_world_generation{0};

}  // namespace

std::optional<std::array<double, 4>> road_segment_ends(const data::MapData& map, const data::Road& road,
                                                       std::size_t i) {
    const std::uint64_t n = map.nodes.size() / 2;
    if (i + 1 >= road.n.size()) return std::nullopt;
    const std::uint64_t p = road.n[i], q = road.n[i + 1];
    if (p >= n || q >= n) return std::nullopt;
    return std::array<double, 4>{map.nodes[2 * p], map.nodes[2 * p + 1], map.nodes[2 * q], map.nodes[2 * q + 1]};
}

core::Task<World> build_world(HeightGrid heights, std::shared_ptr<const data::MapData> map,
                              core::SliceBudget& budget, std::optional<bool> conform) {
    World w;
    w.map = map;
    w.bounds = map->bounds;
    w.heights = std::move(heights);

    {
        auto prof = core::ProfScope::enter("wb.areagrids");
        core::CategoryScope scope(core::MemCategory::CollisionGrids);
        for (const auto& [kind, grid] : {std::pair<const char*, AreaGrid*>{"sand", &w.sand_areas},
                                        std::pair<const char*, AreaGrid*>{"dirt", &w.dirt_areas},
                                        std::pair<const char*, AreaGrid*>{"water", &w.water_areas}}) {
            for (const auto& a : map->areas) {
                if (a.k != kind) continue;
                co_await budget.tick();
                grid->insert_area(a.p, a.h);
            }
        }
    }
    core::memtrack_mark("world:areagrids");
    {
        auto prof = core::ProfScope::enter("wb.bridges");
        co_await budget.checkpoint();
        w.bridges = co_await build_bridges(*map, w.heights, budget, -1.0);
        if (conform.value_or(!map->chunked))
            co_await conform_to_roads(w.heights, collect_road_profile_segments(*map, w.bridges), budget);
    }
    core::memtrack_mark("world:bridges");
    {
        auto prof = core::ProfScope::enter("wb.rasters");
        co_await budget.checkpoint();
        w.land_raster = co_await build_land_raster(*map, budget);
        core::memtrack_mark("world:land");
        co_await budget.checkpoint();
        w.beach_raster = co_await grow_sand_shores(*map, w.land_raster, w.sand_areas, budget);
        co_await budget.checkpoint();
        w.water_raster = co_await build_water_raster(*map, budget);
        core::memtrack_mark("world:waterraster");
    }
    {
        auto prof = core::ProfScope::enter("wb.profile");
        co_await profile_bridges(w.bridges, *map, w.heights, w, budget);
    }

    const std::string home = map->region && map->region->name ? *map->region->name : "Velmar";
    w.places.push_back({home, 0.0, 0.0, 330.0});
    for (const auto& p : map->places) {
        if (p.kind != "village" && p.kind != "town" && p.kind != "suburb" && p.kind != "city") continue;
        if (!(std::hypot(p.p[0], p.p[1]) >= 900.0)) continue;
        w.places.push_back({p.name, p.p[0], p.p[1], p.kind == "town" ? 300.0 : 190.0});
    }
    core::memtrack_mark("world:rasters");

    {
        auto prof = core::ProfScope::enter("wb.roadgrid");
        for (std::uint32_t r = 0; r < map->roads.size(); ++r) {
            co_await budget.tick();
            const data::Road& road = map->roads[r];
            if (!is_car_road_kind(road.c)) continue;
            for (std::size_t i = 0; i + 1 < road.n.size(); ++i) {
                const auto ends = road_segment_ends(*map, road, i);
                if (!ends) {
                    core::log_line("world: road " + std::to_string(r) + " segment " + std::to_string(i) +
                                   " names a node beyond the node list; skipped");
                    continue;
                }
                w.road_grid.insert((*ends)[0], (*ends)[1], (*ends)[2], (*ends)[3],
                                   RoadSegmentPayload{road.w * 0.5, r, static_cast<std::uint32_t>(i)});
            }
        }
    }
    core::memtrack_mark("world:roadgrid");

    for (const auto& e : map->waterExits) {
        co_await budget.tick();
        if (e.kind != "slipway" && e.kind != "harbour-access") continue;
        w.harbour_points.insert(e.x, e.z, e.x, e.z, HarbourPayload{e.road_x, e.road_z});
    }
    for (const auto& p : map->pois) w.poi_positions[p.name] = p.p;
    w.humps = HumpIndex::build(*map);
    w.generation = g_world_generation.fetch_add(1, std::memory_order_relaxed) + 1;

    co_await budget.checkpoint();
    w.play_area = co_await build_play_area(*map, w, budget);
    {
        auto prof = core::ProfScope::enter("wb.graph");
        co_await budget.checkpoint();
        w.graph = co_await build_road_graph(w, budget);
        co_await budget.checkpoint();
    }
    core::memtrack_mark("world:graph");
    {
        auto prof = core::ProfScope::enter("wb.roundabouts");
        co_await budget.checkpoint();
        w.roundabouts = co_await find_roundabouts(w, budget);
    }
    co_return w;
}

World block_on_build_world(core::Task<World> task) { return task.run(); }

World build_world_blocking(std::shared_ptr<const data::MapData> map, HeightGrid heights,
                           std::optional<bool> conform) {
    core::SliceBudget budget;
    return block_on_build_world(build_world(std::move(heights), std::move(map), budget, conform));
}

World build_world_default_conform(std::shared_ptr<const data::MapData> map, HeightGrid heights) {
    return build_world_blocking(std::move(map), std::move(heights), std::nullopt);
}

}  // namespace dv::world
