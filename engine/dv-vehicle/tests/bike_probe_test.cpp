#include "dv-physics/physics.hpp"
#include "dv-vehicle/bike_probe.hpp"
#include "testkit/fake_world.hpp"
#include "testkit/ground_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::vehicle {
namespace {

TEST(BikeProbe, FollowSpeedLimiter) {
    EXPECT_EQ(limit_follow_speed(2, -3, 10), 0.0);
    EXPECT_EQ(limit_follow_speed(0, 3, 10), 0.0);
    EXPECT_EQ(limit_follow_speed(2, 3, 10), 2.0);
    EXPECT_EQ(limit_follow_speed(-5, -3, 10), -3.0);
    EXPECT_EQ(limit_follow_speed(50, 40, 100), 20.0);
    EXPECT_DOUBLE_EQ(limit_follow_speed(5, 5, 2), 2.4);
}

TEST(BikeProbe, GroundProbesOverARamp) {
    physics::PhysicsWorld world;
    // A slope rising 0.5 m per metre along z.
    const auto m = testkit::grid_mesh(-20, -20, 40, 40, [](float, float z) { return 0.5f * z; });
    ASSERT_TRUE(world.register_tile(1, m.vertices, m.indices, false));
    world.ensure_tiles_around(physics::Vec3{0, 0, 0}, 50);
    testkit::FakeWorld flat;  // the world's own terrain says 0 everywhere
    const BikeGroundProbe up = two_wheeler_ground_probe(flat, world, 0, 0, 0, 2, 1.0, 0, 1);
    EXPECT_TRUE(up.ramp_hit);
    EXPECT_NEAR(up.slope, 0.5, 1e-4);
    EXPECT_NEAR(up.surface_height, 1.07, 1e-4);
    EXPECT_NEAR(up.world_height, 0.07, 1e-12);
    const BikeGroundProbe back = two_wheeler_ground_probe(flat, world, 0, 0, 0, 2, 1.0, 0, -1);
    EXPECT_NEAR(back.slope, -0.5, 1e-4);
    // Nothing within 2.1 m below: the world height and no ramp.
    const BikeGroundProbe high = two_wheeler_ground_probe(flat, world, 0, 0, 0, -10, 5.0, 0, 1);
    EXPECT_FALSE(high.ramp_hit);
    EXPECT_NEAR(high.surface_height, 0.07, 1e-12);

    const auto [surface, raw] = surface_height_at(flat, world, 0, 0, 0, 2, 1.0, 0.6, 1.2);
    EXPECT_NEAR(raw, 1.0, 1e-4);
    EXPECT_NEAR(surface, 1.07, 1e-4);
    flat.ground = NAN;
    EXPECT_NEAR(surface_height_at(flat, world, 0, 0, 0, 2, 1.0, 0.6, 1.2).second, 1.0, 1e-4);
}

}  // namespace
}  // namespace dv::vehicle
