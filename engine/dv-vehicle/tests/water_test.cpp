// An amphibious car driving off a bank into a lake: it wades, floats and drives on the water.
#include "dv-physics/physics.hpp"
#include "dv-vehicle/car.hpp"
#include "testkit/fake_world.hpp"
#include "testkit/ground_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::vehicle {
namespace {

float lake_floor(float z) { return z < 30.0f ? 0.0f : z > 34.0f ? -3.0f : -(z - 30.0f) * 0.75f; }

// Land for z < 30, a lake beyond; the water's own bed follows the terrain.
struct Lake : testkit::FakeWorld {
    bool is_water(double, double z) const override { return z >= 30.0; }
    bool is_open_water(double, double z, double) const override { return z >= 30.0; }
    double bed_or_terrain_height(double, double z) const override { return lake_floor(float(z)); }
    double terrain_height(double, double z) const override { return lake_floor(float(z)); }
    bool is_on_road(double, double z, double) const override { return z < 25.0; }
    world::ShoreHit nearest_shore(double, double z) const override { return {z - 30.0, 0.0, 1.0}; }
    std::optional<double> ramp_height(double x, double z, double) const override { return terrain_height(x, z); }
};

TEST(Water, AmphibiousCarDrivesIntoALakeAndFloats) {
    physics::PhysicsWorld world;
    Lake lake;
    const auto m = testkit::grid_mesh(-60, -20, 200, 200, [](float, float z) { return lake_floor(z); });
    ASSERT_TRUE(world.register_tile(1, m.vertices, m.indices, true));
    Car car = Car::spawn(world, "hatch", 0, physics::kTagCar, 1, 0);
    car.vehicle.amphibious = true;
    car.live = 1;
    car.teleport(world, lake, 0, 10, 0, true, 0);
    CarInput in;
    in.throttle = 0.5;
    bool waded = false, floated = false;
    for (int i = 0; i < 900 && !floated; ++i) {
        car.step(world, lake, {}, double(1.0f / 60.0f), in);
        world.step();
        car.after_physics(world, lake);
        waded = waded || car.water.surface_mode == 1;
        floated = car.vehicle.afloat;
    }
    EXPECT_TRUE(waded);
    ASSERT_TRUE(floated);
    EXPECT_TRUE(car.vehicle.water_entry.has_value() || car.water.water_visit);
    const double z0 = car.vehicle.z;
    for (int i = 0; i < 240; ++i) {
        car.step(world, lake, {}, double(1.0f / 60.0f), in);
        world.step();
        car.after_physics(world, lake);
    }
    EXPECT_TRUE(car.vehicle.afloat);
    EXPECT_EQ(car.water.surface_mode, 2);
    EXPECT_GT(car.vehicle.z, z0 + 5.0);  // driving on the water
    EXPECT_GE(car.vehicle.y, -0.98);
    EXPECT_LE(car.vehicle.y, -0.32);
    EXPECT_EQ(car.mode_name(), "afloat");
}

TEST(Water, DecisionsAndEntrySampling) {
    Lake lake;
    Vehicle v = Vehicle::build("hatch", 0);
    v.amphibious = true;
    WaterState w;
    w.surface_mode = 1;
    v.z = 10;
    v.y = 0;
    v.contacts = 4;
    v.spec.roofY = 1.45;
    EXPECT_EQ(water_decision(v, w, lake).kind, WaterDecisionKind::Land);  // wading back out
    v.z = 60;
    v.y = -0.6;
    v.contacts = 0;
    const WaterDecision f = water_decision(v, w, lake);
    EXPECT_EQ(f.kind, WaterDecisionKind::Float);
    EXPECT_TRUE(f.event);
    w.surface_mode = 0;
    EXPECT_EQ(water_decision(v, w, lake).kind, WaterDecisionKind::None);

    // A 0.5 m canal crossed between two samples 1 m apart is still found.
    struct Canal : testkit::FakeWorld {
        bool is_open_water(double, double z, double) const override { return z > 5.2 && z < 5.7; }
    } canal;
    physics::PhysicsWorld world;
    Car car = Car::spawn(world, "hatch", 0, physics::kTagCar, 1, 0);
    car.vehicle.x = 0, car.vehicle.z = 5.0, car.vehicle.y = 0.0;
    EXPECT_FALSE(car.sample_water_entry(canal));
    car.vehicle.z = 6.0;
    EXPECT_TRUE(car.sample_water_entry(canal));
    // Two metres up over water is a jump, not an entry.
    car.vehicle.z = 5.0;
    car.sample_water_entry(canal);
    car.vehicle.z = 6.0;
    car.vehicle.y = 2.0;
    EXPECT_FALSE(car.sample_water_entry(canal));
}

TEST(Water, AfloatTopSpeedsAndFloatHeight) {
    Lake lake;
    // The afloat top speed D is 0.8 x top speed within 30..55; drag keeps the cruise a little below it.
    double previous = 0.0;
    for (const auto& [top, D] : {std::pair{20.0, 30.0}, {50.0, 40.0}, {80.0, 55.0}}) {
        Vehicle v = Vehicle::build("hatch", 0);
        v.amphibious = true;
        v.afloat = true;
        v.handling.top_speed = top;
        v.z = 100;
        WaterState w;
        w.surface_mode = 2;
        CarInput in;
        in.throttle = 1.0;
        for (int i = 0; i < 60 * 60; ++i) afloat_drive(v, w, lake, in, 1.0 / 60);
        EXPECT_LE(v.speed, D) << top;
        EXPECT_GT(v.speed, 0.8 * D) << top;
        EXPECT_GT(v.speed, previous);
        EXPECT_NEAR(w.planing, 1.0, 1e-3);
        previous = v.speed;
    }
    Vehicle rest = Vehicle::build("hatch", 0);
    rest.amphibious = true;
    rest.afloat = true;
    rest.z = 100;
    WaterState w;
    w.surface_mode = 2;
    for (int i = 0; i < 600; ++i) afloat_drive(rest, w, lake, CarInput{}, 1.0 / 60);
    EXPECT_NEAR(w.float_height, -0.71, 0.035);
}

}  // namespace
}  // namespace dv::vehicle
