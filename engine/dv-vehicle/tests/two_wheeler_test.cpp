// Two-wheeler pieces: the ramp-jump controller over flat physics ground with a lip fed as ground
// levels, the ground grip, the after-physics hold, the fall and the rider pose packing.
#include "dv-physics/physics.hpp"
#include "dv-vehicle/car.hpp"
#include "dv-vehicle/maths.hpp"
#include "dv-vehicle/two_wheeler.hpp"
#include "testkit/fake_world.hpp"
#include "testkit/ground_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::vehicle {
namespace {

struct Ride {
    physics::PhysicsWorld world;
    testkit::FakeWorld q;
    Vehicle bike = Vehicle::build("brommer", 0);
    BodyHandle body;
    TwoWheelerState s;
    Ride() {
        const auto m = testkit::grid_mesh(-100, -100, 200, 200, {});
        EXPECT_TRUE(world.register_tile(1, m.vertices, m.indices, false));
        world.ensure_tiles_around(physics::Vec3{0, 0, 0}, 150);
        s.lip_gate = 1;
    }
    RampJumpStep tick(double ground, double speed, bool allowed = true) {
        return two_wheeler_ramp_jump(s, bike, world, body, q, 0.0, ground, 1.0 / 60.0, speed, allowed);
    }
};

TEST(TwoWheelerJump, LaunchesOffALipAndLands) {
    Ride r;
    r.bike.y = 0.47;
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(r.tick(0.0, 16.0).in_flight);
    const RampJumpStep rising = r.tick(0.47, 16.0);
    EXPECT_FALSE(rising.in_flight);
    const RampJumpStep launch = r.tick(0.47, 16.0);
    ASSERT_TRUE(launch.in_flight);
    EXPECT_EQ(r.s.jump_count, 1);
    EXPECT_EQ(r.s.ramp_landed, 1);
    EXPECT_EQ(r.s.hop_timer, -1.0);
    const double D = r.s.jump_planned_time;
    EXPECT_GT(D, 0.0);
    // Launched at the lip level: the take-off speed only carries the planned apex.
    const double v0 = std::sqrt(19.62 * 9.81 * D * D / 8.0);
    EXPECT_DOUBLE_EQ(r.s.air_vy, std::max(v0 - 9.81 / 60.0, -4.0));
    EXPECT_DOUBLE_EQ(r.s.jump_duration, std::sqrt(2.0 * (9.81 * D * D / 8.0) / 9.81) + v0 / 9.81);
    EXPECT_DOUBLE_EQ(launch.vertical_speed, std::clamp(r.s.air_vy + 0.164, -4.0, 4.0));

    // The flight runs while rising, then ends once the bike is back down at the level.
    int ticks = 1;
    while (r.tick(0.47, 16.0).in_flight && ticks < 200) {
        ++ticks;
        if (r.s.air_vy < 0.0) r.bike.y = 0.47;
    }
    EXPECT_LT(ticks, 200);
    EXPECT_EQ(r.s.air_state, 0u);
}

TEST(TwoWheelerJump, SlowOrForbiddenNeverLaunches) {
    Ride slow;
    slow.bike.y = 0.47;
    for (int i = 0; i < 5; ++i) slow.tick(0.0, 5.5);
    slow.tick(0.47, 5.5);
    EXPECT_FALSE(slow.tick(0.47, 5.5).in_flight);
    EXPECT_EQ(slow.s.jump_count, 0);
    EXPECT_EQ(slow.s.jump_fast, 0);

    Ride off;
    off.bike.y = 0.47;
    off.s.jump_enabled = 0;
    for (int i = 0; i < 5; ++i) off.tick(0.0, 16.0);
    off.tick(0.47, 16.0);
    EXPECT_FALSE(off.tick(0.47, 16.0).in_flight);

    // Crossing the speed gate resets the lip memory.
    Ride gate;
    gate.tick(0.0, 16.0);
    EXPECT_EQ(gate.s.jump_fast, 1);
    EXPECT_TRUE(std::isfinite(gate.s.lip.last_height));
    gate.tick(0.0, 2.0);
    EXPECT_EQ(gate.s.jump_fast, 0);
}

}  // namespace
}  // namespace dv::vehicle

namespace dv::vehicle {
namespace {

TEST(TwoWheelerSurface, GripByGroundKindAndOverride) {
    struct World : testkit::FakeWorld {
        std::uint8_t kind = 0;
        std::uint8_t ground_kind(double, double) const override { return kind; }
    };
    World w;
    Vehicle v = Vehicle::build("brommer", 0);
    v.grip_factor = 1.0;
    struct Case {
        std::uint8_t kind;
        std::optional<std::uint8_t> over;
        double grip, rolling, roughness;
    };
    for (const Case c : {Case{0, {}, 1.15, 0.012, 0.0}, {3, {}, 0.8, 0.03, 0.7}, {6, {}, 0.62, 0.1, 1.0},
                         {7, std::uint8_t{0}, 0.5, 0.24, 1.0}, {0, std::uint8_t{3}, 0.16, 0.02, 1.0},
                         {0, std::uint8_t{255}, 1.15, 0.012, 0.0}, {200, {}, 1.15, 0.012, 0.0}}) {
        w.kind = c.kind;
        v.surface_override = c.over;
        const SurfaceGrip g = surface_grip_for(v, w);
        EXPECT_DOUBLE_EQ(g.grip, c.grip) << int(c.kind);
        EXPECT_DOUBLE_EQ(g.rolling, c.rolling);
        EXPECT_DOUBLE_EQ(g.roughness, c.roughness);
    }
    v.surface_override.reset();
    w.kind = 0;
    v.grip_factor = 5.0;
    EXPECT_DOUBLE_EQ(surface_grip_for(v, w).grip, 1.15 * 1.2);
    v.grip_factor = NAN;
    EXPECT_DOUBLE_EQ(surface_grip_for(v, w).grip, 1.15 * 0.2);
}

TEST(TwoWheelerHold, BoundsSpeedAndStandsUpright) {
    physics::PhysicsWorld world;
    Car bike = Car::spawn(world, "brommer", 0, physics::kTagCar, 1, 0);
    TwoWheelerState s;
    const double ceiling = bike.vehicle.handling.top_speed + 6.666667 + 3.0;
    // Tilted about x and turned about y by 0.5 rad.
    const float a = 0.25f, b = 0.3f;
    physics::Quat q{std::sin(b) * std::cos(a), std::cos(b) * std::sin(a), -std::sin(b) * std::sin(a),
                    std::cos(b) * std::cos(a)};
    world.set_body_pose(bike.body.body_id, {q, {0, 1, 0}});
    world.set_body_velocity(bike.body.body_id, {float(3 * ceiling), 9.0f, 0.0f});
    two_wheeler_hold(s, bike.vehicle, world, bike.body);
    const physics::Vec3 v = world.body_velocity(bike.body.body_id);
    EXPECT_NEAR(v.x, ceiling, 1e-4);
    EXPECT_EQ(v.y, 4.0f);
    const physics::Quat r = world.body_pose(bike.body.body_id).rotation;
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.z, 0.0f);
    EXPECT_NEAR(2.0 * std::atan2(r.y, r.w), 0.5, 1e-5);

    // A fallen rider's bike is held to 3 m/s; a non-finite velocity is stopped.
    s.pose.fall_timer = 0.5;
    world.set_body_velocity(bike.body.body_id, {NAN, NAN, 1.0f});
    two_wheeler_hold(s, bike.vehicle, world, bike.body);
    const physics::Vec3 f = world.body_velocity(bike.body.body_id);
    EXPECT_TRUE(std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z));
}

}  // namespace
}  // namespace dv::vehicle

namespace dv::vehicle {
namespace {

TEST(RiderPose, PackingAndBodyRotation) {
    struct Case {
        double tuck, crouch, foot, bar;
        float code3, code4;
    };
    for (const Case c : {Case{0.0, 0.5, 0.0, 0.0, 1100.49f, 1100.49f}, {-1.0, 0.0, 1.0, 1.0, 1000.0f, 1200.98f},
                         {1.0, 1.0, -1.0, -1.0, 1200.98f, 1000.0f}, {5.0, 9.0, NAN, NAN, 1200.98f, 1100.49f}}) {
        const PackedRider p = pack_rider_pose(0.3, 2.0, c.tuck, c.crouch, c.foot, c.bar);
        EXPECT_EQ(p[0], 0.3f);
        EXPECT_EQ(p[1], 1.0f);
        EXPECT_FLOAT_EQ(p[2], c.code3) << c.tuck;
        EXPECT_FLOAT_EQ(p[3], c.code4) << c.foot;
    }

    RiderPose pose;
    const auto flat = two_wheeler_body_rotation(1.0, pose);
    EXPECT_FLOAT_EQ(flat[1], float(std::sin(0.5)));
    EXPECT_FLOAT_EQ(flat[3], float(std::cos(0.5)));
    EXPECT_EQ(flat[0], 0.0f);
    // Nose up at heading 0: the forward axis gains height.
    pose.body_pitch = 0.3;
    const auto up = two_wheeler_body_rotation(0.0, pose);
    const auto fwd = quat_rotate(up, {0, 0, 1});
    EXPECT_NEAR(fwd[1], std::sin(0.3), 1e-6);
    // Roll after the pitch: heading 0, roll only, turns the up axis toward -x.
    pose.body_pitch = 0.0;
    pose.body_roll = 0.2;
    const auto side = quat_rotate(two_wheeler_body_rotation(0.0, pose), {0, 1, 0});
    EXPECT_NEAR(side[0], -std::sin(0.2), 1e-6);
}

}  // namespace
}  // namespace dv::vehicle

namespace dv::vehicle {
namespace {

TEST(TwoWheelerFall, ThresholdsNormalsAndTheOtherVehicle) {
    physics::PhysicsWorld world;
    Car police = Car::spawn(world, "police_motor", 0, physics::kTagCar, 1, 0);
    Car moped = Car::spawn(world, "brommer", 0, physics::kTagCar, 2, 0);
    Car van = Car::spawn(world, "hatch", 0, physics::kTagCar, 3, 0);
    const std::array<float, 3> side{1.0f, 0.0f, 0.0f}, below{0.0f, 1.0f, 0.0f};
    OtherBody other;
    other.is_vehicle = 1;
    other.slot = van.body.body_id;
    other.vx = 8.0;
    other.vy = 3.0;
    other.vz = -4.0;

    struct Case {
        bool police;
        double speed;
        bool with_other;
        bool side_hit;
        bool falls;
    };
    for (const Case c : {Case{true, 0.8, true, true, true}, {true, 0.8, false, true, false}, {true, 4.6, false, true, true},
                         {false, 10.0, true, true, false}, {false, 10.6, false, true, true},
                         {false, 30.0, false, false, false}}) {
        TwoWheelerState s;
        Car& bike = c.police ? police : moped;
        bike.vehicle.body_velocity = {10.0, 0.0, 0.0};
        const bool fell = two_wheeler_fall(s, bike.vehicle, world, bike.body, c.speed, c.side_hit ? side : below,
                                           c.with_other ? std::optional<OtherBody>(other) : std::nullopt);
        EXPECT_EQ(fell, c.falls) << c.police << " " << c.speed;
        if (fell) {
            EXPECT_EQ(s.pose.fall_timer, 0.0);
            EXPECT_EQ(s.pose.fall_cooldown, 3.75);
            EXPECT_EQ(bike.vehicle.impact_speed, 8.0);
            EXPECT_EQ(bike.vehicle.fall_timer, 0.0);
            const physics::Vec3 v = world.body_velocity(bike.body.body_id);
            EXPECT_FLOAT_EQ(v.x, 2.2f);  // 1 + 0.12 x 10
            EXPECT_EQ(v.y, 0.0f);
            // Fallen or cooling down: no second fall.
            EXPECT_FALSE(two_wheeler_fall(s, bike.vehicle, world, bike.body, 50.0, side, std::nullopt));
        }
    }
    // A contact of a bike's body goes to the fall and reports nothing else.
    testkit::FakeWorld q;
    Car car = Car::spawn(world, "brommer", 0, physics::kTagCar, 4, 0);
    car.two_wheeler = std::make_shared<TwoWheelerState>();
    const ContactReport r = car.on_contact(world, q, {1, 2, 3}, {1, 0, 0}, 12.0, std::nullopt);
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.speed, 12.0);
    EXPECT_EQ(r.point, (std::array<float, 3>{1, 2, 3}));
    ASSERT_TRUE(car.two_wheeler);
    EXPECT_EQ(car.two_wheeler->pose.fall_timer, 0.0);
    EXPECT_FALSE(car.last_crash);

    // The police bike's hit by the moving van above slowed the van.
    const physics::Vec3 vv = world.body_velocity(van.body.body_id);
    EXPECT_FLOAT_EQ(vv.x, 2.0f);
    EXPECT_FLOAT_EQ(vv.y, 1.0f);
    EXPECT_FLOAT_EQ(vv.z, -1.0f);
}

TEST(TwoWheelerBuild, BikesGetARidingStateAndGearsByModel) {
    struct Case {
        const char* model;
        bool bike, gearbox, automatic;
    };
    const Case cases[] = {
        {"hatch", false, false, false},         {"brommer", true, false, false},
        {"brommer_sport", true, true, true},    {"brommer_manual", true, true, false},
        {"motocross_250", true, false, false},  {"bicycle", true, false, false},
    };
    physics::PhysicsWorld world;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const Car car = Car::spawn(world, c.model, {}, 1, 0, 1);
        ASSERT_EQ(car.two_wheeler != nullptr, c.bike);
        EXPECT_EQ(car.vehicle.rider_pose.has_value(), c.bike);
        if (!c.bike) continue;
        const TwoWheelerState& s = *car.two_wheeler;
        ASSERT_EQ(s.gearbox.has_value(), c.gearbox);
        if (c.gearbox) {
            EXPECT_EQ(s.gearbox->automatic, c.automatic);
            EXPECT_EQ(s.gearbox->gear, 1u);
            EXPECT_EQ(s.gearbox->rpm, 1400.0);
        }
        EXPECT_EQ(s.pose.fall_timer, -1.0);
        EXPECT_EQ(s.pose.landing_quality, 1.0);
        EXPECT_EQ(s.hop_timer, -1.0);
        EXPECT_EQ(s.vertical_limit, 4.0);
        EXPECT_EQ(s.jump_enabled, 1);
        EXPECT_TRUE(std::isnan(s.last_probe_height));
        EXPECT_TRUE(std::isnan(s.wheel_ground[0]) && std::isnan(s.wheel_ground[1]));
        EXPECT_EQ(s.chassis.engine.gear, 1u);
        EXPECT_EQ(s.chassis.engine.rpm, 1500.0);
        EXPECT_EQ(s.surface.grip, 1.15);
        EXPECT_EQ(car.mode_name(), "two_wheeler");
        EXPECT_EQ(car.vehicle.fall_timer, -1.0);
    }
}

TEST(TwoWheelerBuild, FallKeepsTheEngineAndTeleportPutsTheRiderBack) {
    physics::PhysicsWorld world;
    testkit::FakeWorld q;
    Car car = Car::spawn(world, "motocross_450", {}, 1, 0, 1);
    TwoWheelerState& s = *car.two_wheeler;
    s.chassis.engine = EngineState{3, 6000.0, 0.0, false};
    s.chassis.pitch = 0.5;
    s.chassis.lean = 0.4;
    s.clock = 9.0;
    s.next_road_time = 9.2;
    s.last_probe_height = 3.0;
    s.flight_state = 1;
    s.air_state = 1;
    s.surface = {0.62, 0.1, 1.0};
    ASSERT_TRUE(two_wheeler_fall(s, car.vehicle, world, car.body, 20.0, {1.0f, 0.0f, 0.0f}, std::nullopt));
    EXPECT_EQ(s.chassis.pitch, 0.0);
    EXPECT_EQ(s.chassis.lean, 0.0);
    EXPECT_EQ(s.chassis.engine.gear, 3u);
    EXPECT_EQ(s.chassis.engine.rpm, 6000.0);
    EXPECT_EQ(s.surface.grip, 0.62);
    EXPECT_EQ(car.vehicle.fall_timer, 0.0);

    car.teleport(world, q, 10.0, 20.0, 0.5, true, 1.0);
    EXPECT_EQ(s.pose.fall_timer, -1.0);
    EXPECT_EQ(car.vehicle.fall_timer, -1.0);
    EXPECT_EQ(s.pose.fall_cooldown, 0.0);
    EXPECT_EQ(s.chassis.engine.gear, 1u);
    EXPECT_EQ(s.chassis.engine.rpm, 1500.0);
    EXPECT_EQ(s.clock, 0.0);
    EXPECT_EQ(s.next_road_time, 0.0);
    EXPECT_TRUE(std::isnan(s.last_probe_height));
    EXPECT_EQ(s.flight_state, 0);
    EXPECT_EQ(s.air_state, 0u);
    EXPECT_EQ(s.surface.grip, 1.15);
    EXPECT_FALSE(s.road.has_value());
}

struct RoadCounter : testkit::FakeWorld {
    mutable int asked = 0;
    std::optional<world::RoadHit> nearest_road_layered(double, double, double, std::optional<double>) const override {
        ++asked;
        return std::nullopt;
    }
};

TEST(TwoWheelerFallenTick, SlidesToRestThenRespawnsAtTheResetPose) {
    physics::PhysicsWorld world;
    RoadCounter q;
    q.ground = 0.5;
    Car car = Car::spawn(world, "motocross_250", {}, 1, 0, 1);
    car.live = 1;
    car.teleport(world, q, 0.0, 0.0, 0.0, true, 2.0);
    Vehicle& v = car.vehicle;
    v.reset_x = 5.0, v.reset_z = 7.0, v.reset_y = 0.5, v.reset_heading = 0.5;
    TwoWheelerState& s = *car.two_wheeler;
    s.chassis.engine.rpm = 5000.0;
    ASSERT_TRUE(two_wheeler_fall(s, v, world, car.body, 20.0, {1.0f, 0.0f, 0.0f}, std::nullopt));
    q.asked = 0;
    v.damage = 0.5;
    v.vx = 1.0;  // as the after-physics pass reads the thrown bike's velocity back
    const double dt = 0.03125;
    car.step(world, q, {}, dt, CarInput{});
    EXPECT_EQ(s.pose.fall_timer, dt);
    EXPECT_EQ(v.fall_timer, dt);
    EXPECT_EQ(v.damage, 0.0);
    EXPECT_EQ(s.chassis.engine.rpm, 5000.0 - 9000.0 * dt);  // the engine falls back toward idle
    EXPECT_EQ(world.body_velocity(car.body.body_id).x, float(1.0 * std::exp(-8.0 * dt)));
    EXPECT_EQ(world.body_spin(car.body.body_id), physics::Vec3{});
    for (int i = 1; i < 81; ++i) car.step(world, q, {}, dt, CarInput{});
    EXPECT_EQ(s.pose.fall_timer, 81 * dt);
    EXPECT_EQ(q.asked, 12);  // every 0.2 s of bike clock, not every tick
    car.step(world, q, {}, dt, CarInput{});
    EXPECT_EQ(s.pose.fall_timer, -1.0);
    EXPECT_EQ(v.fall_timer, -1.0);
    const physics::BodyPose p = world.body_pose(car.body.body_id);
    EXPECT_FLOAT_EQ(p.position.x, 5.0f);
    EXPECT_FLOAT_EQ(p.position.y, float(0.5 + 0.06));
    EXPECT_FLOAT_EQ(p.position.z, 7.0f);
    EXPECT_FLOAT_EQ(p.rotation.y, float(std::sin(0.25)));
    EXPECT_FLOAT_EQ(p.rotation.w, float(std::cos(0.25)));
    EXPECT_EQ(world.body_velocity(car.body.body_id), physics::Vec3{});
    EXPECT_EQ(v.speed, 0.0);
    EXPECT_EQ(v.heading, 0.5);
}

TEST(TwoWheelerStep, HostileTickLengthsAreDefined) {
    physics::PhysicsWorld world;
    testkit::FakeWorld q;
    for (const char* model : {"brommer", "motocross_250"}) {
        SCOPED_TRACE(model);
        Vehicle v = Vehicle::build(model, {});
        TwoWheelerState s = two_wheeler_new(v);
        BodyHandle body = BodyHandle::create(world, v.shape, v.handling.mass, 1, 0);
        s.pose.fall_timer = 0.0;
        for (const double dt : {double(NAN), -1.0, double(INFINITY), 1e9}) {
            two_wheeler_step(s, v, world, body, q, dt, CarInput{});
            EXPECT_TRUE(std::isfinite(s.clock));
            EXPECT_TRUE(std::isfinite(s.pose.fall_timer));
        }
        EXPECT_EQ(s.clock, 0.05);  // only the long tick counts, clamped to 0.05
        EXPECT_EQ(s.pose.fall_timer, 0.05);
        two_wheeler_step(s, v, world, body, q, 1.0 / 60, CarInput{});
        EXPECT_GT(s.pose.fall_timer, 0.05);  // still down
        s.pose.fall_timer = -1.0;
        two_wheeler_step(s, v, world, body, q, 1.0 / 60, CarInput{});
        EXPECT_EQ(s.pose.fall_timer, -1.0);
        const physics::Vec3 vel = world.body_velocity(body.body_id);
        EXPECT_TRUE(std::isfinite(vel.x) && std::isfinite(vel.y) && std::isfinite(vel.z));
    }
}

TEST(TwoWheelerBuild, ChassisFiguresFromSpecAndHandling) {
    Vehicle cross = Vehicle::build("motocross_250", {});
    ChassisParams p = two_wheeler_chassis_params(cross);
    EXPECT_DOUBLE_EQ(p.axle_base, 0.79 + 0.76);
    EXPECT_DOUBLE_EQ(p.cg_from_rear, 0.47 * (0.79 + 0.76));
    EXPECT_EQ(p.cg_height, 0.7);
    EXPECT_EQ(p.travel, 0.38);
    EXPECT_EQ(p.accel, cross.handling.accel);
    EXPECT_EQ(p.brake, cross.handling.brake);
    EXPECT_EQ(p.vmax, std::max(std::min(cross.handling.top_speed, cross.top_speed), 5.0));

    cross.top_speed = 3.0;  // a lowered working top speed wins, but never below 5 m/s
    EXPECT_EQ(two_wheeler_chassis_params(cross).vmax, 5.0);
    cross.top_speed = 9.0;
    cross.handling.top_speed = NAN;
    EXPECT_EQ(two_wheeler_chassis_params(cross).vmax, 9.0);
    cross.top_speed = NAN;
    EXPECT_EQ(two_wheeler_chassis_params(cross).vmax, 5.0);

    Vehicle moped = Vehicle::build("brommer", {});  // no travel given: the shortest
    EXPECT_EQ(two_wheeler_chassis_params(moped).travel, 0.28);
    moped.spec.wheelZ = {NAN, 0.0};
    EXPECT_EQ(two_wheeler_chassis_params(moped).axle_base, 1.0);
    moped.spec.wheelZ = {3.0, -1.0};
    EXPECT_EQ(two_wheeler_chassis_params(moped).axle_base, 2.0);
}

}  // namespace
}  // namespace dv::vehicle
