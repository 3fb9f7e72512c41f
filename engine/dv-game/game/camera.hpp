#pragma once
// The follow camera's record: its six views, the scripted view set from outside, and its outputs.
#include "dv-core/fsm.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dv::game {

struct CameraView {
    std::string_view key;  // i18n key, also the view's name
    double distance, height, look_ahead, look_height;
    std::uint8_t kind;  // 0 chase, 2 attached, 3 overhead
};

inline constexpr std::array<CameraView, 6> kCameraViews{{
    {"camera.follow", 5.6, 1.95, 9.0, 1.15, 0},
    {"camera.far", 11.0, 4.6, 6.0, 1.2, 0},
    {"camera.bumper", -2.3, 0.95, 25.0, 0.9, 2},
    {"camera.top", 0.01, 70.0, 0.0, 0.0, 3},
    {"camera.close", 4.3, 1.5, 8.0, 1.0, 0},
    {"camera.hood", -1.15, 1.12, 25.0, 1.0, 2},
}};

// Eye and look point in world coordinates.
struct ScriptedView {
    std::array<double, 3> eye{};
    std::array<double, 3> look{};
};

struct GameCamera {
    std::optional<ScriptedView> scripted;
    std::uint8_t view = 0;
    core::Pcg32 rng;
    std::array<float, 4> orientation{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 3> eye{0.0f, 0.0f, 0.0f};
    std::array<float, 3> work_eye{0.0f, 40.0f, 60.0f};
    std::array<float, 3> up{0.0f, 1.0f, 0.0f};
    double fov = 60.0;
    double origin_x = 0.0, origin_z = 0.0;

    static constexpr std::uint64_t kShakeStream = 51790;
    static GameCamera make(std::uint64_t seed);

    // Follow, close, hood, bumper, follow; far and top go to follow. Returns the new key.
    std::string_view cycle_view();
    // Sets the view named by the key; false (and no change) for any other text.
    bool select_view(std::string_view key);
    std::string_view view_key() const { return kCameraViews[view].key; }
};

}  // namespace dv::game
