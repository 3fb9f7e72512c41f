#include "dv-physics/physics.hpp"
#include "dv-vehicle/car.hpp"
#include "dv-vehicle/climb.hpp"
#include "testkit/fake_world.hpp"
#include "testkit/ground_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::vehicle {
namespace {

// Water for z < 12.6 over a 3 m deep bed, flat land at 0 beyond.
struct Shore : testkit::FakeWorld {
    bool is_water(double, double z) const override { return z < 12.6; }
    bool is_open_water(double, double z, double) const override { return z < 12.6; }
    double bed_or_terrain_height(double, double z) const override { return z < 12.6 ? -3.0 : 0.0; }
    double terrain_height(double, double z) const override { return z < 12.6 ? -3.0 : 0.0; }
};

Vehicle floating_car(double speed) {
    Vehicle v = Vehicle::build("hatch", 0);
    v.amphibious = true;
    v.afloat = true;
    v.z = 10.0;
    v.y = -0.65;
    v.vz = speed;
    return v;
}

TEST(Climb, LandingChecks) {
    Shore s;
    EXPECT_EQ(check_climb_out_landing(floating_car(2.0), s, false).error(), "not afloat / slow");
    const auto relaxed = check_climb_out_landing(floating_car(2.0), s, true);
    ASSERT_TRUE(relaxed) << relaxed.error();
    EXPECT_EQ(relaxed->speed, 3.0);
    const auto strict = check_climb_out_landing(floating_car(4.0), s, false);
    ASSERT_TRUE(strict) << strict.error();
    const Vehicle v = floating_car(4.0);
    const double o = v.spec.L[1] + 0.6;  // first dry sample 0.6 m past the front end
    EXPECT_NEAR(strict->edge, o, 1e-12);
    EXPECT_NEAR(strict->z, 10.0 + o - v.spec.L[0] + 0.5, 1e-12);
    EXPECT_EQ(strict->bank, 1.0);
    Vehicle land = floating_car(4.0);
    land.afloat = false;
    EXPECT_EQ(check_climb_out_landing(land, s, false).error(), "not afloat / slow");
    struct Quay : Shore {
        double bed_or_terrain_height(double, double z) const override { return z < 12.6 ? -3.0 : 0.5; }
    } quay;
    EXPECT_EQ(check_climb_out_landing(floating_car(4.0), quay, false).error(), "too high (level)");
    struct Walled : Shore {
        bool line_of_sight(double, double, double, double) const override { return false; }
    } walled;
    EXPECT_EQ(check_climb_out_landing(floating_car(4.0), walled, false).error(), "wall in the way");
}

TEST(Climb, PlanTimesAndPath) {
    ClimbLanding l{0, 5, 0.9, 0.0, 4.0, 1.9, 2.5};
    const ClimbPlan p = ClimbPlan::make({0, 0, 0}, 2.0, l);
    const double two = p.total - p.phase_one;
    EXPECT_GE(two, 0.15);
    EXPECT_LE(two, 0.6);
    EXPECT_GE(p.phase_one, 1.0 / 60);
    const auto end = p.at(p.total + 1);
    EXPECT_NEAR(end[0], 0.0, 1e-12);
    EXPECT_NEAR(end[2], 5.0, 1e-12);
    EXPECT_NEAR(end[1], 0.96, 1e-12);
    EXPECT_NEAR(p.at(p.total / 2)[3], 0.22, 1e-12);
    EXPECT_GT(p.at(p.phase_one)[1], end[1]);  // over the edge higher than the landing
}

TEST(Climb, FloatingCarClimbsOntoTheBank) {
    physics::PhysicsWorld world;
    Shore s;
    const auto m = testkit::grid_mesh(-40, -20, 80, 80, [](float, float z) { return z < 12.6f ? -3.0f : 0.0f; });
    ASSERT_TRUE(world.register_tile(1, m.vertices, m.indices, true));
    Car car = Car::spawn(world, "hatch", 0, physics::kTagCar, 1, 0);
    car.live = 1;
    car.vehicle = floating_car(4.0);
    car.water.surface_mode = 2;
    car.water.float_height = -0.65;
    world.set_body_pose(car.body.body_id, {{}, {0, -0.65f, 10}});
    world.set_body_velocity(car.body.body_id, {0, 0, 4});
    CarInput in;
    in.throttle = 1.0;
    bool climbed = false;
    for (int i = 0; i < 120 && !(climbed && !car.climb); ++i) {
        car.step(world, s, {}, double(1.0f / 60.0f), in);
        climbed = climbed || car.climb != nullptr;
        world.step();
        car.after_physics(world, s);
    }
    EXPECT_TRUE(climbed);
    EXPECT_FALSE(car.climb);
    EXPECT_FALSE(car.vehicle.afloat);
    EXPECT_EQ(car.water.surface_mode, 0);
    EXPECT_GT(car.vehicle.z, 14.0);
    EXPECT_TRUE(car.vehicle.water_exit.has_value());
}

}  // namespace
}  // namespace dv::vehicle
