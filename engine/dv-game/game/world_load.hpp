#pragma once
// A play area's World from its three downloaded documents, in one call on the building thread.
#include "dv-core/result.hpp"
#include "dv-world/world.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace dv::game {

struct WorldDocuments {
    std::span<const std::uint8_t> map;                     // JSON, gzip-compressed or not
    std::span<const std::uint8_t> heights;                 // THGF, THGQ or THGT, gzip allowed
    std::optional<std::span<const std::uint8_t>> region;   // replaces the map's own region
};

// Accounts its allocations to the world category and leaves the marks "world:start",
// "world:mapdata", "world:terrain" and "world:built"; the failing reader's text on failure.
Result<world::World> load_world_from_documents(const WorldDocuments& documents);

}  // namespace dv::game
