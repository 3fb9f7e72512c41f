#pragma once
// Decoded chunks waiting to be installed, a few steps per frame within the session's budget.
#include "dv-world/world.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace dv::game {

struct Game;

// One logic tile of a chunk: its name "x,z" and the data a ground tile is built from.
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

// Drops every queued job for the same key, then queues the chunk from its first step.
void queue_chunk_job(Game& game, GameChunk chunk);
// Runs queued install steps within the budget (ms; infinity = until done); the keys finished.
std::vector<std::string> install_chunk_jobs(Game& game, double budget_ms);

}  // namespace dv::game
