#pragma once
// The per-frame driver's records: the frame's controls, the last rendered view and the output.
#include "dv-scene/controls.hpp"
#include "dv-scene/frame_output.hpp"

#include <array>

namespace dv::game {

struct Game;

using FrameControls = scene::Controls;

// The view of the last rendered frame, in physics coordinates.
struct ViewPose {
    std::array<float, 3> position{};
    std::array<float, 3> forward{0.0f, 0.0f, -1.0f};
    float fov = 1.0821041f;     // vertical, radians
    float aspect = 2.1641026f;  // width / height
};

// The single-precision tick, 1/60 s.
inline constexpr float kTick = 1.0f / 60.0f;

scene::FrameOutput game_frame(Game& game, float dt, const ViewPose& view, FrameControls controls);

}  // namespace dv::game
