// The two-wheeler step over flat physics ground: the motocross hop, air control, tricks and landing
// judgement, the light model's drive, bunny hop and crash landing, the moped gearbox, the vertical
// step and the rider blends; and a riding bike driven through Car::step.
#include "dv-physics/physics.hpp"
#include "dv-vehicle/car.hpp"
#include "dv-vehicle/two_wheeler.hpp"
#include "testkit/fake_world.hpp"
#include "testkit/ground_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dv::vehicle {
namespace {

constexpr double kDt = 1.0 / 60.0;

// A bike whose body stays at ride height over flat ground at y = 0 (the probe height is 0.07).
struct Bike {
    physics::PhysicsWorld world;
    testkit::FakeWorld q;
    Vehicle v;
    BodyHandle body;
    TwoWheelerState s;

    explicit Bike(const char* model) : v(Vehicle::build(model, {})) {
        const auto m = testkit::grid_mesh(-100, -100, 200, 200, {});
        EXPECT_TRUE(world.register_tile(1, m.vertices, m.indices, false));
        world.ensure_tiles_around(physics::Vec3{0, 0, 0}, 150);
        body = BodyHandle::create(world, v.shape, v.handling.mass, 1, 0);
        s = two_wheeler_new(v);
        v.y = 0.07;
    }
    void tick(const CarInput& in = {}, double dt = kDt) { two_wheeler_step(s, v, world, body, q, dt, in); }
    physics::Vec3 velocity() const { return world.body_velocity(body.body_id); }
};

CarInput with_button(std::size_t i, double throttle = 0.0) {
    CarInput in;
    in.throttle = throttle;
    in.buttons[i] = 1;
    return in;
}

TEST(MotocrossRide, FullyChargedHopLeavesAtThreePointSix) {
    Bike b("motocross_250");
    for (int i = 0; i < 25; ++i) b.tick(with_button(2));  // more than 0.35 s held
    EXPECT_DOUBLE_EQ(b.s.hop_charge, 1.0);
    EXPECT_EQ(b.s.flight_state, 0);
    EXPECT_GT(b.v.rider_pose->crouch, 0.9);  // the rider crouches while charging
    b.tick();
    ASSERT_EQ(b.s.flight_state, 1);
    EXPECT_TRUE(b.s.hopped);
    EXPECT_EQ(b.s.hop_charge, 0.0);
    // Left at 2.2 + 1.4 m/s; the first flight tick already felt 0.8 g.
    EXPECT_DOUBLE_EQ(b.s.flight_vy, 3.6 - 7.848 * kDt);
    EXPECT_FLOAT_EQ(b.velocity().y, float(3.6 - 7.848 * kDt + 0.164));
    EXPECT_EQ(b.s.vertical_limit, 22.0);

    // A short tap never hops.
    Bike tap("motocross_250");
    tap.tick(with_button(2));
    tap.tick();
    EXPECT_EQ(tap.s.flight_state, 0);
}

TEST(MotocrossRide, TricksStartOnlyAfterAMomentInTheAir) {
    struct Case {
        double steer;
        bool hop_held;
        std::uint8_t kind;
    };
    const Case cases[] = {{0.0, false, 5}, {0.5, false, 2}, {0.8, false, 3}, {-0.8, false, 3}, {0.0, true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steer);
        Bike b("motocross_450");
        b.v.y = 1.5;  // well above the ground
        CarInput press = with_button(7);
        press.steer = c.steer;
        if (c.hop_held) press.buttons[2] = 1;
        b.tick();
        b.tick();
        b.tick(press);  // 0.05 s in the air: too early
        EXPECT_EQ(b.s.pose.trick_kind, 0);
        b.tick();
        b.tick();
        b.tick(press);  // 0.1 s
        EXPECT_EQ(b.s.pose.trick_kind, c.kind);
        EXPECT_DOUBLE_EQ(b.s.pose.trick_timer, kDt);
        EXPECT_TRUE(b.s.air_latch);
        EXPECT_EQ(b.v.contacts, 0);
    }
    // A ramp-launched flight starts none.
    Bike ramp("motocross_450");
    ramp.v.y = 1.5;
    ramp.s.ramp_landed = 1;
    for (int i = 0; i < 6; ++i) ramp.tick();
    ramp.tick(with_button(7));
    EXPECT_EQ(ramp.s.pose.trick_kind, 0);
}

TEST(MotocrossRide, LandingsAreJudged) {
    struct Case {
        const char* name;
        double pitch_error;  // air pitch against the ground
        double air_clock, max_height;
        std::uint8_t kind;
        std::uint32_t combo;
        bool hopped, ramp;
        std::uint32_t combo_after, score_after;
        double quality, wobble;
        bool falls;
    };
    const Case cases[] = {
        {"clean first trick", 0.0, 0.5, 1.0, 5, 0, false, false, 1, 100 + 1200, 1.0, 0.0, false},
        {"clean at combo 4", 0.0, 0.5, 1.0, 4, 4, false, false, 5, 100 + 5 * 420, 1.0, 0.0, false},
        {"clean at combo 9", 0.0, 0.5, 1.0, 2, 9, false, false, 10, 100 + 5 * 220, 1.0, 0.0, false},
        {"shaky", 0.75, 0.5, 1.0, 3, 3, false, false, 0, 100, 0.5, 0.38, false},
        {"bad small drop", 1.425, 0.5, 0.5, 3, 3, false, false, 3, 100, 0.05, 0.0, false},
        {"bad real jump", 1.425, 0.5, 1.0, 3, 3, false, false, 0, 100, 0.05, 0.0, true},
        {"sloppy hop", 1.2, 0.2, 0.3, 0, 0, true, false, 1, 100, 0.7, 0.0, false},
        {"ramp flight", 1.425, 0.5, 1.0, 5, 2, false, true, 2, 100, 0.9, 0.0, false},
        {"too short", 0.0, 0.05, 0.1, 5, 2, false, false, 2, 100, 0.9, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bike b("motocross_250");
        b.s.air_latch = true;
        b.s.air_pitch = c.pitch_error;
        b.s.air_clock = c.air_clock;
        b.s.max_height = c.max_height;
        b.s.hopped = c.hopped;
        b.s.ramp_landed = c.ramp ? 1 : 0;
        b.s.pose.trick_kind = c.kind;
        b.s.pose.combo = c.combo;
        b.s.pose.trick_score = 100;
        b.s.pose.landing_quality = 0.9;
        b.tick();
        EXPECT_FALSE(b.s.air_latch);
        EXPECT_EQ(b.s.pose.combo, c.combo_after);
        EXPECT_EQ(b.s.pose.trick_score, c.score_after);
        EXPECT_NEAR(b.s.pose.landing_quality, c.quality, 1e-12);
        EXPECT_EQ(b.s.pose.wobble, c.wobble);
        EXPECT_EQ(b.s.pose.trick_kind, 0);
        EXPECT_EQ(b.s.air_clock, 0.0);
        EXPECT_EQ(b.s.pose.fall_timer >= 0.0, c.falls);
        EXPECT_EQ(b.v.fall_timer >= 0.0, c.falls);
    }
}

TEST(MotocrossRide, HardLandingWobblesAndKicksTheStruts) {
    Bike b("motocross_250");
    b.s.air_latch = true;
    b.s.air_clock = 0.2;
    b.s.max_height = 0.3;
    b.s.landing_speed = 10.0;
    b.tick();
    EXPECT_EQ(b.s.pose.wobble, 0.2);
    EXPECT_EQ(b.s.landing_speed, 0.0);
    EXPECT_GT(b.s.chassis.front_strut.vel, 8.0);  // 0.9 of the closing speed, less a tick of damping
    EXPECT_GT(b.s.chassis.rear_strut.vel, 8.0);
    // The wobble weaves the travel direction and dies out.
    for (int i = 0; i < 30; ++i) b.tick();
    EXPECT_EQ(b.s.pose.wobble, 0.0);
}

TEST(TwoWheelerVerticalStep, FollowsFliesAndLands) {
    struct Case {
        const char* name;
        std::uint8_t flight;
        double flight_vy, flight_time;
        double rise_before, rise_time;
        double target_vy, target_height, rise, height;
        bool allow;
        double result;
        std::uint8_t flight_after;
        double limit;
    };
    const double g = 7.848 * kDt;
    const Case cases[] = {
        {"on the ground", 0, 0, 0, 0, 0, 1.0, 0.0, 0.0, 0.0, true, 1.0, 0, 5.0},
        {"crest take-off", 0, 0, 0, 3.0, 0.1, 0.0, 0.0, 0.5, 0.0, true, -g + 3.45 + 0.164, 1, 22.0},
        {"rise too short", 0, 0, 0, 3.0, 0.03, 0.0, 0.0, 0.5, 0.0, true, 0.0, 0, 5.0},
        {"off a ledge", 0, 0, 0, 0, 0, 0.0, 0.0, 0.0, 0.5, true, -g + 0.164, 1, 22.0},
        {"take-off forbidden", 0, 0, 0, 3.0, 0.1, 0.0, 0.0, 0.5, 0.5, false, 0.0, 0, 5.0},
        {"early flight", 1, 2.0, 0.05, 0, 0, 0.0, 0.0, 0.0, 0.5, true, 2.0 - g + 0.164, 1, 22.0},
        {"flight cut short", 1, 2.0, 0.5, 0, 0, 0.3, 0.0, 0.0, 0.5, false, 0.3, 0, 22.0},
        {"touch down", 1, -3.0, 0.5, 0, 0, 0.3, 0.0, 0.0, -0.05, true, 0.3, 0, 22.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoWheelerState s;
        s.vertical_limit = 5.0;
        s.flight_state = c.flight;
        s.flight_vy = c.flight_vy;
        s.flight_time = c.flight_time;
        s.ground_rise = c.rise_before;
        s.ground_rise_time = c.rise_time;
        const double vy = two_wheeler_vertical_step(s, c.target_vy, c.target_height, c.rise, c.height, 0.0, kDt, c.allow);
        EXPECT_NEAR(vy, c.result, 1e-12);
        EXPECT_EQ(s.flight_state, c.flight_after);
        EXPECT_EQ(s.vertical_limit, c.limit);
        EXPECT_EQ(s.ground_rise_prev, c.rise_before);
    }
    // Landing records the closing speed; a glitching rise counts as none.
    TwoWheelerState s;
    s.flight_state = 1;
    s.flight_vy = -3.0;
    s.flight_time = 0.5;
    two_wheeler_vertical_step(s, 0.164, 0.0, 1.0, 0.01, 0.0, kDt, true);
    EXPECT_DOUBLE_EQ(s.landing_speed, 1.0 + 3.0 + g);
    two_wheeler_vertical_step(s, 0.164, 0.0, 40.0, 0.0, 0.0, kDt, true);
    EXPECT_EQ(s.ground_rise, 0.0);
    EXPECT_TRUE(std::isfinite(two_wheeler_vertical_step(s, NAN, 0.0, NAN, 0.0, NAN, 0.0, true)));
}

TEST(MopedGearbox, AutomaticLaunchAndManualPresses) {
    MopedGearbox a;
    a.gear = 4;
    CarInput go;
    go.throttle = 0.5;
    auto [top, factor] = moped_gearbox_step(a, kDt, 0.0, go);
    EXPECT_EQ(a.rpm, 600.0);  // the clutch slips while the box drops to first
    EXPECT_EQ(factor, 0.0);
    double t = kDt;
    while (a.launch_timer > 0.0 && t < 2.0) {
        std::tie(top, factor) = moped_gearbox_step(a, kDt, 0.0, go);
        t += kDt;
    }
    EXPECT_NEAR(t, 0.65 + kDt, 1.5 * kDt);
    EXPECT_EQ(a.gear, 1u);
    EXPECT_EQ(top, 6.111111);

    // Drive factor by gear at half the gear's top speed (no shifting, no launch).
    const double tops[] = {6.111111, 11.388889, 17.5, 24.444444};
    for (std::uint64_t gear = 1; gear <= 4; ++gear) {
        MopedGearbox m;
        m.automatic = false;
        m.gear = gear;
        const auto [gt, f] = moped_gearbox_step(m, kDt, 0.5 * tops[gear - 1], {});
        EXPECT_EQ(gt, tops[gear - 1]);
        EXPECT_DOUBLE_EQ(f, 1.4 - 0.15 * double(gear));
        EXPECT_DOUBLE_EQ(m.rpm, 6800.0 * 0.5 + 1400.0);
    }

    // A manual box shifts once per press and never past its ends.
    MopedGearbox m;
    m.automatic = false;
    const CarInput up = with_button(3), down = with_button(4);
    for (int i = 0; i < 40; ++i) moped_gearbox_step(m, kDt, 5.0, up);
    EXPECT_EQ(m.gear, 2u);
    for (int press = 0; press < 6; ++press) {
        for (int i = 0; i < 12; ++i) moped_gearbox_step(m, kDt, 5.0, up);
        moped_gearbox_step(m, kDt, 5.0, {});
    }
    EXPECT_EQ(m.gear, 4u);
    for (int press = 0; press < 6; ++press) {
        for (int i = 0; i < 12; ++i) moped_gearbox_step(m, kDt, 5.0, down);
        moped_gearbox_step(m, kDt, 5.0, {});
    }
    EXPECT_EQ(m.gear, 1u);
    EXPECT_EQ(moped_gearbox_step(m, kDt, 6.111111, {}).second, 0.0);  // at the gear's limit
    EXPECT_TRUE(m.at_limit);
}

TEST(LightRide, SpeedFromPowerDragBrakesAndSand) {
    struct Case {
        const char* model;
        double speed, throttle, brake;
        bool sand;
    };
    const Case cases[] = {
        {"brommer", 0.0, 1.0, 0.0, false}, {"brommer", 0.0, 1.0, 0.0, true}, {"bicycle", 0.0, 1.0, 0.0, true},
        {"bicycle", 4.0, 1.0, 0.0, false}, {"brommer", 5.0, 0.0, 1.0, false}, {"brommer", -5.0, 0.0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.speed));
        Bike b(c.model);
        b.q.sand_everywhere = c.sand;
        b.v.speed = c.speed;
        CarInput in;
        in.throttle = c.throttle;
        in.brake = c.brake;
        b.tick(in);
        const bool bicycle = b.v.spec.bicycle;
        const double ceiling = std::min(b.v.handling.top_speed, b.v.top_speed);
        const double p = bicycle ? c.speed / ceiling : std::pow(std::max(c.speed, 0.0) / ceiling, 2.0);
        double want = c.speed + std::max(1.0 - p, 0.0) * c.throttle * b.v.handling.accel * kDt;
        want *= std::exp(-(c.throttle == 0.0 ? 0.12 : 0.01) * kDt);
        want = std::copysign(std::max(std::fabs(want) - c.brake * b.v.handling.brake * kDt, 0.0), want);
        if (c.sand) want *= std::exp(-(bicycle ? 0.65 : 0.3) * kDt);
        want = std::max(want, -2.0);
        EXPECT_NEAR(b.v.speed, want, 1e-12);
        EXPECT_FLOAT_EQ(b.velocity().z, float(want));  // heading 0 points along +z
        EXPECT_EQ(b.v.contacts, 2);
    }
}

TEST(LightRide, AtTheCeilingOnlyAGearboxKeepsDriving) {
    CarInput full;
    full.throttle = 1.0;
    Bike plain("brommer");
    const double ceiling = std::min(plain.v.handling.top_speed, plain.v.top_speed);
    plain.v.speed = ceiling;
    plain.tick(full);
    EXPECT_DOUBLE_EQ(plain.v.speed, ceiling * std::exp(-0.01 * kDt));  // no drive left, only drag

    Bike geared("brommer_sport");
    ASSERT_TRUE(geared.s.gearbox.has_value());
    geared.s.gearbox->gear = 4;
    geared.v.speed = 24.0;  // 0.98 of fourth gear's top: the power curve is nearly spent
    geared.tick(full);
    EXPECT_EQ(geared.s.gearbox->gear, 4u);
    const double factor = 1.4 - 0.15 * 4;
    EXPECT_DOUBLE_EQ(geared.v.speed, (24.0 + 0.2 * factor * geared.v.handling.accel * kDt) * std::exp(-0.01 * kDt));
    EXPECT_DOUBLE_EQ(geared.v.engine_rpm, 6800.0 * (24.0 / 24.444444) + 1400.0);
    EXPECT_EQ(geared.v.gear, 4);
}

TEST(LightRide, BicycleBunnyHop) {
    Bike b("bicycle");
    const double dt = 0.025;
    b.tick(with_button(2), dt);
    for (int i = 1; i < 11; ++i) b.tick({}, dt);
    EXPECT_NEAR(b.s.pose.hop_height, 0.28, 1e-9);  // the peak at 0.275 s
    EXPECT_EQ(b.v.contacts, 0);
    b.tick(with_button(0), dt);  // a new press while the hop runs starts none
    for (int i = 12; i < 22; ++i) b.tick({}, dt);
    EXPECT_NEAR(b.s.pose.hop_height, 0.0, 1e-9);  // down at 0.55 s
    EXPECT_GE(b.s.hop_timer, 0.0);
    for (int i = 22; i < 29; ++i) b.tick({}, dt);
    EXPECT_EQ(b.s.hop_timer, -1.0);
    b.tick(with_button(2), dt);
    EXPECT_NEAR(b.s.hop_timer, dt, 1e-12);  // over after 0.7 s, so it starts again

    // Mopeds do not hop; the button lifts the front wheel instead.
    Bike m("brommer");
    m.v.speed = 8.0;
    for (int i = 0; i < 30; ++i) m.tick(with_button(2, 1.0));
    EXPECT_EQ(m.s.pose.hop_height, 0.0);
    EXPECT_GT(m.s.pose.wheelie, 0.3);
}

TEST(LightRide, LongDropsThrowTheRider) {
    struct Case {
        double air_clock, max_height;
        bool ramp, falls;
    };
    const Case cases[] = {
        {0.35, 0.7, false, true}, {0.25, 0.7, false, false}, {0.35, 0.6, false, false}, {0.35, 0.7, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.air_clock);
        Bike b("brommer");
        b.s.air_clock = c.air_clock;
        b.s.max_height = c.max_height;
        b.s.ramp_landed = c.ramp ? 1 : 0;
        b.tick();
        EXPECT_EQ(b.v.fall_timer >= 0.0, c.falls);
        EXPECT_EQ(b.v.impact_speed, c.falls ? 8.0 : 0.0);
        EXPECT_EQ(b.s.air_clock, 0.0);
        EXPECT_EQ(b.s.max_height, 0.0);
    }
}

TEST(LightRide, NonFiniteControlsCountAsNothing) {
    for (const char* model : {"brommer", "bicycle", "police_motor", "motocross_125"}) {
        SCOPED_TRACE(model);
        Bike b(model);
        CarInput in;
        in.throttle = NAN;
        in.brake = INFINITY;
        in.steer = -INFINITY;
        for (int i = 0; i < 20; ++i) b.tick(in);
        const physics::Vec3 v = b.velocity();
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_TRUE(std::isfinite(v.y));
        EXPECT_EQ(b.v.steer_state, 0.0);
        const physics::BodyPose p = b.world.body_pose(b.body.body_id);
        EXPECT_EQ(p.rotation.x, 0.0f);
        EXPECT_EQ(p.rotation.z, 0.0f);
    }
}

TEST(RiderBlends, StanceTargets) {
    struct Case {
        const char* name;
        double speed, pitch, lean;
        bool fallen, in_air;
        double stand, foot;
    };
    const Case cases[] = {
        {"stopped", 0.3, 0.0, 0.5, false, false, 0.0, 1.0},
        {"stopped leaning left", 0.3, 0.0, -0.5, false, false, 0.0, 1.0},
        {"stoppie", 6.0, -0.2, 0.0, false, false, 1.0, 0.0},
        {"airborne", 6.0, 0.0, 0.0, false, true, 1.0, 0.0},
        {"fallen", 0.0, 0.0, 0.0, true, false, 0.0, 0.0},
    };
    const Vehicle v = Vehicle::build("motocross_250", {});
    const ChassisParams p = two_wheeler_chassis_params(v);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoWheelerState s;
        s.chassis.pitch = c.pitch;
        s.chassis.lean = c.lean;
        if (c.fallen) s.pose.fall_timer = 0.0;
        two_wheeler_rider_blends(s, p, kDt, c.speed, 0.0, c.in_air);
        const double k = 1.0 - std::exp(-6.0 * kDt), k8 = 1.0 - std::exp(-8.0 * kDt);
        EXPECT_DOUBLE_EQ(s.pose.stand, k * c.stand);
        EXPECT_DOUBLE_EQ(s.pose.foot_down, k8 * c.foot);
        EXPECT_DOUBLE_EQ(s.pose.rider_lean, c.lean * 0.12);  // smooth ground
    }
}

TEST(RiderGeometry, LevelBikeSitsOnItsStruts) {
    const Vehicle v = Vehicle::build("motocross_250", {});
    const ChassisParams p = two_wheeler_chassis_params(v);
    TwoWheelerState s;
    s.chassis.front_strut.pos = 0.1;
    s.chassis.rear_strut.pos = 0.5;  // sag is capped at 0.3
    two_wheeler_rider_geometry(s, v, p, 1.0, 1.0, {true, true}, 1.0, 0.0, false);
    const double span = 0.79 + 0.76;
    EXPECT_EQ(s.pose.front_sag, 0.1);
    EXPECT_EQ(s.pose.rear_sag, 0.3);
    // Front contact 0.9, rear 0.7: the body pitches nose down along the struts.
    EXPECT_DOUBLE_EQ(s.pose.body_pitch, std::atan((0.9 - 0.7) / span));
    EXPECT_DOUBLE_EQ(s.pose.body_lift, (0.7 * 0.79 + 0.9 * 0.76) / span - 1.0 - 0.07);
    EXPECT_EQ(s.pose.body_shift, 0.0);

    s.air_pitch = 0.4;
    two_wheeler_rider_geometry(s, v, p, 1.0, 1.0, {true, true}, 1.0, 0.1, true);
    EXPECT_EQ(s.pose.body_pitch, 0.4);
    EXPECT_DOUBLE_EQ(s.pose.body_lift, 0.55 * (1.0 - std::cos(0.4)) - 0.1 - 0.07);
    EXPECT_DOUBLE_EQ(s.pose.body_shift, 0.55 * std::sin(0.4));
    EXPECT_EQ(s.pose.air_pitch_display, 0.4);
}

// A bike driven through the car's own tick on Bullet ground.
TEST(TwoWheelerOnBullet, RidesThroughTheCarStep) {
    for (const char* model : {"motocross_250", "brommer"}) {
        SCOPED_TRACE(model);
        physics::PhysicsWorld world;
        testkit::FakeWorld q;
        const auto m = testkit::grid_mesh(-100, -100, 200, 200, {});
        ASSERT_TRUE(world.register_tile(1, m.vertices, m.indices, false));
        world.ensure_tiles_around(physics::Vec3{0, 0, 0}, 150);
        Car car = Car::spawn(world, model, {}, physics::kTagPlayer, 0, 1);
        car.live = 1;
        car.teleport(world, q, 0.0, 0.0, 0.0, true, 0.0);
        CarInput in;
        in.throttle = 1.0;
        for (int i = 0; i < 180; ++i) {
            car.step(world, q, {}, kDt, in);
            world.step();
            car.after_physics(world, q);
        }
        ASSERT_NE(car.two_wheeler, nullptr);
        EXPECT_EQ(car.two_wheeler->pose.fall_timer, -1.0);
        EXPECT_GT(car.vehicle.speed, 5.0);
        EXPECT_GT(car.vehicle.z, 10.0);
        EXPECT_LT(std::fabs(car.vehicle.x), 1.0);
        EXPECT_LT(std::fabs(car.vehicle.y), 1.0);  // neither sunk nor launched
        const physics::BodyPose p = world.body_pose(car.body.body_id);
        EXPECT_EQ(p.rotation.x, 0.0f);  // stood upright on its heading
        EXPECT_EQ(p.rotation.z, 0.0f);
        ASSERT_TRUE(car.vehicle.rider_pose.has_value());
        EXPECT_GT(car.vehicle.rider_pose->odometer, 0.0);
        EXPECT_NEAR(car.clock, 180 * kDt, 1e-9);
    }
}

}  // namespace
}  // namespace dv::vehicle
