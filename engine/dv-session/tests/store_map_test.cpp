#include "dv-session/store_map.hpp"

#include <gtest/gtest.h>

namespace dv::session {
namespace {

TEST(StoreMap, FromInitKeepsOnlyTextMembers) {
    const auto store = nlohmann::json::parse(R"({
        "dravena.nickname": "Joost",
        "velmar.drift.best": "1200",
        "velmar.count": 3,
        "velmar.flag": true,
        "velmar.obj": {"a": "b"},
        "velmar.list": ["x"],
        "velmar.null": null,
        "velmar.empty": ""
    })");
    const auto map = StoreMap::from_init_store(store);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.get("dravena.nickname"), "Joost");
    EXPECT_EQ(map.get("velmar.drift.best"), "1200");
    EXPECT_EQ(map.get("velmar.empty"), "");
    for (const char* key : {"velmar.count", "velmar.flag", "velmar.obj", "velmar.list", "velmar.null"}) {
        EXPECT_FALSE(map.get(key).has_value()) << key;
    }
}

TEST(StoreMap, AnythingButAnObjectGivesAnEmptyMap) {
    for (const char* text : {"null", "[]", "\"store\"", "5", "[[\"k\",\"v\"]]"}) {
        EXPECT_EQ(StoreMap::from_init_store(nlohmann::json::parse(text)).size(), 0u) << text;
    }
}

TEST(StoreMap, SetReplacesAndKeysAreExact) {
    StoreMap map;
    EXPECT_FALSE(map.get("k").has_value());
    map.set("k", "");
    EXPECT_EQ(map.get("k"), "");  // empty text, not none
    map.set("k", "one");
    map.set("k", "two");
    EXPECT_EQ(map.get("k"), "two");
    EXPECT_EQ(map.size(), 1u);
    // No case folding and no trimming.
    EXPECT_FALSE(map.get("K").has_value());
    EXPECT_FALSE(map.get(" k").has_value());
    // Through the game's interface.
    game::KeyValueStore& store = map;
    store.set("velmar.quality", "hoog");
    EXPECT_EQ(store.get("velmar.quality"), "hoog");
    EXPECT_EQ(game::store_read_int(store, "k"), 0);
}

}  // namespace
}  // namespace dv::session
