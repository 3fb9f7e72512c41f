#pragma once
// The fixed simulation step and the small operations the frame and the step share: placing the
// player, readying the ground, the camera subject and the vehicle instances.
#include "dv-game/game/camera.hpp"
#include "dv-game/game/frame.hpp"
#include "dv-scene/vehicle_instance.hpp"
#include "dv-vehicle/car.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dv::game {

struct Game;
struct SpawnPose;

// The tick widened to double, as every sub-step takes it.
inline constexpr double kStepDt = double(kTick);

// The fixed-step accumulator: how many steps a frame runs and what it carries to the next.
struct StepPlan {
    std::uint32_t steps = 0;
    float accumulator = 0.0f;
};
StepPlan plan_steps(float accumulator, float dt, float scale);

// One simulation tick.
void game_step(Game& game, const FrameControls& controls);

// The car's controls of a tick: axes widened, buttons 0, 1, 2, 5, 6, 7, 8, 4.
vehicle::CarInput step_input(const FrameControls& controls);
// The grip left on wet or snowy roads; a NaN wetness of the effects is ignored.
double grip_factor(float weather_wet, float effects_wet, float snow);

// Puts the player's car at the spot and cooks the collision tiles there.
void place_player(Game& game, double x, double z, double heading, bool has_height, double height);
struct ModeCtx;
// Puts the player at the mode's start placement with its damage repaired.
void respawn_at_start(ModeCtx& ctx);
// Starts the installed mode with the player at the pose.
void begin_mode(Game& game, const SpawnPose& pose);
// Cooks the collision tiles around the points (world coordinates) now.
void ensure_ground_cooked(Game& game, std::span<const std::array<float, 3>> points);

CameraSubject camera_subject(const Game& game);
std::vector<scene::VehicleInstance> build_vehicle_instances(const Game& game);

// The rumble of damaged tyres, 0..1, and the HUD's warning about them.
float tyre_rumble(const vehicle::Car& car);
std::optional<std::string> tyre_warning(const vehicle::Car& car);

// The frame's drawn vehicles between the last two steps.
std::vector<scene::VehicleInstance> interpolate_instances(std::span<const scene::VehicleInstance> prev,
                                                          std::span<const scene::VehicleInstance> cur, float alpha);

}  // namespace dv::game
