// The two-wheeler's ramp-jump controller over flat physics ground with a lip fed as ground levels.
#include "dv-physics/physics.hpp"
#include "dv-vehicle/two_wheeler.hpp"
#include "fake_world.hpp"
#include "testkit/ground_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::vehicle {
namespace {

struct Ride {
    physics::PhysicsWorld world;
    testing::FakeWorld q;
    Vehicle bike = Vehicle::build("brommer", 0);
    BodyHandle body;
    TwoWheelerState s;
    Ride() {
        const auto m = testkit::grid_mesh(-100, -100, 200, 200, {});
        EXPECT_TRUE(world.register_tile(1, m.vertices, m.indices, false));
        world.ensure_tiles_around(physics::Vec3{0, 0, 0}, 150);
        s.lip_gate = 1;
    }
    RampJumpStep tick(double ground, double speed, bool allowed = true) {
        return two_wheeler_ramp_jump(s, bike, world, body, q, 0.0, ground, 1.0 / 60.0, speed, allowed);
    }
};

TEST(TwoWheelerJump, LaunchesOffALipAndLands) {
    Ride r;
    r.bike.y = 0.47;
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(r.tick(0.0, 16.0).in_flight);
    const RampJumpStep rising = r.tick(0.47, 16.0);
    EXPECT_FALSE(rising.in_flight);
    const RampJumpStep launch = r.tick(0.47, 16.0);
    ASSERT_TRUE(launch.in_flight);
    EXPECT_EQ(r.s.jump_count, 1);
    EXPECT_EQ(r.s.ramp_landed, 1);
    EXPECT_EQ(r.s.hop_timer, -1.0);
    const double D = r.s.jump_planned_time;
    EXPECT_GT(D, 0.0);
    // Launched at the lip level: the take-off speed only carries the planned apex.
    const double v0 = std::sqrt(19.62 * 9.81 * D * D / 8.0);
    EXPECT_DOUBLE_EQ(r.s.air_vy, std::max(v0 - 9.81 / 60.0, -4.0));
    EXPECT_DOUBLE_EQ(r.s.jump_duration, std::sqrt(2.0 * (9.81 * D * D / 8.0) / 9.81) + v0 / 9.81);
    EXPECT_DOUBLE_EQ(launch.vertical_speed, std::clamp(r.s.air_vy + 0.164, -4.0, 4.0));

    // The flight runs while rising, then ends once the bike is back down at the level.
    int ticks = 1;
    while (r.tick(0.47, 16.0).in_flight && ticks < 200) {
        ++ticks;
        if (r.s.air_vy < 0.0) r.bike.y = 0.47;
    }
    EXPECT_LT(ticks, 200);
    EXPECT_EQ(r.s.air_state, 0u);
}

TEST(TwoWheelerJump, SlowOrForbiddenNeverLaunches) {
    Ride slow;
    slow.bike.y = 0.47;
    for (int i = 0; i < 5; ++i) slow.tick(0.0, 5.5);
    slow.tick(0.47, 5.5);
    EXPECT_FALSE(slow.tick(0.47, 5.5).in_flight);
    EXPECT_EQ(slow.s.jump_count, 0);
    EXPECT_EQ(slow.s.jump_fast, 0);

    Ride off;
    off.bike.y = 0.47;
    off.s.jump_enabled = 0;
    for (int i = 0; i < 5; ++i) off.tick(0.0, 16.0);
    off.tick(0.47, 16.0);
    EXPECT_FALSE(off.tick(0.47, 16.0).in_flight);

    // Crossing the speed gate resets the lip memory.
    Ride gate;
    gate.tick(0.0, 16.0);
    EXPECT_EQ(gate.s.jump_fast, 1);
    EXPECT_TRUE(std::isfinite(gate.s.lip.last_height));
    gate.tick(0.0, 2.0);
    EXPECT_EQ(gate.s.jump_fast, 0);
}

}  // namespace
}  // namespace dv::vehicle
