#pragma once
// The pose block of a two-wheeler: what it is drawn from. The two-wheeler model keeps it in its
// state and copies it whole into the car every tick, so readers of the car see the same values.
#include <array>
#include <cstdint>

namespace dv::vehicle {

struct RiderPose {
    double front_sag = 0.0, rear_sag = 0.0;  // strut compression, at most 0.3 m
    double body_pitch = 0.0, body_roll = 0.0, body_lift = 0.0, body_shift = 0.0;
    double rider_lean = 0.0, stand = 0.0, tuck = 0.0, crouch = 0.0, foot_down = 0.0, bar_turn = 0.0;
    double fall_timer = -1.0, fall_cooldown = 0.0;  // fall_timer: -1 while riding, counting up while fallen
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

}  // namespace dv::vehicle
