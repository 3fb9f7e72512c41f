#pragma once
// Speed humps in 32 m cells, for AI drivers slowing down to the passing speed of the next hump.
#include "dv-data/typed_map.hpp"
#include "dv-world/grid_hash.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dv::world {

struct HumpAhead {
    double distance = 0.0;  // to the hump's near edge along the ray
    double speed = 0.0;     // passing speed, m/s
    std::uint8_t kind = 0;
};

struct HumpIndex {
    struct CellHash {
        std::size_t operator()(const std::pair<std::int32_t, std::int32_t>& c) const {
            return cell_hash(static_cast<std::uint64_t>(cell_key(c.first, c.second)));
        }
    };
    std::vector<data::Hump> humps;
    std::unordered_map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint32_t>, CellHash> cells;

    static HumpIndex build(const data::MapData& map);
    // y NaN: heights are not compared.
    std::optional<HumpAhead> first_hump_ahead(double x, double z, double y, double dir_x, double dir_z,
                                              double look_ahead) const;
    // +∞ when no hump lies ahead.
    double speed_cap_ahead(double x, double z, double y, double dir_x, double dir_z, double look_ahead, double factor,
                           double decel) const;
};

}  // namespace dv::world
