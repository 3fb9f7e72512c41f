// Motorbike chassis, engine and struts: exact single ticks, the standstill creep, wheelies and
// stoppies over many ticks, and hostile inputs.
#include "dv-vehicle/motorbike.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dv::vehicle {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

ChassisParams params() {
    ChassisParams p;
    p.axle_base = 1.4;
    p.cg_from_rear = 0.47 * 1.4;
    p.cg_height = 0.7;
    p.travel = 0.3;
    p.accel = 6.0;
    p.brake = 10.0;
    p.vmax = 20.0;
    return p;
}

TEST(MotorbikeEngine, SingleTicks) {
    struct Case {
        const char* name;
        EngineState e;
        double speed, throttle;
        bool driven;
        double drive, rpm;
        std::uint64_t gear;
        double shift_timer;
        bool slip;
    };
    const Case cases[] = {
        {"free revving climbs at its rate", {1, 1500, 0, false}, 0.0, 1.0, false, 0.0, 1640.0, 1, 0.0, false},
        {"upshift cuts the drive", {1, 1500, 0, false}, 6.0, 1.0, true, 0.0, 8200.0 * 6 / (0.44 * 20), 2, 0.05, false},
        {"first gear pulls at the torque curve", {1, 1500, 0, false}, 3.0, 1.0, true, 6.0 * (1 - 1.9 * 0.24 * 0.24),
         4100.0, 1, 0.0, false},
        {"closed throttle brakes", {1, 1500, 0, false}, 3.0, 0.0, true, -1.2, 4100.0, 1, 0.0, false},
        {"rev limiter in top gear", {5, 8000, 0, false}, 20.0, 1.0, true, 0.0, 8200.0, 5, 0.0, false},
        {"downshift when the lower gear is slow", {3, 3000, 0, false}, 3.0, 1.0, true, 0.0, 2910.0, 2, 0.05, false},
        {"slipping clutch at a standstill, torque at its floor", {1, 1500, 0, false}, 0.0, 1.0, true, 3.0, 1640.0, 1, 0.0,
         true},
        {"non-finite rpm restarts at 600", {1, kNaN, 0, false}, 0.0, 0.0, false, 0.0, 740.0, 1, 0.0, false},
        {"gear out of range is brought back", {9, 1500, 0, false}, 0.0, 0.0, false, 0.0, 1500.0, 5, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineState e = c.e;
        const double drive = motorbike_engine_step(e, 0.01, params(), c.speed, c.throttle, c.driven);
        EXPECT_NEAR(drive, c.drive, 1e-12);
        EXPECT_NEAR(e.rpm, c.rpm, 1e-9);
        EXPECT_EQ(e.gear, c.gear);
        EXPECT_DOUBLE_EQ(e.shift_timer, c.shift_timer);
        EXPECT_EQ(e.clutch_slip, c.slip);
    }
}

TEST(MotorbikeStrut, SpringAndStops) {
    Strut s;
    strut_step(s, 0.01, 0.3, 0.0, 0.1, true);
    EXPECT_DOUBLE_EQ(s.vel, 0.11025);
    EXPECT_DOUBLE_EQ(s.pos, 0.0011025);

    Strut bump{0.21, 3.0, false};
    strut_step(bump, 0.01, 0.3, 0.0, 0.0, true);
    EXPECT_DOUBLE_EQ(bump.pos, 0.72 * 0.3);
    EXPECT_TRUE(bump.bottomed);
    EXPECT_EQ(bump.vel, 0.0);

    Strut droop{-0.09, -2.0, false};
    strut_step(droop, 0.01, 0.3, 50.0, 0.0, false);  // in the air the ground does not push
    EXPECT_EQ(droop.pos, -0.1);
    EXPECT_EQ(droop.vel, 0.0);

    Strut bad{kNaN, kInf, true};
    strut_step(bad, 0.01, 0.3, kNaN, kNaN, true);
    EXPECT_EQ(bad.pos, 0.0);
    EXPECT_EQ(bad.vel, 0.0);
    EXPECT_FALSE(bad.bottomed);
}

TEST(MotorbikeChassis, FlightKeepsSpeedWithDragAndTurnsOnTheBars) {
    ChassisState c;
    ChassisOutput out;
    ChassisInputs in;
    in.steer = 1.0;
    GroundInputs g;
    g.in_air = true;
    motorbike_chassis_step(out, c, 0.01, params(), in, g, 10.0);
    const double steer = 1.0 - std::exp(-0.3);
    EXPECT_DOUBLE_EQ(c.steer_input, steer);
    EXPECT_DOUBLE_EQ(out.speed, 10.0 - 0.0018 * 100.0 * 0.01);
    EXPECT_DOUBLE_EQ(out.yaw_rate, 0.35 * steer);
    EXPECT_DOUBLE_EQ(out.wheel_speed, out.speed);
    EXPECT_EQ(out.lateral_accel, 0.0);
    EXPECT_EQ(c.long_accel, 0.0);
    EXPECT_EQ(c.engine.rpm, 1500.0);  // free and closed: the engine stays at idle
    EXPECT_DOUBLE_EQ(c.front_strut.vel, -0.1 * 70.56 * 0.01);  // toward full extension
}

TEST(MotorbikeChassis, BrakeHeldAtAStandstillCreepsBackward) {
    ChassisState c;
    ChassisOutput out;
    ChassisInputs in;
    in.brake = 1.0;
    GroundInputs g;
    const double dt = 0.0625;
    double speed = 0.0;
    for (int i = 0; i < 6; ++i) {
        motorbike_chassis_step(out, c, dt, params(), in, g, speed);
        speed = out.speed;
        EXPECT_EQ(speed, 0.0) << i;
    }
    motorbike_chassis_step(out, c, dt, params(), in, g, speed);
    EXPECT_DOUBLE_EQ(out.speed, -3.0 * dt);
    double prev = out.speed;
    for (int i = 0; i < 40; ++i) {
        motorbike_chassis_step(out, c, dt, params(), in, g, out.speed);
        if (out.speed > -1.3) {
            EXPECT_NEAR(out.speed - prev, -3.0 * dt, 1e-3);
        }
        prev = out.speed;
    }
    EXPECT_DOUBLE_EQ(out.speed, -1.4);
}

TEST(MotorbikeChassis, FullThrottleReachesTheCeilingThroughTheGears) {
    for (const double margin : {0.0, 6.666667}) {
        SCOPED_TRACE(margin);
        ChassisState c;
        ChassisOutput out;
        ChassisInputs in;
        in.throttle = 1.0;
        GroundInputs g;
        g.boost_margin = margin;
        ChassisParams p = params();
        p.vmax = 12.0;
        p.accel = 9.0;
        double top_pitch = 0.0;
        for (int i = 0; i < 60 * 40; ++i) {
            motorbike_chassis_step(out, c, 1.0 / 60.0, p, in, g, out.speed);
            top_pitch = std::max(top_pitch, c.pitch);
            ASSERT_LE(out.speed, 12.0 + margin + 1e-9);
            ASSERT_GE(c.pitch, -0.44);
            ASSERT_LE(c.pitch, 1.2);
        }
        EXPECT_GT(out.speed, 11.0);  // the rev limiter, not the margin, ends the pull
        EXPECT_GT(top_pitch, 0.1);  // the launch lifts the front
        EXPECT_GE(c.engine.gear, 4u);
    }
}

TEST(MotorbikeChassis, HardBrakingAtSpeedLiftsTheRearAndStops) {
    ChassisState c;
    ChassisOutput out;
    out.speed = 15.0;
    ChassisInputs in;
    in.brake = 1.0;
    GroundInputs g;
    double low = 0.0;
    for (int i = 0; i < 60 * 6; ++i) {
        motorbike_chassis_step(out, c, 1.0 / 60.0, params(), in, g, out.speed);
        low = std::min(low, c.pitch);
        ASSERT_GE(c.pitch, -0.44);
    }
    EXPECT_LT(low, -0.05);
    EXPECT_EQ(c.pitch, 0.0);  // back on both wheels
    EXPECT_LE(std::abs(out.speed), 1.4);
}

TEST(MotorbikeChassis, SteeringLeansIntoTheTurn) {
    ChassisState c;
    ChassisOutput out;
    out.speed = 10.0;
    ChassisInputs in;
    in.throttle = 0.3;
    in.steer = 1.0;
    GroundInputs g;
    for (int i = 0; i < 120; ++i) motorbike_chassis_step(out, c, 1.0 / 60.0, params(), in, g, out.speed);
    EXPECT_GT(c.lean, 0.3);
    EXPECT_LE(c.lean, 0.91);
    EXPECT_GT(out.yaw_rate, 0.0);
    EXPECT_GT(out.lateral_accel, 0.0);
}

TEST(MotorbikeChassis, NonFiniteInputsGiveFiniteState) {
    const double bad[] = {kNaN, kInf, -kInf, 1e300, -1e300};
    for (const double x : bad) {
        SCOPED_TRACE(x);
        for (int field = 0; field < 9; ++field) {
            ChassisState c;
            ChassisOutput out;
            out.speed = 8.0;
            ChassisInputs in;
            in.throttle = 0.7;
            in.steer = 0.4;
            GroundInputs g;
            double dt = 1.0 / 60.0;
            switch (field) {
            case 0: in.throttle = x; break;
            case 1: in.brake = x; break;
            case 2: in.steer = x; break;
            case 3: in.hop_charge = x; break;
            case 4: g.grip = x; break;
            case 5: g.slope = x; break;
            case 6: g.front_accel = x; break;
            case 7: dt = x; break;
            case 8: c.pitch = x, c.lean = x, c.lean_rate = x, c.pitch_rate = x, c.engine.rpm = x; break;
            }
            for (int i = 0; i < 30; ++i) {
                motorbike_chassis_step(out, c, dt, params(), in, g, i == 0 ? x : out.speed);
                for (const double v : {out.speed, out.yaw_rate, out.wheel_speed, out.lateral_accel, c.lean,
                                       c.lean_rate, c.pitch, c.pitch_rate, c.slip_angle, c.engine.rpm,
                                       c.front_strut.pos, c.rear_strut.pos, c.steer_input, c.long_accel})
                    ASSERT_TRUE(std::isfinite(v)) << "field " << field << " tick " << i;
            }
        }
    }
}

}  // namespace
}  // namespace dv::vehicle
