#pragma once
// Small worlds, chunk indexes and stores for the game's tests.
#include "dv-game/game/game.hpp"
#include "dv-world/tests/world_fixture.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dv::game::test {

// A plain map-backed store, so the game's tests need no session.
class MemoryStore final : public KeyValueStore {
public:
    MemoryStore() = default;
    explicit MemoryStore(std::map<std::string, std::string> values) : values_(std::move(values)) {}
    std::optional<std::string> get(std::string_view key) const override {
        const auto it = values_.find(std::string(key));
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    void set(std::string_view key, std::string_view value) override { values_[std::string(key)] = value; }

private:
    std::map<std::string, std::string> values_;
};

inline std::unique_ptr<KeyValueStore> store_of(std::map<std::string, std::string> values = {}) {
    return std::make_unique<MemoryStore>(std::move(values));
}

// A cross of two streets through (ox, oz), 400 m each way.
inline world::World cross_world(double ox = 0.0, double oz = 0.0) {
    return world::test::small_world({ox - 400, oz, ox + 400, oz, ox, oz - 400, ox, oz + 400},
                                    {{"residential", {0, 1}}, {"residential", {2, 3}}});
}

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A world index document with the given chunk entries and extra members.
inline std::string index_json(std::string_view chunks, std::string_view extra = "", double chunk_size = 1000) {
    return std::string(R"({"magic":"DVBI","version":1,"region":"be","chunk_size":)") + std::to_string(chunk_size) +
           R"(,"world":"world.dvb.gz","chunks":[)" + std::string(chunks) + "]" + std::string(extra) + "}";
}

inline std::string chunk_json(std::string_view key, double x0, double z0, double x1, double z1) {
    const auto b = "[" + std::to_string(x0) + "," + std::to_string(z0) + "," + std::to_string(x1) + "," +
                   std::to_string(z1) + "]";
    return std::string(R"({"key":")") + std::string(key) + R"(","file":"c.bin","bytes":1,"cell":)" + b +
           R"(,"bounds":)" + b + "}";
}

inline WorldIndex index_of(std::string_view json) {
    auto bytes = bytes_of(json);
    auto index = WorldIndex::parse(bytes);
    EXPECT_TRUE(index.has_value()) << (index ? "" : index.error());
    return index ? std::move(*index) : WorldIndex{};
}

inline Game build(GameOptions options = {}, std::map<std::string, std::string> stored = {},
                  WorldIndex index = {}) {
    auto g = game_new(cross_world(), std::move(index), std::nullopt, std::move(options), store_of(std::move(stored)));
    EXPECT_TRUE(g.has_value()) << (g ? "" : g.error().display());
    return std::move(*g);
}

}  // namespace dv::game::test
