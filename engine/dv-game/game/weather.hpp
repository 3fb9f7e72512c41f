#pragma once
// The weather levels the renderer and audio read: presets, live readings, and the rain that
// moves toward its target every step (held, automatic in five-minute slots, or none).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv::game {

struct WeatherSetting {
    std::uint32_t mode = 2;  // 1 fixed values, 0 automatic, 2 nothing usable
    float rain = 0.0f;
    std::string name;
    float wet = 0.0f, snow = 0.0f, fog = 0.0f, cloud = 0.0f;
    bool automatic = false;

    friend bool operator==(const WeatherSetting&, const WeatherSetting&) = default;
};

struct LiveWeather {
    double temperature = 0.0, precipitation = 0.0, rain = 0.0, showers = 0.0, snowfall = 0.0, cloud = 0.0,
           visibility = 0.0;
    std::uint32_t code = 0;
};

struct RainState {
    std::uint32_t override_on = 0;
    float override_rain = 0.0f;
    std::uint64_t seed = 0;
    float level = 0.0f;
    float wetness = 0.0f;
    float target = 0.0f;
    float chance = 0.3f;
    bool automatic = true;

    static RainState make(std::uint64_t seed);
    // One step; returns whether it rained hard enough (level above 0.2) to count as rain time.
    bool step(double dt, double clock);
};

WeatherSetting weather_preset(std::string_view name);
std::optional<LiveWeather> read_live_weather(const nlohmann::json& value);
WeatherSetting weather_from_live(const LiveWeather& r);
WeatherSetting apply_weather_message(const nlohmann::json& value);
// The automatic rain strength at a game time in seconds.
float auto_rain(double clock, std::uint64_t seed, float chance);

}  // namespace dv::game
