#include "dv-vehicle/maths.hpp"
#include "dv-vehicle/two_wheeler.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace dv::vehicle {

namespace {

constexpr std::array<SurfaceGrip, 10> kGroundGrip{{
    {1.15, 0.012, 0.0},   // road
    {1.05, 0.014, 0.05},  // klinkers
    {1.05, 0.014, 0.05},  // tegels
    {0.8, 0.03, 0.7},     // gravel
    {0.76, 0.045, 0.6},   // other ground
    {0.88, 0.035, 0.8},   // dirt or shore ramp
    {0.62, 0.1, 1.0},     // sand
    {0.5, 0.24, 1.0},     // open water
    {1.15, 0.012, 0.0},   // bridge road
    {1.15, 0.012, 0.0},   // concrete
}};

}  // namespace

SurfaceGrip surface_grip_for(const Vehicle& v, const world::WorldQuery& world) {
    SurfaceGrip g;
    const std::uint8_t over = v.surface_override.value_or(0);
    if (over == 1) {
        g = {0.62, 0.1, 1.0};
    } else if (over == 2) {
        g = {0.5, 0.24, 1.0};
    } else if (over == 3) {
        g = {0.16, 0.02, 1.0};
    } else {
        const std::uint8_t kind = world.ground_kind(v.x, v.z);
        // A kind outside the table reads as plain road.
        g = kind < kGroundGrip.size() ? kGroundGrip[kind] : kGroundGrip[0];
    }
    const double f = std::isfinite(v.grip_factor) ? std::clamp(v.grip_factor, 0.2, 1.2) : 0.2;
    g.grip *= f;
    return g;
}

TwoWheelerState two_wheeler_new(Vehicle& v) {
    TwoWheelerState s;
    s.jump_enabled = 1;
    two_wheeler_reset(s, v);
    return s;
}

void two_wheeler_reset(TwoWheelerState& s, Vehicle& v) {
    s.pose = RiderPose{};
    copy_rider_pose(s, v);
    if (v.spec.manual || v.model_id == "brommer_sport") {
        s.gearbox = MopedGearbox{};
        s.gearbox->automatic = !v.spec.manual;
    } else {
        s.gearbox.reset();
    }
    s.air_clock = s.max_height = 0.0;
    s.hop_timer = -1.0;
    s.hop_latch = false;
    s.road.reset();
    s.flight_state = 0;
    s.clock = s.next_road_time = 0.0;
    s.last_probe_height = NAN;
    s.ground_rise = s.ground_rise_prev = s.follow_rise = s.ground_rise_time = 0.0;
    s.vertical_limit = 4.0;
    s.air_state = 0;
    s.lip = RampLipDetector{};
    // The ride block: ground memory, surface, chassis and engine start afresh.
    s.wheel_ground = {NAN, NAN};
    s.wheel_ground_speed = {};
    s.ground_pitch = s.ground_pitch_rate = 0.0;
    s.surface = SurfaceGrip{};
    s.surface_countdown = 0;
    s.chassis = ChassisState{};
    s.flight_vy = s.flight_time = s.landing_speed = 0.0;
    s.hop_time = s.hop_charge = 0.0;
    s.hop_held = s.hopped = s.air_latch = s.trick_latch = false;
    s.air_pitch = s.air_pitch_rate = 0.0;
    s.rider_lean = s.stand = s.tuck = s.crouch = s.foot_down = s.bar_turn = 0.0;
}

void copy_rider_pose(const TwoWheelerState& s, Vehicle& v) {
    v.rider_pose = s.pose;
    v.fall_timer = s.pose.fall_timer;
    v.wheelie = s.pose.wheelie;
    v.lean_display = s.pose.lean_display;
}

ChassisParams two_wheeler_chassis_params(const Vehicle& v) {
    ChassisParams p;
    p.axle_base = clamp_finite(v.spec.wheelZ[0] - v.spec.wheelZ[1], 1.0, 2.0);
    if (p.axle_base == 0.0) p.axle_base = 1.0;
    p.cg_from_rear = 0.47 * p.axle_base;
    p.cg_height = 0.7;
    p.travel = clamp_finite(v.spec.suspensionTravel, 0.28, 0.5);
    if (p.travel == 0.0) p.travel = 0.28;
    p.accel = std::isfinite(v.handling.accel) ? v.handling.accel : 0.0;
    p.brake = std::isfinite(v.handling.brake) ? v.handling.brake : 0.0;
    const double own = v.handling.top_speed, working = v.top_speed;
    const double top = !std::isfinite(own) ? working : !std::isfinite(working) ? own : std::min(own, working);
    p.vmax = std::isfinite(top) ? std::max(top, 5.0) : 5.0;
    return p;
}

bool two_wheeler_fall(TwoWheelerState& s, Vehicle& v, physics::Physics& physics, const BodyHandle& body,
                      double impact_speed, const std::array<float, 3>& normal, const std::optional<OtherBody>& other) {
    RiderPose& p = s.pose;
    const double threshold = v.spec.is_police() ? (other ? 0.7 : 4.5) : 10.5;
    const bool hard = impact_speed > threshold && std::fabs(double(normal[1])) < 0.65;
    const bool falls = hard && p.fall_timer < 0.0 && p.fall_cooldown == 0.0;
    if (falls) {
        p.fall_timer = 0.0;
        p.fall_cooldown = 3.75;
        p.trick_kind = 0;
        p.trick_timer = p.wobble = p.wheelie = p.hop_height = p.stoppie = p.slip_display = p.slip_angle =
            p.lock_blend = 0.0;
        p.front_sag = p.rear_sag = p.body_pitch = p.body_roll = p.body_lift = p.body_shift = 0.0;
        p.rider_lean = p.stand = p.tuck = p.crouch = p.foot_down = p.bar_turn = 0.0;
        s.hop_timer = -1.0;
        const EngineState engine = s.chassis.engine;
        s.chassis = ChassisState{};
        s.chassis.engine = engine;
        s.flight_state = 0;
        s.air_clock = s.max_height = 0.0;
        // The ride block: ground memory, hop, air pitch and rider values start afresh.
        s.wheel_ground = {NAN, NAN};
        s.wheel_ground_speed = {};
        s.ground_pitch = s.ground_pitch_rate = 0.0;
        s.hop_time = s.hop_charge = 0.0;
        s.hop_held = s.air_latch = false;
        s.air_pitch = s.air_pitch_rate = 0.0;
        s.landing_speed = 0.0;
        s.rider_lean = s.stand = s.tuck = s.crouch = s.foot_down = s.bar_turn = 0.0;
        v.impact_speed = 8.0;
        v.damage = 0.0;
        const auto push = [](float n, double own) {
            const double x = double(n) + 0.12 * own;
            return std::isfinite(x) ? float(std::clamp(x, -2.5, 2.5)) : 0.0f;
        };
        physics.set_body_velocity(body.body_id,
                                  {push(normal[0], v.body_velocity[0]), 0.0f, push(normal[2], v.body_velocity[2])});
        physics.set_body_spin(body.body_id, {});
    }
    if (hard && other && other->is_vehicle && !other->parked) {
        const auto finite = [](double x) { return std::isfinite(x) ? x : 0.0; };
        physics.set_body_velocity(other->slot, {float(0.25 * finite(other->vx)), float(clamp_finite(other->vy, -1.0, 1.0)),
                                                float(0.25 * finite(other->vz))});
    }
    copy_rider_pose(s, v);
    return falls;
}

void two_wheeler_hold(const TwoWheelerState& s, const Vehicle& v, physics::Physics& physics, const BodyHandle& body) {
    const physics::Vec3 vel = physics.body_velocity(body.body_id);
    double vx = vel.x, vy = vel.y, vz = vel.z;
    const double planar = vehicle::hypot(vx, vz);
    const double ceiling =
        s.pose.fall_timer >= 0.0 ? 3.0 : v.handling.top_speed + (v.spec.bicycle ? 1.944444 : 6.666667) + 3.0;
    const bool too_fast = !(planar <= ceiling);  // a non-finite speed counts as too fast
    if (too_fast || std::fabs(vy) > s.vertical_limit || !std::isfinite(vy)) {
        if (too_fast) {
            const double k = std::isfinite(planar) ? ceiling / planar : 0.0;
            vx *= k;
            vz *= k;
        }
        vy = std::isfinite(vy) ? std::clamp(vy, -s.vertical_limit, s.vertical_limit) : 0.0;
        physics.set_body_velocity(body.body_id, {float(vx), float(vy), float(vz)});
    }
    physics::BodyPose pose = physics.body_pose(body.body_id);
    const physics::Quat& q = pose.rotation;
    const double yaw = std::atan2(2.0 * (double(q.w) * q.y + double(q.x) * q.z), 1.0 - 2.0 * (double(q.x) * q.x + double(q.y) * q.y));
    pose.rotation = physics::Quat{0.0f, float(std::sin(yaw / 2.0)), 0.0f, float(std::cos(yaw / 2.0))};
    physics.set_body_pose(body.body_id, pose);
}

}  // namespace dv::vehicle
