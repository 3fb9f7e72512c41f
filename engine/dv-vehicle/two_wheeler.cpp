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

void two_wheeler_hold(const TwoWheelerState& s, const Vehicle& v, physics::Physics& physics, const BodyHandle& body) {
    const physics::Vec3 vel = physics.body_velocity(body.body_id);
    double vx = vel.x, vy = vel.y, vz = vel.z;
    const double planar = vehicle::hypot(vx, vz);
    const double ceiling =
        s.fall_timer >= 0.0 ? 3.0 : v.handling.top_speed + (v.spec.bicycle ? 1.944444 : 6.666667) + 3.0;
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
