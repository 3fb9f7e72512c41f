#include "dv-physics/physics.hpp"
#include "dv-vehicle/car.hpp"
#include "testkit/fake_world.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::vehicle {
namespace {

struct Rink {
    physics::PhysicsWorld world;
    testkit::FakeWorld q;
    Car car;
    explicit Rink(bool player = true) : car(Car::spawn(world, "hatch", 0, physics::kTagPlayer, 0, player ? 1 : 0)) {
        car.live = 1;
        world.set_body_pose(car.body.body_id, physics::BodyPose{{}, {0, 50, 0}});
    }
};

TEST(CarContacts, ImpactRecordsAndCrashes) {
    Rink r;
    const auto rep = r.car.on_contact(r.world, r.q, {0, 0, 0}, {0, 1, 0}, 4.0, std::nullopt);
    EXPECT_EQ(rep.kind, 0u);
    EXPECT_EQ(r.car.vehicle.impact_speed, 4.0);
    EXPECT_FALSE(r.car.last_crash);
    r.car.on_contact(r.world, r.q, {0, 0, 0}, {0, 1, 0}, 4.01, std::nullopt);
    ASSERT_TRUE(r.car.last_crash);
    EXPECT_EQ(r.car.last_crash->kind, "static");
    OtherBody ignored;
    ignored.ignore = 1;
    EXPECT_EQ(r.car.on_contact(r.world, r.q, {}, {1, 0, 0}, 9, ignored).kind, 2u);
}

TEST(CarContacts, TrafficIsPushedOncePerQuarterSecond) {
    Rink r;
    physics::BodySpec t;
    t.half_extents = {1, 0.5f, 2};
    t.mass = 1000;
    t.position = {0, 50, 6};
    t.tag = physics::kTagTraffic;
    const std::uint32_t slot = r.world.add_body(t);
    OtherBody o;
    o.mass = 1000;
    o.slot = slot;
    o.id = 7;
    o.is_vehicle = 1;
    o.traffic = 1;
    r.car.vehicle.body_velocity = {0, 0, 12};
    const auto first = r.car.on_contact(r.world, r.q, {0, 50, 4}, {0, 0, -1}, 10, o);
    EXPECT_EQ(first.pushed, 1u);
    const float pushed = r.world.body_velocity(slot).z;
    EXPECT_GT(pushed, 0.0f);
    r.car.clock += 0.2;
    const auto second = r.car.on_contact(r.world, r.q, {0, 50, 4}, {0, 0, -1}, 10, o);
    EXPECT_EQ(second.pushed, 0u);
    EXPECT_EQ(r.world.body_velocity(slot).z, pushed);
    r.car.clock += 0.1;
    EXPECT_EQ(r.car.on_contact(r.world, r.q, {0, 50, 4}, {0, 0, -1}, 10, o).pushed, 1u);

    Rink ai(false);
    const std::uint32_t s2 = ai.world.add_body(t);
    o.slot = s2;
    ai.car.vehicle.body_velocity = {0, 0, 12};
    const auto rep = ai.car.on_contact(ai.world, ai.q, {0, 50, 4}, {0, 0, -1}, 10, o);
    EXPECT_EQ(rep.pushed, 0u);
    EXPECT_EQ(ai.world.body_velocity(s2).z, 0.0f);
    EXPECT_EQ(ai.car.vehicle.impact_speed, 10.0);
    ASSERT_TRUE(ai.car.last_crash);
    EXPECT_EQ(ai.car.last_crash->kind, "vehicle");
}

TEST(CarContacts, WallSlides) {
    // Glancing at 10 m/s: keeps most of the speed along the wall, 0.45 s of stun.
    Rink g;
    g.car.vehicle.body_velocity = {-3, 0, 9.54};  // about 17 degrees into a wall on the -x side
    g.car.vehicle.speed = 10;
    g.car.on_contact(g.world, g.q, {}, {1, 0, 0}, 3, std::nullopt);
    EXPECT_EQ(g.car.vehicle.stun_time, 0.45);
    EXPECT_GT(g.car.vehicle.vz, 8.0);
    EXPECT_GT(g.car.vehicle.vx, 0.0);
    EXPECT_TRUE(g.car.vehicle.wall_slid);
    // Head-on at 10 m/s: back at 2.6 m/s with half the sideways speed.
    Rink h;
    h.car.vehicle.body_velocity = {-10, 0, 1};
    h.car.on_contact(h.world, h.q, {}, {1, 0, 0}, 10, std::nullopt);
    EXPECT_NEAR(h.car.vehicle.vx, 2.6, 1e-12);
    EXPECT_NEAR(h.car.vehicle.vz, 0.5, 1e-12);
    EXPECT_EQ(h.car.vehicle.stun_time, 0.3);
    // A floor never slides.
    Rink f;
    f.car.vehicle.body_velocity = {0, -10, 10};
    f.car.on_contact(f.world, f.q, {}, {0, 1, 0}, 10, std::nullopt);
    EXPECT_FALSE(f.car.vehicle.wall_slid);
}

}  // namespace
}  // namespace dv::vehicle
