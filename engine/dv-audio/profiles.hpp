#pragma once
// The eleven engine sound profiles and the mapping from vehicle model id to profile.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dv::audio {

struct EngineProfile {
    std::string_view name;
    float idle;
    float redline;
    float gain;
};

inline constexpr std::array<EngineProfile, 11> ENGINE_PROFILES = {{
    {"polo", 850, 6200, 0.9f},
    {"gti", 850, 6800, 1.0f},
    {"sedan", 800, 6200, 0.8f},
    {"diesel", 800, 4600, 0.7f},
    {"van", 800, 4400, 0.62f},
    {"tractor", 800, 2050, 0.72f},
    {"v8", 900, 6600, 1.1f},
    {"ev", 850, 6000, 0.9f},
    {"v8gt", 900, 6800, 1.05f},
    {"six", 900, 7200, 1.0f},
    {"moto", 1400, 8200, 0.72f},
}};

inline constexpr std::uint16_t kProfileTractor = 5;
inline constexpr std::uint16_t kProfileEv = 7;
inline constexpr std::uint16_t kProfileMoto = 10;

std::optional<std::uint16_t> parse_engine_profile(std::string_view model_id);
// Unknown ids sound as "sedan".
std::uint16_t engine_profile_index(std::string_view model_id);
const EngineProfile& engine_profile(std::size_t index);
bool model_has_engine(std::string_view model_id);

// Field index of a vehicle description key, or none for keys the reader skips.
std::optional<std::size_t> vehicle_spec_field_of_key(std::string_view key);

struct ExhaustPoint {
    float x, y, z;
};
// Body width W, wheel radius r and rear end z (the first of the body's two ends).
std::array<ExhaustPoint, 2> exhaust_outlets(double width, double wheel_radius, double rear_z);

}  // namespace dv::audio
