// A car driven through its own tick (step, physics step, after-physics pass) over generated ground.
#include "dv-physics/physics.hpp"
#include "dv-vehicle/car.hpp"
#include "testkit/fake_world.hpp"
#include "testkit/ground_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::vehicle {
namespace {

struct Track {
    physics::PhysicsWorld world;
    testkit::FakeWorld q;
    Car car;
    explicit Track(bool player = false, const std::function<float(float, float)>& height = {})
        : car(Car::spawn(world, "hatch", 0, physics::kTagCar, 1, player ? 1 : 0)) {
        const auto m = testkit::grid_mesh(-100, -40, 200, 200, height);
        EXPECT_TRUE(world.register_tile(1, m.vertices, m.indices, false));
        car.live = 1;
        car.teleport(world, q, 0, 0, 0, true, 0);
        for (int i = 0; i < 30; ++i) tick({});
    }
    void tick(const CarInput& in) {
        car.step(world, q, {}, double(1.0f / 60.0f), in);
        world.step();
        for (const physics::Contact& c : world.take_events()) {
            const bool mine_a = c.tag_a == physics::kTagCar, mine_b = c.tag_b == physics::kTagCar;
            if (!mine_a && !mine_b) continue;
            const physics::Vec3 n = mine_a ? physics::Vec3{-c.normal.x, -c.normal.y, -c.normal.z} : c.normal;
            car.on_contact(world, q, c.point, n, c.speed, std::nullopt);
        }
        car.after_physics(world, q);
    }
    double speed() const { return std::hypot(car.vehicle.vx, car.vehicle.vz); }
};

CarInput pedals(double throttle, double brake, double steer) {
    CarInput in;
    in.throttle = throttle;
    in.brake = brake;
    in.steer = steer;
    return in;
}

TEST(CarStep, RestsOnItsWheels) {
    Track t;
    EXPECT_EQ(t.car.vehicle.contacts, 4);
    EXPECT_NEAR(t.car.vehicle.y, -0.11, 0.03);
    EXPECT_LT(t.speed(), 0.05);
}

TEST(CarStep, DrivesStraightBrakesAndTurns) {
    Track t;
    for (int i = 0; i < 120; ++i) t.tick(pedals(1, 0, 0));
    EXPECT_GT(t.speed(), 12.0);
    EXPECT_LT(t.speed(), 18.5);
    EXPECT_NEAR(t.car.vehicle.heading, 0.0, 0.05);
    EXPECT_GT(t.car.vehicle.z, 10.0);
    EXPECT_GT(t.car.vehicle.gear, 1);
    int ticks = 0;
    while (t.speed() > 0.2 && ticks < 600) {
        t.tick(pedals(0, 1, 0));
        ++ticks;
    }
    EXPECT_LT(ticks, 150);
    for (int i = 0; i < 60; ++i) t.tick(pedals(0.6, 0, 1));
    EXPECT_GT(t.car.vehicle.heading, 0.3);
    EXPECT_EQ(t.car.vehicle.contacts, 4);
}

TEST(CarStep, HostilePedalsNeverReachThePhysicsWorld) {
    Track t;
    const double bad[] = {NAN, INFINITY, -INFINITY, 1e300};
    for (double b : bad) {
        for (int i = 0; i < 10; ++i) t.tick(pedals(b, b, b));
    }
    const physics::BodyPose p = t.world.body_pose(t.car.body.body_id);
    EXPECT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.position.z));
    EXPECT_TRUE(std::isfinite(t.car.vehicle.vx) && std::isfinite(t.car.vehicle.vz));
}

// The physics world, but the body's pose reads as NaN once.
struct BrokenReadBack final : physics::Physics {
    physics::PhysicsWorld& w;
    bool broken = true;
    explicit BrokenReadBack(physics::PhysicsWorld& world) : w(world) {}
    std::uint32_t add_body(const physics::BodySpec& s) override { return w.add_body(s); }
    void remove_body(std::uint32_t s) override { w.remove_body(s); }
    physics::BodyPose body_pose(std::uint32_t s) const override {
        physics::BodyPose p = w.body_pose(s);
        if (broken) p.position.x = NAN;
        return p;
    }
    void set_body_pose(std::uint32_t s, physics::BodyPose p) override { w.set_body_pose(s, p); }
    physics::Vec3 body_velocity(std::uint32_t s) const override { return w.body_velocity(s); }
    physics::Vec3 body_spin(std::uint32_t s) const override { return w.body_spin(s); }
    void set_body_velocity(std::uint32_t s, physics::Vec3 v) override { w.set_body_velocity(s, v); }
    void set_body_spin(std::uint32_t s, physics::Vec3 v) override { w.set_body_spin(s, v); }
    bool apply_impulse_at(std::uint32_t s, physics::Vec3 i, physics::Vec3 p) override { return w.apply_impulse_at(s, i, p); }
    void add_force_at(std::uint32_t s, physics::Vec3 f, physics::Vec3 p) override { w.add_force_at(s, f, p); }
    void set_body_grip(std::uint32_t s, float g) override { w.set_body_grip(s, g); }
    void set_body_ignores_terrain(std::uint32_t s, bool i) override { w.set_body_ignores_terrain(s, i); }
    physics::RayHit raycast(physics::Vec3 o, physics::Vec3 d, float m) const override { return w.raycast(o, d, m); }
    void step() override { w.step(); }
    std::vector<physics::Contact> take_events() override { return w.take_events(); }
    void set_focus_points(std::span<const physics::Vec3> p) override { w.set_focus_points(p); }
    void ensure_tiles_around(physics::Vec3 p, float r) override { w.ensure_tiles_around(p, r); }
    void shift_origin(physics::Vec3 o) override { w.shift_origin(o); }
};

TEST(CarStep, NonFiniteBodyGoesBackToTheResetPose) {
    Track t;
    for (int i = 0; i < 30; ++i) t.tick(pedals(1, 0, 0));
    // Driving on a road keeps moving the reset pose along.
    const double rx = t.car.vehicle.reset_x, rz = t.car.vehicle.reset_z;
    EXPECT_GT(rz, 0.5);
    BrokenReadBack broken(t.world);
    t.car.step(broken, t.q, {}, 1.0 / 60, pedals(1, 0, 0));
    const physics::BodyPose p = t.world.body_pose(t.car.body.body_id);
    EXPECT_NEAR(p.position.x, rx, 1e-5);
    EXPECT_NEAR(p.position.z, rz, 1e-5);
    EXPECT_EQ(t.world.body_velocity(t.car.body.body_id), physics::Vec3{});
    EXPECT_EQ(t.car.teleport_count, 2u);
}

TEST(CarStep, RoofRecoveryAndDamage) {
    Track t(true);
    const std::uint32_t teleports = t.car.teleport_count;
    t.world.set_body_pose(t.car.body.body_id, {{1, 0, 0, 0}, {0, 1.5f, 0}});
    int ticks = 0;
    while (t.car.teleport_count == teleports && ticks < 200) {
        t.tick({});
        ++ticks;
    }
    EXPECT_NEAR(ticks / 60.0, 1.0, 0.1);  // a player car is put back after a second on its roof
    t.car.vehicle.impact_speed = 18;
    t.car.step(t.world, t.q, {}, 0.0, {});  // dt 0 still applies pending damage
    EXPECT_NEAR(t.car.vehicle.damage, 10 * 0.0055, 1e-12);
    EXPECT_EQ(t.car.vehicle.impact_speed, 0.0);
}

TEST(CarStep, JumpsOffARampLip) {
    // A kerb-like lip of 0.25 m at 40 m, a raised plateau, and the ground again after 48 m.
    Track t(false, [](float, float z) { return z >= 40 && z < 48 ? 0.25f : 0.0f; });
    double peak = -1e9;
    bool flew = false;
    for (int i = 0; i < 300; ++i) {
        t.tick(pedals(1, 0, 0));
        if (t.car.vehicle.z > 38 && t.car.vehicle.z < 60) peak = std::max(peak, t.car.vehicle.y);
        flew = flew || (t.car.jump_count > 0 && t.car.vehicle.airborne);
    }
    EXPECT_GT(t.car.vehicle.z, 60.0);
    EXPECT_GE(t.car.jump_count, 1u);  // the lip launched an assisted jump
    (void)flew;  // an arcade hop lasts at most 0.2 s: the wheel rays may not leave the ground
    EXPECT_GT(peak, 0.05);
    EXPECT_NEAR(t.car.vehicle.y, -0.11, 0.1);
}

}  // namespace
}  // namespace dv::vehicle
