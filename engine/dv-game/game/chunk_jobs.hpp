#pragma once
// Decoded chunks waiting to be installed, a few steps per frame within the session's budget.
#include "dv-world/world.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::physics {
class PhysicsWorld;
}

namespace dv::game {

struct Game;
struct GameStream;

// One logic tile of a chunk: its name "x,z" and the ground mesh it brings: vertices (x, y, z) in
// world coordinates and three indices per triangle.
struct ChunkTile {
    std::string name;
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;
};

// The decoded game data of one chunk as the session delivers it.
struct GameChunk {
    std::string key;
    std::vector<ChunkTile> tiles;
    world::ChunkObstacles obstacles;       // wall segments and round obstacles
    std::array<double, 4> bounds{};        // min x, min z, max x, max z
};

struct ChunkJob {
    enum Step : std::uint8_t { Begin = 0, World = 1, Tiles = 2, Finish = 3, Props = 4, Habitats = 5, Gardens = 6 };
    GameChunk chunk;
    Step step = Begin;
    world::ObstacleCursor obstacles;  // world step
    std::uint64_t tile_pos = 0;       // tiles step
};

// The tile key of a name "x,z" (two 32-bit decimal integers, white space around each allowed):
// (x << 32) | (z as u32); none for anything else.
std::optional<std::uint64_t> ground_tile_key(std::string_view name);

// The stream's two install steps: a clean start for the chunk, and up to `count` ground tiles from
// position `from` registered with the physics world; returns the new position.
void begin_chunk(GameStream& stream, world::World& world, physics::PhysicsWorld& physics, ChunkJob& job);
std::uint64_t register_chunk_tiles(GameStream& stream, physics::PhysicsWorld& physics, const ChunkJob& job,
                                   std::uint64_t from, std::uint64_t count);

// Drops every queued job for the same key, then queues the chunk from its first step.
void queue_chunk_job(Game& game, GameChunk chunk);
// Runs queued install steps within the budget (ms; infinity = until done); the keys finished.
std::vector<std::string> install_chunk_jobs(Game& game, double budget_ms);

}  // namespace dv::game
