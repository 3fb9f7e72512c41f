// The game frame on the generated town after the player is placed: one 1/60 s frame with the car
// driving (a step, the interpolation, the camera and the output), and the install of the town's
// chunk with its ground tiles from a fresh queue.
#include "dv-game/game/game.hpp"
#include "testkit/ground_mesh.hpp"
#include "testkit/map_generator.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>

namespace {

using namespace dv;
using namespace dv::game;

class NoStore final : public KeyValueStore {
public:
    std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
    void set(std::string_view, std::string_view) override {}
};

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

const testkit::GeneratedMap& town() {
    static const auto map = testkit::generate_map({3, 0.25});
    return map;
}

Game town_game() {
    const double h = town().facts.half_size;
    const std::string b = "[" + std::to_string(-h) + "," + std::to_string(-h) + "," + std::to_string(h) + "," +
                          std::to_string(h) + "]";
    const auto index = bytes_of(R"({"magic":"DVBI","version":1,"region":"xx","chunk_size":1000,"world":"w","chunks":[)"
                                R"({"key":"town","file":"c.bin","bytes":1,"cell":)" + b + R"(,"bounds":)" + b + "}]}");
    return std::move(*build_game_from_core({bytes_of(town().map_json), town().heights, std::nullopt}, index, {},
                                           std::make_unique<NoStore>()));
}

// The town's ground as 50 m tiles of 10 x 10 quads following the terrain.
GameChunk town_chunk(const world::World& world) {
    GameChunk chunk;
    chunk.key = "town";
    const double h = town().facts.half_size;
    chunk.bounds = {-h, -h, h, h};
    const int n = int(std::ceil(2.0 * h / 50.0));
    for (int ix = 0; ix < n; ++ix) {
        for (int iz = 0; iz < n; ++iz) {
            auto mesh = testkit::grid_mesh(float(-h + ix * 50.0), float(-h + iz * 50.0), 50.0f, 10,
                                           [&](float x, float z) { return float(world.terrain_height(x, z)); });
            chunk.tiles.push_back({std::to_string(ix) + "," + std::to_string(iz), std::move(mesh.vertices),
                                   std::move(mesh.indices)});
        }
    }
    return chunk;
}

void BM_GameFrameDriving(benchmark::State& state) {
    Game g = town_game();
    queue_chunk_job(g, town_chunk(g.world));
    (void)install_chunk_jobs(g, std::numeric_limits<double>::infinity());
    (void)game_frame(g, kTick, ViewPose{}, {});
    FrameControls c;
    c.throttle = 0.4f;
    std::uint64_t frame = 0;
    for (auto _ : state) {
        // Weave gently so the car stays on the town's streets; start again when it strays.
        c.steer = 0.3f * float(std::sin(double(frame++) * 0.02));
        benchmark::DoNotOptimize(game_frame(g, kTick, ViewPose{}, c));
        if (frame % 600 == 0) g.request_travel(g.spawn.x, g.spawn.z, g.spawn.heading, 0.0);
    }
}
BENCHMARK(BM_GameFrameDriving)->Unit(benchmark::kMicrosecond);

void BM_InstallTownChunk(benchmark::State& state) {
    Game g = town_game();
    const GameChunk chunk = town_chunk(g.world);
    for (auto _ : state) {
        queue_chunk_job(g, chunk);
        benchmark::DoNotOptimize(install_chunk_jobs(g, std::numeric_limits<double>::infinity()));
    }
    state.counters["tiles"] = double(chunk.tiles.size());
}
BENCHMARK(BM_InstallTownChunk)->Unit(benchmark::kMicrosecond);

}  // namespace
