#pragma once
// The play area of a map in a local frame: a distance field on 50 m cells to the nearest anchor
// (road, building, place, area or water); its edge lies 250 m from the nearest anchor.
#include "dv-core/slice.hpp"
#include "dv-core/task.hpp"
#include "dv-data/typed_map.hpp"
#include "dv-world/hits.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dv::world {

struct World;

struct PlayArea {
    std::vector<std::uint16_t> values;
    double x0 = 0.0, z0 = 0.0;
    std::uint64_t cols = 0, rows = 0;
};

std::optional<PlayArea> build_play_area(const data::MapData& map, const World& world);
// The same with checkpoints, for the sliced world build.
core::Task<std::optional<PlayArea>> build_play_area(const data::MapData& map, const World& world,
                                                    core::SliceBudget& budget);
std::optional<double> play_area_cell(const PlayArea& area, double x, double z);
std::optional<PlayAreaEdge> play_area_lookup(const PlayArea& area, double x, double z);
bool name_mentions_haven(const std::optional<std::string>& name);
std::array<float, 4> polyline_bounds(const std::vector<double>& coords, double margin);

}  // namespace dv::world
