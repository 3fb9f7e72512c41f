// Building a World from its three downloaded documents, and the marks it leaves on the way.
#include "dv-game/game/world_load.hpp"

#include "dv-core/memtrack.hpp"
#include "dv-data/gz.hpp"
#include "testkit/map_generator.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

namespace dv::game {
namespace {

using Bytes = std::vector<std::uint8_t>;

const testkit::GeneratedMap& sample() {
    static const auto map = testkit::generate_map({3, 0.25});
    return map;
}

Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

struct Outcome {
    Result<world::World> world = fail("not run");
    std::vector<std::string> marks;
};

// Runs the load on a fresh thread: marks are kept per thread, the first 64 only.
Outcome load_on_thread(const WorldDocuments& docs) {
    Outcome out;
    std::thread([&] {
        out.world = load_world_from_documents(docs);
        const auto scopes = nlohmann::json::parse(core::memtrack_scopes_json());
        for (const auto& m : scopes.at("marks")) {
            const auto label = m.at(0).get<std::string>();
            // The world build leaves marks of its own phases between "world:terrain" and "world:built".
            for (const char* ours : {"world:start", "world:mapdata", "world:terrain", "world:built"})
                if (label == ours) out.marks.push_back(label);
        }
    }).join();
    return out;
}

TEST(WorldLoad, PlainAndGzipMapsGiveTheSameWorld) {
    const Bytes map = bytes_of(sample().map_json);
    const Bytes gz = data::gzip_to_vec(map, 6);
    const auto plain = load_on_thread({map, sample().heights, std::nullopt});
    const auto packed = load_on_thread({gz, sample().heights, std::nullopt});
    ASSERT_TRUE(plain.world) << plain.world.error();
    ASSERT_TRUE(packed.world) << packed.world.error();
    EXPECT_EQ(plain.world->map->roads.size(), packed.world->map->roads.size());
    EXPECT_EQ(plain.world->bounds, packed.world->bounds);
    EXPECT_TRUE(plain.world->has_height_data());
    // Without region bytes the map's own region stays.
    ASSERT_TRUE(plain.world->map->region);
    EXPECT_EQ(plain.world->map->region->name, "Velmar");
    EXPECT_EQ(plain.marks, (std::vector<std::string>{"world:start", "world:mapdata", "world:terrain", "world:built"}));
}

TEST(WorldLoad, RegionDocumentReplacesTheMapsRegion) {
    const Bytes map = bytes_of(sample().map_json);
    const Bytes region = bytes_of(R"({"id":"zeeland","name":"Zeeland","spawn":[10,20]})");
    const auto out = load_on_thread({map, sample().heights, std::span<const std::uint8_t>(region)});
    ASSERT_TRUE(out.world) << out.world.error();
    ASSERT_TRUE(out.world->map->region);
    EXPECT_EQ(out.world->map->region->id, "zeeland");
    ASSERT_TRUE(out.world->map->region->spawn);
    EXPECT_EQ((*out.world->map->region->spawn)[1], 20.0);
}

TEST(WorldLoad, FailuresNameTheFailingReaderAndStopTheMarks) {
    const Bytes map = bytes_of(sample().map_json);
    const Bytes broken_region = bytes_of("{\"id\":");
    const Bytes junk = bytes_of("not a document");
    const Bytes bad_gzip = {0x1f, 0x8b, 0x08, 0x00, 0x01};
    const struct {
        const char* name;
        WorldDocuments docs;
        std::size_t marks;  // how many marks the failed load left
        const char* part;   // the error text holds this, when given
    } cases[] = {
        {"map not JSON", {junk, sample().heights, std::nullopt}, 1, nullptr},
        {"map truncated gzip", {bad_gzip, sample().heights, std::nullopt}, 1, nullptr},
        {"broken region", {map, sample().heights, std::span<const std::uint8_t>(broken_region)}, 2, nullptr},
        {"heights junk", {map, junk, std::nullopt}, 2, "heights: "},
        {"heights empty", {map, {}, std::nullopt}, 2, "heights: "},
    };
    for (const auto& c : cases) {
        const auto out = load_on_thread(c.docs);
        ASSERT_FALSE(out.world) << c.name;
        EXPECT_FALSE(out.world.error().empty()) << c.name;
        if (c.part) {
            EXPECT_NE(out.world.error().find(c.part), std::string::npos) << c.name << ": " << out.world.error();
        }
        EXPECT_EQ(out.marks.size(), c.marks) << c.name;
    }
}

}  // namespace
}  // namespace dv::game

#include "dv-game/game/game.hpp"

namespace dv::game {
namespace {

class NoStore final : public KeyValueStore {
public:
    std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
    void set(std::string_view, std::string_view) override {}
};

TEST(BuildGameFromCore, GeneratedTownIsPlayable) {
    const Bytes map = bytes_of(sample().map_json);
    const Bytes index = bytes_of(R"({"magic":"DVBI","version":1,"region":"xx","chunk_size":1000,"world":"w","chunks":[]})");
    auto game = build_game_from_core({map, sample().heights, std::nullopt}, index, {}, std::make_unique<NoStore>());
    ASSERT_TRUE(game) << game.error().display();
    EXPECT_LT(std::hypot(game->spawn.x, game->spawn.z), kStartRadius);
    EXPECT_TRUE(game->world.is_on_road(game->spawn.x, game->spawn.z, std::nullopt));
    EXPECT_EQ(game->region_id(), "");
}

TEST(BuildGameFromCore, FailuresBecomeTheirText) {
    const Bytes map = bytes_of(sample().map_json);
    const Bytes good_index = bytes_of(R"({"magic":"DVBI","version":1,"region":"xx","chunk_size":1000,"world":"w","chunks":[]})");
    const Bytes bad_index = bytes_of("[]");
    const Bytes junk = bytes_of("junk");
    auto no_world = build_game_from_core({map, junk, std::nullopt}, good_index, {}, std::make_unique<NoStore>());
    ASSERT_FALSE(no_world);
    EXPECT_NE(no_world.error().display().find("heights: "), std::string::npos);
    auto no_index = build_game_from_core({map, sample().heights, std::nullopt}, bad_index, {}, std::make_unique<NoStore>());
    ASSERT_FALSE(no_index);
    EXPECT_FALSE(no_index.error().is_no_safe_start());
    EXPECT_FALSE(no_index.error().display().empty());
}

}  // namespace
}  // namespace dv::game
