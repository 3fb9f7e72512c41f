// The physics world under a game's load: a step with the player, 40 traffic cars and 25 cooked
// tiles of about 10,000 triangles; cooking one such tile (ours, with the duplicate, degenerate and
// internal-edge passes, against Bullet's bare BVH build in the same run); and the per-car drive
// models that run before each step.
#include "dv-physics/physics.hpp"
#include "dv-vehicle/car.hpp"
#include "dv-vehicle/gevp.hpp"
#include "dv-vehicle/hull.hpp"
#include "dv-vehicle/motorbike.hpp"
#include "dv-vehicle/two_wheeler.hpp"
#include "dv-vehicle/vehicle.hpp"
#include "dv-world/world_query.hpp"
#include "testkit/fake_world.hpp"
#include "testkit/ground_mesh.hpp"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>

namespace {

using namespace dv;

// 71 x 71 quads: 10,082 triangles over 200 m, gently rolling.
testkit::GroundMesh tile_mesh(float x0, float z0) {
    return testkit::grid_mesh(x0, z0, 200.0f, 71, [](float x, float z) {
        return 0.4f * std::sin(x * 0.05f) + 0.3f * std::cos(z * 0.07f);
    });
}

physics::BodySpec car(std::uint32_t tag, std::uint32_t sub, float x, float z) {
    physics::BodySpec s;
    s.position = {x, 1.0f, z};
    s.half_extents = {0.85f, 0.45f, 2.1f};
    s.mass = 1300.0f;
    s.centre_of_mass = {0.0f, -0.2f, 0.0f};
    s.friction = 0.3f;
    s.restitution = 0.1f;
    s.angular_damping = 0.1f;
    s.tag = tag;
    s.sub_tag = sub;
    s.ccd = 1;
    return s;
}

void BM_PhysicsStep41Cars25Tiles(benchmark::State& state) {
    physics::PhysicsWorld world;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            const auto m = tile_mesh(float(i) * 200.0f - 500.0f, float(j) * 200.0f - 500.0f);
            world.register_tile(std::uint64_t(i * 5 + j), m.vertices, m.indices, false);
        }
    }
    world.ensure_tiles_around(physics::Vec3{0, 0, 0}, 2000.0f);
    std::vector<std::uint32_t> ids;
    ids.push_back(world.add_body(car(physics::kTagPlayer, 0, 0, 0)));
    for (std::uint32_t k = 0; k < 40; ++k) {
        const float a = float(k) * 0.157f;
        ids.push_back(world.add_body(car(physics::kTagTraffic, k, 300.0f * std::sin(a), 300.0f * std::cos(a))));
    }
    const physics::Vec3 focus[1] = {{0, 0, 0}};
    world.set_focus_points(focus);
    for (int i = 0; i < 60; ++i) world.step();  // settle onto the ground
    std::uint64_t tick = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const float a = float(k) + float(tick) * 0.01f;
            const physics::Vec3 v = world.body_velocity(ids[k]);
            world.set_body_velocity(ids[k], {12.0f * std::sin(a), v.y, 12.0f * std::cos(a)});
        }
        world.step();
        benchmark::DoNotOptimize(world.take_events());
        ++tick;
    }
}
BENCHMARK(BM_PhysicsStep41Cars25Tiles)->Unit(benchmark::kMillisecond);

void BM_CookTile10k(benchmark::State& state) {
    const auto m = tile_mesh(0, 0);
    for (auto _ : state) {
        physics::PhysicsWorld world;
        world.register_tile(1, m.vertices, m.indices, false);
        world.cook_tile(1);
        benchmark::DoNotOptimize(world.tile_has_collider(1));
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(m.indices.size() / 3));
}
BENCHMARK(BM_CookTile10k)->Unit(benchmark::kMillisecond);

// Reference: Bullet's own BVH over the same triangles, nothing else.
void BM_CookTile10kBulletBvhOnly(benchmark::State& state) {
    const auto m = tile_mesh(0, 0);
    std::vector<int> idx(m.indices.begin(), m.indices.end());
    std::vector<float> v = m.vertices;
    for (auto _ : state) {
        btTriangleIndexVertexArray array(int(idx.size() / 3), idx.data(), 3 * sizeof(int), int(v.size() / 3), v.data(),
                                         3 * sizeof(float));
        btBvhTriangleMeshShape shape(&array, true, true);
        benchmark::DoNotOptimize(shape.getOptimizedBvh());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(m.indices.size() / 3));
}
BENCHMARK(BM_CookTile10kBulletBvhOnly)->Unit(benchmark::kMillisecond);


void BM_ArcadeDrivePerCar(benchmark::State& state) {
    vehicle::Vehicle v = vehicle::Vehicle::build("hatch", 0);
    testkit::FakeWorld q;
    vehicle::DriveInput in;
    in.on_ground = 1;
    in.throttle = 0.7;
    in.steer = 0.3;
    in.front_load = in.rear_load = 6000;
    double vx = 0, vz = 10, w = 0;
    for (auto _ : state) {
        in.vx = vx, in.vz = vz, in.yaw_rate = w;
        in.planar_speed = std::hypot(vx, vz);
        const auto r = v.arcade_step(1.0 / 60, in);
        vehicle::Motion m{r.vx, r.vz, r.yaw_rate};
        v.surface_step(q, m, in, 1.0 / 60);
        vehicle::tyre_limp_governor(v.tyre_limp, true, v.handling.top_speed, m, in, 1.0 / 60);
        v.tyres.roll(1.0 / 60);
        v.tyres.apply(v.handling.top_speed, m, in, 1.0 / 60);
        v.update_engine(1.0 / 60, std::fabs(r.forward_speed), r.throttle, false, 0);
        vx = std::fmin(m.vx, 30), vz = std::fmin(m.vz, 30), w = m.yaw_rate;
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_ArcadeDrivePerCar);

// One motocross chassis tick with the throttle, brake and steer cycling so wheelies, stoppies and
// shifts all happen.
static void BM_MotorbikeChassisPerBike(benchmark::State& state) {
    const vehicle::Vehicle v = vehicle::Vehicle::build("motocross_450", {});
    const vehicle::ChassisParams p = vehicle::two_wheeler_chassis_params(v);
    vehicle::ChassisState c;
    vehicle::ChassisOutput out;
    vehicle::GroundInputs g;
    std::uint64_t i = 0;
    for (auto _ : state) {
        const double phase = double(i++ % 600) / 600.0;
        vehicle::ChassisInputs in;
        in.throttle = phase < 0.6 ? 1.0 : 0.0;
        in.brake = phase >= 0.75 ? 1.0 : 0.0;
        in.steer = std::sin(phase * 12.0);
        vehicle::motorbike_chassis_step(out, c, 1.0 / 60, p, in, g, out.speed);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MotorbikeChassisPerBike);

// The player's drive model on the same inputs: one solver step at 60 Hz (one sub-step).
void BM_SolverDrivePerCar(benchmark::State& state) {
    vehicle::Vehicle v = vehicle::Vehicle::build("hatch", 0);
    v.player_physics = true;
    for (vehicle::WheelState& w : v.wheels) {
        w.on_ground = 1;
        w.load = v.handling.mass * 9.81 / 4.0;
    }
    vehicle::Gevp g = *vehicle::Gevp::for_car(v);
    testkit::FakeWorld q;
    vehicle::GevpInput in;
    in.grounded = 1;
    in.throttle = 0.7;
    in.steer = 0.3;
    double vx = 0, vz = 10, w = 0, h = 0;
    for (auto _ : state) {
        in.vx = vx, in.vz = vz, in.yaw_rate = w, in.heading = h;
        const vehicle::GevpOutput r = vehicle::gevp_step(g, v, q, 1.0 / 60, in);
        vx = std::fmin(r.vx, 30), vz = std::fmin(r.vz, 30), w = r.yaw_rate;
        h = std::remainder(h + w / 60, 2 * 3.141592653589793);
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_SolverDrivePerCar);

// Everything at once for the hull: land on one side, a wall on the other, a deck overhead.
struct HostileWorld : testkit::FakeWorld {
    std::optional<world::ObstacleContact> push_out(double x, double, double r) const override {
        if (x + r <= 5.0) return std::nullopt;
        return world::ObstacleContact{-1.0, 0.0, x + r - 5.0};
    }
    bool blocked_near(double x, double, double r) const override { return x + r > 5.0; }
    bool line_of_sight(double x0, double, double x1, double) const override { return x0 < 5.0 && x1 < 5.0; }
    std::optional<world::ObstacleContact> segment_hit(double x0, double, double x1, double) const override {
        if (x0 < 5.0 && x1 < 5.0) return std::nullopt;
        return world::ObstacleContact{-1.0, 0.0, x1 - 5.0};
    }
    bool is_water(double, double z) const override { return z < 0.0; }
    double bed_or_terrain_height(double, double z) const override { return z < 0.0 ? -2.0 : 1.0; }
    double terrain_height(double, double z) const override { return z < 0.0 ? -2.0 : 1.0; }
    world::ShoreHit nearest_shore(double, double z) const override { return {-z, 0.0, -1.0}; }
    std::optional<world::DeckContact> ground_contact(double, double, double) const override {
        return world::DeckContact{1.2, 1.6};
    }
};

void BM_HullResolveOverlapsWorst(benchmark::State& state) {
    HostileWorld q;
    vehicle::Vehicle start = vehicle::Vehicle::build("hatch", 0);
    start.amphibious = true;
    start.afloat = true;
    start.x = 4.0;
    start.z = 0.5;
    start.heading = 0.6;
    vehicle::WaterState w;
    w.surface_mode = 2;
    for (auto _ : state) {
        vehicle::Vehicle v = start;
        benchmark::DoNotOptimize(vehicle::hull::resolve_overlaps(v, w, q, 0.8, 0.27));
    }
}
BENCHMARK(BM_HullResolveOverlapsWorst)->Unit(benchmark::kMicrosecond);

// The cars ticked below: a car on the arcade model, a motocross bike and a moped (the two
// two-wheeler models).
const char* const kTickModels[] = {"hatch", "motocross_450", "brommer"};

// One car's tick on land: its step, the physics step of its own small world, its after-physics pass.
void BM_CarTickLand(benchmark::State& state) {
    physics::PhysicsWorld world;
    const auto m = tile_mesh(-100, -100);
    world.register_tile(1, m.vertices, m.indices, false);
    world.ensure_tiles_around(physics::Vec3{0, 0, 0}, 200);
    testkit::FakeWorld q;
    const char* model = kTickModels[state.range(0)];
    state.SetLabel(model);
    vehicle::Car car = vehicle::Car::spawn(world, model, 0, physics::kTagCar, 0, 0);
    car.live = 1;
    car.teleport(world, q, 0, 0, 0, true, 0);
    vehicle::CarInput in;
    in.throttle = 0.6;
    in.steer = 0.4;
    std::uint64_t tick = 0;
    for (auto _ : state) {
        // Back to the middle of the tile every ten seconds, so that the car stays on the ground.
        if (++tick % 600 == 0) car.teleport(world, q, 0, 0, 0, true, 0);
        car.step(world, q, {}, double(1.0f / 60.0f), in);
        world.step();
        car.after_physics(world, q);
    }
    state.counters["contacts"] = double(car.vehicle.contacts);
}
BENCHMARK(BM_CarTickLand)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The same without the physics step: what the car code itself costs per tick.
void BM_CarStepAndAfterPhysicsOnly(benchmark::State& state) {
    physics::PhysicsWorld world;
    const auto m = tile_mesh(-100, -100);
    world.register_tile(1, m.vertices, m.indices, false);
    world.ensure_tiles_around(physics::Vec3{0, 0, 0}, 200);
    testkit::FakeWorld q;
    const char* model = kTickModels[state.range(0)];
    state.SetLabel(model);
    vehicle::Car car = vehicle::Car::spawn(world, model, 0, physics::kTagCar, 0, 0);
    car.live = 1;
    car.teleport(world, q, 0, 0, 0, true, 0);
    for (int i = 0; i < 30; ++i) {
        car.step(world, q, {}, double(1.0f / 60.0f), {});
        world.step();
        car.after_physics(world, q);
    }
    vehicle::CarInput in;
    in.throttle = 0.6;
    for (auto _ : state) {
        // Without physics steps the body stays where it is: the car code runs on the same pose.
        car.step(world, q, {}, double(1.0f / 60.0f), in);
        car.after_physics(world, q);
    }
}
BENCHMARK(BM_CarStepAndAfterPhysicsOnly)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A player car boxed in by walls on every side: the stall fires and all 728 candidates fail.
void BM_UnstickSearchWorst(benchmark::State& state) {
    physics::PhysicsWorld world;
    const auto m = tile_mesh(-100, -100);
    world.register_tile(1, m.vertices, m.indices, false);
    world.ensure_tiles_around(physics::Vec3{0, 0, 0}, 200);
    testkit::FakeWorld q;
    vehicle::Car car = vehicle::Car::spawn(world, "hatch", 0, physics::kTagPlayer, 0, 1);
    car.live = 1;
    car.teleport(world, q, 0, 0, 0, true, 0);
    for (float z : {2.6f, -2.6f}) {
        world.add_box_body(physics::ShapeKind::Box, {5, 2, 0.2f}, {}, {{}, {0, 1, z}}, physics::kTagStatic, 0, 0.6f);
    }
    for (float x : {1.2f, -1.2f}) {
        world.add_box_body(physics::ShapeKind::Box, {0.2f, 2, 5}, {}, {{}, {x, 1, 0}}, physics::kTagStatic, 0, 0.6f);
    }
    car.player_driven = 1;
    car.input.throttle = 1.0;
    car.input.steer = 0.5;
    std::uint64_t searches = 0;
    for (auto _ : state) {
        car.unstick = vehicle::UnstickState{};
        car.unstick.anchor_x = car.vehicle.x;
        car.unstick.anchor_z = car.vehicle.z;
        car.unstick.stalled_frames = 119;
        car.unstick.moved_latch = 1;
        car.after_physics(world, q);
        searches += car.unstick.stall_events;
    }
    state.counters["searches"] = double(searches);
}
BENCHMARK(BM_UnstickSearchWorst)->Unit(benchmark::kMillisecond);

}  // namespace
