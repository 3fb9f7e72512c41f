#include "dv-core/perf.hpp"

#include "dv-core/num.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::core {
namespace {

PerfContext context(std::int32_t fps = 60, std::uint8_t activity = 0) {
    PerfContext c;
    c.scale = 0.75f;
    c.target_fps = fps;
    c.activity = activity;
    c.gpu_source = 0;
    return c;
}

FrameSample frame(float ms, std::optional<float> gpu = std::nullopt) {
    FrameSample f;
    f.frame_ms = ms;
    f.sim_ms = ms / 4;
    f.render_ms = ms / 2;
    f.gpu_ms = gpu;
    f.draws = saturating_cast<std::uint32_t>(ms * 10);
    f.triangles = saturating_cast<std::uint64_t>(ms * 1000);
    return f;
}

TEST(PerfMonitor, SummarisesAWindowOfSixtyFrames) {
    PerfMonitor m;
    m.set_context("hoog", "velmar", context());
    m.count_tier_change(true);
    m.count_tier_change(false);
    m.count_tier_change(false);
    for (int i = 1; i <= 60; ++i) m.sample(frame(static_cast<float>(i), 2.0f), 1000.0 + i);
    m.sample(frame(300.0f), 1100.0);           // a gap only
    m.sample(frame(0.0f), 1100.0);             // ignored
    m.sample(frame(std::nanf("")), 1100.0);    // ignored
    EXPECT_FALSE(m.close_window(30999.0).has_value());
    const auto s = m.close_window(31001.0);
    ASSERT_TRUE(s.has_value());
    // Nearest rank over 1..60: positions 29, 56 and 59.
    EXPECT_EQ(s->ft_p50, 30.0f);
    EXPECT_EQ(s->ft_p95, 57.0f);
    EXPECT_EQ(s->ft_p99, 60.0f);
    EXPECT_EQ(s->gaps, 1u);
    EXPECT_EQ(json_text(perf_report(*s)),
              R"({"activity":"free","draws":{"max":600,"p50":300},"frames":60,)"
              R"("ft":{"max":60.0,"p50":30.0,"p95":57.0,"p99":60.0},"gaps":1,"gpu":{"p50":2.0,"p95":2.0,"src":"ts"},)"
              R"("lowPower":false,"mem":null,"missed":0.583,"over33":0.45,"quality":"hoog","region":"velmar",)"
              R"("render":{"p50":15.0,"p95":28.5},"scale":0.75,"sim":{"p50":7.5,"p95":14.3},"slotMs":16.7,)"
              R"("thermal":{"last":0,"max":0},"tier":{"down":2,"up":1},"tris":{"max":60000,"p50":30000},"windowS":30})");
    // The next window starts at the close and the tier counters start again.
    for (int i = 0; i < 60; ++i) m.sample(frame(10.0f), 31002.0 + i);
    const auto next = m.close_window(61001.0);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->tier_up, 0u);
    EXPECT_EQ(next->gpu_source, 255);
    EXPECT_TRUE(perf_report(*next)["gpu"].is_null());
}

TEST(PerfMonitor, ShortWindowsYieldNothingButKeepTheTierCounters) {
    PerfMonitor m;
    m.set_context("laag", "r", context(5000, 1));
    m.count_tier_change(true);
    for (int i = 0; i < 59; ++i) m.sample(frame(10.0f), 0.0);
    EXPECT_FALSE(m.close_window(30000.0).has_value());
    for (int i = 0; i < 30; ++i) m.sample(frame(10.0f), 30001.0);
    m.set_context("laag", "r", context(5000, 0));
    for (int i = 0; i < 30; ++i) m.sample(frame(10.0f), 30002.0);
    const auto s = m.close_window(60000.0);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->tier_up, 1u);
    EXPECT_EQ(s->activity, 0);  // a tie goes to the lower activity
    EXPECT_EQ(json_text(perf_report(*s)["slotMs"]), "16.7");
}

TEST(PerfMonitor, ResetKeepsContextAndFoldsItsFlags) {
    PerfMonitor m;
    auto c = context();
    c.thermal = 7;
    c.low_power = true;
    m.set_context("hoog", "velmar", c);
    m.sample(frame(10.0f), 0.0);
    m.reset();
    c.thermal = 1;
    c.low_power = false;
    m.set_context("hoog", "velmar", c);
    for (int i = 0; i < 60; ++i) m.sample(frame(10.0f), 5.0);
    const auto s = m.close_window(35005.0);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->thermal_max, 3);
    EXPECT_EQ(s->thermal_last, 1);
    EXPECT_TRUE(s->low_power);
    EXPECT_EQ(s->window_s, 35u);
}

TEST(PerfHelpers, PercentilesAndFramePeriods) {
    EXPECT_EQ(p50_p95({}), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(p50_p95({4.0f}), std::make_pair(4.0f, 4.0f));

    EXPECT_NEAR(target_frame_interval(60, 16.67f), 16.667f, 1e-3);
    EXPECT_NEAR(target_frame_interval(30, 16.67f), 33.333f, 1e-3);
    EXPECT_NEAR(target_frame_interval(60, 6.944f), 20.833f, 1e-3);
    EXPECT_NEAR(target_frame_interval(60, 0.0f), 16.667f, 1e-3);
    EXPECT_EQ(snap_frame_period(1.0f), 0.0f);
    EXPECT_EQ(snap_frame_period(std::nanf("")), 0.0f);
    EXPECT_EQ(snap_frame_period(25.0f), 25.0f);  // 40 Hz is near no common rate

    EXPECT_EQ(count_dropped_frames({16.0f, 25.0f, 26.0f, 51.0f}, 16.666666f), 1u + 2u);
    EXPECT_TRUE(background_threads_enabled());
}

GovernorInput steady(float interval, std::uint8_t thermal = 0) {
    GovernorInput in;
    in.busy_ms = interval * 0.5f;
    in.interval_ms = interval;
    in.target_fps = 60;
    in.thermal = thermal;
    return in;
}

// Feeds one frame every `interval` ms for `seconds`; returns the number of tier changes.
int feed(QualityGovernor& g, double& now, float interval, double seconds, std::uint8_t thermal = 0) {
    int changes = 0;
    const double end = now + seconds * 1000.0;
    for (; now < end; now += interval) changes += g.update(steady(interval, thermal), now).changed ? 1 : 0;
    return changes;
}

TEST(QualityGovernor, TenBadWindowsDropOneTier) {
    QualityGovernor g(2, 3);
    double now = 0.0;
    EXPECT_EQ(feed(g, now, 25.0f, 9.9), 0);  // nine windows closed
    EXPECT_EQ(feed(g, now, 25.0f, 1.0), 1);
    EXPECT_EQ(g.tier(), 1);

    QualityGovernor floor(0, 3);
    now = 0.0;
    EXPECT_EQ(feed(floor, now, 25.0f, 30.0), 0);
    EXPECT_EQ(floor.tier(), 0);
}

TEST(QualityGovernor, HeatStepsDownEveryFiveSeconds) {
    QualityGovernor g(3, 3);
    double now = 0.0;
    EXPECT_EQ(feed(g, now, 16.0f, 4.9, 2), 1);
    EXPECT_EQ(g.tier(), 2);
    EXPECT_EQ(feed(g, now, 16.0f, 11.0, 3), 2);
    EXPECT_EQ(g.tier(), 0);
    // Hot: no good windows, so no step up however long it runs.
    EXPECT_EQ(feed(g, now, 16.0f, 120.0, 2), 0);
}

TEST(QualityGovernor, UpStepAndBounceDoublesTheHold) {
    QualityGovernor g(1, 3);
    double now = 0.0;
    EXPECT_EQ(feed(g, now, 16.666666f, 61.5), 1);
    EXPECT_EQ(g.tier(), 2);
    // A fall back within 30 s doubles the hold of the tier it left.
    EXPECT_TRUE(g.step_down_capped(now));
    EXPECT_EQ(g.hold(1), 120u);
    EXPECT_EQ(g.ceiling(), 1);
    EXPECT_EQ(feed(g, now, 16.666666f, 200.0), 0);  // capped at 1 now
}

TEST(QualityGovernor, HoldIsCappedAt600) {
    QualityGovernor g(0, 3);
    for (int i = 0; i < 6; ++i) {
        g.set_tier(1, i * 1000.0);
        g.set_tier(0, i * 1000.0 + 10.0);
    }
    EXPECT_EQ(g.hold(0), 600u);
}

TEST(QualityGovernor, MemoryWarningAtTierZeroOnlyCapsTheCeiling) {
    QualityGovernor g(0, 3);
    EXPECT_FALSE(g.step_down_capped(0.0));
    EXPECT_EQ(g.ceiling(), 0);
    double now = 0.0;
    EXPECT_EQ(feed(g, now, 16.666666f, 100.0), 0);
}

TEST(QualityGovernor, ATargetChangeDiscardsTheStreak) {
    QualityGovernor g(2, 3);
    double now = 0.0;
    feed(g, now, 25.0f, 9.5);
    GovernorInput in = steady(25.0f);
    in.target_fps = 30;  // the new target discards nine bad windows
    g.update(in, now);
    feed(g, now, 25.0f, 0.0);
    in.target_fps = 60;
    g.update(in, now);
    EXPECT_EQ(feed(g, now, 25.0f, 9.5), 0);
    EXPECT_EQ(g.tier(), 2);
}

}  // namespace
}  // namespace dv::core
