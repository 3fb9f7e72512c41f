// A world's downloaded map (and optional region document after a NUL byte) through the world load
// and the game's construction: start placement, stream and store reads. Any bytes give a game or
// an error value; never a crash.
#include "dv-game/game/game.hpp"
#include "testkit/heights_writer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace {

class NoStore final : public dv::game::KeyValueStore {
public:
    std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
    void set(std::string_view, std::string_view) override {}
};

const std::vector<std::uint8_t>& flat_heights() {
    static const auto bytes = [] {
        dv::testkit::HeightHeader h;
        h.cols = 3;
        h.rows = 3;
        h.cell = 1000.0f;
        h.x0 = -1000.0f;
        h.z0 = -1000.0f;
        return dv::testkit::write_thgf(h, std::vector<float>(9, 1.0f));
    }();
    return bytes;
}

constexpr std::string_view kIndex = R"({"magic":"DVBI","version":1,"region":"xx","chunk_size":500,"world":"w",)"
                                    R"("chunks":[{"key":"a","file":"a","bytes":1,"cell":[-500,-500,0,0],"bounds":[-500,-500,0,0]}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto nul = std::find(input.begin(), input.end(), std::uint8_t{0});
    dv::game::WorldDocuments docs;
    docs.map = input.first(static_cast<std::size_t>(nul - input.begin()));
    docs.heights = flat_heights();
    if (nul != input.end()) docs.region = input.subspan(static_cast<std::size_t>(nul - input.begin()) + 1);
    const std::span<const std::uint8_t> index(reinterpret_cast<const std::uint8_t*>(kIndex.data()), kIndex.size());
    auto game = dv::game::build_game_from_core(docs, index, {}, std::make_unique<NoStore>());
    if (!game) {
        if (game.error().display().empty()) std::abort();
        return 0;
    }
    auto& g = *game;
    // The start lies on the map's roads within the search radius.
    if (!(std::hypot(g.spawn.x, g.spawn.z) < 1e9)) std::abort();
    g.request_travel(g.spawn.x + 100.0, g.spawn.z, 0.0, 0.0);
    (void)g.plan_chunk_requests();
    (void)g.missing_ground_tiles();
    (void)g.take_ui_events();
    return 0;
}
