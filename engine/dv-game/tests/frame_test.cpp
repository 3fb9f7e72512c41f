// The game frame on a generated town: placement once the ground is in, driving under the frame's
// controls on the installed ground tiles, the camera following, and the fixed-step cadence.
#include "dv-core/i18n.hpp"
#include "dv-game/game/game.hpp"
#include "dv-game/game/step.hpp"
#include "testkit/ground_mesh.hpp"
#include "testkit/map_generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace dv::game {
namespace {

using Bytes = std::vector<std::uint8_t>;

class NoStore final : public KeyValueStore {
public:
    std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
    void set(std::string_view, std::string_view) override {}
};

Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

const testkit::GeneratedMap& town() {
    static const auto map = testkit::generate_map({3, 0.25});
    return map;
}

constexpr double kTileSize = 50.0;

// A game on the generated town whose one chunk "town" covers the whole map.
Game town_game() {
    const double h = town().facts.half_size;
    const std::string b = "[" + std::to_string(-h) + "," + std::to_string(-h) + "," + std::to_string(h) + "," +
                          std::to_string(h) + "]";
    const auto index = bytes_of(R"({"magic":"DVBI","version":1,"region":"xx","chunk_size":1000,"world":"w","chunks":[)"
                                R"({"key":"town","file":"c.bin","bytes":1,"cell":)" + b + R"(,"bounds":)" + b + "}]}");
    auto game = build_game_from_core({bytes_of(town().map_json), town().heights, std::nullopt}, index, {},
                                     std::make_unique<NoStore>());
    EXPECT_TRUE(game) << (game ? "" : game.error().display());
    return std::move(*game);
}

// The town's ground as 50 m tiles following the terrain.
GameChunk town_chunk(const world::World& world) {
    GameChunk chunk;
    chunk.key = "town";
    const double h = town().facts.half_size;
    chunk.bounds = {-h, -h, h, h};
    const int n = int(std::ceil(2.0 * h / kTileSize));
    for (int ix = 0; ix < n; ++ix) {
        for (int iz = 0; iz < n; ++iz) {
            const float x0 = float(-h + ix * kTileSize), z0 = float(-h + iz * kTileSize);
            auto mesh = testkit::grid_mesh(x0, z0, float(kTileSize), 10,
                                           [&](float x, float z) { return float(world.terrain_height(x, z)); });
            chunk.tiles.push_back({std::to_string(ix) + "," + std::to_string(iz), std::move(mesh.vertices),
                                   std::move(mesh.indices)});
        }
    }
    return chunk;
}

FrameControls throttle(float t) {
    FrameControls c;
    c.throttle = t;
    return c;
}

TEST(GameFrame, StepCadence) {
    const struct {
        float accumulator, dt, scale;
        std::uint32_t steps;
        float carried;
    } cases[] = {
        {0.0f, 0.1f, 1.0f, 5, 0.0f},                      // a long frame counts as 1/12 s
        {0.01f, 0.05f, 1.0f, 3, 0.01f},
        {0.0f, kTick, 1.0f, 1, 0.0f},
        {0.0f, 0.1f, 0.0f, 0, 0.0f},                      // time scale 0 runs nothing
        {0.0f, 1.0f, 100.0f, 5, kTick},                   // at most one step carried over
        {0.0f, -1.0f, 1.0f, 0, 0.0f},
        {0.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 0, 0.0f},
        {0.01f, 0.0f, std::numeric_limits<float>::infinity(), 0, 0.01f},  // no time at an endless scale
    };
    for (const auto& c : cases) {
        const auto plan = plan_steps(c.accumulator, c.dt, c.scale);
        EXPECT_EQ(plan.steps, c.steps) << c.dt << " " << c.scale;
        EXPECT_NEAR(plan.accumulator, c.carried, 1e-6f) << c.dt << " " << c.scale;
    }
    // 0.02 s frames: one step at a time, a second one every sixth frame.
    float acc = 0.0f;
    std::vector<std::uint32_t> counts;
    for (int i = 0; i < 6; ++i) {
        const auto plan = plan_steps(acc, 0.02f, 1.0f);
        acc = plan.accumulator;
        counts.push_back(plan.steps);
    }
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{1, 1, 1, 1, 1, 2}));
}

TEST(GameFrame, StepInputAndGrip) {
    FrameControls c;
    c.throttle = 0.5f;
    c.brake = 0.25f;
    c.steer = -1.0f;
    c.flags = {10, 11, 12, 13, 14, 15, 16, 17, 18};
    const auto in = step_input(c);
    EXPECT_EQ(in.throttle, 0.5);
    EXPECT_EQ(in.steer, -1.0);
    // The horn (flag 3) is not passed on; the autopilot flag (4) goes last.
    EXPECT_EQ(in.buttons, (std::array<std::uint8_t, 8>{10, 11, 12, 15, 16, 17, 18, 14}));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float wet, effects, snow;
        double grip;
    } cases[] = {{0.0f, 0.0f, 0.0f, 1.0}, {0.5f, 0.0f, 1.0f, 0.45}, {0.0f, 1.0f, 0.0f, 0.72},
                 {nan, 0.5f, 0.0f, 0.86},  {0.5f, nan, 0.0f, 0.86},  {2.0f, 0.0f, -1.0f, 0.72}};
    for (const auto& c2 : cases) EXPECT_NEAR(grip_factor(c2.wet, c2.effects, c2.snow), c2.grip, 1e-9) << c2.wet;
}

TEST(GameFrame, InstanceInterpolation) {
    scene::VehicleInstance a, b;
    a.id = b.id = 7;
    a.position = {0.0f, 0.0f, 0.0f};
    b.position = {2.0f, 0.0f, 4.0f};
    a.wheel_spin[0] = 3.1f;
    b.wheel_spin[0] = -3.1f;
    const auto half = interpolate_instances(std::span(&a, 1), std::span(&b, 1), 0.5f);
    ASSERT_EQ(half.size(), 1u);
    EXPECT_FLOAT_EQ(half[0].position[0], 1.0f);
    EXPECT_FLOAT_EQ(half[0].position[2], 2.0f);
    // The wheel turns on through pi, not back through 0.
    EXPECT_GT(std::abs(half[0].wheel_spin[0]), 3.1f);
    // A step's pose at alpha 1; a 30 m jump is drawn where it landed.
    EXPECT_EQ(interpolate_instances(std::span(&a, 1), std::span(&b, 1), 1.0f)[0].position, b.position);
    b.position = {30.0f, 0.0f, 0.0f};
    EXPECT_EQ(interpolate_instances(std::span(&a, 1), std::span(&b, 1), 0.5f)[0].position, b.position);
    // An instance without a previous one is drawn at its own pose.
    b.id = 8;
    b.position = {2.0f, 0.0f, 4.0f};
    EXPECT_EQ(interpolate_instances(std::span(&a, 1), std::span(&b, 1), 0.5f)[0].position, b.position);
}

TEST(GameFrame, BadFrameTimesStopTheClock) {
    Game g = town_game();
    for (float dt : {0.0f, -0.5f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        (void)game_frame(g, dt, ViewPose{}, {});
        EXPECT_EQ(g.clock_ms, 0.0) << dt;
        EXPECT_EQ(g.counters.steps, 0u) << dt;
    }
    EXPECT_EQ(g.counters.frames, 4u);
}

TEST(GameFrame, PlacedOnceTheGroundIsInThenDrives) {
    Game g = town_game();
    const SpawnPose spawn = g.spawn;
    // The chunk under the spawn is not loaded: the player waits, the clock runs.
    for (int i = 0; i < 5; ++i) (void)game_frame(g, kTick, ViewPose{}, {});
    EXPECT_FALSE(g.live);
    EXPECT_EQ(g.counters.steps, 0u);
    EXPECT_GT(g.missing_ground_tiles(), 0u);

    queue_chunk_job(g, town_chunk(g.world));
    EXPECT_EQ(install_chunk_jobs(g, std::numeric_limits<double>::infinity()), std::vector<std::string>{"town"});
    EXPECT_EQ(g.missing_ground_tiles(), 0u);

    auto out = game_frame(g, kTick, ViewPose{}, {});
    ASSERT_TRUE(g.live);
    EXPECT_FALSE(g.pending_placement);
    EXPECT_NEAR(g.player.vehicle.x, spawn.x, 0.5);
    EXPECT_NEAR(g.player.vehicle.z, spawn.z, 0.5);
    // Free roam reported its start.
    ASSERT_FALSE(g.ui_events.empty());
    EXPECT_TRUE(std::holds_alternative<scene::UiEvent::ModeStarted>(g.ui_events.back().body));

    // Settle, then full throttle for two seconds (the river beyond has no bridge deck in these tiles).
    for (int i = 0; i < 30; ++i) out = game_frame(g, kTick, ViewPose{}, {});
    const double x0 = g.player.vehicle.x, z0 = g.player.vehicle.z;
    const std::uint64_t steps0 = g.counters.steps;
    for (int i = 0; i < 120; ++i) out = game_frame(g, kTick, ViewPose{}, throttle(1.0f));
    EXPECT_EQ(g.counters.steps - steps0, 120u);
    const auto& v = g.player.vehicle;
    const double moved = (v.x - x0) * std::sin(spawn.heading) + (v.z - z0) * std::cos(spawn.heading);
    EXPECT_GT(moved, 10.0) << "the car did not drive forward";
    // It drives on the ground tiles, not through them.
    EXPECT_NEAR(v.y, g.world.terrain_height(v.x, v.z), 1.5);
    EXPECT_GT(out.hud.speed_kmh, 10u);

    // The drawn player and the camera behind it, looking toward it.
    ASSERT_FALSE(out.vehicles.empty());
    EXPECT_EQ(out.vehicles[0].id, 0u);
    const auto& p = out.vehicles[0].position;
    EXPECT_NEAR(p[0] + g.origin.first, v.x, 1.0);
    EXPECT_NEAR(p[2] + g.origin.second, v.z, 1.0);
    const auto& e = out.camera.eye;
    const double back = (p[0] - e[0]) * std::sin(v.heading) + (p[2] - e[2]) * std::cos(v.heading);
    EXPECT_GT(back, 2.0);
    EXPECT_LT(std::hypot(p[0] - e[0], p[2] - e[2]), 12.0);
    EXPECT_GT(e[1], p[1]);
    // The orientation's forward axis (-z) points from the eye toward the car.
    const auto& q = out.camera.orientation;
    const double fx = -2.0 * (q[0] * q[2] + q[3] * q[1]), fz = -(1.0 - 2.0 * (q[0] * q[0] + q[1] * q[1]));
    EXPECT_GT(fx * (p[0] - e[0]) + fz * (p[2] - e[2]), 0.0);
    // The player's engine is heard.
    ASSERT_FALSE(g.audio_vehicles.empty());
    EXPECT_EQ(g.audio_vehicles[0].is_player, 1);
}

TEST(GameFrame, TheHornIsHeardOnPressAndRelease) {
    Game g = town_game();
    queue_chunk_job(g, town_chunk(g.world));
    (void)install_chunk_jobs(g, std::numeric_limits<double>::infinity());
    (void)game_frame(g, kTick, ViewPose{}, {});
    ASSERT_TRUE(g.live);
    (void)g.take_audio_requests();
    FrameControls horn;
    horn.flags[3] = 1;
    std::vector<bool> heard;
    for (const auto& c : {horn, horn, FrameControls{}, FrameControls{}}) {
        (void)game_frame(g, kTick, ViewPose{}, c);
        for (const auto& r : g.take_audio_requests())
            if (const auto* h = std::get_if<audio::request::HornHeld>(&r)) heard.push_back(h->on);
    }
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

bool has_toast(const std::vector<scene::UiEvent>& events, const std::string& text) {
    return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.as_toast() && e.as_toast()->text == text; });
}

TEST(GameFrame, StuckHintThenRecoverButton) {
    Game g = town_game();
    queue_chunk_job(g, town_chunk(g.world));
    (void)install_chunk_jobs(g, std::numeric_limits<double>::infinity());
    for (int i = 0; i < 30; ++i) (void)game_frame(g, kTick, ViewPose{}, {});
    ASSERT_TRUE(g.live);
    (void)g.take_ui_events();
    // A wall 4 m ahead of the car: pressing the throttle against it counts as stuck.
    const auto& v = g.player.vehicle;
    const double fx = std::sin(v.heading), fz = std::cos(v.heading);
    const double cx = v.x + 4.0 * fx, cz = v.z + 4.0 * fz, y0 = v.y - 1.0;
    const auto q = vehicle::heading_rotation(v.heading);
    g.physics.add_box_body(physics::ShapeKind::Box, {5.0f, 3.0f, 0.5f}, {}, {{q[0], q[1], q[2], q[3]}, {float(cx), float(y0 + 1.5), float(cz)}},
                           6, 0, 1.0f);
    // The hint comes after three seconds stuck, once.
    FrameControls push;
    push.throttle = 0.5f;
    scene::FrameOutput out;
    for (int i = 0; i < 300 && !g.stuck.hint_shown; ++i) out = game_frame(g, kTick, ViewPose{}, push);
    ASSERT_TRUE(g.stuck.hint_shown);
    EXPECT_EQ(out.hud.hint, 4);
    ASSERT_TRUE(out.hud.main_message);
    EXPECT_EQ(out.hud.main_message->style, 2);
    EXPECT_EQ(out.hud.main_message->text, core::i18n_text("toast.stuckHint"));
    auto events = g.take_ui_events();
    const auto hint = core::i18n_text("toast.stuckHint");
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.as_toast() && e.as_toast()->text == hint; }), 1);
    // The recover button puts the car back on the road on its press, not while held.
    const auto placed = g.player.teleport_count;
    FrameControls press = push;
    press.flags[5] = 1;
    (void)game_frame(g, kTick, ViewPose{}, press);
    (void)game_frame(g, kTick, ViewPose{}, press);
    EXPECT_EQ(g.player.teleport_count, placed + 1);
    EXPECT_TRUE(has_toast(g.take_ui_events(), core::i18n_text("toast.backOnRoad")));
    EXPECT_TRUE(g.world.is_on_road(g.player.vehicle.x, g.player.vehicle.z, std::nullopt));
}

TEST(GameFrame, WeatherReachesTheAmbience) {
    Game g = town_game();
    queue_chunk_job(g, town_chunk(g.world));
    (void)install_chunk_jobs(g, std::numeric_limits<double>::infinity());
    (void)game_frame(g, kTick, ViewPose{}, {});
    g.apply_weather(weather_preset("fog"));
    auto out = game_frame(g, kTick, ViewPose{}, {});
    EXPECT_NEAR(out.ambience.fog, 0.75f, 1e-6);
    EXPECT_NEAR(out.ambience.clouds, 0.55f, 1e-6);
    EXPECT_NEAR(out.ambience.wetness, std::sqrt(0.15f), 1e-6);
    EXPECT_EQ(out.ambience.rain, 0.0f);
    g.apply_weather(weather_preset("storm"));
    for (int i = 0; i < 120; ++i) out = game_frame(g, kTick, ViewPose{}, {});
    EXPECT_GT(out.ambience.rain, 0.99f);
    EXPECT_NEAR(out.ambience.wetness, std::sqrt(std::max(0.0f, g.vfx.rain.wetness)), 1e-6);
    EXPECT_NEAR(out.ambience.fog, std::max(0.15f, 0.22f * out.ambience.rain), 1e-6);
    EXPECT_EQ(out.ambience.clouds, 1.0f);
    // Wet roads grip less.
    EXPECT_LT(g.player.vehicle.grip_factor, 0.8);
}

TEST(GameFrame, SelectingAViewSnapsTheCamera) {
    Game g = town_game();
    const auto& v = g.player.vehicle;
    g.select_camera_view("camera.unknown");
    EXPECT_EQ(g.camera.view_key(), "camera.follow");
    g.camera.work_eye = {1000.0f, 1000.0f, 1000.0f};
    g.select_camera_view("camera.follow");  // the current view: nothing happens
    EXPECT_EQ(g.camera.work_eye[0], 1000.0f);
    g.select_camera_view("camera.top");
    EXPECT_EQ(g.camera.view_key(), "camera.top");
    EXPECT_NEAR(g.camera.work_eye[0], v.x, 0.1);
    EXPECT_NEAR(g.camera.work_eye[1], v.y + 70.0, 1e-3);
    EXPECT_NEAR(g.camera.work_eye[2], v.z, 0.1);
}

TEST(GameFrame, ReadinessAtThePlayer) {
    Game g = town_game();
    queue_chunk_job(g, town_chunk(g.world));
    (void)install_chunk_jobs(g, std::numeric_limits<double>::infinity());
    for (int i = 0; i < 5; ++i) (void)game_frame(g, kTick, ViewPose{}, throttle(1.0f));
    ASSERT_FALSE(g.instances_prev.empty());
    ASSERT_TRUE(g.camera_subject_prev);
    g.camera.work_eye = {500.0f, 500.0f, 500.0f};
    g.ensure_streamed_now();
    const auto& v = g.player.vehicle;
    EXPECT_TRUE(g.instances_prev.empty());
    ASSERT_EQ(g.instances_cur.size(), 1u);
    EXPECT_FALSE(g.camera_subject_prev);
    ASSERT_TRUE(g.camera_subject_cur);
    EXPECT_EQ(g.camera_subject_cur->x, v.x);
    EXPECT_LT(std::hypot(g.camera.work_eye[0] - v.x, g.camera.work_eye[2] - v.z), 6.0);
    EXPECT_EQ(g.placement_counter, g.player.teleport_count);
    EXPECT_EQ(g.stream.focus_x, v.x);
}

TEST(GameFrame, ATravelPlacementWarmsItsGroundFirst) {
    Game g = town_game();
    queue_chunk_job(g, town_chunk(g.world));
    (void)install_chunk_jobs(g, std::numeric_limits<double>::infinity());
    for (int i = 0; i < 3; ++i) (void)game_frame(g, kTick, ViewPose{}, {});
    ASSERT_TRUE(g.live);
    // The town's chunk again with three dense tiles of 3200 triangles at the target: the warm-up
    // cooks 2000 triangles' worth (at least one tile) a frame, nearest first.
    const double x = g.spawn.x + 30.0, z = g.spawn.z;
    GameChunk extra = town_chunk(g.world);
    for (int k = 0; k < 3; ++k) {
        auto mesh = testkit::grid_mesh(float(x - 30 + 20 * k), float(z - 10), 20.0f, 40,
                                       [&](float px, float pz) { return float(g.world.terrain_height(px, pz)); });
        extra.tiles.push_back({"50," + std::to_string(k), std::move(mesh.vertices), std::move(mesh.indices)});
    }
    queue_chunk_job(g, std::move(extra));
    (void)install_chunk_jobs(g, std::numeric_limits<double>::infinity());
    auto key = [](int k) { return (std::uint64_t(50) << 32) | std::uint32_t(k); };
    for (int k = 0; k < 3; ++k) ASSERT_FALSE(g.physics.tile_cooked(key(k)));
    SpawnPose pose = g.spawn;
    pose.x = x;
    g.pending_placement = Placement{pose, 0, Placement::Travel};
    int frames = 0;
    while (g.pending_placement && frames < 100) {
        (void)game_frame(g, kTick, ViewPose{}, {});
        ++frames;
    }
    // More than one frame's budget is uncooked there: the player waits at least a frame.
    EXPECT_GE(frames, 2);
    EXPECT_LT(frames, 90);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(g.physics.tile_cooked(key(k))) << k;
    EXPECT_NEAR(g.player.vehicle.x, x, 0.5);
}

TEST(GameFrame, PausedFramesRunTheClockButNoSteps) {
    Game g = town_game();
    queue_chunk_job(g, town_chunk(g.world));
    (void)install_chunk_jobs(g, std::numeric_limits<double>::infinity());
    (void)game_frame(g, kTick, ViewPose{}, {});
    ASSERT_TRUE(g.live);
    g.paused = true;
    const auto steps = g.counters.steps;
    const double clock = g.clock_ms;
    for (int i = 0; i < 10; ++i) (void)game_frame(g, 0.05f, ViewPose{}, throttle(1.0f));
    EXPECT_EQ(g.counters.steps, steps);
    EXPECT_NEAR(g.clock_ms - clock, 500.0, 1e-3);
    g.paused = false;
    (void)game_frame(g, 0.05f, ViewPose{}, {});
    EXPECT_EQ(g.counters.steps, steps + 3);
    EXPECT_EQ(g.step_time_ms, g.clock_ms);
}

TEST(GameFrame, TravelWaitsForItsGroundThenMovesTheCar) {
    Game g = town_game();
    queue_chunk_job(g, town_chunk(g.world));
    (void)install_chunk_jobs(g, std::numeric_limits<double>::infinity());
    (void)game_frame(g, kTick, ViewPose{}, {});
    ASSERT_TRUE(g.live);
    // 60 m to the side of the start, moving at 5 m/s.
    const double tx = g.spawn.x + 60.0 * std::cos(g.spawn.heading), tz = g.spawn.z - 60.0 * std::sin(g.spawn.heading);
    g.request_travel(tx, tz, 0.5, 5.0);
    (void)game_frame(g, kTick, ViewPose{}, {});
    EXPECT_FALSE(g.pending_travel);
    EXPECT_NEAR(g.player.vehicle.x, tx, 1.0);
    EXPECT_NEAR(g.player.vehicle.z, tz, 1.0);
    // The camera snapped to the new spot instead of swinging in from the old one.
    const auto& e = g.camera.eye;
    EXPECT_LT(std::hypot(e[0] + g.origin.first - tx, e[2] + g.origin.second - tz), 12.0);
}

TEST(GameFrame, TyreRumbleAndWarning) {
    Game g = town_game();
    auto& v = g.player.vehicle;
    v.contacts = 4;
    v.airborne = false;
    const struct {
        std::array<double, 4> health;
        double speed;
        float rumble;
        std::optional<std::string> warning;
    } cases[] = {
        {{1, 1, 1, 1}, 30.0, 0.0f, std::nullopt},
        {{0.55, 1, 1, 1}, 30.0, 0.0f, core::i18n_format_key_positional("hud.tyresFlat", {"1"})},
        {{0, 0, 1, 1}, 30.0, 1.0f, core::i18n_format_key_positional("hud.tyresFlat", {"2"})},
        {{0, 0, 1, 1}, 0.5, 0.0f, core::i18n_format_key_positional("hud.tyresFlat", {"2"})},
        {{0.2, 1, 1, 1}, 3.8, 0.125f, core::i18n_format_key_positional("hud.tyresFlat", {"1"})},
        {{0.4, 0.4, 0.4, 0.4}, 30.0, 0.0f, core::i18n_text("hud.tyresFlatAll")},
    };
    for (const auto& c : cases) {
        v.tyres.health = c.health;
        v.speed = c.speed;
        EXPECT_NEAR(tyre_rumble(g.player), c.rumble, 1e-6) << c.health[0] << " " << c.speed;
        EXPECT_EQ(tyre_warning(g.player), c.warning) << c.health[0];
        EXPECT_NEAR(g.rumble_level(), c.rumble, 1e-6);
    }
    // In the air the tyres do not rumble.
    v.tyres.health = {0, 0, 1, 1};
    v.speed = 30.0;
    v.airborne = true;
    EXPECT_EQ(tyre_rumble(g.player), 0.0f);
}

TEST(GameFrame, FloatingOriginFollowsAFarCar) {
    const struct {
        double x, z;
        std::pair<double, double> origin;
    } cases[] = {{2000.0, 0.0, {0.0, 0.0}}, {2000.5, 0.0, {2048.0, 0.0}}, {-1500.0, -1500.0, {-1024.0, -1024.0}}};
    for (const auto& c : cases) {
        Game g = town_game();
        g.player.vehicle.x = c.x;
        g.player.vehicle.z = c.z;
        (void)game_frame(g, kTick, ViewPose{}, {});
        EXPECT_EQ(g.origin, c.origin) << c.x;
        EXPECT_EQ(g.player.body.origin_x, c.origin.first) << c.x;
        EXPECT_EQ(g.physics.origin()[0], c.origin.first) << c.x;
        EXPECT_EQ(g.counters.origin_shifts, c.origin.first == 0.0 ? 0u : 1u) << c.x;
    }
}

}  // namespace
}  // namespace dv::game
