#include "dv-game/defs/regions.hpp"

#include <gtest/gtest.h>

namespace dv::game {
namespace {

TEST(Regions, CompiledRegistryListsSixPlayableRegionsInOrder) {
    const std::vector<std::string> want = {"velmar", "amsterdam", "ouddorp", "bergen-op-zoom", "goes", "walcheren"};
    EXPECT_EQ(playable_region_ids(), want);
}

TEST(Regions, OnlyVelmarHasTheCircuit) {
    ASSERT_EQ(region_circuits().size(), 1u);
    EXPECT_FALSE(circuit_for_region("amsterdam"));
    EXPECT_FALSE(circuit_for_region("Velmar"));
    auto c = circuit_for_region("velmar");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->id, "polder-circuit");
    EXPECT_EQ(c->name, "Circuit Polderring");
    EXPECT_EQ(c->raceLaps, 2u);
    EXPECT_EQ(c->position[0], -3699.1);
    EXPECT_EQ(c->position[1], -4749.7);
}

TEST(Regions, RegistryRowRules) {
    struct Case {
        const char* text;
        std::vector<std::string> ids;  // empty with `error` set: the read fails
        const char* error;
    };
    const Case cases[] = {
        {R"({"regions":[{"id":"a","name":"A","status":"placeholder"},{"id":"b","name":"B","status":"Playable"},
            {"id":"c","name":"C","status":"playable","country":null,"workshops":[1],"deLijst":{}}]})",
         {"c"}, nullptr},
        {R"({"regions":[["a","A","playable"],["b","B","playable",null,[1,2]]]})", {"a", "b"}, nullptr},
        {R"({"regions":[{"id":"a","status":"playable"}]})", {}, "missing field `name` at line 1 column 42"},
        {R"({"regions":[{"id":"a","name":"A"}]})", {}, "missing field `status` at line 1 column 33"},
        {R"({"regions":[["a","A"]]})", {}, "invalid length 2, expected struct RegistryRow with 5 elements at line 1 column 21"},
        {R"({"regions":[{"id":"a","name":"A","status":"playable","ranks":[1,-2]}]})", {},
         "invalid value: integer `-2`, expected u32 at line 1 column 66"},
        {R"({"regions":[],"regions":[]})", {}, "duplicate field `regions` at line 1 column 23"},
    };
    for (const auto& c : cases) {
        auto r = playable_ids_from(c.text);
        if (c.error) {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        } else {
            ASSERT_TRUE(r) << c.text << ": " << r.error();
            EXPECT_EQ(*r, c.ids);
        }
    }
}

TEST(Regions, CircuitView) {
    auto r = circuits_from(R"({"regions":[{"id":"x","circuit":null},{"id":"y","circuit":{"id":"c","name":"C","position":[1,2]}}]})");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].first, "y");
    EXPECT_EQ((*r)[0].second.raceLaps, 2u);
    auto bad = circuits_from(R"({"regions":[{"id":"y","circuit":{"id":"c","name":"C"}}]})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().substr(0, 26), "missing field `position` a");
}

TEST(Regions, RouteMemoryReadsLeniently) {
    EXPECT_EQ(read_route_memory("{}").races, 0u);
    EXPECT_TRUE(read_route_memory("{}").bins.empty());
    auto three = read_route_memory(R"({"races":3})");
    EXPECT_EQ(three.races, 3u);
    EXPECT_TRUE(three.bins.empty());
    auto m = read_route_memory(R"({"bins":{"12":[1.5,-2],"3":[0,1],"12":[4,5]},"races":2})");
    EXPECT_EQ(m.races, 2u);
    ASSERT_EQ(m.bins.size(), 2u);
    EXPECT_EQ(m.bins.at(12)[0], 4.0f);
    EXPECT_EQ(m.bins.at(3)[1], 1.0f);
    for (const char* bad : {"not json", R"({"bins":{"x":[1,2]}})", R"({"races":-1})", R"({"bins":{"1":[1]}})"}) {
        auto e = read_route_memory(bad);
        EXPECT_EQ(e.races, 0u) << bad;
        EXPECT_TRUE(e.bins.empty()) << bad;
    }
}

TEST(Regions, RouteMemoryWritesRacesThenBinsInIndexOrder) {
    RouteMemory m;
    m.races = 4;
    m.bins[20] = {61.3f, -1.0f};
    m.bins[3] = {0.5f, 0.25f};
    const std::string text = write_route_memory(m);
    EXPECT_EQ(text, R"({"races":4,"bins":{"3":[0.5,0.25],"20":[61.29999923706055,-1.0]}})");
    auto back = read_route_memory(text);
    EXPECT_EQ(back.races, 4u);
    EXPECT_EQ(back.bins, m.bins);
    EXPECT_EQ(route_memory_key("delta-15", "r1"), "dravena.rivalmem.delta-15.r1");
}

}  // namespace
}  // namespace dv::game
