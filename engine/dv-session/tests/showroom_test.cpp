#include "dv-session/showroom.hpp"

#include "dv-core/json_write.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace dv::session {
namespace {

using Vec3 = std::array<float, 3>;

// The point in the camera's frame: the inverse of the camera rotation applied to (p - eye).
Vec3 to_camera(const ShowroomCamera& cam, Vec3 p) {
    const auto [qx, qy, qz, qw] = cam.orientation;
    const Vec3 v{p[0] - cam.eye[0], p[1] - cam.eye[1], p[2] - cam.eye[2]};
    // Rotate by the conjugate (-qx, -qy, -qz, qw).
    const Vec3 u{-qx, -qy, -qz};
    const Vec3 t{2 * (u[1] * v[2] - u[2] * v[1]), 2 * (u[2] * v[0] - u[0] * v[2]), 2 * (u[0] * v[1] - u[1] * v[0])};
    return {v[0] + qw * t[0] + (u[1] * t[2] - u[2] * t[1]), v[1] + qw * t[1] + (u[2] * t[0] - u[0] * t[2]),
            v[2] + qw * t[2] + (u[0] * t[1] - u[1] * t[0])};
}

// Where the target point lands on screen, as fractions of the half width and half height.
std::pair<float, float> target_on_screen(const ShowroomCamera& cam, float aspect) {
    const Vec3 c = to_camera(cam, {0.0f, 0.62f, 0.0f});
    const float t = std::tan(cam.fov / 2.0f);
    return {c[0] / -c[2] / (t * aspect), c[1] / -c[2] / t};
}

TEST(Showroom, OpensOnlyBeforePlayOrWhilePaused) {
    struct Case {
        bool open, started, paused, result;
    };
    const Case cases[] = {{true, false, false, true}, {true, true, false, false}, {true, true, true, true},
                          {false, false, false, false}, {false, true, true, false}};
    for (const Case& c : cases) EXPECT_EQ(showroom_may_open(c.open, c.started, c.paused), c.result);
}

TEST(Showroom, FramingPutsTheCarWhereTheInterfaceLeavesRoom) {
    struct Case {
        float aspect;
        std::optional<float> pos;
        float fov, distance, screen_x, screen_y;
    };
    const Case cases[] = {
        {1.0f, std::nullopt, 0.6981317f, 7.0f, 0.0f, 0.42f},       // square: 5.36 clamped up to 7
        {1.14f, 0.5f, 0.6981317f, 7.0f, 0.0f, 0.42f},              // narrow ignores the placement
        {1.15f, std::nullopt, 0.41887903f, 3.9f / (std::tan(0.41887903f / 2) * 1.15f), 0.34f, -0.03f},
        {2.0f, -0.5f, 0.41887903f, 3.9f / (std::tan(0.41887903f / 2) * 2.0f), -0.5f, -0.03f},
        {0.5f, std::nullopt, 0.6981317f, 1.95f / (std::tan(0.6981317f / 2) * 0.5f), 0.0f, 0.42f},
        {0.0f, std::nullopt, 0.6981317f, 26.78f, 0.0f, 0.42f},     // read as 0.2
        {0.05f, std::nullopt, 0.6981317f, 26.78f, 0.0f, 0.42f},
        {100.0f, std::nullopt, 0.41887903f, 7.0f, 0.34f, -0.03f},
    };
    for (const Case& c : cases) {
        const ShowroomCamera cam = showroom_camera(c.aspect, c.pos);
        EXPECT_FLOAT_EQ(cam.fov, c.fov) << c.aspect;
        EXPECT_NEAR(cam.distance, c.distance, 0.01f) << c.aspect;
        const float a = std::max(c.aspect, 0.2f);
        const auto [sx, sy] = target_on_screen(cam, a);
        EXPECT_NEAR(sx, c.screen_x, 1e-4f) << c.aspect;
        EXPECT_NEAR(sy, c.screen_y, 1e-4f) << c.aspect;
        const float n = std::hypot(cam.orientation[0], cam.orientation[1], cam.orientation[2]);
        EXPECT_NEAR(std::hypot(n, cam.orientation[3]), 1.0f, 1e-5f);
    }
    const ShowroomCamera nan_aspect = showroom_camera(std::numeric_limits<float>::quiet_NaN(), std::nullopt);
    EXPECT_NEAR(nan_aspect.distance, 26.78f, 0.01f);
}

TEST(Showroom, CameraLooksDownOntoTheCarFromTheFront) {
    // Centred narrow framing: the eye sits on the fixed direction from the target, 7 units out.
    const ShowroomCamera cam = showroom_camera(1.0f, std::nullopt);
    const Vec3 c = to_camera(cam, {0.0f, 0.62f, 0.0f});
    EXPECT_LT(c[2], 0.0f);  // in front of the camera
    EXPECT_GT(cam.eye[0], 0.0f);
    EXPECT_GT(cam.eye[2], 0.0f);
    EXPECT_GT(cam.eye[1], 0.62f);
}

TEST(Showroom, TurntableSpinsUpAfterACarChangeAndSettles) {
    const float dt = 0.1f;
    Turntable t = turn_turntable({1.0f, 1.0f}, dt);
    EXPECT_FLOAT_EQ(t.angle, 1.0f + 2.3f * dt);
    EXPECT_FLOAT_EQ(t.spin, std::exp(-2.6f * dt));
    const Turntable next = turn_turntable(t, dt);
    EXPECT_FLOAT_EQ(next.angle, t.angle + (2.2f * t.spin + 0.1f) * dt);
    EXPECT_FLOAT_EQ(next.spin, t.spin * std::exp(-2.6f * dt));
    // At rest it turns at the base rate; past a full turn it wraps once.
    EXPECT_FLOAT_EQ(turn_turntable({0.0f, 0.0f}, 0.5f).angle, 0.05f);
    const float two_pi = 2.0f * std::numbers::pi_v<float>;
    EXPECT_NEAR(turn_turntable({two_pi - 0.01f, 0.0f}, 1.0f).angle, 0.09f, 1e-5f);
}

TEST(Showroom, InstanceOnTheTurntable) {
    scene::VehicleInstance car;
    car.rotation = {0.3f, 0.1f, 0.2f, 0.9f};
    car.position = {120.0f, 4.0f, -80.0f};
    car.wheel_spin = {1, 2, 3, 4};
    car.suspension = {0.3f, 0.3f, 0.3f, 0.3f};
    car.tyre_inflation = {0.5f, 0.5f, 0.5f, 0.5f};
    car.articulation = {9, 8, 7, 6};
    car.steer = {0.4f, -0.4f};
    car.id = 77;
    car.color = {0.1f, 0.2f, 0.3f};
    car.damage = 0.8f;
    car.roll = car.pitch = car.lift = 0.5f;
    car.wheel_contact = {1, 0, 1, 0};
    car.signal_mode = 1;
    car.signal = 2.5f;
    car.model = 5;
    car.flags = scene::VehicleFlags::LAMPS | scene::VehicleFlags::REVERSE;
    const float angle = 1.2f;
    const scene::VehicleInstance v = showroom_instance(car, angle);
    EXPECT_FLOAT_EQ(v.rotation[1], std::sin(0.6f));
    EXPECT_FLOAT_EQ(v.rotation[3], std::cos(0.6f));
    EXPECT_EQ(v.rotation[0], 0.0f);
    EXPECT_EQ(v.position, (std::array<float, 3>{0.0f, -0.11f, 0.0f}));
    EXPECT_EQ(v.wheel_spin, (std::array<float, 4>{}));
    EXPECT_EQ(v.suspension, (std::array<float, 4>{0.21f, 0.21f, 0.21f, 0.21f}));
    EXPECT_EQ(v.tyre_inflation, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(v.articulation, car.articulation);
    EXPECT_EQ(v.steer, (std::array<float, 2>{0.22f, 0.22f}));
    EXPECT_EQ(v.id, 77u);
    EXPECT_EQ(v.color, car.color);
    EXPECT_EQ(v.damage + v.roll + v.pitch + v.lift, 0.0f);
    EXPECT_EQ(v.wheel_contact, car.wheel_contact);
    EXPECT_EQ(v.signal_mode, 0u);
    EXPECT_EQ(v.model, 5);
    EXPECT_EQ(v.flags, scene::VehicleFlags::BRAKE);
}

TEST(Showroom, FrameKeepsTheGamesOtherMembers) {
    scene::FrameOutput game;
    game.hud.speed_kmh = 55;
    game.camera_heading = 1.5f;
    game.ambience = {0.1f, 0.9f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    game.vehicles.resize(3);
    const ShowroomCamera cam = showroom_camera(1.0f, std::nullopt);
    scene::VehicleInstance car;
    car.id = 9;
    const scene::FrameOutput out = showroom_frame_output(game, cam, car);
    ASSERT_EQ(out.vehicles.size(), 1u);
    EXPECT_EQ(out.vehicles[0].id, 9u);
    EXPECT_EQ(out.camera.eye, cam.eye);
    EXPECT_EQ(out.camera.orientation, cam.orientation);
    EXPECT_NEAR(out.camera.fov_degrees, 40.0f, 1e-4f);
    EXPECT_EQ(out.hud.speed_kmh, 55u);
    EXPECT_EQ(out.camera_heading, 1.5f);
    EXPECT_EQ(out.ambience.night, 0.72f);
    EXPECT_EQ(out.ambience.wetness, 0.0f);
    EXPECT_EQ(out.ambience.snow, 0.0f);
    EXPECT_EQ(out.ambience.rain, 0.0f);
    EXPECT_EQ(out.ambience.cover, 0.1f);
    EXPECT_EQ(out.ambience.fog, 0.4f);
    EXPECT_EQ(out.ambience.clouds, 0.5f);
}

TEST(Showroom, CarEventAndGarageChoice) {
    EXPECT_EQ(core::json_text(showroom_car_event("pinda", false)), R"({"car":"pinda","ready":false,"type":"showroomCar"})");
    const std::unordered_map<std::string, std::uint16_t> fleet{{"pinda", 0}, {"hatch", 1}};
    struct Case {
        const char* garage;
        const char* car;
    };
    const Case cases[] = {{R"({"active":"hatch"})", "hatch"}, {R"({"active":"tractor"})", "pinda"},
                          {R"({"active":7})", "pinda"},       {R"({})", "pinda"},
                          {R"([])", "pinda"},                 {R"(null)", "pinda"}};
    for (const Case& c : cases) EXPECT_EQ(garage_active_car(core::Json::parse(c.garage), fleet), c.car) << c.garage;
}

}  // namespace
}  // namespace dv::session
