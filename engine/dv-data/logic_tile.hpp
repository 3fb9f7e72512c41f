#pragma once
// Logic tiles "DVL1": the map logic of one 1000 m square of the national map (a JSON header with
// the tile's map data and global ids, then its height file). One reader decodes a whole file in
// one call; the budgeted reader decodes the same file record by record as a resumable task and
// gives the same result.
#include "dv-core/slice.hpp"
#include "dv-core/task.hpp"
#include "dv-data/asset_error.hpp"
#include "dv-data/heights.hpp"
#include "dv-data/map.hpp"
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

struct DecodedLogicTile {
    LogicTile tile;
    HeightFile heights;
};

// No logic tile inflates beyond this: the largest real tiles hold a few MiB of map data and
// heights, so a bomb is refused long before it fills memory.
inline constexpr std::uint64_t kLogicTileInflateLimit = 64u << 20;

// The JSON header of a logic tile, `core` read as complete map data: the one reader of the
// header behind `read_logic_tile`.
Result<LogicTile> read_logic_tile_header(std::string_view text);

// Decodes a whole logic tile file (plain or gzip) in one call.
AssetResult<DecodedLogicTile> read_logic_tile(std::span<const std::uint8_t> bytes);

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The same decode as a resumable task: it yields at its checkpoints whenever the budget's
// deadline has passed and continues there on the next poll. Without a deadline it finishes in
// one poll.
core::Task<AssetResult<DecodedLogicTile>> read_logic_tile_budgeted(SharedBytes bytes, core::SharedBudget budget);

// "x_z" of tile (x, z).
std::string format_tile_key(std::int32_t x, std::int32_t z);


// Empties the `blocked` list of every road marked `b`, as both readers do.
void apply_road_rule(MapData& map);

// The message of the first invalid UTF-8 sequence, or none for valid text.
std::optional<std::string> utf8_error(std::span<const std::uint8_t> bytes);

}  // namespace dv::data
