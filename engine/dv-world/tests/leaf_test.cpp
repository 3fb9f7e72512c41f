#include "dv-world/dist_heap.hpp"
#include "dv-world/grid_hash.hpp"
#include "dv-world/road_class.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace dv::world {
namespace {

TEST(RoadClass, KindsCostsLimitsAndSurfaces) {
    EXPECT_TRUE(is_car_road_kind("living_street"));
    EXPECT_TRUE(is_car_road_kind("motorway_link"));
    for (auto k : {"Residential", "residential ", "path", "", "cycleway"}) EXPECT_FALSE(is_car_road_kind(k)) << k;

    EXPECT_EQ(road_kind_cost_factor("service"), 1.6);
    EXPECT_EQ(road_kind_cost_factor("residential"), 1.15);
    EXPECT_EQ(road_kind_cost_factor("motorway"), 1.0);

    EXPECT_EQ(road_speed_limit("residential", 0.0), 30.0);
    EXPECT_EQ(road_speed_limit("residential", 60.0), 60.0);
    EXPECT_EQ(road_speed_limit("unclassified", std::nullopt), 50.0);
    EXPECT_EQ(road_speed_limit("living_street", std::nullopt), 15.0);

    struct Case {
        const char* kind;
        std::optional<std::string_view> code;
        std::uint8_t want;
    };
    const Case cases[] = {
        {"motorway", "k", 1}, {"track", "x", 3},     {"cycleway", "aa", 0}, {"path", "c", 9},
        {"footway", "l", 9},  {"service", {}, 1},    {"path", {}, 2},       {"primary", "s", 3},
        {"track", "K", 3},    {"residential", "", 1}, {"unknown", {}, 0},    {"motorway", "n", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(road_surface_of(c.kind, c.code), c.want) << c.kind << " " << c.code.value_or("-");
}

TEST(GridHash, HashKeyAndPair) {
    EXPECT_EQ(cell_hash(0), 0u);
    EXPECT_EQ(cell_hash(1), 0x9E3779B97F4A7C15ull ^ (0x9E3779B97F4A7C15ull >> 29));
    EXPECT_EQ(id_hash(7u), cell_hash(7));
    EXPECT_EQ(cell_key(0, 0), 0x80008000ll);
    EXPECT_EQ(cell_key(-32768, -32768), 0);
    EXPECT_EQ(cell_key(1, 0), 0x80018000ll);
    EXPECT_EQ(cell_key(32767, 32767), 0xFFFFFFFFll);
    // Far cells stay distinct in 64 bits instead of wrapping onto near ones.
    EXPECT_NE(cell_key(65536, 0), cell_key(0, 0));
    EXPECT_EQ(pair_index(10, 7, 3), 37u);
    EXPECT_EQ(pair_index(10, 3, 7), 37u);
}

TEST(DistHeap, TiesPopInPushOrder) {
    DistHeap h;
    h.push(1, 5.0);
    h.push(2, 3.0);
    h.push(3, 3.0);
    EXPECT_EQ(h.pop(), 2u);
    EXPECT_EQ(h.pop(), 3u);
    EXPECT_EQ(h.pop(), 1u);
    EXPECT_EQ(h.pop(), std::nullopt);
}

TEST(DistHeap, PopsInKeyOrderAndKeepsWorkingAfterClear) {
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int> key(0, 40);
    DistHeap32 h;
    for (int round = 0; round < 3; ++round) {
        std::vector<double> keys;
        for (std::uint32_t i = 0; i < 500; ++i) {
            keys.push_back(key(rng));
            h.push(i, keys.back());
        }
        std::sort(keys.begin(), keys.end());
        for (double k : keys) {
            auto got = h.pop_with_key();
            ASSERT_TRUE(got);
            EXPECT_EQ(got->second, k);
        }
        EXPECT_TRUE(h.empty());
        h.push(9, 1.0);
        h.clear();
    }
}

}  // namespace
}  // namespace dv::world
