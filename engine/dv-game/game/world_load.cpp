#include "dv-game/game/world_load.hpp"

#include "dv-core/memtrack.hpp"
#include "dv-data/gz.hpp"
#include "dv-data/map.hpp"
#include "dv-data/typed_map.hpp"
#include "dv-world/world_build.hpp"

#include <memory>
#include <string_view>

namespace dv::game {

Result<world::World> load_world_from_documents(const WorldDocuments& documents) {
    core::CategoryScope category(core::MemCategory::WorldGraphPhysics);
    core::memtrack_mark("world:start");

    auto map_bytes = data::maybe_gunzip(documents.map);
    if (!map_bytes) return fail(map_bytes.error().display());
    const auto raw = map_bytes->bytes();
    auto map = data::read_map_data_text(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    if (!map) return fail(std::move(map.error()));
    core::memtrack_mark("world:mapdata");

    if (documents.region) {
        const auto bytes = *documents.region;
        auto region = data::read_region_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!region) return fail(std::move(region.error()));
        map->region = std::move(*region);
    }

    auto heights = world::HeightGrid::from_height_file(documents.heights);
    if (!heights) return fail(heights.error().display());
    core::memtrack_mark("world:terrain");

    auto shared = std::make_shared<const data::MapData>(std::move(*map));
    world::World built = world::build_world_default_conform(std::move(shared), std::move(*heights));
    core::memtrack_mark("world:built");
    return built;
}

}  // namespace dv::game
