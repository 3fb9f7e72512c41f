#pragma once
// The riding state of a bicycle, moped or motorbike, which moves kinematically instead of through
// the vehicle solver.
#include "dv-physics/physics.hpp"
#include "dv-vehicle/vehicle.hpp"
#include "dv-world/world_query.hpp"

#include <cstdint>

namespace dv::vehicle {

struct TwoWheelerState {
    // Ramp jumps: a planned flight launched off a lip.
    std::uint64_t air_state = 0;  // 1 while a planned flight runs
    double air_vy = 0.0;
    double air_time = 0.0;
    double jump_planned_time = 0.0;
    double jump_pitch_kick = 0.0;
    double jump_duration = 0.0;
    double level_offset = 0.0;  // added to the ground level before the launch test
    double hop_timer = -1.0;    // bunny hop; -1 when idle
    RampLipDetector lip;
    double last_jump_time = 0.0;
    std::int32_t jump_count = 0;
    std::uint8_t lip_gate = 0;
    std::uint8_t ramp_landed = 0;
    std::uint8_t jump_fast = 0;
    std::uint8_t jump_enabled = 1;
};

struct RampJumpStep {
    bool in_flight = false;
    double vertical_speed = 0.0;
};

// One tick of the ramp-jump controller: may launch a flight off a lip crossed at speed and carries
// a running flight on. `ground` is the followed ground level, `allowed` the rider's permission.
RampJumpStep two_wheeler_ramp_jump(TwoWheelerState& s, const Vehicle& v, const physics::Physics& physics,
                                   const BodyHandle& body, const world::WorldQuery& world, double follow_vy,
                                   double ground, double dt, double speed, bool allowed);

}  // namespace dv::vehicle
