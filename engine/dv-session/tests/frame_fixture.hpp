#pragma once
// Chunks for frame tests and benchmarks: what the host hands a session once its fetches arrive.
#include "dv-session/session.hpp"
#include "testkit/ground_mesh.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace dv::session::testing {

// Every chunk of the world's index as the host would hand it over: ground as 50 m tiles.
inline void deliver_every_chunk(Session& s, bool render_chunks = true) {
    constexpr float kTile = 50.0f;
    const std::vector<game::ChunkRef> chunks = s.game.stream.chunks;
    for (const game::ChunkRef& ref : chunks) {
        game::GameChunk chunk;
        chunk.key = ref.key;
        chunk.bounds = {ref.min_x, ref.min_z, ref.max_x, ref.max_z};
        const int x0 = int(std::floor(ref.min_x / kTile)), x1 = int(std::ceil(ref.max_x / kTile));
        const int z0 = int(std::floor(ref.min_z / kTile)), z1 = int(std::ceil(ref.max_z / kTile));
        for (int ix = x0; ix < x1; ++ix) {
            for (int iz = z0; iz < z1; ++iz) {
                auto mesh = testkit::grid_mesh(float(ix) * kTile, float(iz) * kTile, kTile, 10, [&](float x, float z) {
                    return float(s.game.world.terrain_height(x, z));
                });
                chunk.tiles.push_back(
                    {std::to_string(ix) + "," + std::to_string(iz), std::move(mesh.vertices), std::move(mesh.indices)});
            }
        }
        s.install_game_chunk(ref.key, std::move(chunk));
    }
    if (!render_chunks) return;
    for (const auto& c : s.renderer->index.chunks) s.install_render_chunk(core::Json{{"key", c.key}});
}

}  // namespace dv::session::testing
