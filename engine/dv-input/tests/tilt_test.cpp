#include "dv-input/tilt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace dv::input {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

float rad(float deg) { return deg / 57.29578f; }

// The filter step written out in double, to check the float version against.
struct RefFilter {
    bool init = false;
    double prev = 0, dprev = 0;
    double step(double x, double e, double minc = 1.6, double beta = 0.09, double dc = 1.0) {
        auto a = [](double f, double ep) { return 1.0 / (1.0 + 1.0 / (2 * std::numbers::pi * std::max(f, 0.001) * ep)); };
        double r = x;
        if (!init) {
            dprev = 0;
        } else {
            const double ep = std::max(e, 0.0001);
            const double d = (x - prev) / ep;
            dprev = a(dc, ep) * (d - dprev) + dprev;
            r = a(minc + beta * std::abs(dprev), ep) * (x - prev) + prev;
        }
        init = true;
        prev = r;
        return r;
    }
};

TEST(TiltInput, StartsWithoutReading) {
    TiltInput t;
    EXPECT_TRUE(t.samples.empty());
    EXPECT_GE(t.samples.capacity(), 16u);
    EXPECT_FALSE(t.has_reading);
    EXPECT_TRUE(std::isinf(t.age));
    EXPECT_FALSE(t.filter.initialized);
    EXPECT_EQ(t.filter.min_cutoff, 1.6f);
    EXPECT_EQ(t.curve, 0.12f);
    EXPECT_FALSE(t.update(0.016f).has_value());
    EXPECT_EQ(t.steer(20, 0, 0.5f, 1), 0.0f);
}

TEST(TiltInput, KeepsNewestSixteenAndDropsNonFinite) {
    TiltInput t;
    for (int i = 0; i < 20; ++i) t.push_sample(rad(static_cast<float>(i)));
    ASSERT_EQ(t.samples.size(), 16u);
    EXPECT_NEAR(t.samples.front(), 4.0f, 1e-4f);
    EXPECT_NEAR(t.samples.back(), 19.0f, 1e-4f);

    // Only the last 16 are filtered: the same as pushing just those.
    TiltInput u;
    for (int i = 4; i < 20; ++i) u.push_sample(rad(static_cast<float>(i)));
    const auto a = t.update(0.05f), b = u.update(0.05f);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_NEAR(t.last_raw, 19.0f, 1e-4f);

    // Non-finite and overflowing samples are dropped and leave the age alone.
    t.update(0.1f);
    const float age = t.age;
    for (float bad : {kNaN, kInf, -kInf, 1e38f}) t.push_sample(bad);
    EXPECT_TRUE(t.samples.empty());
    EXPECT_EQ(t.age, age);
}

TEST(TiltInput, FiltersEachSampleWithItsShareOfTheFrame) {
    struct Case {
        float dt;
        int count;
        double step;
    };
    // dt 0 (and bad dt) falls to the 1/480 s floor; dt above 0.1 s is cut to 0.1 s.
    for (const Case c : {Case{0.0f, 3, 1.0 / 480}, Case{kNaN, 3, 1.0 / 480}, Case{0.03f, 3, 0.01},
                         Case{0.5f, 4, 0.025}, Case{0.004f, 4, 1.0 / 480}}) {
        SCOPED_TRACE(c.dt);
        TiltInput t;
        RefFilter ref;
        t.push_sample(rad(10));
        t.update(0.016f);
        ref.step(10.0f * 1.0f, 0);
        double want = 0;
        for (int i = 0; i < c.count; ++i) {
            const float deg = 10.0f + 5.0f * static_cast<float>(i + 1);
            t.push_sample(rad(deg));
            want = ref.step(static_cast<double>(t.samples.back()), c.step);
        }
        const auto got = t.update(c.dt);
        ASSERT_TRUE(got);
        EXPECT_NEAR(*got, want, 1e-3);
        EXPECT_GT(*got, 10.0f);
        EXPECT_LT(*got, 10.0f + 5.0f * static_cast<float>(c.count));
    }
}

TEST(TiltInput, WrapsAnglesIntoHalfTurn) {
    for (auto [deg, want] : {std::pair{190.0f, -170.0f}, {-190.0f, 170.0f}, {730.0f, 10.0f}, {-45.0f, -45.0f}}) {
        TiltInput t;
        t.push_sample(rad(deg));
        const auto got = t.update(0.016f);
        ASSERT_TRUE(got);
        EXPECT_NEAR(*got, want, 1e-3f) << deg;
        EXPECT_NEAR(t.last_raw, deg, 1e-3f);  // the raw sample is kept unwrapped
    }
}

TEST(TiltInput, StaleReadingResetsFilterAndSteer) {
    TiltInput t;
    t.push_sample(rad(20));
    ASSERT_TRUE(t.update(0.1f));
    EXPECT_NE(t.steer(20, 0, 0.5f, 1), 0.0f);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.update(0.1f));  // age 0.4
    EXPECT_FALSE(t.update(0.1f));                             // age 0.5: no reading
    EXPECT_FALSE(t.filter.initialized);
    EXPECT_EQ(t.filter.previous_derivative, 0.0f);
    EXPECT_EQ(t.filtered, 0.0f);
    EXPECT_EQ(t.steer(20, 0, 0.5f, 1), 0.0f);
    // The next sample starts the filter afresh, at the sample itself.
    t.push_sample(rad(-30));
    const auto got = t.update(0.016f);
    ASSERT_TRUE(got);
    EXPECT_NEAR(*got, -30.0f, 1e-3f);
}

TEST(TiltCurve, DeadZoneFullTiltAndCurve) {
    struct Case {
        float angle, full, gain, c;
        float want;
    };
    for (const Case c : {
             Case{1.5f, 20, 1, 0, 0.0f},          // inside the dead zone
             Case{-1.0f, 20, 1, 0, 0.0f},
             Case{2.5f, 10, 1, 0, 0.5f / 8},      // soft part: e^2/2 = 0.5
             Case{2.5f, 5, 1, 0, 0.5f / 8},       // full below 10 uses 10 - 2
             Case{2.5f, 40, 1, 0, 0.5f / 28},     // full above 30 uses 30 - 2
             Case{-11.5f, 20, 1, 0, -9.5f / 18},  // linear part keeps the sign
             Case{11.5f, 20, 1, 1, std::pow(9.5f / 18, 3.0f)},
             Case{60.0f, 20, 1, 0.12f, 1.0f},     // saturates at full tilt
             Case{-60.0f, 20, 9, 0.12f, -1.0f},
             Case{10.0f, 20, 0, 0, 0.0f},
             Case{kNaN, 20, 1, 0, 0.0f},
             Case{10.0f, 20, 1, 5, std::pow(8.0f / 18, 3.0f)},  // curve weight clamped to 1
         }) {
        EXPECT_NEAR(tilt_curve(c.angle, c.full, c.gain, c.c), c.want, 1e-6f)
            << c.angle << " " << c.full << " " << c.gain << " " << c.c;
    }
}

TEST(TiltGain, RangeAndNeutralCases) {
    EXPECT_FLOAT_EQ(tilt_gain(0, 1, 1), 1.0f);      // no gain angle
    EXPECT_FLOAT_EQ(tilt_gain(180, 0.5f, 1), 1.0f); // neutral fraction
    EXPECT_FLOAT_EQ(tilt_gain(180, 1, 1), 0.65f);   // 1 - 0.35
    EXPECT_FLOAT_EQ(tilt_gain(-400, 0, 1), 1.35f);
    EXPECT_FLOAT_EQ(tilt_gain(180, kNaN, 1), 1.0f);
    EXPECT_FLOAT_EQ(tilt_gain(180, 1, -2), 1.0f);   // negative weight counts as 0
    EXPECT_FLOAT_EQ(tilt_gain(180, 1, 10), 0.35f);  // clamped
    EXPECT_FLOAT_EQ(tilt_gain(90, 1, 1), 1.0f - 0.5f * 0.35f);
}

TEST(TiltInput, SteerIsZeroWhenUprightAndFollowsSensitivity) {
    TiltInput t;
    t.push_sample(rad(75));
    ASSERT_TRUE(t.update(0.016f));
    EXPECT_EQ(t.steer(20, 0, 0.5f, 1), 0.0f);

    TiltInput u;
    u.push_sample(rad(-6.5f));
    ASSERT_TRUE(u.update(0.016f));
    const float base = -(0.12f * std::pow(4.5f / 18, 3.0f) + 0.88f * (4.5f / 18));
    EXPECT_NEAR(u.steer(20, 0, 0.5f, 1), base, 1e-5f);
    const float n = 0.5f * 4.5f / 18;  // sensitivity below 0.5 counts as 0.5
    EXPECT_NEAR(u.steer(20, 0, 0.5f, 0.1f), -(0.12f * n * n * n + 0.88f * n), 1e-5f);
}

// Whatever the tuning and the caller's arguments, steering stays a number in -1..1.
TEST(TiltInput, SteerIsClampedToUnitRange) {
    const float odd[] = {kNaN, kInf, -kInf, -1e30f, 1e30f, 0.0f, 45.0f};
    for (float angle : {-69.0f, -3.0f, 3.0f, 69.0f}) {
        TiltInput t;
        t.push_sample(rad(angle));
        ASSERT_TRUE(t.update(0.016f));
        for (float v : odd) {
            t.curve = v;
            t.angle_weight = v;
            for (float w : odd) {
                for (float s : {w, 1.0f}) {
                    const float r = t.steer(w, w, w, s);
                    ASSERT_TRUE(std::isfinite(r)) << angle << " " << v << " " << w;
                    ASSERT_LE(std::fabs(r), 1.0f) << angle << " " << v << " " << w;
                }
            }
        }
    }
    for (auto [v, want] : {std::pair{3.0f, 1.0f}, {-3.0f, -1.0f}, {0.25f, 0.25f}, {kNaN, 0.0f}, {kInf, 0.0f}})
        EXPECT_EQ(clamp_steer(v), want) << v;
}

}  // namespace
}  // namespace dv::input
