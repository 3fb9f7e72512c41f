#pragma once
// The world part of a streamed chunk: the decoded chunk turned into what the game installs.
#include "dv-data/chunk_data.hpp"
#include "dv-game/game/chunk_jobs.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace dv::session {

// A physics tile key "x_z" or "x,z" (two signed 32-bit integers) as the game's ground tile name
// "x,z"; none for anything else.
std::optional<std::string> ground_tile_name(std::string_view key);

// The decoded world chunk as the game installs it, under the key the stream asked for: ground
// tiles in world coordinates (placement plus stored value times scale on x and z, value times
// scale in height), wall segments, round obstacles and bounds. Physics tiles whose key names no
// ground tile, or whose lists do not form whole vertices and triangles, are left out.
game::GameChunk game_chunk_from_world(std::string key, const data::ChunkData& chunk);

}  // namespace dv::session
