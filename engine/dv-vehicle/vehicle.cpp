#include "dv-vehicle/vehicle.hpp"

#include "dv-vehicle/maths.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

namespace {

constexpr double kG = 9.81;
constexpr double kStaticSink = 0.11;  // a wheel sinks this far under its static load
constexpr std::array<double, 7> kGearBands = {0, 9, 16, 23, 31, 40, 99};

}  // namespace

Vehicle Vehicle::build(std::string_view model_id, CarUpgrades upgrades) {
    const VehicleSpec& spec = vehicle_spec(model_id);
    const Handling handling = base_handling(spec, model_id).with_upgrades(upgrades);
    const BodyShape shape = body_shape(spec, handling.mass);
    Vehicle v = make(std::string(model_id), spec, handling, spec.wheels(), shape);
    const UpgradeLevels l = vehicle::upgrade_levels(upgrades);
    v.upgrade_levels = {l.engine, l.turbo, l.tyres, l.suspension, l.weight};
    return v;
}

Vehicle Vehicle::make(std::string model_id, const VehicleSpec& spec, const Handling& handling,
                      const std::vector<WheelMount>& mounts, const BodyShape& shape) {
    Vehicle v;
    double front = -INFINITY, rear = INFINITY;
    for (const WheelMount& m : mounts) {
        WheelState w;
        w.mount_x = m.x;
        w.mount_z = m.z;
        w.radius = m.radius;
        w.rest_length = m.radius + 0.32;
        w.steered = m.steered ? 1 : 0;
        v.wheels.push_back(w);
        if (m.steered) {
            front = std::max(front, m.z);
        } else {
            rear = std::min(rear, m.z);
        }
    }
    // A layout without a steered (or an unsteered) wheel takes the spec's axle, so that the axle
    // arms stay finite and the drive step never meets an infinite lever.
    if (!std::isfinite(front)) front = spec.wheelZ[0];
    if (!std::isfinite(rear)) rear = spec.wheelZ[1];
    v.front_axle = front - shape.mass_z;
    v.rear_axle = rear - shape.mass_z;
    const double d = spec.wheelZ[0] - spec.wheelZ[1];
    v.wheelbase = d == 0.0 ? 2.6 : std::max(std::fabs(d), 1.8);
    if (!std::isfinite(v.wheelbase)) v.wheelbase = 2.6;
    const double n = mounts.empty() ? 1.0 : double(mounts.size());
    const double m = handling.mass / n;
    v.spring_rate = kG * m / kStaticSink;
    v.damper_rate = 1.24 * std::sqrt(m * v.spring_rate);
    v.two_wheeler_factor = spec.twoWheeler ? 0.35 : 1.0;

    v.spec = spec;
    v.model_id = std::move(model_id);
    v.handling = handling;
    v.shape = shape;
    v.wheel_radius = spec.r;
    v.inertia_pitch = shape.inertia_pitch;
    v.inertia_yaw = shape.inertia_yaw;
    v.inertia_roll = shape.inertia_roll;
    v.mass_centre_y = shape.mass_y;
    v.mass_centre_z = shape.mass_z;
    v.top_speed = handling.top_speed;
    return v;
}

double Vehicle::max_steer_at_speed(double speed) const {
    const double s = std::max(std::fabs(speed), 6.0);
    const double angle = std::atan(handling.grip * wheelbase * kG * 1.08 / (s * s)) + 0.015;
    return std::min(angle, 0.62);
}

void Vehicle::update_engine(double dt, double speed, double throttle, bool free_rev, double clock) {
    throttle_smooth += std::min(2.5 * dt, 1.0) * (throttle - throttle_smooth);
    const double k = std::max(top_speed, 20.0) / 51.0;
    auto rpm_of = [&](int g) {
        const double lower = kGearBands[std::size_t(g - 1)] * k * 0.55;
        const double upper = kGearBands[std::size_t(g)] * k;
        return std::max(speed - lower, 0.0) / (upper - lower) * 5300.0 + 1100.0;
    };
    gear = std::clamp(gear, 1, 6);
    const double tau = throttle_smooth;
    if (gear <= 5 && rpm_of(gear) > std::pow(tau, 1.5) * 3600.0 + 2800.0) {
        gear += 1;
    } else if (gear >= 2 && tau * 2200.0 + 2400.0 > rpm_of(gear - 1)) {
        gear -= 1;
    }
    double target;
    if (free_rev) {
        target = 5200.0 + 250.0 * std::sin(clock * 1000.0 / 40.0);
    } else {
        target = std::clamp(rpm_of(gear), 900.0, 7000.0);
        if (wheel_slip > 0.2) target = std::min(target + 1500.0 * wheel_slip, 7000.0);
    }
    engine_rpm += std::min(10.0 * dt, 1.0) * (target - engine_rpm);
}

void feed_velocity(BodySway& sway, double dt, const Vehicle& v) {
    if (!(dt > 0.0)) return;
    const double a = v.heading;
    const double ax = (v.vx - v.body_velocity[0]) / dt;
    const double az = (v.vz - v.body_velocity[2]) / dt;
    double lat = std::cos(a) * ax - std::sin(a) * az;
    double lon = std::sin(a) * ax + std::cos(a) * az;
    double vert = std::clamp((v.vy - v.body_velocity[1]) / dt, -30.0, 45.0);
    if (v.contacts < 2 || v.sway_off) lat = lon = vert = 0.0;
    sway.step(dt, lat, lon, vert);
}

BodyHandle BodyHandle::create(physics::Physics& world, const BodyShape& shape, double mass, std::uint32_t tag,
                              std::uint32_t sub_tag) {
    physics::BodySpec s;
    s.half_extents = {float(shape.half_width), float(shape.half_height), float(shape.half_length)};
    s.mass = float(mass);
    s.centre_of_mass = {float(shape.mass_x), float(shape.mass_y), float(shape.mass_z)};
    s.collider_offset = {float(shape.box_x), float(shape.box_y), float(shape.box_z)};
    s.friction = 0.3f;
    s.restitution = 0.1f;
    s.linear_damping = 0.0f;
    s.angular_damping = 0.1f;
    s.tag = tag;
    s.sub_tag = sub_tag;
    s.ccd = 1;
    BodyHandle h;
    h.body_id = world.add_body(s);
    h.collider_offset = s.collider_offset;
    h.centre_of_mass = s.centre_of_mass;
    return h;
}

physics::Vec3 BodyHandle::centre_of_mass_world(const physics::Physics& world) const {
    const physics::BodyPose p = world.body_pose(body_id);
    const auto r = quat_rotate({p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w},
                               {centre_of_mass.x, centre_of_mass.y, centre_of_mass.z});
    return {float(p.position.x + r[0]), float(p.position.y + r[1]), float(p.position.z + r[2])};
}

std::array<float, 3> relative_position_f32(double origin_x, double origin_z, double x, double y, double z) {
    return {float(x - origin_x), float(y), float(z - origin_z)};
}

void place_body(const BodyHandle& body, physics::Physics& physics, const std::array<double, 3>& position,
                const std::array<float, 4>& rotation) {
    const auto p = relative_position_f32(body.origin_x, body.origin_z, position[0], position[1], position[2]);
    physics.set_body_pose(body.body_id, physics::BodyPose{{rotation[0], rotation[1], rotation[2], rotation[3]},
                                                          {p[0], p[1], p[2]}});
}

}  // namespace dv::vehicle
