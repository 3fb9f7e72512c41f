#include "dv-core/tile_activities.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace dv::core {
namespace {

// Stands in for the hub's activity record: an id first, and a payload that must move, not copy.
struct Activity {
    std::string id;
    std::unique_ptr<int> source;
};

std::vector<Activity> make(std::initializer_list<std::pair<const char*, int>> rows) {
    std::vector<Activity> out;
    for (const auto& [id, source] : rows) out.push_back({id, std::make_unique<int>(source)});
    return out;
}

std::vector<std::string> ids(const std::vector<Activity>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.id);
    return out;
}

TEST(TileActivities, OrderAndRepeats) {
    EXPECT_TRUE(collect_tile_activities(std::vector<Activity>{}).empty());
    EXPECT_EQ(ids(collect_tile_activities(make({{"klus:a", 0}}))), std::vector<std::string>{"klus:a"});

    const auto list = collect_tile_activities(
        make({{"race:10", 0}, {"gates:x", 0}, {"race:1", 0}, {"Zebra", 0}, {"race:1", 1}, {"\xc3\xa9", 0}}));
    EXPECT_EQ(ids(list), (std::vector<std::string>{"Zebra", "gates:x", "race:1", "race:10", "\xc3\xa9"}));
    EXPECT_EQ(*list[2].source, 0);  // the tile's own activity wins over the generated one
}

TEST(TileActivities, AtMost48SmallestIds) {
    std::vector<Activity> many;
    for (int i = 59; i >= 0; --i) {
        char id[16];
        std::snprintf(id, sizeof id, "a%02d", i);
        many.push_back({id, nullptr});
    }
    const auto list = collect_tile_activities(std::move(many));
    ASSERT_EQ(list.size(), 48u);
    EXPECT_EQ(list.front().id, "a00");
    EXPECT_EQ(list.back().id, "a47");

    auto exactly = [](int n, int repeats) {
        std::vector<Activity> v;
        for (int i = 0; i < n + repeats; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "b%d", 100 + (i < n ? i : i - n));
            v.push_back({id, nullptr});
        }
        return collect_tile_activities(std::move(v));
    };
    EXPECT_EQ(exactly(48, 0).size(), 48u);
    const auto cut = exactly(49, 0);
    EXPECT_EQ(cut.size(), 48u);
    EXPECT_EQ(cut.back().id, "b147");
    EXPECT_EQ(exactly(47, 3).size(), 47u);  // repeats never take a place
}

}  // namespace
}  // namespace dv::core
