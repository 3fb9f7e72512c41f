#include "dv-session/nitro.hpp"

#include <gtest/gtest.h>

namespace dv::session {
namespace {

constexpr float kDt = 0.01f;

NitroStep tap(NitroController& n, float charge) { return n.step(true, charge, false, false, false, kDt); }

struct StartCase {
    bool per_tap;
    float charge;
    bool starts;
    float duration, share, floor, strength;
};

TEST(NitroController, StartThresholdsAndBurstPlans) {
    const StartCase cases[] = {
        {false, 0.2498f, false, 0, 0, 0, 0},
        {false, 0.2499f, true, 1.2f, 0.2499f, 0.0f, 0.75f + 0.45f * 0.2499f},
        {false, 0.25f, true, 1.2f, 0.25f, 0.0f, 0.75f + 0.45f * 0.25f},
        {false, 0.375f, true, 1.2f + 0.6f * 0.5f, 0.375f, 0.0f, 0.75f + 0.45f * 0.375f},
        {false, 0.5f, true, 1.8f, 0.5f, 0.0f, 0.75f + 0.45f * 0.5f},
        {false, 1.0f, true, 1.8f, 1.0f, 0.0f, 1.2f},
        {true, 0.9f, true, 0.8f, 1.0f / 3.0f, 0.9f - 1.0f / 3.0f, 1.155f},
        {true, 0.2f, true, 0.8f * 0.6f, 0.2f, 0.0f, 0.75f + 0.45f * 0.2f},
        {true, 0.1f, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "per_tap " << c.per_tap << " charge " << c.charge);
        NitroController n;
        n.per_tap = c.per_tap;
        const NitroStep s = tap(n, c.charge);
        EXPECT_EQ(s.started, c.starts);
        EXPECT_EQ(s.refused, !c.starts);
        EXPECT_EQ(s.active, c.starts);
        if (!c.starts) {
            EXPECT_EQ(s.phase, 2);
            continue;
        }
        EXPECT_FLOAT_EQ(n.duration, c.duration);
        EXPECT_FLOAT_EQ(n.share, c.share);
        EXPECT_FLOAT_EQ(n.floor, c.floor);
        EXPECT_FLOAT_EQ(s.strength, c.strength);
        EXPECT_FLOAT_EQ(s.rate, c.share / c.duration);
        EXPECT_EQ(s.phase, 1);
        EXPECT_EQ(s.constant, 0.8f);
    }
}

TEST(NitroController, PerTapFloorMatchesSinglePrecision) {
    NitroController n;
    n.per_tap = true;
    tap(n, 0.9f);
    EXPECT_EQ(n.floor, 0.9f - 1.0f / 3.0f);
    EXPECT_NEAR(n.floor, 0.5667f, 1e-4f);
}

TEST(NitroController, HoldingTheButtonStartsOneBurstOnly) {
    NitroController n;
    n.per_tap = true;
    EXPECT_TRUE(tap(n, 1.0f).started);
    for (int i = 0; i < 300; ++i) EXPECT_FALSE(n.step(true, 1.0f, true, false, false, kDt).started);
    EXPECT_FALSE(n.active);  // 0.8 s + 1.5 s at most, then the held button starts nothing
    EXPECT_FALSE(n.step(false, 1.0f, false, false, false, kDt).started);
    EXPECT_TRUE(tap(n, 1.0f).started);
}

TEST(NitroController, TapsDuringABurstOrWithHandbrakeDoNothing) {
    NitroController n;
    EXPECT_FALSE(n.step(true, 1.0f, false, false, true, kDt).started);
    EXPECT_FALSE(n.step(true, 1.0f, false, false, true, kDt).refused);
    n.step(false, 1.0f, false, false, false, kDt);
    EXPECT_TRUE(tap(n, 1.0f).started);
    n.step(false, 1.0f, true, false, false, kDt);
    const NitroStep again = tap(n, 1.0f);
    EXPECT_FALSE(again.started);
    EXPECT_TRUE(again.active);
}

TEST(NitroController, ShortBrakeInTheGraceIsForgivenAHeldBrakeStops) {
    NitroController n;
    tap(n, 1.0f);
    // braking from 0.01 s to 0.2 s, then released: the burst runs on
    for (int i = 0; i < 19; ++i) EXPECT_TRUE(n.step(false, 1.0f, true, true, false, kDt).active);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(n.step(false, 1.0f, true, false, false, kDt).active);

    NitroController held;
    tap(held, 1.0f);
    int steps = 0;
    while (held.step(false, 1.0f, true, true, false, kDt).active) ++steps;
    // the stop comes in the first step that finds elapsed at 0.25 s or more
    EXPECT_GE(held.elapsed, 0.25f);
    EXPECT_LT(held.elapsed, 0.25f + 1.5f * kDt);
    EXPECT_GT(steps, 20);
}

struct StopCase {
    const char* what;
    float charge;
    bool handbrake;
};

TEST(NitroController, BurstStopsOnHandbrakeEmptyChargeOrUsedShare) {
    const StopCase cases[] = {{"handbrake", 1.0f, true}, {"empty", 0.01f, false}, {"share used", 0.5667f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NitroController n;
        n.per_tap = true;
        tap(n, 0.9f);
        const NitroStep s = n.step(false, c.charge, true, false, c.handbrake, kDt);
        EXPECT_FALSE(s.active);
        EXPECT_FALSE(s.spent);
        EXPECT_EQ(s.phase, 2);
        EXPECT_FALSE(n.active);
    }
}

TEST(NitroController, FullBurstTimesOutAndReportsSpentOnlyAfterBurning) {
    for (bool burned : {false, true}) {
        SCOPED_TRACE(burned);
        NitroController n;
        tap(n, 1.0f);
        if (burned) n.step(false, 1.0f, true, false, false, kDt);
        NitroStep s;
        do {
            s = n.step(false, 1.0f, false, false, false, kDt);
        } while (s.active);
        EXPECT_EQ(s.spent, burned);
        if (!burned) {
            // 0.05 s of grace, then more than 1.5 s of off time
            EXPECT_NEAR(n.elapsed, 1.55f, 2.5f * kDt);
        }
    }
    NitroController tap_mode;
    tap_mode.per_tap = true;
    tap(tap_mode, 1.0f);
    NitroStep s;
    do {
        s = tap_mode.step(false, 1.0f, true, false, false, kDt);
    } while (s.active);
    EXPECT_FALSE(s.spent);
    EXPECT_NEAR(tap_mode.elapsed, 0.8f + 1.5f, 2.5f * kDt);
}

TEST(NitroController, NegativeOrNaNFrameTimeAdvancesNothing) {
    NitroController n;
    tap(n, 1.0f);
    const float at = n.elapsed;
    n.step(false, 1.0f, true, false, false, -1.0f);
    n.step(false, 1.0f, true, false, false, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(n.elapsed, at);
    EXPECT_TRUE(n.active);
}

TEST(NitroController, ProgressAndResetKeepOnlyTheMode) {
    NitroController n;
    n.per_tap = true;
    EXPECT_EQ(n.burst_progress(), 0.0f);
    tap(n, 0.9f);
    for (int i = 0; i < 39; ++i) n.step(false, 0.9f, true, false, false, kDt);
    EXPECT_NEAR(n.burst_progress(), 0.5f, 1e-4f);
    for (int i = 0; i < 100; ++i) n.step(false, 0.9f, true, false, false, kDt);
    n.reset();
    EXPECT_EQ(n.active, false);
    EXPECT_EQ(n.elapsed, 0.0f);
    EXPECT_EQ(n.per_tap, true);
    EXPECT_EQ(n.pressed, false);
}

TEST(NitroController, ChargeSignals) {
    NitroController full;
    EXPECT_EQ(full.charge_signal(0.0f), std::nullopt);
    EXPECT_EQ(full.charge_signal(0.24f), std::nullopt);
    EXPECT_EQ(full.charge_signal(0.25f), NitroSignal::Ready);
    EXPECT_EQ(full.charge_signal(0.5f), std::nullopt);
    EXPECT_EQ(full.charge_signal(0.99f), NitroSignal::Full);
    EXPECT_EQ(full.charge_signal(1.0f), std::nullopt);
    EXPECT_EQ(full.charge_signal(0.0f), std::nullopt);
    EXPECT_EQ(full.charge_signal(1.0f), NitroSignal::Full);  // full wins over ready

    NitroController per_tap;
    per_tap.per_tap = true;
    per_tap.charge_signal(0.2f);
    EXPECT_EQ(per_tap.charge_signal(0.3f), std::nullopt);  // past the start level, not yet one tap
    EXPECT_EQ(per_tap.charge_signal(1.0f / 3.0f), NitroSignal::Ready);

    NitroController busy;
    busy.charge_signal(0.0f);
    tap(busy, 1.0f);
    EXPECT_EQ(busy.charge_signal(1.0f), std::nullopt);

    EXPECT_EQ(nitro_signal_byte(std::nullopt), 2);
    EXPECT_EQ(nitro_signal_byte(NitroSignal::Ready), 0);
    EXPECT_EQ(nitro_signal_byte(NitroSignal::Full), 1);
}

}  // namespace
}  // namespace dv::session
