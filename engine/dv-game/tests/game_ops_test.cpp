// The game's operations for the session: queries, requests, outboxes, the camera setters, the
// chunk-job queue and the loading hooks; and the operations that must refuse until their parts exist.
#include "game_fixture.hpp"
#include "dv-game/pursuit/pursuit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace dv::game {
namespace {

using test::build;

TEST(GameOps, FocusPositionPrecedence) {
    Game g = build();
    g.national_target = {1, 2};
    g.pending_travel = TravelRequest{5, 6, 0, 0, std::nullopt};
    EXPECT_EQ(g.focus_position(), (std::pair{1.0, 2.0}));
    g.national_target.reset();
    EXPECT_EQ(g.focus_position(), (std::pair{g.spawn.x, g.spawn.z}));
    g.pending_placement->kind = Placement::None;
    EXPECT_EQ(g.focus_position(), (std::pair{5.0, 6.0}));
    g.pending_travel.reset();
    EXPECT_FALSE(g.focus_position());
    EXPECT_EQ(g.render_stream_focus({7, 8, 9}), (std::array<float, 3>{7, 8, 9}));
    g.national_target = {110, 220};
    g.origin = {100, 200};
    EXPECT_EQ(g.render_stream_focus({7, 8, 9}), (std::array<float, 3>{10, 8, 20}));
}

TEST(GameOps, PlayerRenderPoseIsRelativeToThePhysicsOrigin) {
    Game g = build();
    g.player.vehicle.x = 1000.5;
    g.player.vehicle.y = 3.0;
    g.player.vehicle.z = -200.25;
    g.player.body.origin_x = 1000.0;
    g.player.body.origin_z = -300.0;
    g.player.rotation = {0.0f, 0.5f, 0.0f, 0.8660254f};
    const auto [rotation, position] = g.player_render_pose();
    EXPECT_EQ(rotation, g.player.rotation);
    EXPECT_EQ(position, (std::array<float, 3>{0.5f, 3.0f, 99.75f}));
}

TEST(GameOps, TimeScale) {
    Game g = build();
    const struct {
        float in, want;
    } cases[] = {{-2.0f, 0.0f}, {std::nanf(""), 0.0f}, {3.0f, 3.0f}, {0.5f, 0.5f}, {0.0f, 0.0f}};
    for (const auto& c : cases) {
        g.set_time_scale(c.in);
        EXPECT_EQ(g.time_scale.second, c.want) << c.in;
    }
}

TEST(GameOps, RequestTravelRefocusesWithTheSpawnRadius) {
    const auto index = test::index_of(test::index_json(test::chunk_json("home", -100, -100, 100, 100) + "," +
                                                       test::chunk_json("away", 3000, 3000, 3100, 3100)));
    Game g = build({}, {}, index);
    g.travel_quiet = true;
    g.request_travel(3050, 3050, 1.5, 12);
    ASSERT_TRUE(g.pending_travel);
    EXPECT_EQ(g.pending_travel->x, 3050);
    EXPECT_EQ(g.pending_travel->speed, 12);
    EXPECT_FALSE(g.pending_travel->height);
    EXPECT_FALSE(g.travel_quiet);
    EXPECT_TRUE(g.chunk_wanted("away"));
    EXPECT_FALSE(g.chunk_wanted("home"));  // 200 m want radius
}

TEST(GameOps, TestScenarios) {
    Game g = build();
    g.player.vehicle.x = 90;
    g.player.vehicle.z = 40;
    g.life.parked.push_back({2000, 0, 0});  // beyond 600 m
    g.command("parked-hit");
    EXPECT_FALSE(g.pending_travel);
    g.life.parked.push_back({100, 50, 0});
    g.command("parked-hit");
    ASSERT_TRUE(g.pending_travel);
    EXPECT_DOUBLE_EQ(g.pending_travel->x, 88);
    EXPECT_DOUBLE_EQ(g.pending_travel->z, 50);
    EXPECT_DOUBLE_EQ(g.pending_travel->heading, std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(g.pending_travel->speed, 7);

    g.pending_travel.reset();
    g.command("cyclist-hit");  // no cyclists
    EXPECT_FALSE(g.pending_travel);
    g.life.cyclists.push_back({0, 0, 0, true});       // nearest but inactive
    g.life.cyclists.push_back({300, 40, 0.5, false});
    g.life.cyclists.push_back({500, 40, 0, false});
    g.command("cyclist-hit");
    ASSERT_TRUE(g.pending_travel);
    EXPECT_DOUBLE_EQ(g.pending_travel->x, 300 + 14 * std::sin(0.5));
    EXPECT_DOUBLE_EQ(g.pending_travel->z, 40 + 14 * std::cos(0.5));
    EXPECT_DOUBLE_EQ(g.pending_travel->heading, 0.5 + std::numbers::pi);
}

TEST(GameOps, UiEventsAreHandedOutOnceAndToastsRemembered) {
    Game g = build();
    g.clock = 10;
    g.ui_events.push_back({scene::UiEvent::OpenMap{}});
    g.push_toast("hallo", 1500);
    const auto first = g.take_ui_events();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<scene::UiEvent::OpenMap>(first[0].body));
    ASSERT_TRUE(g.toast);
    EXPECT_EQ(g.toast->text, "hallo");
    EXPECT_DOUBLE_EQ(g.toast->until, 11.5);
    EXPECT_TRUE(g.take_ui_events().empty());
    EXPECT_EQ(g.toast_scan_pos, 0u);
    EXPECT_TRUE(g.take_audio_requests().empty());
    g.retired_chunks = {"a"};
    EXPECT_EQ(g.take_retired_chunks(), std::vector<std::string>{"a"});
    EXPECT_TRUE(g.take_retired_chunks().empty());
}

TEST(GameOps, CameraViews) {
    Game g = build();
    // follow, close, hood, bumper, follow; each with a 700 ms toast.
    for (const char* want : {"camera.close", "camera.hood", "camera.bumper", "camera.follow"})
        EXPECT_EQ(g.cycle_camera_view(), want);
    const auto events = g.take_ui_events();
    ASSERT_EQ(events.size(), 4u);
    ASSERT_TRUE(events[0].as_toast());
    EXPECT_EQ(events[0].as_toast()->ms, 700u);
    EXPECT_TRUE(g.camera.select_view("camera.top"));
    EXPECT_EQ(g.cycle_camera_view(), "camera.follow");  // outside the cycle
    EXPECT_FALSE(g.camera.select_view("camera.Top"));
    EXPECT_EQ(g.camera.view_key(), "camera.follow");
    // Same key, or a key that is no view: nothing happens.
    EXPECT_NO_THROW(g.select_camera_view("camera.follow"));
    EXPECT_NO_THROW(g.select_camera_view("camera.nope"));

    g.set_scripted_view(ScriptedView{{1, 2, 3}, {4, 5, 6}});
    EXPECT_FALSE(g.no_camera_override());
    ASSERT_TRUE(g.scripted_view());
    EXPECT_EQ(g.scripted_view()->look[2], 6);
    g.set_scripted_view(std::nullopt);
    EXPECT_TRUE(g.no_camera_override());
}

TEST(GameOps, ModeQueries) {
    Game g = build();
    EXPECT_EQ(g.mode_state_json(), "{}");
    EXPECT_EQ(g.travel_block_reason(), 255);
    EXPECT_FALSE(g.input_blocked());
    g.input_hold = true;
    EXPECT_TRUE(g.input_blocked());
    EXPECT_FALSE(g.mode_in_chase());
    EXPECT_FALSE(g.helicopter_state());
    EXPECT_EQ(g.national_status_json(), nullptr);
    EXPECT_EQ(g.national_build_count(), 0u);
    EXPECT_EQ(g.region_id(), "");
}

TEST(GameOps, PlainFreeRoamRestartReportsItsStart) {
    Game g = build();
    g.mode = std::make_unique<PlainFreeRoam>();
    auto ctx = g.mode_ctx();
    g.mode->restart(ctx);
    ASSERT_EQ(g.ui_events.size(), 1u);
    const auto* started = std::get_if<scene::UiEvent::ModeStarted>(&g.ui_events[0].body);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->id, "free");
    EXPECT_EQ(g.mode->as_pursuit(), nullptr);
}

TEST(GameOps, CropTables) {
    const struct {
        std::uint8_t code;
        const char* name;
        std::uint8_t farming;
    } cases[] = {{0, "none", 3},     {1, "grass", 3},   {2, "maize", 2},  {12, "vegetable", 12}, {13, "orchard", 3},
                 {17, "berries", 3}, {18, "fibre", 18}, {19, "arable", 3}, {20, "none", 3},       {255, "none", 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(crop_name(c.code), c.name) << int(c.code);
        EXPECT_EQ(crop_for_farming(c.code), c.farming) << int(c.code);
    }
}

TEST(GameOps, ChunkJobQueueKeepsOneJobPerKey) {
    Game g = build();
    EXPECT_TRUE(install_chunk_jobs(g, 5.0).empty());  // nothing queued, nothing to do
    queue_chunk_job(g, GameChunk{"a", {}, {}, {}});
    queue_chunk_job(g, GameChunk{"b", {}, {}, {}});
    g.chunk_jobs.front().step = ChunkJob::Tiles;
    queue_chunk_job(g, GameChunk{"a", {}, {}, {1, 2, 3, 4}});
    ASSERT_EQ(g.chunk_jobs.size(), 2u);
    EXPECT_EQ(g.chunk_jobs[0].chunk.key, "b");
    EXPECT_EQ(g.chunk_jobs[1].chunk.key, "a");
    EXPECT_EQ(g.chunk_jobs[1].step, ChunkJob::Begin);
    EXPECT_EQ(g.chunk_jobs[1].chunk.bounds[3], 4);
    EXPECT_EQ(g.work_pending(), 2u);
    EXPECT_EQ(g.memory_figures()[6], 2u);
}

TEST(GameOps, NationalHooksWithoutANationalMap) {
    Game g = build();
    EXPECT_TRUE(g.national_tile_wants(6).empty());
    EXPECT_NO_THROW(g.national_tile_arrived("12_-7"));
    EXPECT_NO_THROW(g.national_tile_missing("12_-7"));
    EXPECT_NO_THROW(g.recenter_national(0, 0));
    const auto put = g.put_logic_tile({}, {});
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error(), "not a national map");
    EXPECT_EQ(g.boat_tiles_pending(), 0u);
    EXPECT_EQ(g.install_cycleways(nullptr), nullptr);
}

TEST(GameOps, NationalTileArrival) {
    Game g = build();
    g.national.emplace();
    g.national->pending_tiles = {{12, -7}, {1, 1}};
    for (const char* bad : {"12-7", "12_", "x_7", ""}) g.national_tile_arrived(bad);
    EXPECT_EQ(g.national->pending_tiles.size(), 2u);
    EXPECT_TRUE(g.national->received_tiles.empty());
    g.national_tile_arrived("12_-7");
    EXPECT_EQ(g.national->pending_tiles.size(), 1u);
    EXPECT_TRUE(g.national->received_tiles.contains({12, -7}));
}

TEST(GameOps, BoatTilesPending) {
    const auto index = test::index_of(test::index_json(test::chunk_json("quay", 0, 0, 100, 100)));
    Game g = build({}, {}, index);
    g.boating.aboard_position = {50.0, 50.0};
    EXPECT_EQ(g.boat_tiles_pending(), 1u);
    g.stream.loaded["quay"] = {};
    EXPECT_EQ(g.boat_tiles_pending(), 0u);
}

TEST(GameOps, InstallNationalIndexReportsABadIndex) {
    Game g = build();
    const auto bytes = test::bytes_of("{not an index");
    const auto error = g.install_national_index(bytes, {});
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
}

// Operations whose parts are not in the engine yet refuse loudly instead of pretending.
TEST(GameOps, UnbuiltOperationsThrow) {
    Game g = build();
    g.national.emplace();
    const auto index = test::bytes_of(test::index_json(""));
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"command", [&] { g.command("skip-all"); }},
        {"recenter_national", [&] { g.recenter_national(1, 2); }},
        {"put_logic_tile", [&] { (void)g.put_logic_tile({}, {}); }},
        {"install_smash_data", [&] { g.install_smash_data({}); }},
        {"breakers_status", [&] { (void)g.breakers_status(); }},
        {"vehicle_diagnostics", [&] { (void)g.vehicle_diagnostics(); }},
        {"take_play_report", [&] { (void)g.take_play_report(); }},
        {"national_tile_wants", [&] { (void)g.national_tile_wants(3); }},
        {"national_tile_missing", [&] { g.national_tile_missing("1_1"); }},
        {"install_national_index", [&] { (void)g.install_national_index(index, {}); }},
        {"load_street_life", [&] { (void)g.load_street_life("{}"); }},
        {"install_cycleways", [&] { (void)g.install_cycleways(std::make_shared<data::BikePack>()); }},
        {"Pursuit::start", [&] {
             auto police = Pursuit::make(1, false);
             auto ctx = g.mode_ctx();
             police.start(ctx);
         }},
    };
    for (const auto& [name, call] : cases) {
        try {
            call();
            ADD_FAILURE() << name << " did not throw";
        } catch (const std::logic_error& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace dv::game
