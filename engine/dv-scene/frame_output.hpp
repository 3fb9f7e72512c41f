#pragma once
// What one game frame hands to rendering, the HUD and audio.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dv-scene/vehicle_instance.hpp"

namespace dv::scene {

// The last view pose in world coordinates, for the modes' on-screen tests.
struct CameraShot {
    std::array<float, 3> eye{0.0f, 0.0f, 0.0f};
    std::array<float, 3> direction{0.0f, 0.0f, -1.0f};
    float fov = 1.0821041f;     // 62 degrees, vertical, radians
    float aspect = 2.1641026f;  // 844 / 390
};

// The camera's output of a frame: origin-relative eye, orientation and field of view.
struct CameraPose {
    std::array<float, 3> eye{};
    std::array<float, 4> orientation{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
    float fov_degrees = 60.0f;
};

struct HudMarker {
    std::array<float, 3> position{};  // relative to the origin
    std::uint32_t kind = 0;
};

struct HudLine {
    std::uint8_t style = 0;  // 0 always shown, 1 not while blocked, 2 neither blocked nor in a chase
    std::string text;
};

// The per-frame values the HUD draws.
struct HudFrame {
    std::uint32_t speed_kmh = 0;
    std::optional<std::string> road_surface;
    std::int32_t gear = 0;  // at most 9; reverse stays negative
    float engine_rpm = 0.0f;
    float damage = 0.0f;
    std::array<float, 2> gauges{};
    std::vector<HudLine> lines;
    std::optional<std::string> status;
    std::optional<HudMarker> target;
    std::vector<HudMarker> mode_markers;
    std::uint8_t map_mode = 0;
    std::vector<HudMarker> world_markers;
    std::optional<HudLine> main_message;
    float route_remaining = 0.0f, route_ahead = 0.0f;
    std::string route_status;
    std::uint8_t hint = 0;
    bool placing = false;
    float party_heat = 0.0f;
    float nitro = 0.0f;  // the nitro gauge the touch HUD shows
};

// A sound source a mode keeps alive; its contents belong to audio.
struct ModeSound;

// Ambience values, in the order the renderer reads them.
struct Ambience {
    float night = 0.0f, wetness = 0.0f, snow = 0.0f, fog = 0.0f, clouds = 0.0f, rain = 0.0f, cover = 0.0f;
};

struct FrameOutput {
    HudFrame hud;
    CameraPose camera;
    std::vector<std::pair<std::uint32_t, std::shared_ptr<const ModeSound>>> mode_sounds;
    std::vector<VehicleInstance> vehicles;  // interpolated between the last two steps
    float camera_heading = 0.0f;
    Ambience ambience;
};

}  // namespace dv::scene
