#pragma once
// Logic tiles "DVL1": the map logic of one 1000 m square of the national map (a JSON header with
// the tile's map data and global ids, then its height file). One reader decodes a whole file in
// one call; the budgeted reader decodes the same file record by record as a resumable task and
// gives the same result.
#include "dv-core/slice.hpp"
#include "dv-core/task.hpp"
#include "dv-data/asset_error.hpp"
#include "dv-data/heights.hpp"
#include "dv-data/typed_dvb.hpp"
#include "dv-data/typed_map.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace dv::data {

// Global ids of a tile's records, unique within the tile's province.
struct TileIds {
    std::vector<std::uint32_t> roads;
    std::vector<std::uint32_t> nodes;
    std::vector<std::uint32_t> waterways;
    std::vector<std::uint32_t> dikes;
    std::vector<std::uint32_t> features;
    std::vector<std::uint32_t> cycle;
    std::map<std::string, std::vector<std::uint32_t>> info;
};

// The header of a logic tile. The one-call reader decodes `core` as map data; the budgeted reader
// first keeps it as its exact JSON text (`LogicTileTop`) and decodes it record by record.
template <class Core>
struct LogicTileOf {
    std::uint32_t v = 0;
    std::string key;
    std::uint32_t prov = 0;
    std::array<double, 4> rect{};
    Core core;
    TileIds ids;
};
using LogicTile = LogicTileOf<MapData>;
using LogicTileTop = LogicTileOf<RawJson>;

struct DecodedLogicTile {
    LogicTile tile;
    HeightFile heights;
};

template <>
struct RecordDecl<TileIds> {
    using T = TileIds;
    static constexpr std::string_view name = "TileIds";
    static constexpr auto fields =
        std::tuple{field("roads", &T::roads),       field("nodes", &T::nodes),
                   field("waterways", &T::waterways), field("dikes", &T::dikes),
                   field("features", &T::features), field("cycle", &T::cycle),
                   field("info", &T::info)};
};

template <class Core>
struct RecordDecl<LogicTileOf<Core>> {
    using T = LogicTileOf<Core>;
    static constexpr std::string_view name = std::is_same_v<Core, MapData> ? "LogicTile" : "Top";
    static constexpr auto fields =
        std::tuple{field("v", &T::v, Required),       field("key", &T::key, Required),
                   field("prov", &T::prov, Required), field("rect", &T::rect, Required),
                   field("core", &T::core, Required), field("ids", &T::ids, Required)};
};

// Decodes a whole logic tile file (plain or gzip) in one call.
AssetResult<DecodedLogicTile> read_logic_tile(std::span<const std::uint8_t> bytes);

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The same decode as a resumable task: it yields at its checkpoints whenever the budget's
// deadline has passed and continues there on the next poll. Without a deadline it finishes in
// one poll.
core::Task<AssetResult<DecodedLogicTile>> read_logic_tile_budgeted(SharedBytes bytes, core::SharedBudget budget);

// "x_z" of tile (x, z).
std::string format_tile_key(std::int32_t x, std::int32_t z);

// (x, z) of a tile key: split at the first underscore, both halves signed 32-bit decimals.
std::optional<std::pair<std::int32_t, std::int32_t>> parse_tile_key(std::string_view key);

// Empties the `blocked` list of every road marked `b`, as both readers do.
void apply_road_rule(MapData& map);

// The message of the first invalid UTF-8 sequence, or none for valid text.
std::optional<std::string> utf8_error(std::span<const std::uint8_t> bytes);

}  // namespace dv::data
