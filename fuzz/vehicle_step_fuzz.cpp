// Hostile driver inputs (non-finite and extreme pedals, steering, loads and flags) fed tick by
// tick through the drive models into a car body on a ground tile: nothing crashes and the body
// never leaves a step with a non-finite state.
#include "dv-physics/physics.hpp"
#include "dv-vehicle/vehicle.hpp"
#include "dv-world/world_query.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace dv;

namespace {

struct FlatWorld : world::WorldQuery {
    double terrain_height(double, double) const override { return 0.0; }
    std::optional<double> ramp_height(double, double, double) const override { return 0.0; }
    std::optional<world::RoadHit> nearest_road(double, double, double, std::optional<double>) const override { return {}; }
    bool is_bridge_edge(std::uint32_t) const override { return false; }
    std::optional<world::RoadHit> nearest_road_layered(double, double, double, std::optional<double>) const override { return {}; }
    bool is_on_road(double, double, double) const override { return true; }
    bool probe_on_road(const world::RoadHit&) const override { return true; }
    double probe_speed_cap(const world::RoadHit&) const override { return 25.0; }
    bool is_open_water(double, double, double) const override { return false; }
    double shore_distance(double, double) const override { return -32.0; }
    std::pair<double, double> shore_direction(double, double) const override { return {0.0, 0.0}; }
    world::ShoreHit nearest_shore(double, double) const override { return {}; }
    double bed_or_terrain_height(double, double) const override { return 0.0; }
    std::optional<world::ObstacleContact> push_out(double, double, double) const override { return {}; }
    double shore_distance_far(double, double) const override { return 500.0; }
    bool is_off_map_water(double, double) const override { return false; }
    bool is_water(double, double) const override { return false; }
    bool is_shallow_water(double, double) const override { return false; }
    bool shore_exit_allowed(double, double, double, double) const override { return false; }
    std::pair<bool, double> ground_contact_pair(double, double, double) const override { return {false, 0.0}; }
    std::optional<world::DeckContact> ground_contact(double, double, double) const override { return {}; }
    bool blocked_near(double, double, double) const override { return false; }
    bool line_of_sight(double, double, double, double) const override { return true; }
    std::optional<world::ObstacleContact> segment_hit(double, double, double, double) const override { return {}; }
    bool is_sand(double, double) const override { return true; }
    std::optional<world::SandConfig> sand_config() const override { return world::SandConfig{0.6, 0.2}; }
    std::uint8_t ground_kind(double, double) const override { return 6; }
    std::optional<world::PlayAreaEdge> play_area_edge(double, double) const override { return {}; }
    std::array<double, 4> play_bounds() const override { return {-1e4, -1e4, 1e4, 1e4}; }
    bool near_circle_marker(double, double, double) const override { return false; }
};

bool finite(physics::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

double take(const std::uint8_t*& p, const std::uint8_t* end) {
    double d = 0.0;
    if (end - p >= 8) {
        std::memcpy(&d, p, 8);
        p += 8;
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char* const kModels[] = {"hatch", "brommer", "harvester", "formula", "van", "police"};
    vehicle::Vehicle v = vehicle::Vehicle::build(kModels[data[0] % 6], data[0]);
    physics::PhysicsWorld world;
    std::vector<float> ground = {-200, 0, -200, 200, 0, -200, 200, 0, 200, -200, 0, 200};
    std::vector<std::uint32_t> tris = {0, 3, 2, 0, 2, 1};
    world.register_tile(1, ground, tris, false);
    world.ensure_tiles_around(physics::Vec3{0, 0, 0}, 10.0f);
    const vehicle::BodyHandle body = vehicle::BodyHandle::create(world, v.shape, v.handling.mass, physics::kTagPlayer, 0);
    world.set_body_pose(body.body_id, physics::BodyPose{{}, {0, 0.2f, 0}});
    FlatWorld query;
    const std::uint8_t* p = data + 1;
    const std::uint8_t* end = data + size;
    for (int tick = 0; tick < 64 && end - p >= 8; ++tick) {
        const std::uint8_t flags = *p++;
        vehicle::DriveInput in;
        const physics::Vec3 bv = world.body_velocity(body.body_id);
        in.vx = bv.x;
        in.vz = bv.z;
        in.yaw_rate = world.body_spin(body.body_id).y;
        in.heading = v.heading;
        in.forward_x = std::sin(v.heading);
        in.forward_z = std::cos(v.heading);
        in.right_x = std::cos(v.heading);
        in.right_z = -std::sin(v.heading);
        in.planar_speed = std::hypot(in.vx, in.vz);
        in.throttle = take(p, end);
        in.brake = take(p, end);
        in.steer = take(p, end);
        in.front_load = take(p, end);
        in.rear_load = take(p, end);
        in.buttons[0] = flags & 1;
        in.on_ground = (flags >> 1) & 1;
        in.slippery = (flags >> 2) & 1;
        in.spun = (flags >> 3) & 1;
        v.sink_depth = (flags & 16) ? take(p, end) : 0.0;
        v.surface_override = (flags & 32) ? std::optional<std::uint8_t>(flags >> 6) : std::nullopt;
        v.tyre_limp = flags & 64;
        if (flags & 128) v.tyres.puncture({true, false, true, false});
        const double dt = double(1.0f / 60.0f);
        const vehicle::DriveResult r = v.passive ? v.coast_step(dt, in) : v.arcade_step(dt, in);
        vehicle::Motion m{r.vx, r.vz, r.yaw_rate};
        v.surface_step(query, m, in, dt);
        vehicle::tyre_limp_governor(v.tyre_limp, true, v.handling.top_speed, m, in, dt);
        v.tyres.roll(dt);
        v.tyres.apply(v.handling.top_speed, m, in, dt);
        v.update_engine(dt, std::fabs(r.forward_speed), r.throttle, false, tick * dt);
        if (!std::isfinite(m.vx) || !std::isfinite(m.vz) || !std::isfinite(m.yaw_rate)) __builtin_trap();
        world.set_body_velocity(body.body_id, {float(m.vx), bv.y, float(m.vz)});
        world.set_body_spin(body.body_id, {0.0f, float(m.yaw_rate), 0.0f});
        world.step();
        const physics::BodyPose pose = world.body_pose(body.body_id);
        if (!finite(pose.position) || !finite(world.body_velocity(body.body_id)) ||
            !finite(world.body_spin(body.body_id))) {
            __builtin_trap();
        }
        v.heading += m.yaw_rate * dt;
        if (!std::isfinite(v.heading) || !std::isfinite(v.steer_state) || !std::isfinite(v.engine_rpm)) __builtin_trap();
    }
    return 0;
}
