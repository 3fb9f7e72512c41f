#pragma once
// The riding state of a bicycle, moped or motorbike, which moves kinematically instead of through
// the vehicle solver.
#include "dv-physics/physics.hpp"
#include "dv-vehicle/car.hpp"
#include "dv-vehicle/motorbike.hpp"
#include "dv-vehicle/rider_pose.hpp"
#include "dv-vehicle/vehicle.hpp"
#include "dv-world/world_query.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace dv::vehicle {

// Grip, rolling resistance and roughness of the ground under a two-wheeler.
struct SurfaceGrip {
    double grip = 1.15;
    double rolling = 0.012;
    double roughness = 0.0;
};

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
    // Free flight (crest take-offs, ledges, hops) and its landing.
    std::uint8_t flight_state = 0;  // 1 in free flight
    double flight_vy = 0.0, flight_time = 0.0;
    double landing_speed = 0.0;  // closing speed when the last free flight ended
    double air_clock = 0.0;      // s in the air
    double max_height = 0.0;     // highest point above the ground in this flight
    // Hop charge and air control.
    double hop_time = 0.0, hop_charge = 0.0;
    bool hop_held = false, hopped = false;
    bool air_latch = false;
    double air_pitch = 0.0, air_pitch_rate = 0.0;
    bool trick_latch = false;
    // Smoothed rider values, copied into the pose every tick.
    double rider_lean = 0.0, stand = 0.0, tuck = 0.0, crouch = 0.0, foot_down = 0.0, bar_turn = 0.0;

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

// One tick of a bicycle, moped or motorbike: the ride model chosen by the spec's motocross flag
// decides speed, yaw rate, height, lean and pose, then the body is stood upright on its heading and
// given the new velocity and spin.
void two_wheeler_step(TwoWheelerState& s, Vehicle& v, physics::Physics& physics, const BodyHandle& body,
                      const world::WorldQuery& world, double dt, const CarInput& controls);

// Ground following and free flight of the motocross model; returns the vertical velocity.
double two_wheeler_vertical_step(TwoWheelerState& s, double target_vy, double target_height, double ground_rise,
                                 double height, double vy, double dt, bool allow_take_off);

// The moped's four gears: (top speed of the gear, drive factor).
std::pair<double, double> moped_gearbox_step(MopedGearbox& g, double dt, double speed, const CarInput& controls);

// Copies the pose block (and the values the scorer reads) into the car.
void copy_rider_pose(const TwoWheelerState& s, Vehicle& v);

// Fills the body geometry, struts and display values of the pose from the motocross chassis.
void two_wheeler_rider_geometry(TwoWheelerState& s, const Vehicle& v, const ChassisParams& p, double front_ground,
                                double rear_ground, std::array<bool, 2> contacts, double probe_height,
                                double slope_lift, bool in_air);
// Smooths the rider's six values toward the stance the ride asks for.
void two_wheeler_rider_blends(TwoWheelerState& s, const ChassisParams& p, double dt, double speed, double steer,
                              bool in_air);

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
