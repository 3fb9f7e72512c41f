#pragma once
// The follow camera's record: its six views, the scripted view set from outside, and its outputs.
#include "dv-core/fsm.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace dv::world {
struct World;
}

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

// A pose the camera blends toward; weight 1 keeps the camera's own pose.
struct BlendView {
    std::array<double, 3> eye{};
    std::array<double, 3> look{};
    float weight = 1.0f;
};

// What the camera follows this frame, in world coordinates.
struct CameraSubject {
    double x = 0.0, y = 0.0, z = 0.0;
    double heading = 0.0;
    double speed = 0.0;  // signed, negative when reversing
    double vx = 0.0, vz = 0.0;
    double turn = 0.0;
    double sin_heading = 0.0, cos_heading = 1.0;
    double shake = 0.0, impact = 0.0, rumble = 0.0;
    double follow_height = 1.45;
    double length = 4.1;
    double lean = 0.0;
    double fov_boost = 0.0;
    bool sliding = false, fast_fov = false, afloat = false;
};

// One vehicle the camera keeps out of its view line: orientation (x, y, z, w) and position, origin-relative.
struct CameraObstacle {
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 3> position{};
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

    // Lag memory of the follow.
    std::optional<double> prev_yaw_target, prev_subject_y, prev_distance;
    std::optional<BlendView> blend;
    std::optional<std::array<float, 3>> prev_raw_eye;
    std::optional<std::array<double, 2>> prev_sample;
    std::optional<std::array<double, 2>> prev_sample_velocity;
    double jolt_x = 0.0, jolt_z = 0.0;
    double yaw = 0.0;
    double slide_blend = 0.0;
    double smoothed_y = 0.0;
    double yaw_lead = 0.0;
    double kick = 0.0;
    double prev_impact = 0.0, prev_rumble = 0.0;
    double impact_out = 0.0;
    double roll = 0.0;
    double clock = 0.0;
    double smoothed_distance = 0.0;
    double reverse_blend = 0.0, ground_blend = 0.0, speed_blend = 0.0;
    float vehicle_raise = 0.0f, vehicle_pull = 0.0f;
    // View-line collision state.
    double steer_weight = 0.0, pulled_distance = 0.0;
    bool threading = false;

    static constexpr std::uint64_t kShakeStream = 51790;
    static GameCamera make(std::uint64_t seed);

    // Follow, close, hood, bumper, follow; far and top go to follow. Returns the new key.
    std::string_view cycle_view();
    // Sets the view named by the key; false (and no change) for any other text.
    bool select_view(std::string_view key);
    std::string_view view_key() const { return kCameraViews[view].key; }

    // Puts the camera behind the subject at once, forgetting every lag.
    void snap(const CameraSubject& subject);
    // Moves the floating origin the camera's positions are relative to.
    void shift_origin(double x, double z);
    // Keeps nearby vehicles (at most 8 are looked at) out of the line from the player `p` to the eye.
    void avoid_vehicles(double dt, std::array<float, 3> p, std::span<const CameraObstacle> vehicles);
};

// One frame of the camera.
void camera_update(GameCamera& camera, double dt, const CameraSubject& subject, const world::World& world);

// The rotation whose -z axis looks from the eye to the point with the given up; identity when degenerate.
std::array<float, 4> look_rotation(std::array<float, 3> eye, std::array<float, 3> look, std::array<float, 3> up);

}  // namespace dv::game
