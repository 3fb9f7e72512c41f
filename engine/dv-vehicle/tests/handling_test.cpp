#include "dv-vehicle/handling.hpp"
#include "dv-vehicle/tyres.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dv::vehicle {
namespace {

TEST(Handling, RowChoiceByRule) {
    using namespace handling_rows;
    const std::pair<const char*, const Handling*> cases[] = {
        {"hatch", &hatch},          {"tesla_model3", &hatch},   {"kia_picanto", &hatch},
        {"vw_passat", &hatch},      {"formula", &hatch},        {"vw_polo", &polo},
        {"polo", &polo},            {"police_van", &police},    {"police_motor", nullptr},
        {"vw_transporter", &van},   {"tow_truck", &van},        {"van", &van},
        {"bmw_x1", &suv},           {"bmw_3", &sport},          {"vw_golf_variant", &estate},
        {"estate", &estate},        {"vw_touran", &estate},     {"skoda_octavia", &sedan},
        {"sedan", &sedan},          {"minitractor", &harvester}, {"harvester", &harvester},
        {"tractor_jd", &tractor},   {"holtmeer_kade", &suv},    {"moran_porta", &van},
        {"valdane_9rs", &sport},    {"kestra_880", &sedan},     {"venta_e4", &hatch},
        {"skoda_enyaq", &suv},      {"police", &police},        {"tow_wrecker", &van},
    };
    for (const auto& [id, row] : cases) {
        SCOPED_TRACE(id);
        const Handling h = base_handling(vehicle_spec(id), id);
        if (row) {
            EXPECT_EQ(h, *row);
        } else {
            EXPECT_EQ(h, *two_wheeler_handling(id));
        }
    }
    EXPECT_EQ(base_handling(vehicle_spec("brommer"), "brommer").mass, 130.0);
    EXPECT_EQ(base_handling(vehicle_spec("brommer"), "other_bike"), hatch);  // two-wheeler outside the ten
    EXPECT_EQ(base_handling(vehicle_spec("hatch"), "x"), hatch);
    EXPECT_EQ(two_wheeler_handling("opa_enduro")->accel, 11.5);
    EXPECT_FALSE(two_wheeler_handling("hatch"));
    EXPECT_DOUBLE_EQ(harvester.top_speed, 25.0 / 3.6);
}

TEST(Handling, Upgrades) {
    const Handling& h = handling_rows::hatch;
    EXPECT_EQ(clamp_upgrade_levels(0x0907030201ull | (0xffull << 40)), 0x0303030201ull);
    const Handling e = h.with_upgrades(7);  // engine 7 acts as 3
    EXPECT_DOUBLE_EQ(e.accel, 9.0 * 1.21);
    EXPECT_DOUBLE_EQ(e.top_speed, 59.0 * 1.12);
    const Handling w = h.with_upgrades(3ull << 32);
    EXPECT_DOUBLE_EQ(w.mass, 1300.0 * (1.0 - 0.12));
    EXPECT_NEAR(w.mass, 1144.0, 1e-9);
    EXPECT_DOUBLE_EQ(w.accel, 9.0 * 1.09);
    const Handling t = h.with_upgrades(2ull << 16 | 3ull << 24);
    EXPECT_DOUBLE_EQ(t.grip, 1.55 * 1.1);
    EXPECT_DOUBLE_EQ(t.steer_rate, 1.0 * 1.075);
    EXPECT_EQ(t.brake, h.brake);
    Handling zero = h;
    zero.steer_rate = 0.0;
    EXPECT_DOUBLE_EQ(zero.with_upgrades(0).steer_rate, 1.0);
}

TEST(BodySway, TableStepAndFeed) {
    EXPECT_EQ(BodySway::for_handling(handling_rows::van).freq, 1.8);
    EXPECT_EQ(BodySway::for_handling(handling_rows::sport).freq, 2.7);
    EXPECT_EQ(BodySway::for_handling(handling_rows::hatch).freq, 2.2);

    BodySway s = BodySway::for_handling(handling_rows::hatch);
    BodySway copy = s;
    s.step(0.0, 9.81, 0, 0);
    EXPECT_EQ(s.roll, copy.roll);
    EXPECT_EQ(s.roll_rate, copy.roll_rate);
    // dt 0.5: h = 0.1 in 12 sub-steps; replay it by hand.
    s.step(0.5, 9.81, 0, 0);
    double roll = 0, rate = 0;
    const double w = 2 * std::numbers::pi * 2.2, c = 2 * 0.62 * w, sub = 0.1 / 12, target = 0.03;
    for (int i = 0; i < 12; ++i) {
        rate += ((target - roll) * w * w - c * rate) * sub;
        roll = std::clamp(roll + rate * sub, -0.1, 0.1);
    }
    EXPECT_DOUBLE_EQ(s.roll, roll);
    EXPECT_DOUBLE_EQ(s.roll_rate, rate);

    BodySway f = BodySway::for_handling(handling_rows::hatch);
    f.feed_speed_heading(1.0 / 60, 10, 3.1);
    EXPECT_TRUE(f.primed);
    EXPECT_EQ(f.roll, 0.0);
    f.feed_speed_heading(1.0 / 60, 10, -3.1);  // a small turn through pi
    EXPECT_LT(std::fabs(f.roll), 0.01);
    EXPECT_GT(f.roll, 0.0);
}

TEST(Tyres, StateQueries) {
    TyreState t;
    EXPECT_TRUE(t.is_pristine());
    EXPECT_FALSE(t.has_damage());
    EXPECT_EQ(t.worn_count(), 0u);
    t.health[2] = 0.59;
    EXPECT_FALSE(t.is_pristine());
    EXPECT_TRUE(t.has_damage());
    TyreState worn;
    worn.health = {0.99, 0.99, 0.99, 0.99};
    EXPECT_FALSE(worn.is_pristine());
    EXPECT_FALSE(worn.has_damage());
    worn.health = {0.4, 0.3, 0.49, 0.5};
    EXPECT_EQ(worn.worn_count(), 3u);
}

TEST(Tyres, PunctureAndShred) {
    TyreState t;
    t.health[3] = 0.0;
    t.puncture({true, false, false, true});
    EXPECT_TRUE(t.flat[0]);
    EXPECT_FALSE(t.flat[3]);  // nothing left to puncture
    for (int i = 0; i < 12; ++i) t.roll(0.1);
    EXPECT_NEAR(t.health[0], 0.0, 1e-12);
    EXPECT_NEAR(t.flat_time, 1.2, 1e-12);
    t.roll(0.5);
    EXPECT_EQ(t.health[0], 0.0);
    EXPECT_TRUE(t.flat[0]);
    EXPECT_NEAR(t.flat_time, 1.7, 1e-12);
    TyreState none;
    none.roll(1.0);
    EXPECT_EQ(none.flat_time, 0.0);
}

TEST(Tyres, PullWobbleAndLevels) {
    const std::pair<std::array<double, 4>, double> pulls[] = {
        {{0, 1, 1, 1}, 0.15}, {{1, 1, 0, 1}, 0.0825}, {{0, 0, 1, 1}, 0.0}, {{1, 0, 1, 1}, -0.15}};
    for (const auto& [h, p] : pulls) {
        TyreState t;
        t.health = h;
        EXPECT_NEAR(t.pull(), p, 1e-12);
    }
    TyreState t;
    t.health = {0, 0, 1, 1};
    t.flat_time = 1.0 / 12.0;  // a quarter period of 3 Hz
    EXPECT_NEAR(t.wobble(20), std::numbers::pi / 120, 1e-12);
    EXPECT_NEAR(t.wobble(4), std::numbers::pi / 240, 1e-12);
    TyreState gone;
    gone.health = {0, 0, 0, 0};
    EXPECT_EQ(gone.rim_level(0.8), 0.0);
    EXPECT_EQ(gone.spark_level(1.4), 0.0);
    EXPECT_EQ(gone.rim_level(100), 1.0);
    EXPECT_DOUBLE_EQ(gone.spark_level(1.5 + 7), 0.5);
}

TEST(Tyres, ApplyResponseAndSpeedCap) {
    TyreState gone;
    gone.health = {0, 0, 0, 0};
    DriveInput in;
    in.on_ground = 1;
    in.vx = 0;
    in.vz = 20;
    in.planar_speed = 20;
    Motion m{0, 30, 1.0};
    gone.apply(59, m, in, 1.0 / 60);
    // Response 0.35: 20 + 0.35 x 10 = 23.5, then the 10 km/h cap lets 20 m/s decay only by e^(-dt/2.2).
    const double cap = 10.0 / 3.6;
    const double allowed = cap + std::exp(-(1.0 / 60) / 2.2) * (20 - cap);
    EXPECT_NEAR(m.vz, allowed, 1e-12);
    EXPECT_NEAR(m.yaw_rate, 0.35, 1e-12);
    Motion air{0, 30, 1.0};
    in.on_ground = 0;
    gone.apply(59, air, in, 1.0 / 60);
    EXPECT_EQ(air.vz, 30.0);
    TyreState fresh;
    Motion same{1, 2, 3};
    in.on_ground = 1;
    fresh.apply(59, same, in, 1.0 / 60);
    EXPECT_EQ(same.vx, 1.0);
}

}  // namespace
}  // namespace dv::vehicle
