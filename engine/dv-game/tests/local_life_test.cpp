#include "dv-game/defs/local_life.hpp"

#include <gtest/gtest.h>

namespace dv::game::local_life {
namespace {

TEST(LocalLife, EmptyWindowAndFile) {
    auto w = read_window_file("{}");
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->crowd);
    EXPECT_TRUE(w->movers.empty());
    EXPECT_FALSE(w->parking);
    EXPECT_EQ(read_local_life_file("{}").error(), "missing field `movers` at line 1 column 2");
}

TEST(LocalLife, Records) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: reads as a local-life file
    };
    const Case cases[] = {
        {R"({"movers":[["tram"]]})", "invalid length 2, expected struct FileMover with 3 elements at line 1 column 19"},
        {R"({"movers":[["tram",5,[0,0,10,0]]],"comment":{"x":[1]}})", nullptr},
        {R"({"movers":[{"type":"bus","line":[0,0,1]}]})", nullptr},
        {R"({"movers":[],"parking":{"spaces":[{"x":1}]}})", "missing field `z` at line 1 column 41"},
        {R"({"movers":[],"parking":{"lanes":[{"p":[0,0,5,0],"l":"parallel","r":null}]}})", nullptr},
        {R"({"movers":[],"region":"velmar","crowd":{"extraRiders":2},"parking":null})", nullptr},
        {R"({"movers":[],"parking":{"lots":[["x"]]}})", "invalid type: string \"x\", expected a sequence at line 1 column 36"},
    };
    for (const auto& c : cases) {
        auto f = read_local_life_file(c.text);
        if (c.error) {
            ASSERT_FALSE(f) << c.text;
            EXPECT_EQ(f.error(), c.error);
        } else {
            EXPECT_TRUE(f) << c.text << ": " << f.error();
        }
    }
    auto f = read_local_life_file(R"({"movers":[["tram",5,[0,0,10,0]]],"parking":{"lanes":[{"p":[0,0,5,0],"l":"parallel","r":null}]}})");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->movers[0].type, "tram");
    EXPECT_EQ(f->movers[0].start, 5.0);
    EXPECT_EQ(f->movers[0].line.size(), 4u);
    const auto& lane = f->parking->lanes[0];
    EXPECT_EQ(lane.l, "parallel");
    EXPECT_FALSE(lane.r);
    EXPECT_EQ(lane.c, "");
}

TEST(LocalLife, CrowdExtraRidersIsACountTrueReadsOne) {
    struct Case {
        const char* crowd;
        std::optional<std::uint64_t> riders;
        bool ok;
    };
    const Case cases[] = {
        {R"({"extraRiders":3})", 3, true},   {R"({"extraRiders":true})", 1, true},
        {R"({"extraRiders":false})", 0, true}, {R"({"extraRiders":null})", std::nullopt, true},
        {R"({})", std::nullopt, true},       {R"({"extraRiders":-1})", std::nullopt, false},
        {R"({"extraRiders":2.5})", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto w = read_window_file(std::string(R"({"crowd":)") + c.crowd + "}");
        ASSERT_EQ(bool(w), c.ok) << c.crowd;
        if (c.ok) {
            EXPECT_EQ(w->crowd->extraRiders, c.riders) << c.crowd;
        }
    }
    auto arr = read_window_file(R"({"crowd":[true,[2,150.0],true]})");
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_EQ(arr->crowd->extraRiders, 1u);
    EXPECT_TRUE(arr->crowd->parkedCars);
}

TEST(LocalLife, Supersede) {
    for (const char* t : {R"({"supersede":null})", "{}", "[null]", R"({"other":[1],"x":{}})"}) {
        auto d = read_supersede_doc(t);
        ASSERT_TRUE(d) << t;
        EXPECT_FALSE(d->supersede) << t;
    }
    EXPECT_EQ(read_supersede_doc("[]").error(),
              "invalid length 0, expected struct SupersedeDoc with 1 element at line 1 column 2");
    auto d = read_supersede_doc(R"({"supersede":{"types":["bench","bin","bench"],"margin":9,"areas":[[0,0,10,0,10,10],[0,0,1,1],[0,0,1,1,2,2,3]]}})");
    ASSERT_TRUE(d) << d.error();
    const auto rule = supersede_rule(*d->supersede);
    EXPECT_EQ(rule.types, (std::vector<std::string>{"bench", "bin"}));
    EXPECT_EQ(rule.margin, 5.0);
    ASSERT_EQ(rule.areas.size(), 1u);
    EXPECT_EQ(rule.areas[0].min_x, -5.0);
    EXPECT_EQ(rule.areas[0].max_z, 15.0);
    SupersedeRaw neg{{}, -1.0, {}};
    EXPECT_EQ(supersede_rule(neg).margin, 0.0);
    EXPECT_FALSE(read_supersede_doc(R"({"supersede":{"types":[]}})"));
}

TEST(LocalLife, Bays) {
    const auto bays = parking_bays({1, 2, 157, 1, 3, 4, 0, 0.4, 9, 9});
    ASSERT_EQ(bays.size(), 2u);
    EXPECT_DOUBLE_EQ(bays[0].direction, 1.57);
    EXPECT_TRUE(bays[0].low_fill);
    EXPECT_FALSE(bays[1].low_fill);
    EXPECT_TRUE(parking_bays({1, 2, 3}).empty());
}

}  // namespace
}  // namespace dv::game::local_life
