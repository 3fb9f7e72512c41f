// The budgeted install of decoded chunks: world obstacles, ground tiles into the physics world,
// then the road-graph refresh around the chunk.
#include "dv-core/memtrack.hpp"
#include "dv-core/prof.hpp"
#include "dv-game/game/game.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace dv::game {
namespace {

constexpr std::uint64_t kObstaclesPerCall = 16384;
constexpr std::uint64_t kTilesPerTurn = 2;

std::string_view trim(std::string_view s) {
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<std::int32_t> parse_i32(std::string_view s) {
    s = trim(s);
    // from_chars takes a minus sign but not a plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::uint64_t> ground_tile_key(std::string_view name) {
    const auto comma = name.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto x = parse_i32(name.substr(0, comma));
    const auto z = parse_i32(name.substr(comma + 1));
    if (!x || !z) return std::nullopt;
    return (std::uint64_t(std::uint32_t(*x)) << 32) | std::uint64_t(std::uint32_t(*z));
}

void begin_chunk(GameStream& stream, world::World& world, physics::PhysicsWorld& physics, ChunkJob& job) {
    const std::string& key = job.chunk.key;
    // A chunk loaded again begins from a clean state.
    if (stream.loaded.contains(key)) retire_chunk(stream, world, physics, key);
    stream.pending.erase(key);
    job.chunk.obstacles.name = key;
    world.begin_named_obstacles(key, job.chunk.bounds);
    stream.loaded.emplace(key, std::vector<std::uint64_t>{});
}

std::uint64_t register_chunk_tiles(GameStream& stream, physics::PhysicsWorld& physics, const ChunkJob& job,
                                   std::uint64_t from, std::uint64_t count) {
    const auto& tiles = job.chunk.tiles;
    const std::uint64_t end = std::min<std::uint64_t>(from + std::min<std::uint64_t>(count, tiles.size()), tiles.size());
    const auto origin = physics.origin();
    auto entry = stream.loaded.find(job.chunk.key);
    for (std::uint64_t i = from; i < end; ++i) {
        const ChunkTile& tile = tiles[i];
        const auto key = ground_tile_key(tile.name);
        if (!key) continue;
        // The physics world works relative to its floating origin.
        std::vector<float> local(tile.vertices);
        for (std::size_t v = 0; v + 2 < local.size(); v += 3) {
            local[v] = float(double(local[v]) - origin[0]);
            local[v + 1] = float(double(local[v + 1]) - origin[1]);
            local[v + 2] = float(double(local[v + 2]) - origin[2]);
        }
        if (!physics.register_tile(*key, local, tile.indices, true)) continue;
        if (entry != stream.loaded.end() &&
            std::find(entry->second.begin(), entry->second.end(), *key) == entry->second.end())
            entry->second.push_back(*key);
    }
    return end;
}

void queue_chunk_job(Game& game, GameChunk chunk) {
    std::erase_if(game.chunk_jobs, [&](const ChunkJob& j) { return j.chunk.key == chunk.key; });
    ChunkJob job;
    job.chunk = std::move(chunk);
    game.chunk_jobs.push_back(std::move(job));
}

std::vector<std::string> install_chunk_jobs(Game& game, double budget_ms) {
    core::CategoryScope category(core::MemCategory::WorldGraphPhysics);
    const double t0 = core::prof_now();
    game.chunk_time = 0.0;
    game.chunk_deadline = t0 + budget_ms;
    std::vector<std::string> finished;
    while (!game.chunk_jobs.empty()) {
        ChunkJob job = std::move(game.chunk_jobs.front());
        game.chunk_jobs.pop_front();
        bool done = false;
        const bool retired = job.step != ChunkJob::Begin && !game.stream.loaded.contains(job.chunk.key);
        if (!retired) {
            switch (job.step) {
                case ChunkJob::Begin: {
                    auto scope = core::ProfScope::enter("g.cj_begin");
                    begin_chunk(game.stream, game.world, game.physics, job);
                    job.step = ChunkJob::World;
                    job.obstacles = {};
                    break;
                }
                case ChunkJob::World: {
                    auto scope = core::ProfScope::enter("g.cj_world");
                    if (game.world.add_named_obstacles(job.chunk.obstacles, job.obstacles, kObstaclesPerCall,
                                                       game.chunk_deadline)) {
                        job.step = ChunkJob::Tiles;
                        job.tile_pos = 0;
                    }
                    break;
                }
                case ChunkJob::Tiles: {
                    auto scope = core::ProfScope::enter("g.cj_tiles");
                    job.tile_pos = register_chunk_tiles(game.stream, game.physics, job, job.tile_pos, kTilesPerTurn);
                    if (job.tile_pos >= job.chunk.tiles.size()) job.step = ChunkJob::Finish;
                    break;
                }
                case ChunkJob::Finish: {
                    auto scope = core::ProfScope::enter("g.cj_finish");
                    game.world.refresh_graph_box(job.chunk.bounds);
                    job.step = ChunkJob::Props;
                    break;
                }
                case ChunkJob::Props: {
                    // The chunk record carries no props until the fun objects are in the engine.
                    auto scope = core::ProfScope::enter("g.cj_props");
                    job.step = ChunkJob::Habitats;
                    break;
                }
                case ChunkJob::Habitats:
                case ChunkJob::Gardens: {
                    // No habitats, so no garden work: the chunk is finished.
                    auto scope = core::ProfScope::enter("g.cj_habitats");
                    done = true;
                    break;
                }
            }
        }
        if (done) {
            finished.push_back(job.chunk.key);
        } else if (game.stream.loaded.contains(job.chunk.key) || job.step == ChunkJob::Begin) {
            game.chunk_jobs.push_back(std::move(job));
        }
        game.chunk_time = core::prof_now() - t0;
        if (game.chunk_time >= budget_ms) break;
    }
    if (game.chunk_jobs.empty() && (game.chunk_time < budget_ms || finished.empty()) && game.fun.ready_plots != 0) {
        // Ready plots come only from the fun objects' gardens.
        throw std::logic_error("install_chunk_jobs: plot growth is not built");
    }
    return finished;
}

}  // namespace dv::game
