#pragma once
// What the car step hands the drive models each tick, and what they hand back.
#include <array>
#include <cstdint>

namespace dv::vehicle {

struct DriveInput {
    double vx = 0.0, vz = 0.0;  // planar velocity at the start of the step
    double yaw_rate = 0.0;
    double heading = 0.0;       // forward = (sin h, cos h)
    double forward_x = 0.0, forward_z = 1.0;
    double right_x = 1.0, right_z = 0.0;
    double planar_speed = 0.0;
    double front_load = 0.0, rear_load = 0.0;  // suspension forces this tick (N)
    double throttle = 0.0, brake = 0.0;
    double steer = 0.0;
    std::array<std::uint8_t, 8> buttons{};  // [0]: handbrake
    std::uint8_t on_ground = 0;
    std::uint8_t use_solver = 0;
    std::uint8_t slippery = 0;
    std::uint8_t spun = 0;
};

struct DriveResult {
    double vx = 0.0, vz = 0.0, yaw_rate = 0.0;
    double throttle = 0.0, brake = 0.0;
    double forward_speed = 0.0;
    std::uint8_t flag = 0;
};

// The three numbers every drive path works on.
struct Motion {
    double vx = 0.0, vz = 0.0, yaw_rate = 0.0;
};

}  // namespace dv::vehicle
