// The slow-frame log and the adapter choice by name.
#include "dv-native/slow_frames.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace dv::native {
namespace {

TEST(SlowFrameLog, OnlyFramesAboveSixtyMillisecondsAreKept) {
    SlowFrameLog log;
    log.record(1, 1000, 60.0f, 0, 0, 0, 0, 0);
    log.record(2, 1000, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0, 0);
    EXPECT_EQ(log.size(), 0u);
    log.record(3, 1000, 60.001f, 0, 0, 0, 0, 0);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(log.drain_json().size(), 1u);
    EXPECT_EQ(log.drain_json().dump(), "[]");
}

TEST(SlowFrameLog, KeepsTheSixtyFourMostRecent) {
    SlowFrameLog log;
    for (int i = 1; i <= 70; ++i) log.record(i, i, 100.0f, 0, 0, 0, 0, 0);
    const auto j = log.drain_json();
    ASSERT_EQ(j.size(), 64u);
    EXPECT_EQ(j.front()["at"], 7.0);
    EXPECT_EQ(j.back()["at"], 70.0);
}

TEST(SlowFrameLog, StretchesAroundATestedFrame) {
    SlowFrameLog log;
    log.frame_begin(100);  // the first frame: no idle yet
    log.record(105, 100, 10.0f, 0, 0, 0, 0, 0);  // a fast frame, tested
    log.frame_end(110);
    log.frame_begin(130);
    log.record(190, 130, 61.23f, 1.0f, 2.0f, 3.0f, 4.0f, std::numeric_limits<float>::infinity());
    const auto j = log.drain_json();
    ASSERT_EQ(j.size(), 1u);
    const auto& e = j[0];
    EXPECT_EQ(e["busy"], 10.0);      // the previous host frame
    EXPECT_EQ(e["postPrev"], 5.0);   // from its test to its end
    EXPECT_EQ(e["idle"], 20.0);      // the gap before this frame
    EXPECT_EQ(e["pre"], 1.0);
    EXPECT_TRUE(e["gpu"].is_null());
    EXPECT_EQ(e.dump().substr(0, 20), R"({"acquire":3.0,"at":)");
    EXPECT_NE(e.dump().find(R"("ms":61.20000076293945)"), std::string::npos) << e.dump();
}

TEST(SlowFrameLog, AtRoundsHalfAwayFromZero) {
    SlowFrameLog log;
    log.record(1, 1234.5, 100.0f, 0, 0, 0, 0, 0);
    log.record(2, 1234.4, 100.0f, 0, 0, 0, 0, 0);
    const auto j = log.drain_json();
    EXPECT_EQ(j[0]["at"].dump(), "1235.0");
    EXPECT_EQ(j[1]["at"].dump(), "1234.0");
}

TEST(AdapterChoice, FirstNameContainingTheNeedle) {
    const std::vector<AdapterInfo> adapters{{"Microsoft Basic Render"}, {"NVIDIA GeForce"}, {"NVIDIA Quadro"}};
    EXPECT_EQ(pick_adapter_by_name(adapters, "nvidia"), 1u);
    EXPECT_EQ(pick_adapter_by_name(adapters, "quadro"), 2u);
    EXPECT_EQ(pick_adapter_by_name(adapters, ""), 0u);
    EXPECT_FALSE(pick_adapter_by_name(adapters, "amd"));
    EXPECT_EQ(unicode_lower("ΟΔΟΣ ΣΑ"), "οδος σα");
    EXPECT_EQ(unicode_lower("ÄRGER"), "ärger");
}

}  // namespace
}  // namespace dv::native
