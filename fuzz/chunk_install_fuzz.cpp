// Decoded chunk records straight from arbitrary bytes, installed into a live game on the
// generated town and driven over for a few frames: tile names, meshes (out-of-range indices,
// non-finite or absurd vertices), wall segments and round obstacles must be taken or refused,
// never crash. The installed chunk is retired again so every input starts from the same game.
#include "dv-game/game/game.hpp"
#include "testkit/map_generator.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using namespace dv;
using namespace dv::game;

class NoStore final : public KeyValueStore {
public:
    std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
    void set(std::string_view, std::string_view) override {}
};

struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    template <class T>
    T take() {
        T v{};
        if (n >= sizeof(T)) {
            std::memcpy(&v, p, sizeof(T));
            p += sizeof(T);
            n -= sizeof(T);
        } else {
            n = 0;
        }
        return v;
    }
    // Coordinates stay within a few kilometres unless the input asks for the raw value.
    double coord() {
        const auto raw = take<float>();
        if (take<std::uint8_t>() == 0xff) return raw;
        return std::isfinite(raw) ? std::fmod(double(raw), 3000.0) : 0.0;
    }
};

Game& town_game() {
    static Game* g = [] {
        const auto map = testkit::generate_map({3, 0.25});
        const std::string index =
            R"({"magic":"DVBI","version":1,"region":"xx","chunk_size":1000,"world":"w","chunks":[]})";
        const std::vector<std::uint8_t> m(map.map_json.begin(), map.map_json.end());
        const std::vector<std::uint8_t> i(index.begin(), index.end());
        auto built = build_game_from_core({m, map.heights, std::nullopt}, i, {}, std::make_unique<NoStore>());
        return new Game(std::move(*built));
    }();
    return *g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Game& g = town_game();
    Reader r{data, size};
    GameChunk chunk;
    chunk.key = "fuzz";
    for (auto& b : chunk.bounds) b = r.coord();
    const unsigned tiles = r.take<std::uint8_t>() % 6;
    for (unsigned t = 0; t < tiles && r.n > 0; ++t) {
        ChunkTile tile;
        const unsigned name_len = r.take<std::uint8_t>() % 24;
        for (unsigned k = 0; k < name_len && r.n > 0; ++k) tile.name.push_back(char(r.take<std::uint8_t>()));
        const unsigned verts = r.take<std::uint8_t>() % 64;
        for (unsigned k = 0; k < verts * 3 && r.n > 0; ++k) tile.vertices.push_back(float(r.coord()));
        const unsigned idx = r.take<std::uint8_t>() % 96;
        for (unsigned k = 0; k < idx && r.n > 0; ++k) tile.indices.push_back(r.take<std::uint8_t>() % 80);
        chunk.tiles.push_back(std::move(tile));
    }
    const unsigned walls = r.take<std::uint8_t>() % 16;
    for (unsigned k = 0; k < walls && r.n > 0; ++k)
        chunk.obstacles.walls.push_back({r.coord(), r.coord(), r.coord(), r.coord(), 800000 + k, r.take<float>()});
    const unsigned rounds = r.take<std::uint8_t>() % 16;
    for (unsigned k = 0; k < rounds && r.n > 0; ++k)
        chunk.obstacles.rounds.push_back({r.coord(), r.coord(), std::fabs(std::fmod(r.coord(), 50.0)), 900000 + k});
    const double budget = double(r.take<std::uint8_t>() % 4);
    queue_chunk_job(g, std::move(chunk));
    for (int turn = 0; turn < 40 && !g.chunk_jobs.empty(); ++turn) (void)install_chunk_jobs(g, budget);
    FrameControls c;
    c.throttle = float(r.take<std::uint8_t>()) / 255.0f;
    c.steer = float(r.take<std::int8_t>()) / 127.0f;
    for (int f = 0; f < 3; ++f) (void)game_frame(g, kTick, ViewPose{}, c);
    retire_chunk(g.stream, g.world, g.physics, "fuzz");
    return 0;
}
