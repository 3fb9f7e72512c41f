#include "dv-vehicle/vehicle.hpp"
#include "dv-vehicle/water_steer.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::vehicle {
namespace {

Vehicle player_car() {
    Vehicle v = Vehicle::build("hatch", 0);
    v.player_physics = true;
    v.vz = 20;
    v.speed = 20;
    return v;
}

CarInput boost_held() {
    CarInput in;
    in.throttle = 1;
    in.buttons[1] = 1;
    return in;
}

TEST(Boost, StartsBurnsAndRunsDry) {
    const double dt = 1.0 / 60;
    Vehicle v = player_car();
    EXPECT_TRUE(v.boost_step(dt, boost_held(), true));
    EXPECT_TRUE(v.boost_active);
    EXPECT_NEAR(v.boost_kick, std::exp(-7 * dt), 1e-12);
    EXPECT_NEAR(v.boost_gauge, 0.4 - dt / 3.2, 1e-12);
    for (int i = 0; i < 200; ++i) v.boost_step(dt, boost_held(), true);
    EXPECT_TRUE(v.boost_spent);
    EXPECT_FALSE(v.boost_step(dt, boost_held(), true));  // release needed first
    CarInput released;
    v.boost_step(dt, released, true);
    EXPECT_FALSE(v.boost_spent);
}

TEST(Boost, BlockedByBrakeHandbrakeAndMissingPermission) {
    const double dt = 1.0 / 60;
    Vehicle v = player_car();
    CarInput touch = boost_held();
    touch.brake = 0.001;
    EXPECT_FALSE(v.boost_step(dt, touch, true));
    CarInput hb = boost_held();
    hb.buttons[0] = 1;
    EXPECT_FALSE(v.boost_step(dt, hb, true));
    EXPECT_FALSE(v.boost_step(dt, boost_held(), false));
    Vehicle npc = Vehicle::build("hatch", 0);
    npc.vz = 20;
    const double before = npc.boost_gauge;
    EXPECT_FALSE(npc.boost_step(dt, boost_held(), true));
    EXPECT_EQ(npc.boost_gauge, before);  // neither boosts nor refills
}

TEST(Boost, PassiveRefillRate) {
    Vehicle v = player_car();
    v.speed = 100 / 3.6;
    v.boost_step(1.0, CarInput{}, true);
    EXPECT_NEAR(v.boost_gauge, 0.4 + 0.045, 1e-12);
    Vehicle t = Vehicle::build("hatch", 1ull << 8);  // turbo 1
    t.player_physics = true;
    t.vz = 20;
    t.speed = 100 / 3.6;
    t.boost_step(1.0, CarInput{}, true);
    EXPECT_NEAR(t.boost_gauge, 0.4 + 0.045 * 1.12, 1e-12);
    Vehicle slow = player_car();
    slow.vz = 1;
    slow.boost_step(1.0, CarInput{}, true);
    EXPECT_EQ(slow.boost_gauge, 0.4);  // below 2 m/s nothing refills
}

TEST(SpeedLimit, PullBackAndBoostThrust) {
    const double dt = 1.0 / 60;
    Vehicle v = player_car();
    const double cap = v.top_speed;
    CarInput brake;
    brake.brake = 1;
    EXPECT_NEAR(v.speed_limit_step(cap + 10, dt, &brake, cap), -(1 - std::exp(-0.18 * dt)) * 10, 1e-12);
    CarInput open;
    open.throttle = 1;
    v.boost_overspeed = true;
    EXPECT_NEAR(v.speed_limit_step(cap + 10, dt, &open, cap), -(1 - std::exp(-0.035 * dt)) * 10, 1e-12);
    EXPECT_EQ(v.speed_limit_step(cap - 5, dt, nullptr, cap), 0.0);
    v.boost_active = true;
    v.boost_kick = 1;
    EXPECT_NEAR(v.speed_limit_step(cap, dt, &open, cap), dt * 1.0 * 1.45 * 13.05, 1e-12);
    EXPECT_EQ(v.speed_limit_step(cap + 75 / 3.6, dt, &open, cap), 0.0);  // no headroom left
}

TEST(WaterSteer, TargetsAndResponse) {
    SteerProfile p;
    p.turn_rate = 1.0;
    p.top_speed = 20;
    EXPECT_NEAR(p.yaw_target(1, 5, 1, false), 0.9, 1e-12);
    EXPECT_NEAR(p.yaw_target(1, -5, 1, false), -0.9, 1e-12);
    EXPECT_NEAR(p.yaw_target(1, 5, 1, true), 1.35, 1e-12);
    p.agile = 1;
    const double rest = p.yaw_target(1, 0, 1, false);
    const double fast = p.yaw_target(1, 0.97 * 20, 1, false) / std::min(0.35 + 0.11 * 19.4, 1.4);
    EXPECT_NEAR(rest / 0.35, 2.5 * fast, 1e-12);
    p.speed_scaled = true;
    p.agile = 0;
    EXPECT_NEAR(p.yaw_target(1, 36, 0, false), 1.4 * 0.5, 1e-12);

    double smoothed = 0, yaw = 0, accel = 3;
    EXPECT_EQ(p.respond(smoothed, yaw, accel, 1, SteerMotion{5, 1, false}, 0), 0.0);
    EXPECT_EQ(accel, 3.0);
    const double change = p.respond(smoothed, yaw, accel, 1, SteerMotion{5, 1, false}, 0.1);
    EXPECT_NEAR(smoothed, 0.6, 1e-12);
    EXPECT_NEAR(change, 0.6 * 0.9 * 0.25, 1e-12);
    EXPECT_EQ(accel, 0.0);
    EXPECT_EQ(scale_steer_input(NAN, true), 0.0);
    EXPECT_EQ(scale_steer_input(0.9, true), 1.0);
    EXPECT_NEAR(scale_steer_input(0.5, true), 0.65, 1e-12);
}

}  // namespace
}  // namespace dv::vehicle
