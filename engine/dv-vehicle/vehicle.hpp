#pragma once
// A car's physical record: model data, chassis constants fixed at the build, and the state the
// drive models change every tick; plus the handle of its body in the physics world.
#include "dv-physics/physics.hpp"
#include "dv-vehicle/drive_input.hpp"
#include "dv-vehicle/handling.hpp"
#include "dv-vehicle/model_table.hpp"
#include "dv-vehicle/rider_pose.hpp"
#include "dv-vehicle/tyres.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dv::world {
class WorldQuery;
}

namespace dv::vehicle {

// Per-wheel detector of a kerb or ramp lip; heights unknown are NaN.
struct RampLipDetector {
    double last_height = NAN;
    double rise_sum = 0.0;
    double rise_time = 0.0;
    double drop_top = NAN;
    double drop_minimum = NAN;
    double drop_time = 0.0;
    double rise_start = NAN;
};

struct WheelState {
    std::optional<double> previous_distance;
    std::optional<double> previous_ray_distance;
    double mount_x = 0.0, mount_z = 0.0, radius = 0.0;
    double rest_length = 0.0;  // radius + 0.32
    double compression = 0.0, load = 0.0, compression_rate = 0.0, suspension_extra = 0.0;
    RampLipDetector lip;
    double last_contact_height = NAN;
    double ground_rise_speed = 0.0;
    std::uint8_t steered = 0;
    std::uint8_t on_ground = 0;
};

// A car entering or leaving water, for the game's effects.
struct MotionEvent {
    double x = 0.0, z = 0.0;
    double speed = 0.0;          // planar
    double dir_x = 0.0, dir_z = 0.0;
    std::uint8_t flag = 0;
};

// The controls of one tick as callers hand them to a car.
struct CarInput {
    double throttle = 0.0;  // 0..1
    double brake = 0.0;     // 0..1
    double steer = 0.0;     // -1..1
    std::array<std::uint8_t, 8> buttons{};  // [0] handbrake, [1] boost
};

// How a game mode shapes boosting; absent means the standard burn, thrust and kick.
struct BoostProfile {
    double burn_rate = 0.0;  // gauge per second
    double thrust_factor = 1.0;
    double kick_strength = 0.45;
    std::uint8_t kind = 0;
};

// The solver's burnout memory between ticks.
struct BurnoutRecord {
    double since_launch = 9.0;
    double time = 0.0;
    double boost = 0.0;  // launch boost, decays after the launch
};

// The solver's drift as the scorer reads it.
struct DriftRecord {
    std::uint8_t latched = 0;
    std::uint8_t spun_out = 0;
    double side = 0.0;  // -1 or +1
    double time = 0.0;
    double cleared = 0.0;
    double timer = 0.0;
    double angle = 0.0;
    double start_speed = 0.0;
    double no_drift_time = 0.0;
    double constant = 0.4;
};

struct Vehicle {
    // Model data.
    VehicleSpec spec;
    std::string model_id;
    std::vector<WheelState> wheels;
    Handling handling;
    BodyShape shape;
    double wheel_radius = 0.0;
    std::array<std::uint8_t, 5> upgrade_levels{};  // engine, turbo, tyres, suspension, weight

    // Chassis constants.
    double wheelbase = 0.0;
    double mass_centre_y = 0.0, mass_centre_z = 0.0;
    double front_axle = 0.0, rear_axle = 0.0;  // from the mass centre
    double inertia_pitch = 0.0, inertia_yaw = 0.0, inertia_roll = 0.0;
    double spring_rate = 0.0, damper_rate = 0.0;  // per wheel
    double two_wheeler_factor = 1.0;

    // Motion state.
    double x = 0.0, y = 0.0, z = 0.0;
    double heading = 0.0;
    double vx = 0.0, vy = 0.0, vz = 0.0;
    std::array<double, 3> body_velocity{};  // before the physics step
    double speed = 0.0;                     // signed forward speed
    double yaw_rate = 0.0;
    double steer_state = 0.0;
    double wheel_slip = 0.0;
    double sink_depth = 0.0;

    // Drive state.
    std::optional<RiderPose> rider_pose;  // two-wheelers only
    double top_speed = 0.0;  // working copy others may lower
    double engine_rpm = 900.0;
    std::int32_t gear = 1;
    double throttle_smooth = 0.0;
    std::int32_t contacts = 4;
    double boost_gauge = 0.4;
    double refill_scale = 1.0;
    double grip_factor = 1.0;
    std::optional<std::uint8_t> surface_override;  // soft-ground kind 0..3
    TyreState tyres;
    bool boost_active = false;
    bool tyre_limp = false;
    bool passive = false;
    bool sway_off = false;

    // Boost and the top-speed limiter.
    bool boost_spent = false;      // ran dry while held; cleared on release
    bool boost_overspeed = false;  // may coast above the cap after a boost
    double boost_time = 0.0;
    double boost_kick = 0.0;
    double boost_blend = 0.0;
    std::optional<BoostProfile> boost_profile;
    bool player_physics = false;
    bool has_boost = false;
    bool returning = false;
    double damage = 0.0;  // 0..1, wrecked at 1
    double stun_time = 0.0;
    double spin_hold = 0.0;
    bool airborne = false;
    bool upside = false;
    // Where a reset puts the car.
    double reset_x = 0.0, reset_y = 0.0, reset_z = 0.0, reset_heading = 0.0;
    double upside_time = 0.0;
    double stuck_time = 0.0;
    double spin_rate = 0.0, spin_time = 0.0, spin_duration = 0.0;
    double climb_cap_time = 0.0;
    double float_blend = 0.0;
    float water_lift = 0.0f;
    double afloat_clock = 0.0;
    std::optional<MotionEvent> water_entry, water_exit;
    bool braking = false;
    // Afloat display values (read by the drift scorer and the drawing code).
    double planing = 0.0;
    double bob = 0.0;
    double slip_angle = 0.0;
    bool sliding = false;
    double slide_strength = 0.0;
    double slide_time = 0.0;
    bool near_edge = false;
    bool wall_slid = false;
    bool amphibious = false;
    bool afloat = false;
    bool drifting = false;  // sliding sideways
    double impact_speed = 0.0;  // largest impact speed of the tick
    // The solver's drift record as the scorer reads it.
    bool drift_latched = false;
    double drift_angle = 0.0;
    DriftRecord drift;
    std::optional<BurnoutRecord> burnout;
    // Copies of the rider pose that the scorer reads (meaningful while a rider pose is present).
    double fall_timer = -1.0;  // below 0 while riding
    double wheelie = 0.0;
    double lean_display = 0.0;
    double drift_level = 0.0;  // a two-wheeler's slip angle

    static Vehicle build(std::string_view model_id, CarUpgrades upgrades);
    static Vehicle make(std::string model_id, const VehicleSpec& spec, const Handling& handling,
                        const std::vector<WheelMount>& mounts, const BodyShape& shape);

    // The largest front-wheel angle at a speed that keeps a turn within the tyres' grip.
    double max_steer_at_speed(double speed) const;
    void update_engine(double dt, double speed, double throttle, bool free_rev, double clock);

    // Boost: true when the car boosts this tick.
    bool boost_step(double dt, const CarInput& input, bool allowed);
    void refill_boost(double amount);
    // The speed change to add this tick for the top-speed limiter (and a running boost).
    double speed_limit_step(double speed, double dt, const CarInput* input, double target_speed);

    DriveResult arcade_step(double dt, const DriveInput& in);
    DriveResult coast_step(double dt, const DriveInput& in) const;
    void surface_step(const world::WorldQuery& query, Motion& motion, const DriveInput& in, double dt) const;
    void surface_resistance(const world::WorldQuery& query, Motion& motion, const DriveInput& in, double dt) const;
};

void tyre_limp_governor(bool limp, bool use_cap, double top, Motion& motion, const DriveInput& in, double dt);

// Feeds the visual sway from the velocity change over the physics step.
void feed_velocity(BodySway& sway, double dt, const Vehicle& v);

struct BodyHandle {
    double origin_x = 0.0, origin_z = 0.0;  // floating-origin offset
    std::uint32_t body_id = 0;
    physics::Vec3 collider_offset;
    physics::Vec3 centre_of_mass;

    static BodyHandle create(physics::Physics& world, const BodyShape& shape, double mass, std::uint32_t tag,
                             std::uint32_t sub_tag);
    physics::Vec3 centre_of_mass_world(const physics::Physics& world) const;
};

std::array<float, 3> relative_position_f32(double origin_x, double origin_z, double x, double y, double z);

// Puts a body at a world position: the position is taken relative to the handle's origin, the
// rotation (x, y, z, w) is passed on unchanged.
void place_body(const BodyHandle& body, physics::Physics& physics, const std::array<double, 3>& position,
                const std::array<float, 4>& rotation);

}  // namespace dv::vehicle
