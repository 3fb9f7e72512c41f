#include "dv-data/stream_budget.hpp"

#include "dv-data/indexes.hpp"

#include <algorithm>

namespace dv::data {

namespace {

int level_of(int quality) { return std::clamp(quality, 0, 3); }

void over(float& v, const OptF64& member) {
    if (member) v = static_cast<float>(*member);
}

void over(double& v, const OptF64& member) {
    if (member) v = *member;
}

}  // namespace

RendererStreaming renderer_streaming_defaults(int quality) {
    static constexpr RendererStreaming levels[] = {
        {1500, 2500, 0, 450, 200ull << 20, 160, 900, 350, 900},
        {1900, 3000, 0, 450, 420ull << 20, 270, 1300, 430, 1050},
        {2200, 3500, 0, 450, 760ull << 20, 450, 1650, 450, 1100},
        {2800, 4300, 0, 500, 1500ull << 20, 600, 2200, 650, 1400},
    };
    return levels[level_of(quality)];
}

RendererStreaming renderer_streaming(int quality, const std::optional<TierBudget>& budget) {
    auto s = renderer_streaming_defaults(quality);
    if (!budget) return s;
    over(s.load_radius, budget->load_radius);
    over(s.drop_radius, budget->drop_radius);
    over(s.far_distance, budget->far_distance);
    over(s.first_ring, budget->first_ring);
    if (budget->residency_mb) s.residency_bytes = residency_bytes(*budget->residency_mb);
    over(s.tree_near, budget->tree_near);
    over(s.tree_far, budget->tree_far);
    over(s.detail_far, budget->detail_far);
    over(s.terrain_far, budget->terrain_far);
    return s;
}

std::uint64_t renderer_resident_limit(int quality, const RendererStreaming& s) {
    static constexpr std::uint64_t memory_mib[] = {307, 614, 1229, 2458};
    return std::min(s.residency_bytes, memory_mib[level_of(quality)] << 20);
}

WorldStreamSettings world_stream_defaults(bool phone) {
    return phone ? WorldStreamSettings{650, 1100, 250, 2, 200} : WorldStreamSettings{2150, 3500, 1550, 4, 200};
}

WorldStreamSettings world_stream_settings(WorldStreamSettings s, const std::optional<TierBudget>& budget,
                                          double chunk_size) {
    if (budget) {
        over(s.view, budget->game_view);
        over(s.drop, budget->game_drop);
        over(s.lead, budget->game_lead);
        over(s.spawn, budget->game_spawn);
        if (budget->game_requests) s.requests = std::max<std::uint64_t>(*budget->game_requests, 1);
    }
    if (chunk_size > 0.0 && chunk_size <= 500.0) s.requests = std::min<std::uint64_t>(s.requests, 2);
    return s;
}

PhysicsTileSettings physics_tile_settings(const std::optional<TierBudget>& budget) {
    PhysicsTileSettings p;
    if (!budget) return p;
    if (budget->phys_tile_radius) {
        p.radius = std::clamp(*budget->phys_tile_radius, 1, 6);
        p.reach = p.radius * 256.0 * 0.66;
    }
    if (budget->phys_reach) p.reach = std::min(std::max(140.0, *budget->phys_reach), p.radius * 256.0);
    if (budget->phys_prune) p.prune = std::max(300.0, *budget->phys_prune);
    return p;
}

}  // namespace dv::data
