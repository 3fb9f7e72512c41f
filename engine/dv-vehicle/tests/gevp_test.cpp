// The vehicle solver: construction, engine and gearbox rules, wheel spin, the step's safety net
// and its use by the car step.
#include "dv-physics/physics.hpp"
#include "dv-vehicle/car.hpp"
#include "dv-vehicle/gevp.hpp"
#include "dv-vehicle/maths.hpp"
#include "testkit/fake_world.hpp"
#include "testkit/ground_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dv::vehicle {
namespace {

Vehicle standing(std::string_view model, bool player = false) {
    Vehicle v = Vehicle::build(model, 0);
    v.player_physics = player;
    for (WheelState& w : v.wheels) {
        w.on_ground = 1;
        w.load = v.handling.mass * 9.81 / double(v.wheels.size());
    }
    return v;
}

GevpInput grounded_input(double throttle, double brake, double steer) {
    GevpInput in;
    in.throttle = throttle;
    in.brake = brake;
    in.steer = steer;
    in.grounded = 1;
    return in;
}

TEST(Gevp, BuildsFromTheVehicle) {
    const Vehicle v = standing("hatch");
    const auto built = Gevp::build(v, GevpTuning{});
    ASSERT_TRUE(built);
    const Gevp& g = *built;
    // Front pair first, each pair with the larger lateral coordinate first.
    EXPECT_GT(g.wheels[0].z, g.wheels[2].z);
    EXPECT_GT(g.wheels[0].x, g.wheels[1].x);
    EXPECT_GT(g.wheels[2].x, g.wheels[3].x);
    const double zF = g.wheels[0].z, zR = g.wheels[2].z, rR = g.wheels[2].radius;
    EXPECT_DOUBLE_EQ(g.front_weight, std::clamp(-zR / (zF - zR), 0.3, 0.7));
    EXPECT_DOUBLE_EQ(g.wheelbase, std::max(zF - zR, 1.8));
    EXPECT_DOUBLE_EQ(g.final_drive, 806.3421144213803 * rR / (v.handling.top_speed * 1.12 * 1.0));
    EXPECT_DOUBLE_EQ(g.peak_torque, v.handling.accel * v.handling.mass * 2.4 * rR / (3.8 * g.final_drive));
    EXPECT_DOUBLE_EQ(g.clutch_torque_max, 1.6 * g.peak_torque);
    EXPECT_DOUBLE_EQ(g.wheels[0].inertia, 7.5 * g.wheels[0].radius * g.wheels[0].radius);
    EXPECT_EQ(g.wheels[0].toe, -0.01);
    EXPECT_EQ(g.wheels[3].toe, 0.01);
    EXPECT_EQ(g.axles[0].radius_ratio, 1.0);
    EXPECT_EQ(g.axles[1].radius_ratio, 1.0);
    EXPECT_EQ(g.gear, 0);
    EXPECT_EQ(g.rpm, 1000.0);
    EXPECT_GE(g.drag, 0.1);
}

TEST(Gevp, TractorAxlesAndWhoGetsThePlayerSet) {
    const auto tractor = Gevp::for_car(standing("tractor_jd", true));
    ASSERT_TRUE(tractor);
    EXPECT_DOUBLE_EQ(tractor->axles[0].radius_ratio, 1.0 / 0.68);
    EXPECT_DOUBLE_EQ(tractor->axles[1].radius_ratio, 1.0);
    // A tractor keeps the default set even when the player drives it.
    EXPECT_EQ(tractor->tuning.follow_speed_lo, 12.0);
    EXPECT_EQ(tractor->reverse_scale, 1.0);
    EXPECT_EQ(tractor->launch_allowed, 0);

    const auto player = Gevp::for_car(standing("hatch", true));
    ASSERT_TRUE(player);
    EXPECT_EQ(player->tuning.follow_speed_lo, 8.3);
    EXPECT_EQ(player->tuning.reverse_straighten, 6.0);
    EXPECT_NE(player->reverse_scale, 1.0);
    EXPECT_EQ(player->launch_allowed, 1);
    const auto ai = Gevp::for_car(standing("hatch", false));
    ASSERT_TRUE(ai);
    EXPECT_EQ(ai->tuning.follow_speed_lo, 12.0);
}

TEST(Gevp, DegenerateLayouts) {
    Vehicle three = standing("hatch");
    three.wheels.pop_back();
    const auto refused = Gevp::for_car(three);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "vehicle solver: needs four wheels");

    Vehicle flat = standing("hatch");
    for (WheelState& w : flat.wheels) w.mount_z = 0.3;
    const auto g = Gevp::build(flat, GevpTuning{});
    ASSERT_TRUE(g);
    EXPECT_EQ(g->front_weight, 0.5);
    EXPECT_EQ(g->wheelbase, 1.8);
    for (const GevpWheel& w : g->wheels) EXPECT_TRUE(std::isfinite(w.effective_mass));
}

TEST(Gevp, ResetKeepsTheDerivedConstants) {
    Gevp g = *Gevp::for_car(standing("hatch", true));
    const Gevp fresh = g;
    g.gear = 3;
    g.rpm = 5000;
    g.wheels[1].spin = 40;
    g.hb_blend = 0.7;
    g.axles[1].split = -0.2;
    g.reset();
    EXPECT_EQ(g.gear, 0);
    EXPECT_EQ(g.rpm, g.idle_rpm);
    EXPECT_EQ(g.wheels[1].spin, 0.0);
    EXPECT_EQ(g.hb_blend, 0.0);
    EXPECT_EQ(g.axles[1].split, 0.5);
    EXPECT_EQ(g.final_drive, fresh.final_drive);
    EXPECT_EQ(g.peak_torque, fresh.peak_torque);
    EXPECT_EQ(g.drag, fresh.drag);
    EXPECT_EQ(g.tuning.follow_speed_lo, fresh.tuning.follow_speed_lo);
    EXPECT_EQ(g.reverse_scale, fresh.reverse_scale);
}

TEST(Gevp, TorqueCurveAndRamps) {
    struct Case {
        double x, want;
    };
    for (const Case c : {Case{0.0, 0.494505}, {-1.0, 0.494505}, {0.617978, 1.0}, {1.0, 0.692308}, {3.0, 0.692308}}) {
        EXPECT_NEAR(torque_curve(c.x), c.want, 1e-12) << c.x;
    }
    EXPECT_TRUE(std::isnan(torque_curve(NAN)));
    EXPECT_LT(torque_curve(0.3), 1.0);
    EXPECT_GT(torque_curve(0.3), 0.494505);

    const std::array<double, 6> pts{10.0, 1.0, 20.0, 3.0, 40.0, 2.0};
    for (const Case c : {Case{0.0, 1.0}, {-10.0, 1.0}, {15.0, 2.0}, {-15.0, 2.0}, {30.0, 2.5}, {50.0, 2.0}}) {
        EXPECT_DOUBLE_EQ(piecewise_ramp(pts, c.x), c.want) << c.x;
    }
}

TEST(Gevp, GearRatiosAndShifts) {
    Gevp g = *Gevp::build(standing("hatch"), GevpTuning{});
    EXPECT_DOUBLE_EQ(g.gear_ratio(1), 3.8 * g.final_drive);
    EXPECT_DOUBLE_EQ(g.gear_ratio(-1), -3.3 * g.final_drive);
    EXPECT_EQ(g.gear_ratio(0), 0.0);
    EXPECT_EQ(g.gear_ratio(-4), 0.0);

    // From neutral a shift completes at once; otherwise it takes the shift time with the clutch open.
    g.request_shift(1);
    EXPECT_EQ(g.gear, 1);
    EXPECT_EQ(g.shifting, 0);
    g.clock = 2.0;
    g.request_shift(1);
    EXPECT_EQ(g.gear, 1);
    EXPECT_EQ(g.shifting, 1);
    EXPECT_EQ(g.clutch_open, 1.0);
    EXPECT_DOUBLE_EQ(g.shift_end, 2.18);
    g.request_shift(1);  // ignored while shifting
    EXPECT_EQ(g.target_gear, 2);
    g.finish_shift();
    EXPECT_EQ(g.gear, 2);
    EXPECT_EQ(g.last_shift, 2.0);

    // A downshift moves the engine halfway to the rev-matched speed of the lower gear.
    g.ground_speed = 10.0;
    g.rpm = 2000.0;
    g.request_shift(-1);
    g.finish_shift();
    const double matched = 3.8 * g.final_drive * (10.0 / g.wheels[2].radius) * kRadToRpm;
    EXPECT_DOUBLE_EQ(g.rpm, 2000.0 + (matched - 2000.0) * 0.5);
    EXPECT_EQ(g.gear, 1);

    // Targets outside reverse..sixth are ignored.
    g.gear = 6;
    g.request_shift(1);
    EXPECT_EQ(g.gear, 6);
    EXPECT_EQ(g.shifting, 0);
}

TEST(Gevp, WheelSpinBrakesLocksAndReleases) {
    GevpWheel w;
    w.radius = 0.3;
    w.inertia = 7.5 * 0.09;
    const double h = 1.0 / 60.0;

    // Drive torque on a free wheel.
    w.spin = 0.0;
    const double e = wheel_spin_step(w, 100.0, 0.2, 0.0, true, h, 1.0);
    EXPECT_DOUBLE_EQ(w.spin, 100.0 / (w.inertia + 0.2) * h);
    EXPECT_DOUBLE_EQ(e, 1.0);

    // A slow wheel whose brake beats every torque on it stops and is locked.
    w = GevpWheel{};
    w.radius = 0.3;
    w.inertia = 0.675;
    w.spin = 3.0;
    w.u_w = 1.0;
    wheel_spin_step(w, 0.0, 0.0, 500.0, true, h, 1.0);
    EXPECT_EQ(w.spin, 0.0);
    EXPECT_EQ(w.locked, 1);

    // A fast wheel sliding under braking releases its brake for 0.03 s (not on the handbrake axle).
    w = GevpWheel{};
    w.radius = 0.3;
    w.inertia = 0.675;
    w.spin = 20.0;
    w.slip_speed = -13.0;
    wheel_spin_step(w, 0.0, 0.0, 500.0, true, h, 1.0);
    EXPECT_DOUBLE_EQ(w.abs_until, 1.03);
    EXPECT_DOUBLE_EQ(w.spin, 20.0);
    GevpWheel rear = w;
    rear.abs_until = 0.0;
    wheel_spin_step(rear, 0.0, 0.0, 500.0, false, h, 1.0);
    EXPECT_EQ(rear.abs_until, 0.0);
    EXPECT_LT(rear.spin, 20.0);
    // The brake cannot turn the wheel backwards.
    GevpWheel slow = rear;
    slow.spin = 6.0;
    wheel_spin_step(slow, 0.0, 0.0, 5000.0, false, h, 1.0);
    EXPECT_EQ(slow.spin, 0.0);
}

TEST(Gevp, AirborneCarKeepsItsMotionAndWheelsSpinDown) {
    Vehicle v = standing("hatch", true);
    Gevp g = *Gevp::for_car(v);
    for (GevpWheel& w : g.wheels) w.spin = 10.0;
    testkit::FakeWorld q;
    GevpInput in;
    in.vx = 0.0;
    in.vz = 12.0;
    in.yaw_rate = 0.2;
    in.assists_on = 0;
    const double dt = 1.0 / 30.0;
    const GevpOutput out = gevp_step(g, v, q, dt, in);
    EXPECT_DOUBLE_EQ(out.vx, 0.0);
    EXPECT_DOUBLE_EQ(out.vz, 12.0);
    EXPECT_DOUBLE_EQ(out.yaw_rate, 0.2);
    for (const GevpWheel& w : g.wheels) EXPECT_NEAR(w.spin, 10.0 - 2.0 * 2.0 * (dt / 2.0) / w.inertia, 1e-9);
}

TEST(Gevp, PullAwayForwardAndInReverse) {
    testkit::FakeWorld q;
    Vehicle v = standing("hatch", true);
    Gevp g = *Gevp::for_car(v);
    GevpOutput out = gevp_step(g, v, q, 1.0 / 60.0, grounded_input(0.5, 0.0, 0.0));
    EXPECT_EQ(g.gear, 1);
    EXPECT_EQ(v.gear, 1);
    double vz = out.vz;
    for (int i = 0; i < 120; ++i) {
        GevpInput in = grounded_input(1.0, 0.0, 0.0);
        in.vz = vz;
        out = gevp_step(g, v, q, 1.0 / 60.0, in);
        vz = out.vz;
    }
    EXPECT_GT(vz, 5.0);
    EXPECT_NEAR(out.vx, 0.0, 0.05);
    EXPECT_GE(g.rpm, 1000.0);
    EXPECT_LE(g.rpm, 7700.0);

    Gevp r = *Gevp::for_car(v);
    out = gevp_step(r, v, q, 1.0 / 60.0, grounded_input(0.0, 0.5, 0.0));
    EXPECT_EQ(r.gear, -1);
    vz = out.vz;
    for (int i = 0; i < 300; ++i) {
        GevpInput in = grounded_input(0.0, 1.0, 0.0);
        in.vz = vz;
        vz = gevp_step(r, v, q, 1.0 / 60.0, in).vz;
    }
    // Backing up under the reverse governor.
    EXPECT_LT(vz, -1.0);
    EXPECT_GT(vz, -8.5 - 0.5);
}

TEST(Gevp, SafetyNetAndHostileInputs) {
    testkit::FakeWorld q;
    Vehicle v = standing("hatch", true);
    Gevp g = *Gevp::for_car(v);
    g.gear = 3;
    GevpInput in = grounded_input(1.0, 0.0, 0.0);
    in.vz = 160.0;
    in.yaw_rate = 0.1;
    GevpOutput out = gevp_step(g, v, q, 1.0 / 60.0, in);
    EXPECT_EQ(out.vz, 160.0);
    EXPECT_EQ(out.vx, 0.0);
    EXPECT_EQ(out.yaw_rate, 0.1);
    EXPECT_EQ(g.gear, 0);
    EXPECT_EQ(g.rpm, 1000.0);

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double throttle, brake, steer, dt;
    };
    for (const Case c : {Case{nan, nan, nan, 1.0 / 60.0}, {inf, -inf, inf, 1.0 / 60.0}, {1e308, 1e308, -1e308, 1.0 / 60.0},
                         {1.0, 0.0, 1.0, 0.0}, {1.0, 0.0, 1.0, nan}, {1.0, 0.0, 1.0, inf}, {1.0, 1.0, -1.0, 1e9}}) {
        Gevp s = *Gevp::for_car(v);
        GevpInput hi = grounded_input(c.throttle, c.brake, c.steer);
        hi.vz = 5.0;
        hi.buttons = {1, 1, 0, 0, 0, 1, 1, 0};
        const GevpOutput o = gevp_step(s, v, q, c.dt, hi);
        EXPECT_TRUE(std::isfinite(o.vx) && std::isfinite(o.vz) && std::isfinite(o.yaw_rate));
        EXPECT_TRUE(std::isfinite(s.rpm) && std::isfinite(s.steer_state));
        EXPECT_TRUE(std::isfinite(v.steer_state) && std::isfinite(v.wheel_slip));
    }
}

TEST(Gevp, BoostHoldAndHandbrakeEntry) {
    testkit::FakeWorld q;
    const double dt = 1.0 / 60.0;

    // The boost burns a full gauge in 3.2 s and does not act while backing up.
    Vehicle v = standing("hatch", true);
    v.boost_gauge = 1.0;
    Gevp g = *Gevp::for_car(v);
    GevpInput in = grounded_input(0.0, 0.0, 0.0);
    in.buttons[1] = 1;
    for (int i = 0; i < 96; ++i) {
        const GevpOutput o = gevp_step(g, v, q, dt, in);
        EXPECT_EQ(o.throttle, 1.0);
    }
    EXPECT_NEAR(v.boost_gauge, 0.5, 1e-9);
    EXPECT_TRUE(v.boost_active);
    in.vz = -2.0;
    EXPECT_EQ(gevp_step(g, v, q, dt, in).throttle, 0.0);
    EXPECT_FALSE(v.boost_active);
    EXPECT_NEAR(v.boost_gauge, 0.5, 1e-9);

    // Handbrake with the brake at a standstill holds: full brakes, no reverse.
    Gevp h = *Gevp::for_car(v);
    GevpInput hold = grounded_input(0.0, 1.0, 0.0);
    hold.buttons[0] = 1;
    gevp_step(h, v, q, dt, hold);
    EXPECT_EQ(h.gear, 0);
    EXPECT_DOUBLE_EQ(h.brake_ramp, 10.0 * dt);

    // A handbrake pull at 20 m/s begins a drift with the entry kick toward the steering.
    Gevp d = *Gevp::for_car(v);
    GevpInput cruise = grounded_input(0.0, 0.0, 0.0);
    cruise.vz = 20.0;
    gevp_step(d, v, q, dt, cruise);
    GevpInput pull = cruise;
    pull.steer = 1.0;
    pull.buttons[0] = 1;
    const GevpOutput o = gevp_step(d, v, q, dt, pull);
    EXPECT_EQ(d.hb_entry_speed, 20.0);
    EXPECT_DOUBLE_EQ(d.hb_blend, dt / 0.08);
    EXPECT_GT(o.yaw_rate, 0.2);
    EXPECT_LE(o.yaw_rate, 0.56 * 0.8 + 0.1);
    EXPECT_GT(o.vx, 0.0);  // the velocity turned toward the raised heading
}

TEST(Gevp, PlayerCarIsDrivenByTheSolver) {
    physics::PhysicsWorld world;
    testkit::FakeWorld q;
    Car car = Car::spawn(world, "hatch", 0, physics::kTagCar, 1, 1);
    const auto m = testkit::grid_mesh(-100, -40, 200, 200, {});
    ASSERT_TRUE(world.register_tile(1, m.vertices, m.indices, false));
    car.live = 1;
    car.teleport(world, q, 0, 0, 0, true, 0);
    const auto tick = [&](double throttle, double brake, double steer = 0.0) {
        CarInput in;
        in.throttle = throttle;
        in.brake = brake;
        in.steer = steer;
        car.step(world, q, {}, double(1.0f / 60.0f), in);
        world.step();
        car.after_physics(world, q);
    };
    for (int i = 0; i < 30; ++i) tick(0, 0);
    ASSERT_TRUE(car.solver);
    for (int i = 0; i < 180; ++i) tick(1, 0);
    EXPECT_GE(car.solver->gear, 1);
    EXPECT_GT(car.vehicle.vz, 5.0);
    EXPECT_GT(car.vehicle.engine_rpm, 1000.0);
    // Steering raises the heading.
    const double before = car.vehicle.heading;
    for (int i = 0; i < 40; ++i) tick(0.5, 0, 1.0);
    EXPECT_GT(wrap_angle(car.vehicle.heading - before), 0.2);
    EXPECT_GT(car.vehicle.steer_state, 0.0);
    // Holding the brake stops the car, then engages reverse and backs it up.
    double slowest = 1e9;
    for (int i = 0; i < 300; ++i) {
        tick(0, 1);
        slowest = std::min(slowest, std::hypot(car.vehicle.vx, car.vehicle.vz));
    }
    EXPECT_LT(slowest, 1.0);
    EXPECT_EQ(car.solver->gear, -1);
    EXPECT_LT(car.vehicle.vz, -1.0);

    // A teleport keeps the solver and puts it at rest.
    const Gevp* kept = car.solver.get();
    car.teleport(world, q, 0, 0, 0, true, 0);
    EXPECT_EQ(car.solver.get(), kept);
    EXPECT_EQ(car.solver->gear, 0);
}

}  // namespace
}  // namespace dv::vehicle
