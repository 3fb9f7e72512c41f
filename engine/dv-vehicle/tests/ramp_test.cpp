#include "dv-physics/physics.hpp"
#include "dv-vehicle/ramp.hpp"
#include "testkit/ground_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::vehicle {
namespace {

TEST(RampJump, FlightTimes) {
    const auto a = RampJumpTuning::arcade();
    const auto s = RampJumpTuning::solver();
    EXPECT_EQ(a.flight_time_raw(25 / 3.6, 0.15), 0.0);
    EXPECT_NEAR(a.flight_time_raw(50 / 3.6, 0.15), 0.1, 1e-12);
    EXPECT_NEAR(s.flight_time_raw(50 / 3.6, 0.15), 0.17, 1e-12);
    EXPECT_EQ(a.flight_time_raw(50 / 3.6, 0.5), 0.0);
    EXPECT_NEAR(a.flight_time_raw(50 / 3.6, 0.078), 0.1 * std::sqrt(0.52), 1e-12);
    EXPECT_EQ(a.flight_time_raw(40 / 3.6, 0.078), 0.0);  // about 0.053 s: below the least time
    EXPECT_EQ(a.flight_time_raw(NAN, 0.2), 0.0);
    EXPECT_EQ(a.flight_time(50 / 3.6, 0.0, 0.15), a.flight_time(50 / 3.6, 0.25, 0.15));
    EXPECT_EQ(a.flight_time(50 / 3.6, -1.0, 0.15), a.flight_time_raw(50 / 3.6, 0.15));
}

std::pair<bool, double> feed(RampLipDetector& d, std::initializer_list<double> heights, double dt) {
    std::pair<bool, double> r{false, 0.0};
    for (double h : heights) r = update_lip(d, h, dt, true);
    return r;
}

TEST(RampLip, DetectsFastShortRisesOnly) {
    const double dt = 1.0 / 60;
    RampLipDetector lip;
    auto r = feed(lip, {0, 0.1, 0.2, 0.2}, dt);  // 6 m/s over two ticks
    EXPECT_TRUE(r.first);
    EXPECT_NEAR(r.second, 0.2, 1e-12);
    RampLipDetector slow;
    r = feed(slow, {0, 0.066, 0.132, 0.198, 0.264, 0.33, 0.33}, dt / 1.0 * 1.0);  // 4 m/s over five ticks
    EXPECT_FALSE(r.first);
    RampLipDetector creep;
    r = feed(creep, {0, 0.04, 0.08, 0.12, 0.16, 0.2, 0.2}, dt);  // 2.4 m/s never counts
    EXPECT_FALSE(r.first);
    EXPECT_EQ(r.second, 0.0);
    RampLipDetector dip;
    r = feed(dip, {0, -0.15, -0.3, -0.125, 0.05, 0.05}, dt);  // down 0.3 and out 0.35
    EXPECT_FALSE(r.first);
    EXPECT_NEAR(r.second, 0.05, 1e-12);
    RampLipDetector idle;
    EXPECT_FALSE(update_lip(idle, 0, dt, true).first);
    EXPECT_FALSE(update_lip(idle, 0.3, dt, false).first);  // inactive resets
    EXPECT_TRUE(std::isnan(idle.rise_start));
}

TEST(RampProbes, RisingGroundAndShape) {
    auto step_up = [](double x, double) { return x >= 3.0 ? 0.5 : 0.0; };
    auto r = rising_ground_ahead(step_up, 0, 0, 1, 0, 0, 10);
    EXPECT_TRUE(r.first);
    EXPECT_EQ(r.second, 0.5);
    int calls = 0;
    auto count = [&](double, double) { ++calls; return 0.0; };
    rising_ground_ahead(count, 0, 0, 1, 0, 0, 0.3);
    EXPECT_EQ(calls, 1);
    calls = 0;
    rising_ground_ahead(count, 0, 0, 1, 0, 0, 40);
    EXPECT_EQ(calls, 14);

    // A kerb running across the whole road: wide, so a full factor.
    auto kerb = [](double x, double) { return x >= 0.0 ? 0.15 : 0.0; };
    EXPECT_EQ(ramp_shape_factor(kerb, 0, 0, 1, 0, 0.15, 0.15), 1.0);
    // A raised block 1 m wide (z in [-0.5, 0.5]) and 0.5 m deep: a narrow bump.
    auto block = [](double x, double z) { return x >= 0 && x <= 0.5 && std::fabs(z) <= 0.5 ? 0.2 : 0.0; };
    const double f = ramp_shape_factor(block, 0, 0, 1, 0, 0.2, 0.2);
    EXPECT_GT(f, 0.0);
    EXPECT_LT(f, 1.0);
    // A deep raised area behind the lip point gives 0.
    auto deep = [](double x, double z) { return std::fabs(z) <= 0.5 ? 0.2 : 0.0 + x * 0; };
    EXPECT_EQ(ramp_shape_factor(deep, 0, 0, 1, 0, 0.2, 0.2), 0.0);
}

TEST(RampProbes, PhysicsRays) {
    physics::PhysicsWorld world;
    const auto m = testkit::grid_mesh(-50, -50, 100, 10);
    ASSERT_TRUE(world.register_tile(1, m.vertices, m.indices, false));
    world.ensure_tiles_around(physics::Vec3{0, 0, 0}, 100);
    world.add_box_body(physics::ShapeKind::Box, {0.2f, 1.0f, 3.0f}, {}, physics::BodyPose{{}, {5, 1, 0}},
                       physics::kTagStatic, 0, 0.6f);
    // World coordinates with an origin of (1000, 0): the wall stands at world x 1005.
    EXPECT_TRUE(obstacle_fan_ahead(world, 1000, 0, 1000, 0, 0, 1, 0, 1.0, 0.3, 0.8, 2, 8));
    EXPECT_FALSE(obstacle_fan_ahead(world, 1000, 0, 1000, 0, 0, 1, 0, 1.0, 0.3, 0.8, 5, 8));
    EXPECT_FALSE(obstacle_fan_ahead(world, 1000, 0, 1000, 0, 0, -1, 0, 1.0, 0.3, 0.8, 0, 8));
    const auto g = ground_height_below(world, 1000, 0, 1010, 3, 10, 5);
    EXPECT_TRUE(g.first);
    EXPECT_NEAR(g.second, 0.0, 1e-5);
}

TEST(WallOps, NormalsAssistSlideAndShaping) {
    WallContactFull c{-1, 0, 0, 5, 1, 0};
    EXPECT_TRUE(wall_contact_normal(c, 4.5, 0, 0).has_value());
    EXPECT_FALSE(wall_contact_normal(c, 4.5, 0.8, 0).has_value());  // point too low
    EXPECT_FALSE(wall_contact_normal(c, -4.5, 0, 0).has_value());   // too far
    WallContactFull floor{0, 1, 0, 5, 1, 0};
    EXPECT_FALSE(wall_contact_normal(floor, 4.5, 0, 0).has_value());

    double vx = 1.5, vz = 3;
    EXPECT_NEAR(wall_slide(c, 4.5, 0, 0, vx, vz), 1.5, 1e-12);
    EXPECT_EQ(vx, 0.0);
    double hx = 3, hz = 0;
    EXPECT_EQ(wall_slide(c, 4.5, 0, 0, hx, hz), 0.0);  // head-on faster than 2 m/s: left to the contact
    EXPECT_EQ(hx, 3.0);

    double sx = 1.0, sz = 0.4;
    wall_push_shaping(1, 0, sx, sz, false);
    EXPECT_NEAR(sx, 0.25, 1e-12);
    EXPECT_NEAR(sz, 0.24, 1e-12);

    EdgeAssist e;
    const std::pair<double, double> wall{-1, 0};
    const double heading = std::acos(0.0);  // facing +x, into the wall
    EXPECT_TRUE(e.update(wall, 0, 0, heading, 0, 1, 10).has_value());
    EXPECT_EQ(e.countdown, 30);
    EXPECT_EQ(e.fast, 1);
    int held = 0;
    while (e.update(std::nullopt, 0.05, 0, heading, 0, 1, 0)) ++held;
    EXPECT_EQ(held, 30);
    e.update(wall, 0, 0, heading, 0, 1, 10);
    EXPECT_FALSE(e.update(std::nullopt, 0.2, 0, heading, 0, 1, 0).has_value());  // moved away
    e.update(wall, 0, 0, heading, 0, 1, 10);
    EXPECT_FALSE(e.update(wall, 0, 0, heading, 0, 0.05, 10).has_value());
    EXPECT_EQ(e.countdown, 0);
    EXPECT_TRUE(facing_wall(-1, 0, heading, 0.1));
    EXPECT_FALSE(facing_wall(-1, 0, heading, 0.3));
}

}  // namespace
}  // namespace dv::vehicle
