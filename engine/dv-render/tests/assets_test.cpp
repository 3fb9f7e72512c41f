#include "dv-render/assets.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace dv::render {
namespace {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(AssetStore, WhichMissesAreQueued) {
    struct Case {
        std::string_view path;
        bool on_demand_textures;
        bool queued;
    };
    const Case cases[] = {
        {"vehicles/index.json", false, false}, {"t/index.json", false, true},
        {"index.json", false, false},          {"config.json", false, false},
        {"core/core.json", false, false},      {"textures/road.webp", false, false},
        {"textures/road.webp", true, true},    {"gpu/road.ktx2", false, false},
        {"gpu/road.ktx2", true, true},         {"textures/minimap/3_4.webp", false, true},
        {"vehicles/car.bin", false, true},     {"livery/atlas.webp", false, true},
        {"trees/oak.bin", false, true},        {"t/12/3.bin", false, true},
        {"people/anim.bin", false, true},      {"Textures/road.webp", true, false},
    };
    for (const Case& c : cases) {
        AssetStore store;
        store.set_textures_on_demand(c.on_demand_textures);
        EXPECT_FALSE(store.get(c.path).has_value());
        EXPECT_EQ(store.pending_count(), c.queued ? 1u : 0u) << c.path;
    }
}

TEST(AssetStore, RequestLifecycle) {
    AssetStore store;
    store.get("trees/a.bin");
    store.get("trees/a.bin");
    store.get("vehicles/b.bin");
    EXPECT_EQ(store.pending_count(), 2u);
    auto wanted = store.take_wanted();
    EXPECT_EQ(wanted, (std::vector<std::string>{"trees/a.bin", "vehicles/b.bin"}));
    EXPECT_TRUE(store.take_wanted().empty());
    EXPECT_EQ(store.pending_count(), 2u);

    store.put("trees/a.bin", bytes_of("tree"));
    store.mark_missing("vehicles/b.bin");
    EXPECT_EQ(store.pending_count(), 0u);
    EXPECT_TRUE(store.is_listed("vehicles/b.bin"));
    EXPECT_TRUE(make_asset_source(store)->is_listed_again("vehicles/b.bin"));
    // A failed path stays requested: a third miss queues nothing.
    EXPECT_FALSE(store.get("vehicles/b.bin"));
    EXPECT_EQ(store.pending_count(), 0u);

    store.put("vehicles/b.bin", bytes_of("car"));
    EXPECT_FALSE(store.is_listed("vehicles/b.bin"));
    EXPECT_EQ(store.get("vehicles/b.bin"), bytes_of("car"));
}

TEST(AssetStore, CopiesAreIsolatedFromReplacement) {
    AssetStore store;
    AssetStore shared = store;  // one store, two handles
    store.put("config.json", bytes_of("old"));
    auto before = shared.get("config.json");
    store.put("config.json", bytes_of("new"));
    EXPECT_EQ(before, bytes_of("old"));
    EXPECT_EQ(shared.read("config.json"), bytes_of("new"));
    EXPECT_TRUE(store.read("absent").empty());
    EXPECT_EQ(store.take("config.json"), bytes_of("new"));
    EXPECT_FALSE(store.contains("config.json"));
}

TEST(AssetStore, ReleaseKeepsWhatCannotBeFetchedAgain) {
    struct Case {
        std::string_view path;
        bool on_demand_textures;
        bool removed;
    };
    const Case cases[] = {
        {"vehicles/index.json", false, false}, {"vehicles/car.bin", false, true},
        {"textures/road.webp", false, false},  {"textures/road.webp", true, true},
        {"gpu/road.ktx2", false, true},        {"trees/oak.bin", false, true},
        {"people/anim.bin", false, true},      {"livery/atlas.webp", false, false},
        {"t/1/2.bin", false, false},           {"index.json", false, false},
    };
    for (const Case& c : cases) {
        AssetStore store;
        store.set_textures_on_demand(c.on_demand_textures);
        store.put(c.path, bytes_of("x"));
        store.release(c.path);
        EXPECT_EQ(store.contains(c.path), !c.removed) << c.path;
    }
    // A released file is queued again by the next miss.
    AssetStore store;
    store.get("vehicles/car.bin");
    store.take_wanted();
    store.put("vehicles/car.bin", bytes_of("car"));
    store.release("vehicles/car.bin");
    store.get("vehicles/car.bin");
    EXPECT_EQ(store.take_wanted(), std::vector<std::string>{"vehicles/car.bin"});
}

TEST(AssetStore, SweepAsksOnlyAboutCandidates) {
    AssetStore store;
    store.put("vehicles/car.bin", bytes_of("a"));
    store.put("textures/minimap/1.webp", bytes_of("b"));
    int asked = 0;
    store.sweep_unused([&](std::span<const std::string>) {
        ++asked;
        return std::vector<bool>{};
    });
    EXPECT_EQ(asked, 0);

    store.put("config.json", bytes_of("c"));
    store.put("textures/road.webp", bytes_of("d"));
    store.put("trees/oak.bin", bytes_of("e"));
    store.sweep_unused([&](std::span<const std::string> candidates) {
        ++asked;
        EXPECT_EQ(candidates.size(), 3u);
        std::vector<bool> used;
        for (const auto& c : candidates) used.push_back(c == "textures/road.webp");
        return used;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(store.contains("vehicles/car.bin"));
    EXPECT_TRUE(store.contains("textures/minimap/1.webp"));
    EXPECT_TRUE(store.contains("textures/road.webp"));
    EXPECT_FALSE(store.contains("config.json"));
    EXPECT_FALSE(store.contains("trees/oak.bin"));
}

TEST(AssetStore, Listings) {
    AssetStore store;
    EXPECT_TRUE(store.logic_paths().empty());
    store.put("logic/1_2.bin", bytes_of("abc"));
    store.put("logic.json", bytes_of("{}"));
    store.put("Logic/3.bin", bytes_of("x"));
    EXPECT_EQ(store.logic_paths(), std::vector<std::string>{"logic/1_2.bin"});
    auto sizes = store.file_sizes();
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::pair<std::string, std::size_t>>{
                         {"Logic/3.bin", 1}, {"logic.json", 2}, {"logic/1_2.bin", 3}}));
}

}  // namespace
}  // namespace dv::render
