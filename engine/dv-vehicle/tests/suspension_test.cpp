#include "dv-physics/physics.hpp"
#include "dv-vehicle/maths.hpp"
#include "dv-vehicle/suspension.hpp"
#include "testkit/ground_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::vehicle {
namespace {

struct Stand {
    physics::PhysicsWorld world;
    Vehicle car = Vehicle::build("hatch", 0);
    BodyHandle body;

    explicit Stand(const std::function<float(float, float)>& height = {}, float drop = 0.0f) {
        const auto m = testkit::grid_mesh(-50, -50, 100, 50, height);
        EXPECT_TRUE(world.register_tile(1, m.vertices, m.indices, false));
        world.ensure_tiles_around(physics::Vec3{0, 0, 0}, 100);
        body = BodyHandle::create(world, car.shape, car.handling.mass, physics::kTagPlayer, 0);
        world.set_body_pose(body.body_id, physics::BodyPose{{}, {0, drop, 0}});
    }

    SuspensionResult tick() {
        const auto p = world.body_pose(body.body_id);
        const auto v = world.body_velocity(body.body_id);
        const auto w = world.body_spin(body.body_id);
        SuspensionInput in;
        in.rotation = {p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w};
        in.position = {p.position.x, p.position.y, p.position.z};
        in.velocity = {v.x, v.y, v.z};
        in.spin = {w.x, w.y, w.z};
        in.dt = 1.0 / 60;
        const SuspensionResult r = suspension_pass(car, world, body, in);
        world.step();
        return r;
    }
};

TEST(Suspension, CarSettlesOnItsSprings) {
    Stand s;
    SuspensionResult r;
    for (int i = 0; i < 240; ++i) r = s.tick();
    EXPECT_EQ(r.contacts, 4);
    EXPECT_TRUE(r.grounded);
    EXPECT_EQ(s.car.contacts, 4);
    const double weight = s.car.handling.mass * 9.81;
    EXPECT_NEAR(r.front_load + r.rear_load, weight, 0.05 * weight);
    for (const WheelState& w : s.car.wheels) {
        EXPECT_TRUE(w.on_ground);
        EXPECT_NEAR(w.compression, 0.11, 0.02);
    }
    // The body rides on its wheels, not on its box.
    EXPECT_NEAR(s.world.body_pose(s.body.body_id).position.y, -0.11, 0.02);
    EXPECT_FALSE(r.slope_normal.has_value());  // level ground
}

TEST(Suspension, MissedRaysAndRoofs) {
    Stand high({}, 5.0f);
    const SuspensionResult r = high.tick();
    EXPECT_EQ(r.contacts, 0);
    for (const WheelState& w : high.car.wheels) {
        EXPECT_FALSE(w.on_ground);
        EXPECT_TRUE(std::isnan(w.last_contact_height));
    }
    Stand roof;
    roof.world.set_body_pose(roof.body.body_id, physics::BodyPose{{1, 0, 0, 0}, {0, 2.0f, 0}});
    const SuspensionResult u = roof.tick();
    EXPECT_EQ(u.contacts, 0);
    EXPECT_FALSE(u.grounded);
}

TEST(Suspension, SteepSlopesClampTheGroundPlane) {
    // Ground rising 0.6 m per metre along z.
    Stand s([](float, float z) { return 0.6f * z; }, 0.0f);
    std::optional<std::array<double, 3>> normal;
    for (int i = 0; i < 3; ++i) {
        // Hold the body pitched up with the slope, so that every ray reaches it.
        const float half = -0.5f * std::atan(0.6f);
        s.world.set_body_pose(s.body.body_id, physics::BodyPose{{std::sin(half), 0, 0, std::cos(half)}, {0, 0.0f, 0}});
        s.world.set_body_velocity(s.body.body_id, {});
        const SuspensionResult r = s.tick();
        if (r.slope_normal) normal = r.slope_normal;
    }
    ASSERT_TRUE(normal.has_value());
    EXPECT_NEAR(-(*normal)[2] / (*normal)[1], 0.45, 1e-6);
    EXPECT_NEAR((*normal)[0], 0.0, 1e-9);
}

}  // namespace
}  // namespace dv::vehicle
