#include "dv-physics/physics.hpp"
#include "dv-vehicle/car.hpp"
#include "testkit/fake_world.hpp"
#include "testkit/ground_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::vehicle {
namespace {

struct Harbour : testkit::FakeWorld {
    double cap = 25.0;
    bool is_water(double, double z) const override { return z > 0.0; }
    double probe_speed_cap(const world::RoadHit&) const override { return cap; }
};

world::RoadHit spot_at(double x, double z, double height) {
    world::RoadHit s;
    s.found = true;
    s.x = x;
    s.z = z;
    s.height = height;
    s.dir_x = 1.0;
    s.dir_z = 0.0;
    return s;
}

TEST(WaterReturn, Arc) {
    const auto spot = spot_at(10, -5, 0.5);
    const auto mid = water_return_arc({0, -0.5, 5}, spot, 0.5);
    EXPECT_NEAR(mid[1] - (-0.5), 2.99, 1e-12);
    const auto end = water_return_arc({0, -0.5, 5}, spot, 2.0);  // clamped
    EXPECT_NEAR(end[1], 0.56, 1e-12);
    EXPECT_EQ(end[0], 10.0);
}

TEST(WaterReturn, WhoMayReturnWhere) {
    physics::PhysicsWorld world;
    Harbour h;
    Car car = Car::spawn(world, "hatch", 0, physics::kTagPlayer, 0, 1);
    car.vehicle.amphibious = true;
    car.vehicle.afloat = true;
    car.vehicle.z = 15;
    EXPECT_TRUE(car.can_water_return_to(h, spot_at(0, -5, 0.5)));    // 20 m
    EXPECT_FALSE(car.can_water_return_to(h, spot_at(0, -11, 0.5)));  // 26 m on an ordinary road
    h.cap = 32.0;
    EXPECT_TRUE(car.can_water_return_to(h, spot_at(0, -11, 0.5)));   // on a harbour path
    car.vehicle.vx = 3.0;
    EXPECT_FALSE(car.can_water_return_to(h, spot_at(0, -5, 0.5)));
    car.vehicle.vx = 2.9;
    EXPECT_TRUE(car.can_water_return_to(h, spot_at(0, -5, 0.5)));
    EXPECT_FALSE(car.can_water_return_to(h, spot_at(0, 5, 0.5)));    // the spot is water
    struct LowBridge : Harbour {
        std::pair<bool, double> ground_contact_pair(double, double, double) const override { return {true, 2.0}; }
    } bridge;
    EXPECT_FALSE(car.can_water_return_to(bridge, spot_at(0, -5, 0.5)));
}

TEST(WaterReturn, CarriesTheCarOntoTheSpot) {
    physics::PhysicsWorld world;
    Harbour h;
    const auto m = testkit::grid_mesh(-50, -50, 100, 20);
    ASSERT_TRUE(world.register_tile(1, m.vertices, m.indices, false));
    Car car = Car::spawn(world, "hatch", 0, physics::kTagPlayer, 0, 1);
    car.live = 1;
    car.vehicle.amphibious = true;
    car.vehicle.afloat = true;
    car.vehicle.y = -0.65;
    car.vehicle.z = 10;
    ASSERT_TRUE(car.start_water_return(world, h, spot_at(0, -5, 0.0)));
    EXPECT_EQ(car.mode_name(), "water_return");
    EXPECT_FALSE(car.start_water_return(world, h, spot_at(0, -5, 0.0)));  // already running
    int ticks = 0;
    while (car.in_water_return() && ticks < 200) {
        car.step(world, h, {}, double(1.0f / 60.0f), {});
        world.step();
        car.after_physics(world, h);
        ++ticks;
    }
    EXPECT_FALSE(car.in_water_return());
    EXPECT_NEAR(ticks, 72, 1);
    EXPECT_EQ(car.vehicle.x, 0.0);
    EXPECT_EQ(car.vehicle.z, -5.0);
    EXPECT_NEAR(car.vehicle.heading, std::atan2(1.0, 0.0), 1e-12);
    EXPECT_EQ(car.vehicle.vx, 0.0);
    ASSERT_TRUE(car.vehicle.water_exit);
    EXPECT_EQ(car.vehicle.water_exit->flag, 1);
    EXPECT_EQ(car.water.surface_mode, 0);
}

}  // namespace
}  // namespace dv::vehicle
