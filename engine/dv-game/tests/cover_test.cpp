#include "dv-game/defs/cover.hpp"

#include <gtest/gtest.h>

namespace dv::game::cover {
namespace {

std::vector<KnownCover> covers(const char* text) {
    auto set = read_cover_set(text);
    EXPECT_TRUE(set) << text;
    return set ? known_covers(*set) : std::vector<KnownCover>{};
}

TEST(Cover, Volumes) {
    auto barn = covers(R"({"volumes":[{"k":"barn","p":[0,0,10,0,10,10]}]})");
    ASSERT_EQ(barn.size(), 1u);
    EXPECT_EQ(barn[0].cls, CoverClass::Shed);
    EXPECT_FALSE(barn[0].open);
    EXPECT_EQ(barn[0].bottom, 3.5);
    EXPECT_EQ(barn[0].opacity, 1.0);
    EXPECT_EQ(barn[0].max_x, 10.0);
    EXPECT_TRUE(covers(R"({"volumes":[{"k":"barn","p":[0,0,10,0,10,10],"open":true}]})")[0].open);
    auto forest = covers(R"({"volumes":[{"k":"forest","p":[0,0,10,0,10,10,7],"bottom":4}]})");
    ASSERT_EQ(forest.size(), 1u);
    EXPECT_EQ(forest[0].bottom, 12.0);
    EXPECT_EQ(forest[0].opacity, 0.7);
    EXPECT_EQ(forest[0].outline.size(), 6u);
    EXPECT_TRUE(covers(R"({"volumes":[{"k":"barn","p":[0,0,10,0]},{"k":"garage","p":[0,0,1,0,1,1]},{"k":"Barn","p":[0,0,1,0,1,1]}]})").empty());
}

TEST(Cover, TreeRows) {
    const auto width = [](const KnownCover& c) { return c.max_z - c.min_z; };
    auto rows = covers(R"({"rows":[{"p":[0,0,10,0,20,0]}]})");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(width(rows[0]), 6.0);
    EXPECT_EQ(rows[0].cls, CoverClass::TreeRow);
    EXPECT_TRUE(rows[0].open);
    EXPECT_EQ(width(covers(R"({"rows":[{"p":[0,0,10,0,20,0],"w":4}]})")[0]), 6.0);
    EXPECT_EQ(width(covers(R"({"rows":[{"p":[0,0,10,0],"w":10}]})")[0]), 12.0);
    EXPECT_TRUE(covers(R"({"rows":[{"p":[0,0]}]})").empty());
}

TEST(Cover, ReadingRules) {
    auto empty = read_cover_set("{}");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(read_cover_set(R"({"volumes":{}})"));
    EXPECT_FALSE(read_cover_set(R"({"volumes":[{"p":[]}]})"));
    EXPECT_EQ(read_cover_set(R"({"volumes":[["barn"]]})").error(),
              "invalid length 1, expected struct RawVolume with 6 elements at line 1 column 20");
    EXPECT_TRUE(read_cover_set(R"({"rows":[[[0,0,1,1],null]],"volumes":[["hide",[0,0,1,0,1,1],null,0.5,null,null]]})"));
}

TEST(Cover, ShopKinds) {
    EXPECT_EQ(shop_kind("diy"), ShopKind::Diy);
    EXPECT_EQ(shop_kind("supermarket"), ShopKind::Supermarket);
    EXPECT_FALSE(shop_kind("Diy"));
    EXPECT_FALSE(shop_kind("bakery"));
}

}  // namespace
}  // namespace dv::game::cover
