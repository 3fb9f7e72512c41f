#include "dv-core/i18n.hpp"
#include "dv-vehicle/drift.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::vehicle {
namespace {

constexpr double kDt = double(1.0f / 60.0f);

Vehicle drifting_car(double speed, double angle) {
    Vehicle v = Vehicle::build("hatch", 0);
    v.vz = speed;
    v.drift_latched = true;
    v.drift_angle = angle;
    return v;
}

template <class T>
int count(const std::vector<DriftEvent>& events) {
    int n = 0;
    for (const auto& e : events) n += std::holds_alternative<T>(e) ? 1 : 0;
    return n;
}

TEST(DriftScorer, PointsMultiplierAndBanking) {
    DriftScorer s = DriftScorer::make(7, 1000000);
    Vehicle v = drifting_car(10, 0.5);
    const auto first = s.step(1.0 / 60, v, {}, true);
    ASSERT_EQ(count<drift_event::Tick>(first), 1);
    EXPECT_NEAR(std::get<drift_event::Tick>(first[0]).points, 57.3 * 0.5 * 10 * 0.9 / 60, 1e-12);
    EXPECT_NEAR(s.points, 4.2975, 1e-12);
    int steps = 1;
    while (s.multiplier < 2) {
        s.step(kDt, v, {}, true);
        ++steps;
    }
    EXPECT_NEAR(steps * kDt, 2.2, 2 * kDt);
    for (int i = 0; i < 60 * 40; ++i) s.step(kDt, v, {}, true);
    EXPECT_EQ(s.multiplier, 5u);
    // Stop styling: banked after 1.6 s.
    v.drift_latched = false;
    std::vector<DriftEvent> all;
    for (int i = 0; i < 100; ++i) {
        auto e = s.step(kDt, v, {}, true);
        all.insert(all.end(), e.begin(), e.end());
    }
    EXPECT_EQ(count<drift_event::Banked>(all), 1);
    EXPECT_EQ(count<drift_event::Message>(all), 1);
    EXPECT_EQ(s.points, 0.0);
    EXPECT_TRUE(s.last_banked.has_value());
    EXPECT_EQ(s.banked_total, *s.last_banked);
    EXPECT_TRUE(s.hud(true).banked);
}

TEST(DriftScorer, SmallDriftsBankQuietlyAndCrashesLoseThem) {
    DriftScorer s = DriftScorer::make(1, 0);
    Vehicle v = drifting_car(10, 0.5);
    while (s.points < 700) s.step(kDt, v, {}, true);
    v.drift_latched = false;
    std::vector<DriftEvent> all;
    for (int i = 0; i < 120; ++i) {
        auto e = s.step(kDt, v, {}, true);
        all.insert(all.end(), e.begin(), e.end());
    }
    EXPECT_EQ(count<drift_event::Message>(all), 0);  // 799 or less: no praise
    EXPECT_EQ(count<drift_event::NewBest>(all), 1);

    v.drift_latched = true;
    s.step(kDt, v, {}, true);
    v.impact_speed = 8;
    const auto lost = s.step(kDt, v, {}, true);
    EXPECT_EQ(count<drift_event::Lost>(lost), 1);
    EXPECT_TRUE(s.lost);
    EXPECT_EQ(s.points, 0.0);
}

TEST(DriftScorer, NearMissesAndFlying) {
    DriftScorer s = DriftScorer::make(1, 0);
    Vehicle v = Vehicle::build("hatch", 0);
    v.vz = 25;
    // A car 2 m to the side, same direction at 5 m/s (relative 20 m/s): beside, then behind.
    NearbyCar c{42, 2, 0, 0, 5};
    s.step(kDt, v, std::span(&c, 1), true);
    c.z = -4;
    const auto e = s.step(kDt, v, std::span(&c, 1), true);
    ASSERT_EQ(count<drift_event::Bonus>(e), 1);
    EXPECT_EQ(std::get<drift_event::Bonus>(e[0]).points, 350);
    EXPECT_EQ(s.bonus_total, 350);
    NearbyCar on{43, 2, 0, 0, -20};
    s.step(kDt, v, std::span(&on, 1), true);
    on.z = -4;
    const auto o = s.step(kDt, v, std::span(&on, 1), true);
    ASSERT_EQ(count<drift_event::Bonus>(o), 1);
    EXPECT_EQ(std::get<drift_event::Bonus>(o[0]).points, 700);

    Vehicle air = Vehicle::build("hatch", 0);
    air.player_physics = true;
    air.vz = 20;
    air.airborne = true;
    DriftScorer f = DriftScorer::make(1, 0);
    for (int i = 0; i < 30; ++i) f.step(kDt, air, {}, true);
    EXPECT_NEAR(f.fly_time, 30 * kDt, 1e-9);
    f.fly_time = 1.24;
    air.airborne = false;
    const double gauge = air.boost_gauge;
    const auto land = f.step(kDt, air, {}, true);
    ASSERT_EQ(count<drift_event::Bonus>(land), 1);
    EXPECT_EQ(std::get<drift_event::Bonus>(land[0]).points, 500);
    EXPECT_NEAR(air.boost_gauge - gauge, 0.124, 0.002);
    EXPECT_EQ(f.fly_time, 0.0);
    f.fly_time = 0.5;
    EXPECT_EQ(count<drift_event::Bonus>(f.step(kDt, air, {}, true)), 0);
}

TEST(DriftScorer, GroupedNumbersAndHud) {
    EXPECT_EQ(format_grouped(12345), core::current_language() == "en" ? "12,345" : "12.345");
    EXPECT_EQ(format_grouped(0), "0");
    EXPECT_EQ(format_grouped(-1234567), core::current_language() == "en" ? "-1,234,567" : "-1.234.567");
    EXPECT_EQ(format_grouped(INT64_MIN).substr(0, 2), "-9");
    DriftScorer s = DriftScorer::make(1, 0);
    const DriftHud h = s.hud(false);
    EXPECT_EQ(h.score_text, "0");
    EXPECT_EQ(h.multiplier_text, "×1");
    EXPECT_EQ(h.label_text, core::i18n_text("drift.banked"));
    EXPECT_FALSE(h.visible);
    s.reset();
    // Built-in texts, trailing blanks kept; the interface may replace them at run time.
    const core::TextTable texts = core::builtin_text_table();
    const std::pair<const char*, const char*> cases[] = {
        {"drift.banked", "BINNEN!"},
        {"drift.lostDrift", "Botsing! Driftpunten kwijt "},
        {"drift.praise.0", "Legendarische drift! "},
        {"drift.praise.10", "Prima!"},
        {"drift.wheelie", "WHEELIE"},
        {"hud.tyresFlatAll", "Alle banden lek · kruipend op 10 km/u"},
    };
    for (const auto& [key, text] : cases) EXPECT_EQ(texts.at(key), text) << key;
    for (int i = 0; i <= 10; ++i) EXPECT_TRUE(texts.contains("drift.praise." + std::to_string(i))) << i;
    EXPECT_EQ(core::i18n_format(texts.at("hud.tyresFlat"), {"2"}, {}), "Band lek · 2 van 4 · minder grip");
    EXPECT_EQ(core::i18n_format(texts.at("drift.flying"), {"1.5"}, {}), "Vliegen! 1.5 s");
    const auto e = s.step(kDt, *std::make_unique<Vehicle>(Vehicle::build("hatch", 0)), {}, false);
    EXPECT_EQ(count<drift_event::Lost>(e), 1);  // inactive steps still hand out pending events
}

}  // namespace
}  // namespace dv::vehicle
