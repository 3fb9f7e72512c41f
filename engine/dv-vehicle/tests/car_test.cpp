#include "dv-physics/physics.hpp"
#include "dv-vehicle/car.hpp"
#include "testkit/fake_world.hpp"
#include "testkit/ground_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dv::vehicle {
namespace {

// One straight road along z at x = 100; the part with |z| < 50 lies on a bridge (road 1).
struct RoadWorld : testkit::FakeWorld {
    bool any_road = true;
    std::optional<world::RoadHit> nearest_road(double x, double z, double radius, std::optional<double>) const override {
        if (!any_road || std::fabs(x - 100.0) > radius) return std::nullopt;
        world::RoadHit h;
        h.found = true;
        h.x = 100.0;
        h.z = z;
        h.dist = std::fabs(x - 100.0);
        h.dir_x = 0.0;
        h.dir_z = 1.0;
        h.half_width = 3.0;
        h.height = 0.0;
        h.road = std::fabs(z) < 50.0 ? 1 : 0;
        return h;
    }
    bool is_bridge_edge(std::uint32_t road) const override { return road == 1; }
};

struct Yard {
    physics::PhysicsWorld world;
    RoadWorld roads;
    Car car;
    Yard() : car(Car::spawn(world, "hatch", 3ull << 24, physics::kTagPlayer, 0, 1)) {
        const auto m = testkit::grid_mesh(-200, -200, 400, 40);
        EXPECT_TRUE(world.register_tile(1, m.vertices, m.indices, false));
        car.live = 1;
    }
};

TEST(CarLifecycle, SpawnAndAccessors) {
    Yard y;
    Car& c = y.car;
    EXPECT_TRUE(c.vehicle.player_physics);
    EXPECT_EQ(c.live, 1);
    EXPECT_EQ(c.wheel_visuals.size(), 4u);
    EXPECT_DOUBLE_EQ(c.sway.damping, 0.62 + 0.12);              // suspension level 3
    EXPECT_DOUBLE_EQ(c.sway.roll_gain, 0.03 * (1 - 0.36));
    EXPECT_EQ(c.mode_name(), "wheels");
    EXPECT_EQ(c.wall_contact_state(), (std::pair<std::uint16_t, bool>{0, false}));
    EXPECT_EQ(c.take_impact(5, 1).id, -1);
    c.wall_impact = Impact{10, 20, 1, 0, 7};
    c.set_physics_origin(4, 8);
    const EffectRequest e = c.take_impact(5, 1);
    EXPECT_EQ(e.id, 5);
    EXPECT_EQ(e.kind, 6u);
    EXPECT_EQ(e.position[0], 6.0f);
    EXPECT_EQ(e.velocity[0], -1.0f);
    EXPECT_FALSE(c.wall_impact);
    c.report_ramp({0.3, 1, 0});
    c.report_ramp({0.2, 1, 0});
    EXPECT_EQ(c.ramp_hint->height, 0.3);
    c.place(1, 2, 3, std::numbers::pi / 2, 10);
    EXPECT_NEAR(c.vehicle.vx, 10, 1e-12);
    const MotionEvent m = c.motion_event();
    EXPECT_NEAR(m.dir_x, 1, 1e-12);
    c.water.surface_mode = 1;
    EXPECT_EQ(c.mode_name(), "wheels_hull_not_land");
    c.vehicle.afloat = true;
    EXPECT_EQ(c.mode_name(), "afloat");
}

TEST(CarLifecycle, TeleportPutsTheCarDownAtRest) {
    Yard y;
    Car& c = y.car;
    y.world.set_body_velocity(c.body.body_id, {5, 0, 5});
    c.vehicle.tyres.puncture({true, true, true, true});
    c.teleport(y.world, y.roads, 20, 30, 1.0, false, 0);
    const physics::BodyPose p = y.world.body_pose(c.body.body_id);
    EXPECT_NEAR(p.position.x, 20, 1e-5);
    EXPECT_NEAR(p.position.y, 0.06, 1e-6);
    EXPECT_NEAR(p.rotation.y, std::sin(0.5f), 1e-6);
    EXPECT_EQ(y.world.body_velocity(c.body.body_id), physics::Vec3{});
    EXPECT_TRUE(y.world.tile_cooked(1));  // the ground under it is solid
    EXPECT_EQ(c.vehicle.reset_x, 20.0);
    EXPECT_EQ(c.vehicle.reset_y, 0.0);
    EXPECT_NEAR(c.vehicle.y, 0.06, 1e-12);
    EXPECT_TRUE(c.vehicle.tyres.is_pristine());
    EXPECT_EQ(c.teleport_count, 1u);
    for (const WheelState& w : c.vehicle.wheels) {
        EXPECT_TRUE(w.on_ground);
        EXPECT_EQ(w.compression, 0.11);
    }
    // Non-finite targets fall back to the reset point and the current heading.
    c.teleport(y.world, y.roads, NAN, 5, NAN, true, 2.0);
    EXPECT_EQ(c.vehicle.x, 20.0);
    EXPECT_EQ(c.vehicle.heading, 1.0);
    EXPECT_NEAR(c.vehicle.y, 2.06, 1e-12);
}

TEST(CarLifecycle, NudgeShoveAndDespawn) {
    Yard y;
    Car& c = y.car;
    c.nudge(y.world, 1, 2, 0.5, 0.0);
    EXPECT_EQ(c.vehicle.vx, 1.0);
    EXPECT_EQ(c.vehicle.spin_time, 0.0);  // no forced spin without a hold
    EXPECT_NEAR(y.world.body_spin(c.body.body_id).y, 0.5f, 1e-6);
    c.nudge(y.world, 0, 0, 1.0, 0.7);
    EXPECT_EQ(c.vehicle.spin_time, 0.7);
    EXPECT_EQ(c.vehicle.spin_rate, 1.0);

    physics::BodySpec t;
    t.half_extents = {1, 0.5f, 2};
    t.mass = 1000;
    t.position = {0, 1, 10};
    t.tag = physics::kTagTraffic;
    const std::uint32_t other = y.world.add_body(t);
    OtherBody o;
    o.mass = 1000;
    o.slot = other;
    o.is_vehicle = 1;
    o.traffic = 1;
    c.vehicle.heading = 0.0;
    c.vehicle.vx = c.vehicle.vz = 0.0;
    EXPECT_FALSE(c.shove(y.world, o, {0, 1, 8}, 0, 1, 0.5, 1));  // gate too low
    EXPECT_TRUE(c.shove(y.world, o, {0, 1, 8}, 0, 1, 1.0, 1));
    EXPECT_NEAR(y.world.body_velocity(other).z, 7.0f, 1e-4);
    EXPECT_FALSE(c.shove(y.world, o, {0, 1, 8}, 0, -1, 1.0, 1));  // behind the car
    o.parked = 1;
    EXPECT_FALSE(c.shove(y.world, o, {0, 1, 8}, 0, 1, 1.0, 1));
    c.despawn(y.world);
    EXPECT_EQ(c.live, 0);
    EXPECT_EQ(y.world.body_pose(c.body.body_id), physics::BodyPose{});
}

TEST(CarRecovery, RoadsResetPosesAndBridges) {
    Yard y;
    Car& c = y.car;
    c.teleport(y.world, y.roads, 90, 200, 3.0, true, 0);  // reset pose near the road
    c.place(0, 0, 0, 0, 0);
    c.recover_plain(y.world, y.roads);
    EXPECT_EQ(c.vehicle.x, 100.0);
    EXPECT_EQ(c.vehicle.z, 200.0);
    EXPECT_NEAR(c.vehicle.heading, std::numbers::pi, 1e-12);  // along the road, nearest the old heading

    y.roads.any_road = false;
    c.place(50, 0, 50, 0, 0);
    c.recover_plain(y.world, y.roads);  // no road within 3000 m: back to the reset pose
    EXPECT_EQ(c.vehicle.x, 100.0);
    EXPECT_EQ(c.vehicle.z, 200.0);

    // A floating amphibious car with no road in range is not moved.
    c.vehicle.amphibious = true;
    c.vehicle.afloat = true;
    c.place(30, 0, 40, 0, 0);
    c.water.stuck_time = 3;
    c.recover_careful(y.world, y.roads);
    EXPECT_EQ(c.vehicle.x, 30.0);
    EXPECT_EQ(c.water.stuck_time, 0.0);
    EXPECT_EQ(c.water.stuck_anchor_x, 30.0);

    // A second careful recovery near the same spot on a bridge moves off the bridge.
    Yard b;
    b.car.teleport(b.world, b.roads, 95, 10, 0.0, true, 0);
    b.car.recover_careful(b.world, b.roads);
    EXPECT_EQ(b.car.vehicle.z, 10.0);  // first time: the bridge is fine
    EXPECT_EQ(b.car.recover_age, 0u);
    b.car.recover_careful(b.world, b.roads);
    EXPECT_LE(b.car.vehicle.z, -50.0);
}

TEST(CarRecovery, SpotProbesKeepThePose) {
    Yard y;
    Car& c = y.car;
    y.world.ensure_tiles_around(physics::Vec3{0, 0, 0}, 50);
    c.place(0, 0, 0, 0, 0);
    EXPECT_TRUE(c.spot_clear(y.world, y.roads, 0, 0, 0, 1, 0));
    // A fixed wall whose face is 4 m ahead: the outline of a spot 2 m on reaches through it.
    y.world.add_box_body(physics::ShapeKind::Box, {5, 2, 0.2f}, {}, physics::BodyPose{{}, {0, 1, 4.2f}},
                         physics::kTagStatic, 0, 0.6f);
    EXPECT_FALSE(c.spot_clear(y.world, y.roads, 0, 0, 0, 2.0, 0));
    EXPECT_EQ(c.unstick.blocked_rejections, 1u);
    EXPECT_EQ(c.vehicle.z, 0.0);  // the probe never moves the car
    EXPECT_TRUE(c.spot_drivable(y.world, y.roads, 0, 0, 0));  // forward blocked, backward free
    EXPECT_EQ(c.vehicle.z, 0.0);
    y.world.add_box_body(physics::ShapeKind::Box, {5, 2, 0.2f}, {}, physics::BodyPose{{}, {0, 1, -4.2f}},
                         physics::kTagStatic, 0, 0.6f);
    EXPECT_FALSE(c.spot_drivable(y.world, y.roads, 0, 0, 0));
}

}  // namespace
}  // namespace dv::vehicle

namespace dv::vehicle {
namespace {

TEST(CarVisuals, WheelsFloatSquashAndSpin) {
    Yard y;
    Car& c = y.car;
    c.vehicle.afloat = true;
    c.update_wheel_visuals(&y.roads);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(c.wheel_visuals[i].offset, c.vehicle.wheels[i].rest_length - 0.21, 1e-12);
        EXPECT_EQ(c.wheel_visuals[i].squash, 1.0);
        EXPECT_EQ(c.wheel_visuals[i].spin, 0.0);
    }
    c.vehicle.afloat = false;
    c.vehicle.tyre_limp = true;
    c.vehicle.speed = 6.0;
    c.vehicle.steer_state = 0.4;
    c.update_wheel_visuals(nullptr);
    EXPECT_EQ(c.wheel_visuals[0].squash, 0.65);
    EXPECT_NEAR(c.wheel_visuals[0].spin, 0.1 / c.vehicle.wheels[0].radius, 1e-12);
    EXPECT_EQ(c.wheel_visuals[0].steer, 0.2);
    EXPECT_EQ(c.wheel_visuals[2].steer, 0.0);
    for (int i = 0; i < 1000; ++i) c.update_wheel_visuals(nullptr);
    EXPECT_LT(c.wheel_visuals[0].spin, 2 * std::numbers::pi);
    EXPECT_GE(c.wheel_visuals[0].spin, 0.0);
}

}  // namespace
}  // namespace dv::vehicle
