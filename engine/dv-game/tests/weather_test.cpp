// Weather settings, live readings and the rain that follows them step by step.
#include "game_fixture.hpp"

#include <gtest/gtest.h>

namespace dv::game {
namespace {

using nlohmann::json;

json live(double code, double rain, double snowfall, double temperature, double cloud, double visibility,
          double precipitation = 0.0, double showers = 0.0) {
    return {{"temperature", temperature}, {"precipitation", precipitation}, {"rain", rain}, {"showers", showers},
            {"snowfall", snowfall},       {"code", code},                   {"cloud", cloud}, {"visibility", visibility}};
}

TEST(Weather, SettingValues) {
    const struct {
        json value;
        std::uint32_t mode;
        const char* name;
        float rain, wet, snow, fog, cloud;
    } cases[] = {
        {"zon", 1, "clear", 0, 0, 0, 0, 0},
        {"mooi", 1, "nice", 0, 0, 0, 0, 0.15f},
        {json{{"mode", "storm"}}, 1, "storm", 1.0f, 0, 0, 0.15f, 1.0f},
        {"snow", 1, "snow", 0, 0.25f, 1.0f, 0.3f, 0.9f},
        {"auto", 0, "auto", 0, 0, 0, 0, 0},
        {json{{"mode", "live"}}, 0, "auto", 0, 0, 0, 0, 0},  // no readings: automatic
        {json{{"mode", "live"}, {"live", {{"code", 1}}}}, 0, "auto", 0, 0, 0, 0, 0},
        {json{{"mode", "live"}, {"live", live(95, 0, 0, 20, 100, 20000)}}, 1, "storm", 1.0f, 0, 0, 0, 1.0f},
        {json{{"mode", "live"}, {"live", live(71, 0, 0, 5, 90, 20000)}}, 1, "snow", 0, 0, 0.35f, 0, 0.9f},
        {json{{"mode", "live"}, {"live", live(61, 6, 0, 12, 100, 20000)}}, 1, "rain", 1.0f, 1.0f, 0, 0, 1.0f},
        {json{{"mode", "live"}, {"live", live(51, 0.04, 0, 12, 40, 20000)}}, 1, "clear", 0, 0.04f / 1.5f, 0, 0, 0.4f},
        {json{{"mode", "live"}, {"live", live(0, 0, 0, 12, 56, 20000)}}, 1, "cloud", 0, 0, 0, 0, 0.56f},
        {json{{"mode", "live"}, {"live", live(0, 0, 0, 12, 55, 20000)}}, 1, "clear", 0, 0, 0, 0, 0.55f},
        {json{{"mode", "live"}, {"live", live(0, 0, 0, 12, 10, 500)}}, 1, "fog", 0, 0, 0, 1.0f - 500.0f / 1500.0f, 0.1f},
    };
    for (const auto& c : cases) {
        const auto w = apply_weather_message(c.value);
        EXPECT_EQ(w.mode, c.mode) << c.value;
        EXPECT_EQ(w.name, c.name) << c.value;
        EXPECT_NEAR(w.rain, c.rain, 1e-6) << c.value;
        EXPECT_NEAR(w.wet, c.wet, 1e-6) << c.value;
        EXPECT_NEAR(w.snow, c.snow, 1e-6) << c.value;
        EXPECT_NEAR(w.fog, c.fog, 1e-6) << c.value;
        EXPECT_NEAR(w.cloud, c.cloud, 1e-6) << c.value;
    }
    // Nothing usable: unknown or wrongly cased names, other value types.
    for (const json& bad : {json("Rain"), json(""), json(3), json{{"mode", 1}}, json::array(), json(nullptr)})
        EXPECT_EQ(apply_weather_message(bad).mode, 2u) << bad;
    // Readings with a missing, non-numeric member fail.
    auto partial = live(0, 0, 0, 12, 10, 500);
    partial["cloud"] = "grey";
    EXPECT_FALSE(read_live_weather(partial));
    EXPECT_TRUE(read_live_weather(live(0, 0, 0, 12, 10, 500)));
}

TEST(Weather, AutomaticRainComesInSlots) {
    for (std::uint64_t seed : {0ull, 1ull, 42ull}) {
        EXPECT_EQ(auto_rain(0.0, seed, 0.3f), 0.0f);
        EXPECT_EQ(auto_rain(239.9, seed, 0.3f), 0.0f);
        int raining = 0;
        for (int slot = 0; slot < 200; ++slot) {
            const double t = 240.0 + slot * 300.0;
            const float a = auto_rain(t + 1.0, seed, 0.3f);
            EXPECT_EQ(a, auto_rain(t + 299.0, seed, 0.3f));  // one strength for the whole slot
            if (a > 0.0f) {
                ++raining;
                EXPECT_GE(a, 0.35f);
                EXPECT_LE(a, 1.0f);
            }
        }
        EXPECT_GT(raining, 30);
        EXPECT_LT(raining, 90);
    }
}

TEST(Weather, StormThenClear) {
    Game g = test::build();
    g.apply_weather(weather_preset("storm"));
    // Held rain of 1 wets the road at once; the level follows in about a second.
    EXPECT_FLOAT_EQ(g.vfx.rain.wetness, 0.9f);
    for (int i = 0; i < 60; ++i) g.vfx.rain.step(1.0 / 60.0, 10.0);
    EXPECT_NEAR(g.vfx.rain.level, 0.95f, 0.01f);
    EXPECT_EQ(g.weather[5], 1.0f);
    // Clear after rain: dry at once.
    g.apply_weather(weather_preset("clear"));
    EXPECT_EQ(g.vfx.rain.level, 0.0f);
    EXPECT_EQ(g.vfx.rain.wetness, 0.0f);
    // A setting with nothing usable changes nothing.
    g.apply_weather(weather_preset("storm"));
    const auto before = g.vfx.rain.override_rain;
    g.apply_weather(apply_weather_message("Rain"));
    EXPECT_EQ(g.vfx.rain.override_rain, before);
}

}  // namespace
}  // namespace dv::game
