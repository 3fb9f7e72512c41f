#include "dv-game/game/weather.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace dv::game {
namespace {

constexpr double kDrySeconds = 240.0, kSlotSeconds = 300.0;

WeatherSetting automatic_weather() { return {0, 0.0f, "auto", 0.0f, 0.0f, 0.0f, 0.0f, true}; }

std::uint64_t fmix_slot(std::uint64_t slot, std::uint64_t seed) {
    std::uint64_t h = (slot * 0x9e3779b97f4a7c15ULL) ^ seed;
    h = (h ^ (h >> 33) ^ 0x5241494eULL) * 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

}  // namespace

RainState RainState::make(std::uint64_t seed) {
    RainState r;
    r.seed = seed;
    return r;
}

float auto_rain(double clock, std::uint64_t seed, float chance) {
    if (!(clock >= kDrySeconds)) return 0.0f;
    const double s = std::floor((clock - kDrySeconds) / kSlotSeconds);
    const std::uint64_t slot = s < 1.8e19 ? std::uint64_t(s) : UINT64_MAX;
    const std::uint64_t h = fmix_slot(slot, seed);
    if (float(h & 0xffff) / 65536.0f >= chance) return 0.0f;
    return float((h >> 16) & 0xffff) / 65536.0f * 0.65f + 0.35f;
}

bool RainState::step(double dt, double clock) {
    target = override_on ? override_rain : (automatic ? auto_rain(clock, seed, chance) : 0.0f);
    const double r = override_on ? 3.0 : 0.1;
    level += float((target - level) * std::min(r * dt, 1.0));
    if (level > 0.05f) wetness = std::min(float(wetness + dt * level / 25.0), std::max(wetness, level));
    else wetness = std::max(float(wetness - dt / 240.0), 0.0f);
    return level > 0.2f;
}

WeatherSetting weather_preset(std::string_view name) {
    struct Row {
        std::array<std::string_view, 3> names;
        std::string_view result;
        float rain, wet, snow, fog, cloud;
    };
    static constexpr Row kRows[] = {
        {{"nice", "mooi", ""}, "nice", 0, 0, 0, 0, 0.15f},  {{"clear", "sun", "zon"}, "clear", 0, 0, 0, 0, 0},
        {{"cloud", "", ""}, "cloud", 0, 0, 0, 0.05f, 0.8f}, {{"fog", "", ""}, "fog", 0, 0.15f, 0, 0.75f, 0.55f},
        {{"rain", "", ""}, "rain", 0.75f, 0, 0, 0.08f, 0},  {{"snow", "", ""}, "snow", 0, 0.25f, 1.0f, 0.3f, 0.9f},
        {{"storm", "", ""}, "storm", 1.0f, 0, 0, 0.15f, 1.0f},
    };
    if (name == "auto") return automatic_weather();
    if (name.empty()) return {};
    for (const auto& row : kRows) {
        if (std::find(row.names.begin(), row.names.end(), name) == row.names.end()) continue;
        return {1, row.rain, std::string(row.result), row.wet, row.snow, row.fog, row.cloud, false};
    }
    return {};
}

std::optional<LiveWeather> read_live_weather(const nlohmann::json& v) {
    if (!v.is_object()) return std::nullopt;
    auto number = [&](const char* key) -> std::optional<double> {
        const auto it = v.find(key);
        if (it == v.end() || !it->is_number()) return std::nullopt;
        const double d = it->get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        return d;
    };
    const auto t = number("temperature"), p = number("precipitation"), r = number("rain"), s = number("showers"),
               sf = number("snowfall"), c = number("code"), cl = number("cloud"), vis = number("visibility");
    if (!t || !p || !r || !s || !sf || !c || !cl || !vis) return std::nullopt;
    LiveWeather w;
    w.temperature = *t;
    w.precipitation = std::max(*p, 0.0);
    w.rain = std::max(*r, 0.0);
    w.showers = std::max(*s, 0.0);
    w.snowfall = std::max(*sf, 0.0);
    w.cloud = std::clamp(*cl, 0.0, 100.0);
    w.visibility = std::max(*vis, 0.0);
    w.code = std::uint32_t(std::clamp(*c, 0.0, 99.0));
    return w;
}

WeatherSetting weather_from_live(const LiveWeather& r) {
    auto is = [&](std::initializer_list<std::uint32_t> codes) {
        return std::find(codes.begin(), codes.end(), r.code) != codes.end();
    };
    const bool snowing = r.snowfall > 0.0 || is({71, 73, 75, 77, 85, 86});
    const bool storm = is({95, 96, 99});
    const bool foggy = r.visibility < 1000.0 || is({45, 48});
    const double wet_mm = std::max(r.rain + r.showers, snowing ? 0.0 : r.precipitation);
    const double rain = storm ? 1.0 : (wet_mm > 0.05 ? 0.35 + 0.65 * std::min(wet_mm / 6.0, 1.0) : 0.0);
    const double snow =
        snowing ? std::max(std::clamp((3.0 - r.temperature) / 3.0, 0.0, 1.0) * std::min(std::max(r.snowfall, 0.2) * 0.7, 1.0), 0.35)
                : 0.0;
    const double fog = foggy ? std::min(0.85, std::max(1.0 - r.visibility / 1500.0, 0.4))
                             : std::min(0.25, std::max(0.0, (10000.0 - r.visibility) / 10000.0 * 0.25));
    WeatherSetting w;
    w.mode = 1;
    w.rain = float(rain);
    w.wet = float(std::clamp(wet_mm / 1.5, 0.0, 1.0));
    w.snow = float(snow);
    w.fog = float(fog);
    w.cloud = float(r.cloud / 100.0);
    w.name = storm ? "storm" : snowing ? "snow" : rain > 0.0 ? "rain" : foggy ? "fog" : r.cloud > 55.0 ? "cloud" : "clear";
    return w;
}

WeatherSetting apply_weather_message(const nlohmann::json& value) {
    std::string name;
    if (value.is_string()) name = value.get<std::string>();
    else if (value.is_object() && value.contains("mode") && value["mode"].is_string()) name = value["mode"].get<std::string>();
    else return {};
    if (name == "live") {
        const auto it = value.is_object() ? value.find("live") : value.end();
        if (it == value.end()) return automatic_weather();
        const auto live = read_live_weather(*it);
        return live ? weather_from_live(*live) : automatic_weather();
    }
    return weather_preset(name);
}

}  // namespace dv::game
