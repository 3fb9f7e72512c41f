#pragma once
// The drive model of a four-wheeled player car: a planar solver with an engine, a six-speed
// automatic gearbox and clutch, two axles with differentials, four spinning wheels on brush tyres
// and a set of driving aids. The car step hands it the measured loads and contacts and takes back
// the new planar velocity and yaw rate.
#include "dv-core/result.hpp"
#include "dv-vehicle/vehicle.hpp"

#include <array>
#include <cstdint>

namespace dv::world {
class WorldQuery;
}

namespace dv::vehicle {

// rad/s to rev/min.
inline constexpr double kRadToRpm = 9.549296585513721;

struct GevpTuning {
    double follow_speed_lo = 12.0;
    double follow_rate_lo = 9.0;
    double follow_speed_hi = 50.0;
    double follow_rate_hi = 3.6;
    double filter_speed_lo = 6.0;
    double filter_tau_lo = 0.1;
    double filter_speed_hi = 25.0;
    double filter_tau_hi = 0.02;
    std::array<double, 6> gear_ratios{3.8, 2.4, 1.8, 1.45, 1.2, 1.0};
    std::array<double, 6> lat_curve{};  // (speed, lateral g) x 3; off while [1] is 0
    double steer_rate_in = 4.25;
    double steer_rate_out = 11.0;
    double steer_rate_speed = 0.03;
    double grip_scale = 1.4;
    double torque_factor = 2.4;
    double gearing_margin = 1.12;
    double drag_balance = 0.7;
    double tc_slip = 0.3;
    double shift_time = 0.18;
    double reverse_top_speed = 8.5;
    double boost_accel = 9.0;
    double engine_inertia = 0.25;
    double load_transfer = 0.5;
    double reserved = 0.0;  // kept in the set, read by nothing
    double yaw_accel_g = 3.0;
    double yaw_rate_min = 0.75;
    double yaw_brake_boost = 0.35;
    double yaw_boost_speed = 26.0;
    double follow_rate_return = 12.0;
    double slip_limit_g = 1.1;
    double slip_limit_angle = 0.07;
    double slip_limit_rate = 6.0;
    double road_yaw_clamp = 0.0;
    double road_gain = 1.1;
    double road_max_error = 0.22;
    double road_centred_time = 0.25;
    double steer_limit_g = 1.3;
    double rear_grip = 1.1;
    double drift_slip_allowance = 0.44;
    double drift_rise = 4.5;
    double drift_fall = 6.0;
    std::array<double, 4> drift_window{4.0, 7.0, 32.0, 42.0};
    double yaw_inertia_scale = 0.7;
    double handbrake_factor = 2.0;
    double road_drift_clamp = 0.3;
    double road_drift_steer_same = 0.25;
    double road_drift_steer_opposite = 0.08;
    double drift_button_threshold = 0.85;
    double drift_counter_boost = 2.5;
    double filter_tau_return = 0.03;
    double latched_accel_g = 1.5;
    double low_speed_steer = 0.55;
    double latched_rate_min = 0.45;
    double power_drift_gate = 1.0;
    double button_drift_gate = 1.0;
    double reverse_straighten = 0.0;

    // The player's set: c sizes the torque, d scales the lateral curve.
    static GevpTuning player(double c, double d);
};

struct GevpWheel {
    std::uint64_t spec_index = 0;
    double x = 0.0, z = 0.0;
    double radius = 0.0;
    double inertia = 0.0;
    double tread_stiffness = 245.0;
    double patch_half_length = 0.2;
    double steer_factor = 0.0;
    double toe = 0.0;
    double ackermann = 0.0;
    double spin = 0.0;
    double slip_speed = 0.0;
    double net_torque = 0.0;
    double force_lat = 0.0;
    double force_long = 0.0;
    double slip_angle = 0.0;
    double slip_ratio = 0.0;
    double abs_until = 0.0;
    double abs_release = 0.03;
    double abs_threshold = -12.0;
    double angle = 0.0;
    double u_w = 0.0;
    double v_w = 0.0;
    double effective_mass = 0.0;
    double drive_inertia = 0.0;
    std::uint8_t front = 0;
    std::uint8_t plus_side = 0;
    std::uint8_t gripping = 0;
    std::uint8_t driven = 0;
    std::uint8_t locked = 0;
};

struct GevpAxle {
    std::uint64_t first = 0, second = 1;
    double spin_inertia = 0.0;
    double brake_share = 0.5;
    double split = 0.5;
    double lock_bias = 0.0;
    double radius_ratio = 1.0;
    double lock_torque = 200.0;
    std::uint8_t driven = 0;
    std::uint8_t handbrake = 0;
};

struct GevpAssist {
    double p0 = 0, p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0, p6 = 0, p7 = 0, p8 = 0, p9 = 0, p10 = 0, p11 = 0,
           p12 = 0, p13 = 0;
    bool p14 = true;
};

struct GevpInput {
    double vx = 0.0, vz = 0.0, yaw_rate = 0.0, heading = 0.0;
    double throttle = 0.0, brake = 0.0, steer = 0.0;
    std::array<std::uint8_t, 8> buttons{};  // [0] handbrake, [1] boost, [5] drift, [6] steer hold
    std::uint8_t grounded = 0;
    std::uint8_t assists_on = 1;
    std::uint8_t slip_strong = 0;
    std::uint8_t slip_light = 0;
};

struct GevpOutput {
    double vx = 0.0, vz = 0.0, yaw_rate = 0.0;
    double throttle = 0.0, brake = 0.0;
    double forward_speed = 0.0;
    bool burnout = false;
};

struct Gevp {
    std::array<GevpWheel, 4> wheels{};
    std::array<GevpAxle, 2> axles{};
    GevpTuning tuning;
    double mass = 0.0;
    double wheelbase = 0.0;
    double front_weight = 0.5;
    double track = 1.5;
    std::array<double, 6> gear_ratios{};
    double reverse_ratio = 3.3;
    double redline_rpm = 7000.0;
    double idle_rpm = 1000.0;
    double clutch_rpm = 3000.0;
    double engine_inertia = 0.25;
    double engine_friction = 0.005;
    double driveline_inertia = 0.02;
    double shift_time = 0.18;
    double spin_limit = 8.0;
    double awd_base = 0.0;
    double top_speed = 0.0;
    double final_drive = 0.0;
    double peak_torque = 0.0;
    double clutch_torque_max = 0.0;
    double drag = 0.1;
    double brake_torque = 0.0;
    double grip = 0.0;
    double assist_grip = 0.5;
    double handbrake_torque = 0.0;
    double steer_rate = 0.0;
    double yaw_inertia = 0.0;
    double reverse_scale = 1.0;
    double clock = 0.0;
    double ground_w = 0.0, ground_u = 0.0, ground_speed = 0.0;
    double rpm = 1000.0;
    double steer_state = 0.0;
    double steer_angle = 0.0;
    double throttle_filtered = 0.0;
    double brake_ramp = 0.0;
    double clutch_open = 0.0;
    double engine_torque = 0.0;
    double clutch_torque = 0.0;
    double shift_end = 0.0;
    double last_shift = -9.0;
    double awd_engage = 0.0;
    double front_share = 0.0;
    double counter_authority = 1.0;
    double hb_blend = 0.0;
    double drift = 0.0;
    double drift_dir = 0.0;
    double flick_sign = 0.0;
    double flick_timer = 0.0;
    double flick_boost = 0.0;
    double steer_smooth = 0.0;
    double centred_time = 0.0;
    double hb_held = 0.0;
    double long_accel = 0.0;
    double load_sum = 0.0;
    double pull_away = 0.0;
    double launch_time = 0.0;
    double launch_start = 0.0;
    double launch_speed = 0.0;
    double hill_hold = 0.0;
    double hb_entry_speed = 0.0;
    double wobble_power = 0.6;
    double wobble_time = 1.8;
    double wobble_strength = 0.0;
    double wobble_dir = 1.0;
    double wobble_yaw = 0.0;
    double wobble_on = 0.0;
    double unblocked_time = 9.0;
    double standstill_time = 0.0;
    std::int32_t gear = 0;
    std::int32_t target_gear = 0;
    std::uint32_t wobble_count = 0;
    std::uint8_t assists = 1;
    std::uint8_t shifting = 0;
    std::uint8_t limiter = 0;
    std::uint8_t clutch_slip = 0;
    std::uint8_t traction_cut = 0;
    std::uint8_t steer_latch = 0;
    std::uint8_t pedals_rearmed = 1;
    std::uint8_t pull_kick = 0;
    std::uint8_t launch_control = 0;
    std::uint8_t launch_allowed = 0;
    std::uint8_t launch_used = 0;
    std::uint8_t edge_assist_on = 0;
    std::uint8_t block_b = 0;
    std::uint8_t obstacle_ahead = 0;
    std::uint8_t hb_prev = 0;
    std::uint8_t hb_low_speed = 0;
    std::uint8_t drift_allowed = 1;
    std::uint8_t wobble_armed = 1;

    // Fails for a wheel list of fewer than four wheels.
    static Result<Gevp> for_car(const Vehicle& vehicle);
    static Result<Gevp> build(const Vehicle& vehicle, const GevpTuning& tuning);
    void reset();

    // Total ratio of a gear: negative in reverse, 0 in neutral.
    double gear_ratio(std::int32_t g) const;
    void request_shift(std::int32_t delta);
    void finish_shift();
    void end_launch_control();
    double axle_spin(std::size_t axle) const;
    double axle_mean_spin(std::size_t axle) const;
    // Mean spin of the driven wheels, 0 when none is driven.
    double driven_mean_spin() const;
};

// Engine torque as a share of the peak at x = rpm / redline.
double torque_curve(double x);
GevpAssist assist_params(const Gevp& g);
// Three (x, y) points: flat below x0 and above x2, linear between.
double piecewise_ramp(const std::array<double, 6>& points, double x);
// One wheel's spin over a sub-step; returns the torque efficiency.
double wheel_spin_step(GevpWheel& w, double drive_torque, double drive_inertia, double brake_torque, bool abs_ok,
                       double h, double clock);

GevpOutput gevp_step(Gevp& g, Vehicle& vehicle, const world::WorldQuery& query, double dt, const GevpInput& in);

}  // namespace dv::vehicle
