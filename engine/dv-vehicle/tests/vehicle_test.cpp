#include "dv-physics/physics.hpp"
#include "dv-vehicle/maths.hpp"
#include "dv-vehicle/vehicle.hpp"
#include "testkit/fake_world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace dv::vehicle {
namespace {

TEST(VehicleBuild, HatchWithoutUpgrades) {
    const Vehicle v = Vehicle::build("hatch", 0);
    EXPECT_EQ(v.handling.mass, 1300.0);
    EXPECT_DOUBLE_EQ(v.wheelbase, 1.29 + 1.346);
    ASSERT_EQ(v.wheels.size(), 4u);
    EXPECT_TRUE(v.wheels[0].steered && v.wheels[1].steered);
    EXPECT_FALSE(v.wheels[2].steered || v.wheels[3].steered);
    EXPECT_NEAR(v.front_axle, 1.318, 1e-12);
    EXPECT_NEAR(v.rear_axle, -1.318, 1e-12);
    EXPECT_DOUBLE_EQ(v.spring_rate, 9.81 * 325 / 0.11);
    EXPECT_NEAR(v.spring_rate, 28984, 1);
    EXPECT_NEAR(v.damper_rate, 3806, 1);
    EXPECT_EQ(v.two_wheeler_factor, 1.0);
    EXPECT_EQ(v.wheels[0].rest_length, 0.316 + 0.32);
    EXPECT_TRUE(std::isnan(v.wheels[0].lip.last_height));
    EXPECT_EQ(v.engine_rpm, 900.0);
    EXPECT_EQ(v.gear, 1);
    EXPECT_EQ(v.contacts, 4);
    EXPECT_EQ(v.boost_gauge, 0.4);
    EXPECT_EQ(v.top_speed, 59.0);
    EXPECT_TRUE(v.tyres.is_pristine());
}

TEST(VehicleBuild, TwoWheelersUnknownIdsAndOddLayouts) {
    const Vehicle b = Vehicle::build("brommer", 0);
    EXPECT_EQ(b.wheels.size(), 2u);
    EXPECT_EQ(b.two_wheeler_factor, 0.35);
    EXPECT_DOUBLE_EQ(b.spring_rate, 9.81 * 65 / 0.11);

    const Vehicle u = Vehicle::build("mystery_car", 0x0909090909ull);
    EXPECT_EQ(u.model_id, "mystery_car");
    EXPECT_EQ(u.spec.W, 1.789);
    EXPECT_EQ(u.upgrade_levels, (std::array<std::uint8_t, 5>{3, 3, 3, 3, 3}));

    VehicleSpec same = vehicle_spec("hatch");
    same.wheelZ = {1.0, 1.0};
    const Handling h = handling_rows::hatch;
    EXPECT_EQ(Vehicle::make("x", same, h, same.wheels(), body_shape(same, h.mass)).wheelbase, 2.6);
    same.wheelZ = {0.5, -0.5};
    EXPECT_EQ(Vehicle::make("x", same, h, same.wheels(), body_shape(same, h.mass)).wheelbase, 1.8);

    // No steered wheel, or no wheels at all: the arms stay finite.
    std::vector<WheelMount> rear_only = {{0.5, -1.0, 0.3, false}};
    const Vehicle r = Vehicle::make("x", vehicle_spec("hatch"), h, rear_only, body_shape(vehicle_spec("hatch"), 1300));
    EXPECT_TRUE(std::isfinite(r.front_axle));
    const Vehicle none = Vehicle::make("x", vehicle_spec("hatch"), h, {}, body_shape(vehicle_spec("hatch"), 1300));
    EXPECT_TRUE(std::isfinite(none.front_axle) && std::isfinite(none.rear_axle));
    EXPECT_DOUBLE_EQ(none.spring_rate, 9.81 * 1300 / 0.11);
}

TEST(VehicleEngine, SteeringLimitAndGears) {
    Vehicle v = Vehicle::build("hatch", 0);
    EXPECT_EQ(v.max_steer_at_speed(0), v.max_steer_at_speed(6));
    EXPECT_EQ(v.max_steer_at_speed(7.5), 0.62);
    EXPECT_NEAR(v.max_steer_at_speed(10), 0.42, 0.01);
    EXPECT_NEAR(v.max_steer_at_speed(-20), 0.12, 0.01);

    v.update_engine(1.0 / 60, 0, 0, false, 0);
    EXPECT_EQ(v.gear, 1);
    EXPECT_NEAR(v.engine_rpm, 900 + (1.0 / 6) * 200, 1e-9);
    // A jump in speed moves up one gear per call.
    v.update_engine(1.0 / 60, 50, 1, false, 0);
    EXPECT_EQ(v.gear, 2);
    v.update_engine(1.0 / 60, 50, 1, false, 0);
    EXPECT_EQ(v.gear, 3);
    Vehicle slow = Vehicle::build("tractor_jd", 0);  // top speed below 20: bands of 20
    Vehicle twenty = slow;
    twenty.top_speed = 20;
    slow.update_engine(0.1, 5, 0.5, false, 0);
    twenty.update_engine(0.1, 5, 0.5, false, 0);
    EXPECT_EQ(slow.engine_rpm, twenty.engine_rpm);
    Vehicle rev = Vehicle::build("hatch", 0);
    for (int i = 0; i < 120; ++i) rev.update_engine(1.0 / 60, 0, 0, true, i / 60.0);
    EXPECT_NEAR(rev.engine_rpm, 5200, 260);
}

DriveInput level_input(double vz, double throttle, double brake) {
    DriveInput in;
    in.vz = vz;
    in.planar_speed = std::fabs(vz);
    in.throttle = throttle;
    in.brake = brake;
    in.on_ground = 1;
    in.front_load = in.rear_load = 6000;
    return in;
}

TEST(ArcadeDrive, SpeedLaw) {
    const double dt = 1.0 / 60;
    Vehicle v = Vehicle::build("hatch", 0);
    DriveResult r = v.arcade_step(dt, level_input(0, 1, 0));
    EXPECT_NEAR(r.forward_speed, 9.0 * dt, 1e-12);
    EXPECT_NEAR(r.vz, 9.0 * dt, 1e-12);
    r = v.arcade_step(dt, level_input(59, 1, 0));  // at top speed the drive term is 0
    EXPECT_NEAR(r.forward_speed, 59 - dt * 0.00015 * 59 * 59, 1e-9);
    r = v.arcade_step(dt, level_input(70, 1, 0));  // above: at most 4 m/s2 slower
    EXPECT_NEAR(r.forward_speed, 70 - 4 * dt, 1e-12);
    r = v.arcade_step(dt, level_input(-3, 1, 0));  // rolling back: throttle brakes
    EXPECT_NEAR(r.forward_speed, -3 + dt * (12 + 0.00015 * 9), 1e-12);
    r = v.arcade_step(dt, level_input(0.2, 0, 1));  // brake at a crawl reverses at 6 m/s2
    EXPECT_NEAR(r.forward_speed, 0.2 + dt * (-6 - 0.00015 * 0.04), 1e-12);
    r = v.arcade_step(dt, level_input(0.1, 0, 1));
    EXPECT_LT(r.forward_speed, 0.1);
    r = v.arcade_step(dt, level_input(0.1, 0, 1));
    r = v.arcade_step(dt, level_input(-8.5, 0, 1));  // beyond 8 m/s backwards no more push
    EXPECT_NEAR(r.forward_speed, -8.5 + dt * 0.00015 * 8.5 * 8.5 - 0.0, 1e-9);
    r = v.arcade_step(0.1, level_input(0.6, 0, 1));  // braking never reverses within a step
    EXPECT_EQ(r.forward_speed, 0.0);
    r = v.arcade_step(dt, level_input(0.01, 0, 0));  // coasting stops exactly
    EXPECT_NEAR(r.forward_speed, -dt * 0.00015 * 0.0001, 1e-15);
    DriveInput air = level_input(10, 1, 0);
    air.on_ground = 0;
    r = v.arcade_step(dt, air);
    EXPECT_EQ(r.vz, 10.0);
    EXPECT_EQ(r.throttle, 1.0);
}

TEST(ArcadeDrive, SteeringRatesAndYaw) {
    const double dt = 1.0 / 60;
    Vehicle v = Vehicle::build("hatch", 0);
    DriveInput in = level_input(10, 0.5, 0);
    in.steer = 1;
    v.arcade_step(dt, in);
    EXPECT_NEAR(v.steer_state, 7 * dt, 1e-12);
    in.steer = 0;
    v.steer_state = 0.5;
    v.arcade_step(dt, in);
    EXPECT_NEAR(v.steer_state, 0.5 - 9 * dt, 1e-12);

    // A car turning left at speed ends with a positive yaw rate, bounded by the grip.
    Vehicle t = Vehicle::build("hatch", 0);
    DriveInput turn = level_input(15, 0.3, 0);
    turn.steer = 1;
    double vx = 0, vz = 15, w = 0;
    for (int i = 0; i < 60; ++i) {
        turn.vx = vx, turn.vz = vz, turn.yaw_rate = w;
        const DriveResult r = t.arcade_step(dt, turn);
        vx = r.vx, vz = r.vz, w = r.yaw_rate;
    }
    EXPECT_GT(w, 0.1);
    EXPECT_LE(w, 1.55 * 1.15 * 9.81 / 15 + 0.05);

    Vehicle s = Vehicle::build("hatch", 0);
    DriveInput slip = level_input(0, 0.5, 0);
    slip.vx = 10;
    slip.vz = 10;
    slip.slippery = 1;
    const DriveResult r = s.arcade_step(dt, slip);
    EXPECT_NEAR(r.yaw_rate, 3.0, 1e-12);  // 7 x (pi/4) capped at 3
}

TEST(ArcadeDrive, NonFinitePedalsGiveFiniteMotion) {
    Vehicle v = Vehicle::build("hatch", 0);
    const double bad[] = {NAN, INFINITY, -INFINITY, 1e308};
    for (double x : bad) {
        DriveInput in = level_input(10, x, x);
        in.steer = x;
        in.front_load = x;
        const DriveResult r = v.arcade_step(1.0 / 60, in);
        EXPECT_TRUE(std::isfinite(r.vx) && std::isfinite(r.vz) && std::isfinite(r.yaw_rate)) << x;
        EXPECT_TRUE(std::isfinite(v.steer_state));
    }
}

TEST(ArcadeDrive, CoastSurfaceAndGovernor) {
    const double dt = 1.0 / 60;
    Vehicle v = Vehicle::build("hatch", 0);
    DriveInput in = level_input(4.5, 0, 0);
    double vz = 4.5;
    for (int i = 0; i < 60; ++i) {
        in.vz = vz;
        vz = v.coast_step(dt, in).vz;
    }
    EXPECT_NEAR(vz, 0.0, 1e-9);

    testkit::FakeWorld world;
    Motion m{0, 20, 0};
    DriveInput s = level_input(10, 1, 0);
    v.surface_step(world, m, s, dt);  // the game's world changes nothing
    EXPECT_EQ(m.vz, 20.0);
    world.surface = {0.5, 0, 0, 0};
    v.surface_step(world, m, s, dt);
    EXPECT_EQ(m.vz, 15.0);
    // Sand needs both the region's config and a sand point; override 0 switches it off.
    world.surface = {1, 0, 0, 0};
    world.sand = world::SandConfig{0.5, 0.6};
    world.sand_everywhere = true;
    Motion sand{0, 20, 0};
    v.speed = 10;
    v.surface_step(world, sand, s, dt);
    const double q = 1 - 0.55 * 0.5;
    EXPECT_NEAR(sand.vz, (10 + 0.5 * 10) * std::exp(-0.6 * q * dt), 1e-12);
    Vehicle off = v;
    off.surface_override = 0;
    Motion none{0, 20, 0};
    off.surface_step(world, none, s, dt);
    EXPECT_EQ(none.vz, 20.0);
    Vehicle harvester = Vehicle::build("harvester", 0);
    harvester.speed = 30;
    Motion hm{0, 20, 0};
    harvester.surface_step(world, hm, s, dt);
    EXPECT_NEAR(hm.vz, 15 * std::exp(-0.6 * dt), 1e-12);

    Motion limp{0, 30, 0};
    DriveInput fast = level_input(30, 1, 0);
    tyre_limp_governor(true, true, 59, limp, fast, dt);
    EXPECT_NEAR(limp.vz, 24 + std::exp(-1.8 * dt) * 6, 1e-12);
}

class FakePhysics : public physics::Physics {
public:
    physics::BodySpec last;
    physics::BodyPose pose;
    std::uint32_t add_body(const physics::BodySpec& s) override {
        last = s;
        return 7;
    }
    void remove_body(std::uint32_t) override {}
    physics::BodyPose body_pose(std::uint32_t) const override { return pose; }
    void set_body_pose(std::uint32_t, physics::BodyPose p) override { pose = p; }
    physics::Vec3 body_velocity(std::uint32_t) const override { return {}; }
    physics::Vec3 body_spin(std::uint32_t) const override { return {}; }
    void set_body_velocity(std::uint32_t, physics::Vec3) override {}
    void set_body_spin(std::uint32_t, physics::Vec3) override {}
    bool apply_impulse_at(std::uint32_t, physics::Vec3, physics::Vec3) override { return false; }
    void add_force_at(std::uint32_t, physics::Vec3, physics::Vec3) override {}
    void set_body_grip(std::uint32_t, float) override {}
    void set_body_ignores_terrain(std::uint32_t, bool) override {}
    physics::RayHit raycast(physics::Vec3, physics::Vec3, float) const override { return {}; }
    void step() override {}
    std::vector<physics::Contact> take_events() override { return {}; }
    void set_focus_points(std::span<const physics::Vec3>) override {}
    void ensure_tiles_around(physics::Vec3, float) override {}
    void shift_origin(physics::Vec3) override {}
};

TEST(BodyHandleTest, CreatesTheBoxAndFindsTheMassCentre) {
    FakePhysics world;
    const Vehicle v = Vehicle::build("hatch", 0);
    const BodyHandle h = BodyHandle::create(world, v.shape, v.handling.mass, physics::kTagPlayer, 3);
    EXPECT_EQ(h.body_id, 7u);
    EXPECT_EQ(world.last.mass, 1300.0f);
    EXPECT_EQ(world.last.centre_of_mass.y, 0.42f);
    EXPECT_EQ(world.last.collider_offset.y, float(v.shape.box_y));
    EXPECT_EQ(world.last.friction, 0.3f);
    EXPECT_EQ(world.last.ccd, 1);
    // Heading a quarter turn: the mass centre's z offset turns into x.
    world.pose = {{0, std::sin(std::numbers::pi_v<float> / 4), 0, std::cos(std::numbers::pi_v<float> / 4)}, {10, 1, 20}};
    const physics::Vec3 c = h.centre_of_mass_world(world);
    EXPECT_NEAR(c.x, 10 + v.shape.mass_z, 1e-5);
    EXPECT_NEAR(c.y, 1.42, 1e-5);
    EXPECT_NEAR(c.z, 20, 1e-5);
    EXPECT_EQ(relative_position_f32(100, 200, 101, 5, 199), (std::array<float, 3>{1, 5, -1}));

    BodyHandle shifted = h;
    shifted.origin_x = 1000.0;
    shifted.origin_z = -500.0;
    place_body(shifted, world, {1000.25, 3.0, -499.5}, {0.0f, 0.6f, 0.0f, 0.8f});
    EXPECT_EQ(world.pose, (physics::BodyPose{{0.0f, 0.6f, 0.0f, 0.8f}, {0.25f, 3.0f, 0.5f}}));
}

TEST(VehicleMaths, HypotAndWrap) {
    EXPECT_EQ(hypot(3, 4), 5.0);
    EXPECT_EQ(hypot(0, 0), 0.0);
    EXPECT_EQ(hypot(1e300, 1e300), 1e300 * std::sqrt(2.0));
    EXPECT_EQ(hypot(INFINITY, NAN), INFINITY);
    EXPECT_TRUE(std::isnan(hypot(NAN, 1)));
    EXPECT_NEAR(wrap_angle(3 * std::numbers::pi), std::numbers::pi, 1e-12);
    EXPECT_EQ(clamp_finite(NAN, -1, 1), 0.0);
}

}  // namespace
}  // namespace dv::vehicle
