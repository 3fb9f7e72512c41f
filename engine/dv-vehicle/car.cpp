#include "dv-vehicle/car.hpp"
#include "dv-vehicle/gevp.hpp"

#include "dv-vehicle/maths.hpp"
#include "dv-vehicle/two_wheeler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::vehicle {

namespace {

constexpr double kDropHeight = 0.06;  // a teleported body is set down this far above the ground
constexpr float kTeleportTiles = 12.0f;

void reset_wheel(WheelState& w) {
    w.previous_distance.reset();
    w.previous_ray_distance.reset();
    w.compression_rate = 0.0;
    w.on_ground = 1;
    w.compression = 0.11;
    w.last_contact_height = NAN;
    w.ground_rise_speed = 0.0;
    w.lip = RampLipDetector{};
}

}  // namespace

std::array<float, 4> heading_rotation(double heading) {
    const float h = float(heading);
    return {0.0f, std::sin(h / 2.0f), 0.0f, std::cos(h / 2.0f)};
}

Car Car::spawn(physics::Physics& physics, std::string_view model_id, CarUpgrades upgrades, std::uint32_t tag,
               std::uint32_t sub_tag, std::uint8_t player_physics, std::source_location site) {
    Vehicle v = Vehicle::build(model_id, upgrades);
    v.player_physics = player_physics != 0;
    return build(physics, std::move(v), tag, sub_tag, site);
}

Car Car::build(physics::Physics& physics, Vehicle vehicle, std::uint32_t tag, std::uint32_t sub_tag,
               std::source_location site) {
    Car c;
    c.body = BodyHandle::create(physics, vehicle.shape, vehicle.handling.mass, tag, sub_tag);
    c.sway = BodySway::for_handling(vehicle.handling);
    const double u = vehicle.upgrade_levels[3];
    c.sway.damping += 0.04 * u;
    c.sway.roll_gain *= 1.0 - 0.12 * u;
    c.wheel_visuals.assign(vehicle.wheels.size(), WheelVisual{});
    c.vehicle = std::move(vehicle);
    if (c.vehicle.spec.twoWheeler) c.two_wheeler = std::make_shared<TwoWheelerState>(two_wheeler_new(c.vehicle));
    c.last_teleport_site = site;
    return c;
}

void Car::teleport(physics::Physics& physics, const world::WorldQuery& query, double x, double z, double heading,
                   bool use_height, double height, std::source_location site) {
    Vehicle& v = vehicle;
    const bool was_floating = v.afloat || water.ignore_terrain;
    last_teleport_site = site;
    water_return.reset();
    climb.reset();
    if (solver) solver->reset();
    if (two_wheeler) two_wheeler_reset(*two_wheeler, v);
    float_lift = 0.0;
    if (!std::isfinite(x) || !std::isfinite(z)) {
        x = v.reset_x;
        z = v.reset_z;
    }
    if (!std::isfinite(heading)) heading = std::isfinite(v.heading) ? v.heading : 0.0;
    double y;
    if (use_height && std::isfinite(height)) {
        y = height;
    } else {
        const double ceiling = std::isfinite(v.y) ? v.y + 0.5 : INFINITY;
        y = query.ramp_height(x, z, ceiling).value_or(query.terrain_height(x, z));
    }
    const auto q = heading_rotation(heading);
    const auto p = relative_position_f32(body.origin_x, body.origin_z, x, y + kDropHeight, z);
    physics.set_body_pose(body.body_id, physics::BodyPose{{q[0], q[1], q[2], q[3]}, {p[0], p[1], p[2]}});
    physics.ensure_tiles_around({p[0], p[1], p[2]}, kTeleportTiles);
    physics.set_body_velocity(body.body_id, {});
    physics.set_body_spin(body.body_id, {});
    for (WheelState& w : v.wheels) reset_wheel(w);

    v.x = x;
    v.y = y + kDropHeight;
    v.z = z;
    v.heading = heading;
    v.vx = v.vy = v.vz = v.speed = v.yaw_rate = 0.0;
    v.reset_x = x, v.reset_y = y, v.reset_z = z, v.reset_heading = heading;
    v.impact_speed = 0.0;
    v.upside_time = 0.0;
    v.tyres = TyreState{};
    v.tyre_limp = false;
    v.gear = 1;
    v.engine_rpm = 900.0;
    v.boost_active = v.boost_spent = v.boost_overspeed = false;
    v.boost_time = v.boost_kick = v.boost_blend = 0.0;
    v.afloat = false;
    v.float_blend = 0.0;
    v.water_lift = 0.0f;
    v.afloat_clock = 0.0;
    v.water_entry.reset();
    v.water_exit.reset();
    rotation = q;

    sway.roll = sway.pitch = sway.heave = 0.0;
    sway.roll_rate = sway.pitch_rate = sway.heave_rate = 0.0;
    sway.primed = false;
    slope_normal.reset();
    water_sample.reset();
    jump.reset();
    ramp_hint.reset();
    wall_latch.reset();
    wall_nudge.reset();
    wall_contact.reset();
    wall_contact_full.reset();
    wall_impact.reset();
    wall_push_frames = stall_frames = wall_report_age = 0;
    air_time = jump_cooldown = 0.0;
    edge_assist = EdgeAssist{};
    wall_anchor = {x, z};
    stepped = 0;
    tick_start_pose.reset();
    if (was_floating) physics.set_body_ignores_terrain(body.body_id, false);
    water = WaterState{};
    teleport_count += 1;
    update_wheel_visuals(nullptr);
}

void Car::nudge(physics::Physics& physics, double dvx, double dvz, double spin, double hold) {
    Vehicle& v = vehicle;
    v.vx += dvx;
    v.vz += dvz;
    if (!std::isnan(hold)) v.spin_hold = std::max(v.spin_hold, hold);
    if (spin != 0.0) {
        if (hold > 0.0) {
            v.spin_rate = spin;
            v.spin_time = v.spin_duration = hold;
        }
        if (live) {
            physics.set_body_velocity(body.body_id, {float(v.vx), float(v.vy), float(v.vz)});
            const physics::Vec3 w = physics.body_spin(body.body_id);
            physics.set_body_spin(body.body_id, {w.x, float(double(w.y) + spin), w.z});
        }
    } else if (live) {
        physics.set_body_velocity(body.body_id, {float(v.vx), float(v.vy), float(v.vz)});
    }
}

void Car::set_velocity_x(physics::Physics& physics, double value) {
    vehicle.vx = value;
    if (live) physics.set_body_velocity(body.body_id, {float(vehicle.vx), float(vehicle.vy), float(vehicle.vz)});
}

void Car::set_velocity_z(physics::Physics& physics, double value) {
    vehicle.vz = value;
    if (live) physics.set_body_velocity(body.body_id, {float(vehicle.vx), float(vehicle.vy), float(vehicle.vz)});
}

void Car::respawn_body(physics::Physics& physics, const world::WorldQuery& query, std::uint32_t tag,
                       std::uint32_t sub_tag, double x, double z, double heading, bool use_height, double height,
                       double speed) {
    const double ox = body.origin_x, oz = body.origin_z;
    body = BodyHandle::create(physics, vehicle.shape, vehicle.handling.mass, tag, sub_tag);
    body.origin_x = ox;
    body.origin_z = oz;
    live = 1;
    teleport(physics, query, x, z, heading, use_height, height);
    vehicle.vx = std::sin(heading) * speed;
    vehicle.vz = std::cos(heading) * speed;
    vehicle.speed = speed;
    physics.set_body_velocity(body.body_id, {float(vehicle.vx), 0.0f, float(vehicle.vz)});
}

void Car::place(double x, double y, double z, double heading, double speed) {
    Vehicle& v = vehicle;
    v.x = x, v.y = y, v.z = z, v.heading = heading;
    v.speed = speed;
    v.vx = std::sin(heading) * speed;
    v.vz = std::cos(heading) * speed;
    v.vy = 0.0;
    v.yaw_rate = 0.0;
    rotation = heading_rotation(heading);
}

void Car::despawn(physics::Physics& physics) {
    physics.remove_body(body.body_id);
    live = 0;
}

void Car::set_physics_origin(double x, double z) {
    body.origin_x = x;
    body.origin_z = z;
}

physics::BodyPose Car::physics_pose() const {
    const auto p = relative_position_f32(body.origin_x, body.origin_z, vehicle.x, vehicle.y, vehicle.z);
    return {{rotation[0], rotation[1], rotation[2], rotation[3]}, {p[0], p[1], p[2]}};
}

std::string Car::mode_name() const {
    if (water_return) return "water_return";
    if (climb) return "climb";
    if (two_wheeler) return "two_wheeler";
    if (vehicle.afloat) return "afloat";
    if (water.ignore_terrain) return "wheels_ignoring_terrain";
    if (water.surface_mode != 0) return "wheels_hull_not_land";
    return "wheels";
}

std::pair<std::uint16_t, bool> Car::wall_contact_state() const { return {wall_push_frames, wall_latch.has_value()}; }

EffectRequest Car::take_impact(std::int32_t id, std::int32_t value) {
    EffectRequest r;
    if (!wall_impact) return r;
    const Impact i = *wall_impact;
    wall_impact.reset();
    r.id = id;
    r.value = value;
    r.kind = 6;
    r.position = {float(i.x - body.origin_x), float(vehicle.y + 0.7), float(i.z - body.origin_z)};
    r.velocity = {float(-i.nx), 0.0f, float(-i.nz)};
    r.speed = float(i.speed);
    return r;
}

void Car::report_ramp(const RampHint& ramp) {
    if (!ramp_hint || ramp.height > ramp_hint->height) ramp_hint = ramp;
}

MotionEvent Car::motion_event() const {
    const Vehicle& v = vehicle;
    MotionEvent e{v.x, v.z, vehicle::hypot(v.vx, v.vz), 0.0, 0.0, 0};
    if (e.speed > 0.2) {
        e.dir_x = v.vx / e.speed;
        e.dir_z = v.vz / e.speed;
    } else {
        e.dir_x = std::sin(v.heading);
        e.dir_z = std::cos(v.heading);
    }
    return e;
}

bool Car::shove(physics::Physics& physics, const OtherBody& other, physics::Vec3 point, double dx, double dz,
                double gate, double scale) {
    if (!vehicle.player_physics || contacts_off || !(gate >= 0.8) || two_wheeler) return false;
    const bool mode_car = other.id >= 20000 && other.id <= 29999;
    if (!other.is_vehicle || !(mode_car || other.traffic)) return false;
    if (other.parked || other.immovable || other.ignore) return false;
    const double d = vehicle::hypot(dx, dz);
    if (!(d >= 0.5)) return false;
    const double ux = dx / d, uz = dz / d;
    if (!(std::sin(vehicle.heading) * ux + std::cos(vehicle.heading) * uz >= 0.5)) return false;
    if (!(vehicle.vx * ux + vehicle.vz * uz >= -0.5)) return false;
    const double J = std::max(other.mass, 0.0) * 7.0 * scale;
    physics.apply_impulse_at(other.slot, {float(ux * J), 0.0f, float(uz * J)}, point);
    return true;
}

}  // namespace dv::vehicle
