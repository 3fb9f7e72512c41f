#pragma once
// The world's chunk index as the game's stream reads it: the chunk list with bounds, the chunk
// size, an optional view radius and the two device budget sets.
#include "dv-core/result.hpp"
#include "dv-data/manifest.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dv::game {

struct ChunkRef {
    std::string key;
    double min_x = 0.0, min_z = 0.0, max_x = 0.0, max_z = 0.0;
};

struct WorldIndex {
    std::optional<double> view_radius;
    data::StreamBudgets budgets;  // phone and desktop, each optional
    std::vector<ChunkRef> chunks;
    double chunk_size = 0.0;

    // "index.json"; the reader's own error text on failure.
    static Result<WorldIndex> parse(std::span<const std::uint8_t> bytes);
};

}  // namespace dv::game
