#pragma once
// The wheels of a car on wheels: one ray per wheel along the body's down direction, a
// spring-damper force at the mass centre, the wheels in contact, a ground plane fitted under a
// four-wheeled car, the rise of the ground under the leading wheels and the strongest lip.
#include "dv-physics/physics.hpp"
#include "dv-vehicle/vehicle.hpp"

#include <array>
#include <optional>

namespace dv::vehicle {

// What the car step hands the pass each tick (world frame).
struct SuspensionInput {
    std::array<float, 4> rotation{0, 0, 0, 1};  // body rotation x, y, z, w
    std::array<double, 3> position{};
    std::array<double, 3> velocity{};
    std::array<double, 3> spin{};
    double dt = 0.0;
    double air_time = 0.0;   // remaining time of an assisted jump
    bool jump_active = false;
};

struct ContactSlot {
    double x = 0.0, z = 0.0, y = 0.0;  // sums of contact points
    int count = 0;
};

struct SuspensionResult {
    int contacts = 0;
    bool grounded = false;
    double front_load = 0.0, rear_load = 0.0;
    std::array<ContactSlot, 4> slots{};  // steered, unsteered, right (mount x > 0), left
    double best_lip = 0.0;
    double lip_x = 0.0, lip_z = 0.0, lip_y = 0.0;
    double kick = 0.0;  // largest kick speed
    double lateral_threshold = 0.09;
    std::optional<std::array<double, 3>> slope_normal;
};

SuspensionResult suspension_pass(Vehicle& v, physics::Physics& world, const BodyHandle& body,
                                 const SuspensionInput& in);

}  // namespace dv::vehicle
