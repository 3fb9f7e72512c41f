#include "dv-physics/physics.hpp"
#include "dv-vehicle/car.hpp"
#include "testkit/fake_world.hpp"
#include "testkit/ground_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::vehicle {
namespace {

TEST(Unstick, CandidatesFollowTheCostRule) {
    const auto c = unstick_candidates();
    ASSERT_EQ(c.size(), 728u);
    // The cost rule puts the pure 0.15 rad turns (cost 0.225) before the 0.25 m shifts (0.25).
    EXPECT_DOUBLE_EQ(c[0].cost, 0.225);
    EXPECT_EQ(c[0].turn, -0.15);
    EXPECT_EQ(c[1].turn, 0.15);
    EXPECT_DOUBLE_EQ(c[2].cost, 0.25);
    EXPECT_EQ(c[2].turn, 0.0);
    EXPECT_NEAR(c[2].dz, 0.25, 1e-12);  // k = 0 first
    for (std::size_t i = 1; i < c.size(); ++i) EXPECT_LE(c[i - 1].cost, c[i].cost);
}

TEST(Unstick, StallDetector) {
    UnstickState r;
    int fired_at = -1;
    for (int i = 0; i < 200 && fired_at < 0; ++i) {
        if (stall_detector(r, true, 0.1 * (i % 3), 0, i == 5)) fired_at = i;
    }
    EXPECT_EQ(fired_at, 119);
    UnstickState quiet;
    for (int i = 0; i < 300; ++i) EXPECT_FALSE(stall_detector(quiet, true, 0, 0, false));  // never moved: no latch
    UnstickState near;
    near.last_point = std::pair{0.0, 0.0};
    for (int i = 0; i < 300; ++i) EXPECT_FALSE(stall_detector(near, true, 1.0, 0, true));
    EXPECT_TRUE(near.last_point.has_value());
    EXPECT_FALSE(stall_detector(near, true, 3.0, 0, true));
    EXPECT_FALSE(near.last_point.has_value());
}

struct Garage {
    physics::PhysicsWorld world;
    testkit::FakeWorld q;
    Car car;
    Garage() : car(Car::spawn(world, "hatch", 0, physics::kTagPlayer, 0, 1)) {
        const auto m = testkit::grid_mesh(-50, -50, 100, 10);
        EXPECT_TRUE(world.register_tile(1, m.vertices, m.indices, false));
        world.ensure_tiles_around(physics::Vec3{0, 0, 0}, 60);
        car.live = 1;
        car.teleport(world, q, 0, 0, 0, true, 0);
    }
};

TEST(AfterPhysics, ReadsTheBodyBack) {
    Garage g;
    g.world.set_body_pose(g.car.body.body_id, {{0, std::sin(0.25f), 0, std::cos(0.25f)}, {3, 0.2f, 4}});
    g.world.set_body_velocity(g.car.body.body_id, {1, 0, 2});
    g.car.set_physics_origin(100, 200);
    g.car.after_physics(g.world, g.q);
    EXPECT_NEAR(g.car.vehicle.x, 103, 1e-5);
    EXPECT_NEAR(g.car.vehicle.z, 204, 1e-5);
    EXPECT_NEAR(g.car.vehicle.heading, 0.5, 1e-5);
    EXPECT_NEAR(g.car.vehicle.speed, std::sin(0.5) + 2 * std::cos(0.5), 1e-5);
    EXPECT_EQ(g.car.recover_age, 1u);
}

TEST(AfterPhysics, TerrainGuardRaisesASunkAmphibiousCar) {
    struct Bank : testkit::FakeWorld {
        double bed_or_terrain_height(double, double) const override { return 2.0; }
    };
    for (const auto& [below, vy, raised] : {std::tuple{0.7, 0.0, true}, {1.3, 0.0, false}, {0.49, -7.0, false}}) {
        Garage g;
        Bank bank;
        g.car.vehicle.amphibious = true;
        g.world.set_body_pose(g.car.body.body_id, {{}, {0, float(2.0 - below), 0}});
        g.world.set_body_velocity(g.car.body.body_id, {0, float(vy), 0});
        g.car.after_physics(g.world, bank);
        if (raised) {
            EXPECT_NEAR(g.car.vehicle.y, 1.52, 1e-6) << below;
        } else {
            EXPECT_NEAR(g.car.vehicle.y, 2.0 - below, 1e-5) << below;
        }
    }
}

TEST(AfterPhysics, StalledPlayerCarIsMovedToTheCheapestFreeSpot) {
    Garage g;
    g.car.player_driven = 1;
    g.car.input.throttle = 1.0;
    g.car.input.steer = 0.5;
    // Walls a hand's width ahead and behind, so that the car cannot drive off where it stands.
    g.world.add_box_body(physics::ShapeKind::Box, {5, 2, 0.2f}, {}, {{}, {0, 1, 2.6f}}, physics::kTagStatic, 0, 0.6f);
    g.world.add_box_body(physics::ShapeKind::Box, {5, 2, 0.2f}, {}, {{}, {0, 1, -2.6f}}, physics::kTagStatic, 0, 0.6f);
    const double x0 = g.car.vehicle.x, z0 = g.car.vehicle.z;
    for (int i = 0; i < 130 && g.car.unstick.unsticks == 0; ++i) {
        g.car.wall_touch = 1;
        g.car.after_physics(g.world, g.q);
    }
    EXPECT_EQ(g.car.unstick.stall_events, 1u);
    EXPECT_EQ(g.car.unstick.unsticks, 1u);
    // Whatever was chosen is measured from where the car stood.
    const double moved = std::hypot(g.car.vehicle.x - x0, g.car.vehicle.z - z0);
    EXPECT_LE(moved, 2.0 + 1e-9);
    if (g.car.unstick.last_point) {
        EXPECT_EQ(g.car.unstick.last_point->first, g.car.vehicle.x);
    }
}

}  // namespace
}  // namespace dv::vehicle
