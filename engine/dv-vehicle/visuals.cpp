#include "dv-vehicle/car.hpp"
#include "dv-vehicle/maths.hpp"
#include "dv-vehicle/two_wheeler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::vehicle {

namespace {

// A wheel turned on by `step` radians, kept in [0, 2 pi).
double advance_spin(double spin, double step) {
    double a = std::fmod(step + spin, 2.0 * std::numbers::pi);
    if (a < 0.0) a += 2.0 * std::numbers::pi;
    return std::isfinite(a) ? a : 0.0;
}

}  // namespace

void Car::update_wheel_visuals(const world::WorldQuery* query) {
    Vehicle& v = vehicle;
    if (v.rider_pose) {
        two_wheeler_visuals();
        return;
    }
    const auto& q = rotation;
    const double upright = 1.0 - 2.0 * (double(q[0]) * q[0] + double(q[2]) * q[2]);
    const std::size_t n = std::min(v.wheels.size(), wheel_visuals.size());
    for (std::size_t i = 0; i < n; ++i) {
        const WheelState& w = v.wheels[i];
        WheelVisual& e = wheel_visuals[i];
        const double gap = v.afloat || !w.previous_distance ? 0.21
                                                            : std::clamp(*w.previous_distance - w.radius, 0.02, 0.4);
        const double squash = v.tyre_limp ? 0.65 : v.tyres.health[std::min<std::size_t>(i, 3)] * 0.35 + 0.65;
        e.offset = std::clamp(1.0 - (squash - 0.65) / 0.35, 0.0, 1.0) * (-0.2 * w.radius) + (w.rest_length - gap);
        e.squash = squash;
        if (query && !v.afloat && upright > 0.6) {
            const auto r = quat_rotate(q, {w.mount_x, e.offset, w.mount_z});
            const double wx = v.x + r[0], wz = v.z + r[2];
            const double ground = query->ramp_height(wx, wz, v.y + 0.85).value_or(query->terrain_height(wx, wz));
            const double c = squash * w.radius + ground - v.y - r[1];
            if (c > 0.0) e.offset += c / upright;
        }
        const double turn = v.afloat ? 0.0 : (v.speed / 60.0) / w.radius;
        double extra = 0.0;
        if (w.steered) {
            e.steer = 0.5 * v.steer_state;
        } else {
            e.steer = 0.0;
            if (v.wheel_slip > 0.05) extra = 0.9 * v.wheel_slip;
        }
        e.spin = advance_spin(e.spin, turn + extra);
    }
}

void Car::two_wheeler_visuals() {
    const Vehicle& v = vehicle;
    const RiderPose& p = *v.rider_pose;
    const std::size_t n = std::min(v.wheels.size(), wheel_visuals.size());
    for (std::size_t i = 0; i < n; ++i) {
        const WheelState& w = v.wheels[i];
        WheelVisual& e = wheel_visuals[i];
        double source = v.speed;
        if (v.spec.motocross) {
            e.offset = w.radius + (w.steered ? p.front_sag : p.rear_sag);
            e.steer = w.steered ? p.fork_angle : 0.0;
            if (!w.steered) source = p.wheel_speed;
        } else {
            e.offset = w.rest_length - (w.steered ? p.front_susp : p.rear_susp);
            e.steer = w.steered ? 0.62 * v.steer_state : 0.0;
        }
        e.squash = 1.0;
        e.spin = w.radius > 0.0 ? advance_spin(e.spin, (source / 60.0) / w.radius) : e.spin;
    }
}

scene::VehicleInstance Car::render_instance(std::uint32_t id, std::uint16_t model, const std::array<float, 3>& paint,
                                            std::uint8_t light_flags) const {
    const Vehicle& v = vehicle;
    scene::VehicleInstance r;
    const bool bike = v.rider_pose.has_value();
    const bool touching = v.contacts >= 1 && !v.afloat;
    for (std::size_t i = 0; i < std::min<std::size_t>(v.wheels.size(), 4); ++i) {
        const WheelState& w = v.wheels[i];
        if (i < wheel_visuals.size()) {
            const WheelVisual& e = wheel_visuals[i];
            r.wheel_spin[i] = float(e.spin);
            r.tyre_inflation[i] = float(e.squash);
            r.suspension[i] = float(w.rest_length - e.offset);
        }
        r.wheel_contact[i] = touching && w.on_ground ? 1 : 0;
    }
    if (bike) r.wheel_contact.fill(touching ? 1 : 0);
    const float steer = float(wheel_visuals.empty() || v.wheels.empty() ? 0.5 * v.steer_state : wheel_visuals[0].steer);
    r.steer = {steer, steer};
    r.position = {float(v.x - body.origin_x), float(v.y - float_lift), float(v.z - body.origin_z)};
    r.rotation = rotation;
    const float water_roll = float(water.roll), water_pitch = float(water.pitch);
    if (!bike) {
        r.roll = v.afloat ? water_roll : float(sway.roll);
        r.pitch = v.afloat ? water_pitch : float(sway.pitch);
        r.lift = v.afloat ? 0.0f : float(sway.heave);
    } else if (!v.spec.motocross) {
        const RiderPose& p = *v.rider_pose;
        r.articulation = {float(p.lean_smooth), p.hop_height > 0.05 ? 1.0f : 0.0f, float(p.front_susp),
                          float(p.rear_susp)};
        r.roll = v.afloat ? water_roll : float(p.lean_smooth);
        r.pitch = v.afloat ? water_pitch : float(p.pitch_display);
        r.lift = v.afloat ? 0.0f : float(sway.heave);
    } else {
        const RiderPose& p = *v.rider_pose;
        r.rotation = two_wheeler_body_rotation(v.heading, p);
        r.position[0] += float(std::sin(v.heading) * p.body_shift);
        r.position[1] += float(p.body_lift);
        r.position[2] += float(std::cos(v.heading) * p.body_shift);
        r.articulation = pack_rider_pose(p.rider_lean, p.stand, p.tuck, p.crouch, p.foot_down, p.bar_turn);
        r.roll = v.afloat ? water_roll : 0.0f;
        r.pitch = v.afloat ? water_pitch : 0.0f;
        r.lift = float(-std::min(std::max((p.front_sag + p.rear_sag) / 2.0, 0.0), 0.11));
    }
    r.damage = float(v.damage);
    r.id = id;
    r.model = model;
    r.color = paint;
    r.flags = light_flags;
    r.signal_mode = 0;
    r.signal = 0.0f;
    return r;
}

}  // namespace dv::vehicle
