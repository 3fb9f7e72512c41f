#include "dv-session/quality.hpp"

#include "transitions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dv::session {
namespace {

using test::listen_to_transitions;
using test::seen_transitions;

TEST(QualityLevel, NamesLevelsAndOneStepDown) {
    struct Case {
        const char* name;
        std::uint8_t level;
        const char* down;
    };
    const Case cases[] = {
        {"laag", 0, "laag"},   {"low", 0, "laag"},     {"midden", 1, "laag"}, {"medium", 1, "laag"},
        {"hoog", 2, "midden"}, {"high", 2, "midden"},  {"ultra", 3, "hoog"},  {"max", 3, "hoog"},
        {"", 2, "midden"},     {"Laag", 2, "midden"},  {"ULTRA", 2, "midden"}, {"fast", 2, "midden"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QualityLevel::from_name(c.name), c.level) << c.name;
        EXPECT_STREQ(QualityLevel::step_down(c.name), c.down) << c.name;
    }
    EXPECT_STREQ(QualityLevel::name(0), "laag");
    EXPECT_STREQ(QualityLevel::name(3), "ultra");
    EXPECT_STREQ(QualityLevel::name(200), "ultra");
}

TEST(QualityMachine, StartsAtTheLevelOfItsName) {
    const QualityMachine q("max");
    EXPECT_EQ(q.name, "max");
    EXPECT_EQ(q.fsm.transitions, 0u);
    EXPECT_EQ(core::json_text(q.status_json()),
              R"({"base":"max","cut":0,"from":"ultra","since":0.0,"state":"ultra","why":""})");
    EXPECT_EQ(q.status_json()["base"], "max");
    EXPECT_EQ(QualityMachine("").status_json()["base"], "hoog");
}

TEST(QualityMachine, SetRecordsOnlyALevelChange) {
    listen_to_transitions();
    QualityMachine q("hoog");
    EXPECT_TRUE(q.set("high", 1.0));  // same level: name changes, nothing recorded
    EXPECT_EQ(q.fsm.transitions, 0u);
    EXPECT_EQ(q.status_json()["base"], "high");
    EXPECT_FALSE(q.set("high", 2.0));
    EXPECT_TRUE(q.set("laag", 3.0));
    EXPECT_EQ(q.base_level(), 0);
    EXPECT_EQ(seen_transitions(), (std::vector<std::string>{"quality: hoog -> laag (setting) @3"}));
}

TEST(QualityMachine, MemoryWarningStepsDownOneLevelAtATime) {
    // Each warning costs one level, whatever alias the name was given as.
    QualityMachine q("max");
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) names.push_back(q.memory_warning(double(i)));
    EXPECT_EQ(names, (std::vector<std::string>{"hoog", "midden", "laag", "laag"}));
    EXPECT_EQ(q.fsm.transitions, 3u);
    EXPECT_STREQ(q.fsm.from, "midden");
    EXPECT_STREQ(q.fsm.state, "laag");
    EXPECT_STREQ(q.fsm.why, "memory warning");

    QualityMachine h("high");
    EXPECT_EQ(h.memory_warning(0.0), "midden");
    QualityMachine m("medium");
    EXPECT_EQ(m.memory_warning(0.0), "laag");
}

TEST(QualityMachine, PowerCutDropsToTheLowestLevelAndBack) {
    QualityMachine q("ultra");
    EXPECT_TRUE(q.set_power(2, 4.0));
    EXPECT_STREQ(q.fsm.state, "laag");
    EXPECT_STREQ(q.fsm.why, "power cut");
    EXPECT_EQ(q.status_json()["base"], "laag");
    EXPECT_EQ(q.base_level(), 0);
    EXPECT_FALSE(q.set_power(2, 5.0));
    EXPECT_TRUE(q.set_power(1, 6.0));
    EXPECT_STREQ(q.fsm.state, "ultra");
    EXPECT_STREQ(q.fsm.from, "laag");
    EXPECT_EQ(q.fsm.transitions, 2u);
    EXPECT_TRUE(q.set_power(7, 7.0));
    EXPECT_EQ(q.power_mode, 3);
    EXPECT_EQ(q.status_json()["cut"], 3);
    EXPECT_FALSE(q.set_power(9, 8.0));
}

TEST(QualityMachine, AnOverrideHoldsTheLevelUntilCleared) {
    QualityMachine q("ultra");
    q.set_override(1, 2.0);
    EXPECT_STREQ(q.fsm.state, "midden");
    EXPECT_STREQ(q.fsm.why, "warm-up");
    EXPECT_EQ(q.status_json()["warm"], "midden");
    const std::uint32_t count = q.fsm.transitions;

    EXPECT_TRUE(q.set("hoog", 3.0));
    EXPECT_EQ(q.memory_warning(4.0), "midden");
    EXPECT_TRUE(q.set_power(2, 5.0));
    EXPECT_EQ(q.fsm.transitions, count);
    EXPECT_EQ(q.effective_level(), 1);
    EXPECT_EQ(q.base_level(), 0);

    q.set_override(kNoOverride, 6.0);
    EXPECT_STREQ(q.fsm.state, "laag");
    EXPECT_STREQ(q.fsm.from, "midden");
    EXPECT_EQ(q.fsm.since, 6.0);
    EXPECT_FALSE(q.status_json().contains("warm"));
}

}  // namespace
}  // namespace dv::session
