#pragma once
// The on-screen touch controls' settings as the interface sends them, and the HUD's record of how
// far the player has come through the touch introduction. Depends on dv-core and dv-data only, so
// that the HUD can take it over as it is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv::session {

enum class TouchScheme : std::uint8_t { Swipe, Buttons };
enum class SteerFeel : std::uint8_t { Low, Normal, High };

struct TouchSettings {
    TouchScheme scheme = TouchScheme::Swipe;
    SteerFeel steer_feel = SteerFeel::Normal;
    float steer_sensitivity = 1.0f;  // 0.5..2
    float speed_damping = 0.5f;      // 0..1
    float auto_centre = 12.0f;       // 4..30
    bool left_handed = false;
    bool swipe_nitro = true;
    bool swipe_handbrake = true;
    bool tap_handbrake = true;
    bool tilt = false;
    float tilt_sensitivity = 1.0f;  // 0.5..2
    float tilt_lock_deg = 15.0f;    // 10..30
    bool auto_throttle = false;
    bool haptics = true;
    float haptic_strength = 0.8f;  // 0..1
    bool nitro_per_tap = false;    // also the nitro controller's per-tap mode
    bool show_controls = false;

    // The settings of a whole text (object or array form), sanitised; none when anything in it is
    // invalid, so that the previous settings stay in force.
    static std::optional<TouchSettings> parse(std::string_view text);
    // Non-finite figures take their defaults, then every figure is held within its range.
    void sanitize();

    friend bool operator==(const TouchSettings&, const TouchSettings&) = default;
};

struct Onboarding {
    std::uint32_t sessions = 0;
    std::uint32_t gas = 0;
    std::uint32_t brake = 0;
    std::uint32_t steer = 0;
    std::uint32_t nitro = 0;
    bool overlay_done = false;
    std::uint8_t step = 0;

    // A stored text; anything that is not a valid record restarts the introduction (all zero).
    static Onboarding parse(std::string_view text);
    // The stored text: a JSON object with the keys in field order.
    std::string text() const;

    friend bool operator==(const Onboarding&, const Onboarding&) = default;
};

}  // namespace dv::session
