// A car driven by the arcade model on the real physics world over generated ground: behaviour
// checked with tolerances (the body, its contacts and the ground are Bullet's).
#include "dv-physics/physics.hpp"
#include "dv-vehicle/maths.hpp"
#include "dv-vehicle/vehicle.hpp"
#include "testkit/fake_world.hpp"
#include "testkit/ground_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::vehicle {
namespace {

struct Rig {
    physics::PhysicsWorld world;
    Vehicle car = Vehicle::build("hatch", 0);
    BodyHandle body;
    testkit::FakeWorld query;
    double peak_y = -1e9;
    double rest_y = 0.0;

    explicit Rig(const std::function<float(float, float)>& height = {}) {
        const auto m = testkit::grid_mesh(-60, -20, 160, 160, height);
        EXPECT_TRUE(world.register_tile(1, m.vertices, m.indices, false));
        world.ensure_tiles_around(physics::Vec3{0, 0, 0}, 500);
        body = BodyHandle::create(world, car.shape, car.handling.mass, physics::kTagPlayer, 0);
        // The wheels carry the grip; the body box itself slides.
        world.set_body_grip(body.body_id, 0.0f);
        world.set_body_pose(body.body_id, physics::BodyPose{{}, {0, 0.05f, 0}});
        for (int i = 0; i < 30; ++i) world.step();
        rest_y = world.body_pose(body.body_id).position.y;
    }

    double heading() const {
        const auto q = world.body_pose(body.body_id).rotation;
        const auto f = quat_rotate({q.x, q.y, q.z, q.w}, {0, 0, 1});
        return std::atan2(f[0], f[2]);
    }

    void tick(double throttle, double brake, double steer) {
        const double dt = double(1.0f / 60.0f);
        const physics::Vec3 v = world.body_velocity(body.body_id);
        const physics::BodyPose p = world.body_pose(body.body_id);
        car.heading = heading();
        car.x = p.position.x;
        car.z = p.position.z;
        // On the ground while the box bottom is within a wheel's reach of the surface below.
        const physics::RayHit down = world.raycast({p.position.x, p.position.y + 1.0f, p.position.z}, {0, -1, 0}, 10);
        const bool grounded = down.hit && down.distance < 1.0f - rest_y + 0.1f;
        DriveInput in;
        in.vx = v.x;
        in.vz = v.z;
        in.yaw_rate = world.body_spin(body.body_id).y;
        in.heading = car.heading;
        in.forward_x = std::sin(car.heading);
        in.forward_z = std::cos(car.heading);
        in.right_x = std::cos(car.heading);
        in.right_z = -std::sin(car.heading);
        in.planar_speed = std::hypot(v.x, v.z);
        in.front_load = in.rear_load = car.handling.mass * 9.81 / 2;
        in.throttle = throttle;
        in.brake = brake;
        in.steer = steer;
        in.on_ground = grounded ? 1 : 0;
        const DriveResult r = car.arcade_step(dt, in);
        Motion m{r.vx, r.vz, r.yaw_rate};
        car.surface_step(query, m, in, dt);
        if (grounded) {
            world.set_body_velocity(body.body_id, {float(m.vx), v.y, float(m.vz)});
            world.set_body_spin(body.body_id, {0.0f, float(m.yaw_rate), 0.0f});
        }
        world.step();
        peak_y = std::max(peak_y, double(world.body_pose(body.body_id).position.y));
    }

    double speed() const {
        const physics::Vec3 v = world.body_velocity(body.body_id);
        return std::hypot(v.x, v.z);
    }
};

TEST(DriveOnBullet, StraightThenBrakeToAStop) {
    Rig rig;
    for (int i = 0; i < 120; ++i) rig.tick(1, 0, 0);
    // About 9 m/s2 from rest, a little less as the drive fades toward top speed.
    EXPECT_NEAR(rig.speed(), 17.0, 1.5);
    EXPECT_NEAR(rig.heading(), 0.0, 0.02);
    const double z = rig.world.body_pose(rig.body.body_id).position.z;
    EXPECT_GT(z, 14.0);
    int ticks = 0;
    while (rig.speed() > 0.05 && ticks < 600) {
        rig.tick(0, 1, 0);
        ++ticks;
    }
    // 12 m/s2 of braking: about 1.4 s.
    EXPECT_NEAR(ticks / 60.0, 17.0 / 12.0, 0.3);
    for (int i = 0; i < 30; ++i) rig.tick(0, 0, 0);
    EXPECT_LT(rig.speed(), 0.1);
}

TEST(DriveOnBullet, SteeringLeftRaisesTheHeading) {
    Rig rig;
    for (int i = 0; i < 60; ++i) rig.tick(1, 0, 0);
    for (int i = 0; i < 60; ++i) rig.tick(0.3, 0, 1);
    EXPECT_GT(rig.heading(), 0.5);
    const auto p = rig.world.body_pose(rig.body.body_id).position;
    EXPECT_GT(p.x, 1.0);  // the car's +x side is the side the heading turns toward
    EXPECT_NEAR(p.y, rig.rest_y, 0.1);
}

TEST(DriveOnBullet, JumpsARamp) {
    // A 1 m kicker 40 m ahead, then flat again.
    Rig rig([](float, float z) { return z > 40 && z < 48 ? (z - 40) * 0.125f : 0.0f; });
    for (int i = 0; i < 240; ++i) rig.tick(1, 0, 0);
    EXPECT_GT(rig.peak_y, rig.rest_y + 1.05);  // left the 1 m lip and flew
    const auto p = rig.world.body_pose(rig.body.body_id).position;
    EXPECT_GT(p.z, 60.0);
    EXPECT_NEAR(p.y, rig.rest_y, 0.1);  // back on the ground
}

}  // namespace
}  // namespace dv::vehicle
