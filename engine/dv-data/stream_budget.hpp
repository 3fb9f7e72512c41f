#pragma once
// How a device class's streaming budget of the baked world manifest reaches its users: the
// renderer's chunk streaming (per quality level), the game's world stream and its physics tiles.
// A member the budget leaves absent keeps the user's own value.
#include "dv-data/manifest.hpp"

#include <cstdint>
#include <optional>

namespace dv::data {

struct RendererStreaming {
    float load_radius = 0, drop_radius = 0, far_distance = 0, first_ring = 0;
    std::uint64_t residency_bytes = 0;
    float tree_near = 0, tree_far = 0, detail_far = 0, terrain_far = 0;
};

// The renderer's values at quality level 0 to 3 (higher levels clamp to 3).
RendererStreaming renderer_streaming_defaults(int quality);
// The level's values with the budget's members over them.
RendererStreaming renderer_streaming(int quality, const std::optional<TierBudget>& budget);
// The most chunk geometry kept resident: the smaller of the residency and the level's memory budget.
std::uint64_t renderer_resident_limit(int quality, const RendererStreaming& s);

struct WorldStreamSettings {
    double view = 0, drop = 0, lead = 0;
    std::uint64_t requests = 1;
    double spawn = 0;
};

WorldStreamSettings world_stream_defaults(bool phone);
// `start` with the budget's members over it; requests at least 1, and at most 2 for chunks of
// more than 0 and at most 500 m.
WorldStreamSettings world_stream_settings(WorldStreamSettings start, const std::optional<TierBudget>& budget,
                                          double chunk_size);

struct PhysicsTileSettings {
    std::int32_t radius = 3;   // tiles of 256 m around the focus tile
    double reach = 506.88;     // 3 × 256 × 0.66
    double prune = 1200.0;
};

PhysicsTileSettings physics_tile_settings(const std::optional<TierBudget>& budget);

}  // namespace dv::data
