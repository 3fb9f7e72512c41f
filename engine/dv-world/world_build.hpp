#pragma once
// The world build: one map document and its terrain become a World. A resumable task with
// checkpoints, so a slice's world can be built a few milliseconds per frame; without a deadline
// the first poll completes it.
#include "dv-core/slice.hpp"
#include "dv-core/task.hpp"
#include "dv-world/world.hpp"

#include <memory>
#include <optional>

namespace dv::world {

// `conform` unset: conform the terrain unless the map is chunked.
core::Task<World> build_world(HeightGrid heights, std::shared_ptr<const data::MapData> map,
                              core::SliceBudget& budget, std::optional<bool> conform);
World block_on_build_world(core::Task<World> task);
World build_world_blocking(std::shared_ptr<const data::MapData> map, HeightGrid heights,
                           std::optional<bool> conform);
World build_world_default_conform(std::shared_ptr<const data::MapData> map, HeightGrid heights);

// The two end positions of segment i of a road, or none when the road names a node beyond the
// node list (downloaded maps are not trusted to be consistent).
std::optional<std::array<double, 4>> road_segment_ends(const data::MapData& map, const data::Road& road,
                                                       std::size_t i);

}  // namespace dv::world
