#pragma once
// The riding state of a bicycle, moped or motorbike, which moves kinematically instead of through
// the vehicle solver.
#include "dv-physics/physics.hpp"
#include "dv-vehicle/car.hpp"
#include "dv-vehicle/motorbike.hpp"
#include "dv-vehicle/vehicle.hpp"
#include "dv-world/world_query.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace dv::vehicle {

// Grip, rolling resistance and roughness of the ground under a two-wheeler.
struct SurfaceGrip {
    double grip = 1.15;
    double rolling = 0.012;
    double roughness = 0.0;
};

// What a two-wheeler is drawn from, copied whole into the car every tick.
struct RiderPose {
    double front_sag = 0.0, rear_sag = 0.0;
    double body_pitch = 0.0, body_roll = 0.0, body_lift = 0.0, body_shift = 0.0;
    double rider_lean = 0.0, stand = 0.0, tuck = 0.0, crouch = 0.0, foot_down = 0.0, bar_turn = 0.0;
    double fall_timer = -1.0, fall_cooldown = 0.0;
    double lean_display = 0.0, wheelie = 0.0, hop_height = 0.0, odometer = 0.0, wheel_turn = 0.0, fork_angle = 0.0,
           pitch_display = 0.0, lean_smooth = 0.0;
    double air_pitch_display = 0.0, air_lean = 0.0, stoppie = 0.0, slip_display = 0.0, front_susp = 0.0,
           rear_susp = 0.0;
    double trick_timer = 0.0, landing_quality = 1.0, wobble = 0.0, slip_angle = 0.0, lock_blend = 0.0,
           wheel_speed = 0.0, accel_share = 0.0;
    std::uint32_t trick_score = 0, combo = 0;
    std::uint8_t trick_kind = 0;
};

// The rider's six values packed for drawing: lean offset, stand, tuck-crouch code, foot-bar code.
using PackedRider = std::array<float, 4>;
PackedRider pack_rider_pose(double lean_offset, double stand, double tuck, double crouch, double foot_down,
                            double bar_turn);
// Heading, then the body's pitch (nose up positive) and roll; (x, y, z, w).
std::array<float, 4> two_wheeler_body_rotation(double heading, const RiderPose& pose);

// The gears of a moped; a manual box shifts on the rider's buttons.
struct MopedGearbox {
    std::uint64_t gear = 1;  // 1..4
    double rpm = 1400.0;
    double shift_timer = 0.0, launch_timer = 0.0;
    bool automatic = true, at_limit = false;
    bool last_up = false, last_down = false;  // last tick's shift requests
};

struct TwoWheelerState {
    RiderPose pose;               // holds the fall timer: -1 while riding, counting up while fallen
    std::optional<world::RoadHit> road;  // nearest road, asked again at next_road_time
    double next_road_time = 0.0;
    double clock = 0.0;  // sum of the clamped tick lengths
    // Ground memory: front, rear; not a number until first sampled.
    std::array<double, 2> wheel_ground{NAN, NAN};
    std::array<double, 2> wheel_ground_speed{};
    double ground_pitch = 0.0, ground_pitch_rate = 0.0;
    double last_probe_height = NAN;
    double ground_rise = 0.0, ground_rise_prev = 0.0, ground_rise_time = 0.0;
    double follow_rise = 0.0;  // the rise followed last tick
    SurfaceGrip surface;
    std::uint8_t surface_countdown = 0;  // the grip is asked again every 6th tick
    bool hop_latch = false;              // the hop button last tick
    ChassisState chassis;
    std::optional<MopedGearbox> gearbox;  // absent on two-wheelers without gears
    double vertical_limit = 4.0;  // m/s the body may move vertically
    // Hop flights and their records.
    std::uint8_t flight_state = 0;
    double air_clock = 0.0;
    double max_height = 0.0;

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

// A new riding state for a two-wheeled car, already reset onto it.
TwoWheelerState two_wheeler_new(Vehicle& v);
// Puts the rider back on a bike that stands still: no fall, flight or hop, fresh ground memory
// and chassis, first gear; the pose block is copied into the car.
void two_wheeler_reset(TwoWheelerState& s, Vehicle& v);

// The chassis figures of a two-wheeler from its spec and handling.
ChassisParams two_wheeler_chassis_params(const Vehicle& v);

// The part of a two-wheeler's tick that runs on every ride: its clock, no damage, the fall cooldown,
// and while the rider is down the fall timer, the respawn at the reset pose, the idle engine and the
// body sliding to rest upright. True when the rider was down at the start of the tick: the tick is
// then done and the car's drive must not run.
bool two_wheeler_fallen_tick(TwoWheelerState& s, Vehicle& v, physics::Physics& physics, const BodyHandle& body,
                             const world::WorldQuery& world, double dt);

// The ground's grip under the car: by its soft-ground override 1..3 or else the world's ground
// kind, the grip scaled by the car's grip factor.
SurfaceGrip surface_grip_for(const Vehicle& v, const world::WorldQuery& world);

// The rider falls off after a hard side impact; `normal` points toward the bike. Also slows a moving
// vehicle that hit the bike. True when a fall started.
bool two_wheeler_fall(TwoWheelerState& s, Vehicle& v, physics::Physics& physics, const BodyHandle& body,
                      double impact_speed, const std::array<float, 3>& normal, const std::optional<OtherBody>& other);

// After each physics step: bounds the body's speed and stands it upright on its heading.
void two_wheeler_hold(const TwoWheelerState& s, const Vehicle& v, physics::Physics& physics, const BodyHandle& body);

// One tick of the ramp-jump controller: may launch a flight off a lip crossed at speed and carries
// a running flight on. `ground` is the followed ground level, `allowed` the rider's permission.
RampJumpStep two_wheeler_ramp_jump(TwoWheelerState& s, const Vehicle& v, const physics::Physics& physics,
                                   const BodyHandle& body, const world::WorldQuery& world, double follow_vy,
                                   double ground, double dt, double speed, bool allowed);

}  // namespace dv::vehicle
