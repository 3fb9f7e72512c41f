#pragma once
// Game packs ("DVGP", versions 2 to 5): the compact chunk encoding for the game world, with the
// breakable-building data ready made from version 3 on.
#include "dv-data/chunk_data.hpp"

#include <span>

namespace dv::data {

// The inflated bytes of a chunk file that begins with "DVGP".
AssetResult<ChunkData> read_game_pack(std::span<const std::uint8_t> bytes);

}  // namespace dv::data
