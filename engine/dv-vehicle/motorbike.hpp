#pragma once
// The motocross bike's chassis: forward speed, wheelies and stoppies, lean, slip, two struts and a
// five-gear engine with an automatic box. Pure numbers per tick; the two-wheeler step turns them
// into body velocities.
#include <cstdint>

namespace dv::vehicle {

struct Strut {
    double pos = 0.0;  // m, positive = compressed
    double vel = 0.0;  // m/s
    bool bottomed = false;
};

struct EngineState {
    std::uint64_t gear = 1;  // 1..5
    double rpm = 1500.0;
    double shift_timer = 0.0;  // s
    bool clutch_slip = false;
};

struct ChassisState {
    double lean = 0.0, lean_rate = 0.0;
    double slip_angle = 0.0;  // heading minus direction of travel
    double pitch = 0.0;       // positive = front wheel up
    double pitch_rate = 0.0;
    double spin_blend = 0.0, skid_blend = 0.0, launch_blend = 0.0, dive_blend = 0.0, power_blend = 0.0;
    double steer_input = 0.0;
    double hold_time = 0.0;      // brake held while nearly stopped
    double launch_window = 0.0;  // counts down after opening the throttle from low speed
    double long_accel = 0.0;
    Strut front_strut, rear_strut;
    EngineState engine;  // survives a fall, unlike the rest
};

struct ChassisParams {
    double axle_base = 1.4, cg_from_rear = 0.658, cg_height = 0.7, travel = 0.3;
    double accel = 0.0, brake = 0.0, vmax = 5.0;
};

struct ChassisInputs {
    double throttle = 0.0, brake = 0.0, steer = 0.0, hop_charge = 0.0;
    bool skid = false, clutch_launch = false;
};

struct GroundInputs {
    double front_accel = 0.0, rear_accel = 0.0;  // vertical acceleration of the ground under each wheel
    double grip = 1.15, rolling = 0.012, roughness = 0.0;
    double slope = 0.0;  // rise over run along the heading
    double boost_margin = 0.0;
    bool front_contact = true, rear_contact = true, in_air = false;
};

struct ChassisOutput {
    double speed = 0.0;  // along the heading
    double yaw_rate = 0.0;
    double wheel_speed = 0.0;  // rear wheel surface speed, wheelspin included
    double lateral_accel = 0.0;
};

// One tick of the chassis; `speed` is the bike's forward speed.
void motorbike_chassis_step(ChassisOutput& out, ChassisState& c, double dt, const ChassisParams& p,
                            const ChassisInputs& in, const GroundInputs& ground, double speed);

// Steps the engine and its automatic box; returns the drive acceleration (m/s2), negative when the
// engine brakes.
double motorbike_engine_step(EngineState& e, double dt, const ChassisParams& p, double speed, double throttle,
                             bool driven);

// One suspension strut toward `rest` (grounded, forced by the ground) or full extension (in the air).
void strut_step(Strut& s, double dt, double travel, double ground_accel, double rest, bool grounded);

}  // namespace dv::vehicle
