// The follow camera: where it sits behind a moving subject, how walls pull it in, and the views
// that ignore them.
#include "dv-game/game/camera.hpp"
#include "dv-world/world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dv::game {
namespace {

constexpr double kDt = 1.0 / 60.0;

CameraSubject moving(double x, double z, double heading, double speed) {
    CameraSubject s;
    s.x = x;
    s.z = z;
    s.heading = heading;
    s.sin_heading = std::sin(heading);
    s.cos_heading = std::cos(heading);
    s.speed = speed;
    s.vx = s.sin_heading * speed;
    s.vz = s.cos_heading * speed;
    return s;
}

// Drives the subject along its heading for `frames` frames and returns where it ended.
CameraSubject drive(GameCamera& cam, const world::World& world, CameraSubject s, int frames) {
    for (int i = 0; i < frames; ++i) {
        s.x += s.vx * kDt;
        s.z += s.vz * kDt;
        camera_update(cam, kDt, s, world);
    }
    return s;
}

double behind(const GameCamera& cam, const CameraSubject& s) {
    return (s.x - cam.eye[0]) * s.sin_heading + (s.z - cam.eye[2]) * s.cos_heading;
}

TEST(GameCamera, FollowsAtTheChaseDistance) {
    const world::World world;
    const struct {
        double heading, speed;
    } cases[] = {{0.0, 10.0}, {std::numbers::pi / 2, 20.0}, {-2.5, 5.0}};
    for (const auto& c : cases) {
        auto cam = GameCamera::make(1);
        auto s = moving(100.0, -40.0, c.heading, c.speed);
        cam.snap(s);
        s = drive(cam, world, s, 120);
        // 5.6 m plus 3 cm per m/s, 1.95 m up; the speed blend starts above 70 km/h.
        EXPECT_NEAR(behind(cam, s), 5.6 + 0.03 * c.speed, 0.05) << c.heading;
        EXPECT_NEAR(std::hypot(s.x - cam.eye[0], s.z - cam.eye[2]), 5.6 + 0.03 * c.speed, 0.05) << c.heading;
        EXPECT_NEAR(cam.eye[1], 1.95, 0.05) << c.heading;
        const double v = c.speed / 36.0;
        EXPECT_GT(cam.fov, 60.0);
        EXPECT_LT(cam.fov, 60.0 + 7.0 * v * (2.0 - v) + 1e-6);
    }
}

TEST(GameCamera, AWallBehindPullsTheEyeIn) {
    world::World world;
    // A wall across the road 3 m behind the subject.
    world.obstacles.insert_wall(-10.0, -3.0, 10.0, -3.0, 1.0f, 1);
    auto cam = GameCamera::make(1);
    const auto s = moving(0.0, 0.0, 0.0, 0.0);
    cam.snap(s);
    for (int i = 0; i < 60; ++i) camera_update(cam, kDt, s, world);
    EXPECT_LT(behind(cam, s), 3.0);
    EXPECT_GT(cam.pulled_distance, 0.0);
    // The overhead view looks down from 70 m and never probes.
    cam.select_view("camera.top");
    cam.snap(s);
    for (int i = 0; i < 120; ++i) camera_update(cam, kDt, s, world);
    EXPECT_NEAR(cam.eye[1], 70.0, 0.5);
    EXPECT_LT(std::hypot(cam.eye[0], cam.eye[2]), 0.5);
}

TEST(GameCamera, JumpsAndScriptedViews) {
    const world::World world;
    auto cam = GameCamera::make(1);
    auto s = moving(0.0, 0.0, 0.0, 10.0);
    cam.snap(s);
    s = drive(cam, world, s, 30);
    // A jump of more than 6 m is not absorbed as a jolt.
    s.x += 50.0;
    camera_update(cam, kDt, s, world);
    EXPECT_EQ(cam.jolt_x, 0.0);
    EXPECT_EQ(cam.jolt_z, 0.0);
    // A scripted view takes the eye wherever it says, relative to the camera's origin.
    cam.origin_x = 1000.0;
    cam.scripted = ScriptedView{{1010.0, 5.0, 20.0}, {1010.0, 0.0, 40.0}};
    camera_update(cam, kDt, s, world);
    EXPECT_FLOAT_EQ(cam.eye[0], 10.0f);
    EXPECT_FLOAT_EQ(cam.eye[1], 5.0f);
    EXPECT_FLOAT_EQ(cam.eye[2], 20.0f);
}

TEST(GameCamera, LookRotation) {
    // Looking down -z is the identity; a degenerate line keeps the identity too.
    const std::array<float, 4> identity{0.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(look_rotation({1, 2, 3}, {1, 2, 3}, {0, 1, 0}), identity);
    const auto q0 = look_rotation({0, 0, 0}, {0, 0, -5}, {0, 1, 0});
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q0[i], identity[i], 1e-6);
    // Looking along +x: -z maps onto +x.
    const auto q = look_rotation({0, 0, 0}, {3, 0, 0}, {0, 1, 0});
    const double fx = -2.0 * (q[0] * q[2] + q[3] * q[1]);
    EXPECT_NEAR(fx, 1.0, 1e-5);
    // Straight down with up along y falls back to another up.
    const auto d = look_rotation({0, 10, 0}, {0, 0, 0}, {0, 1, 0});
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3], 1.0, 1e-5);
}

}  // namespace
}  // namespace dv::game
