#pragma once
// The showroom: the player's car alone on a turntable, seen by a fixed camera placed so that the car
// lands in the part of the screen the interface leaves free. Pure pieces, tested on their own; the
// session's showroom operations stand on them.
#include "dv-core/json_write.hpp"
#include "dv-scene/frame_output.hpp"
#include "dv-scene/vehicle_instance.hpp"

#include <array>
#include <optional>
#include <string>
#include <unordered_map>

namespace dv::session {

// The fixed camera of one view aspect.
struct ShowroomCamera {
    float fov = 0.0f;                   // vertical, radians
    std::array<float, 3> eye{};         // relative to the world origin
    std::array<float, 4> orientation{}; // x, y, z, w; the camera looks along its -z axis
    float distance = 0.0f;              // from the target, before the off-centre shift
};

// `pos` is the interface's horizontal placement (-0.8..0.8) when it set one.
ShowroomCamera showroom_camera(float aspect, std::optional<float> pos);

struct Turntable {
    float angle = 0.0f;  // 0..2 pi
    float spin = 0.0f;   // extra spin after a car change, decaying to 0
};
// One frame of the turntable.
Turntable turn_turntable(Turntable t, float dt);

// The shown car: the player's instance on the turntable, wheels at rest, brake lights only.
scene::VehicleInstance showroom_instance(const scene::VehicleInstance& car, float angle);

// The game's frame with the showroom's camera, light and single car.
scene::FrameOutput showroom_frame_output(const scene::FrameOutput& game_frame, const ShowroomCamera& camera,
                                         const scene::VehicleInstance& car);

// The "showroomCar" event.
core::Json showroom_car_event(const std::string& car, bool ready);

// The key of the garage's selected car; "pinda" when none is selected or the fleet lacks it.
std::string garage_active_car(const core::Json& garage, const std::unordered_map<std::string, std::uint16_t>& fleet);

// Whether the showroom may be open: before play starts, or while paused.
inline bool showroom_may_open(bool open, bool started, bool paused) { return open && (!started || paused); }

}  // namespace dv::session
