// Building the game for a world: the parts it owns, what it reads from the store, and its failure.
#include "game_fixture.hpp"

#include "dv-vehicle/model_table.hpp"

#include "dv-core/memtrack.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <thread>

namespace dv::game {
namespace {

using test::build;
using test::cross_world;
using test::store_of;

TEST(GameNew, FreshGameWaitsToPlaceThePlayerOnTheRoad) {
    Game g = build();
    // The spawn lies on one of the two streets, within 700 m of the start (0, 0).
    EXPECT_NEAR(std::min(std::abs(g.spawn.x), std::abs(g.spawn.z)), 0.0, 1e-9);
    EXPECT_LT(std::hypot(g.spawn.x, g.spawn.z), kStartRadius);
    EXPECT_NEAR(g.spawn.sin_heading, std::sin(g.spawn.heading), 1e-12);
    EXPECT_NEAR(g.spawn.cos_heading, std::cos(g.spawn.heading), 1e-12);
    ASSERT_TRUE(g.pending_placement);
    EXPECT_EQ(g.pending_placement->kind, Placement::Activity);
    EXPECT_EQ(g.pending_placement->pose.x, g.spawn.x);
    EXPECT_EQ(g.focus_position(), (std::pair{g.spawn.x, g.spawn.z}));
    EXPECT_FALSE(g.live);
    EXPECT_FALSE(g.national);
    EXPECT_EQ(g.player.live, 1);
    EXPECT_EQ(g.player.vehicle.model_id, "pinda");
    EXPECT_EQ(g.mode->id(), "free");
    // Without the police system the game starts in free roam without police.
    EXPECT_EQ(g.mode->as_pursuit(), nullptr);
    EXPECT_EQ(g.start_hold, 2);
    EXPECT_EQ(g.time_scale, (std::pair{0.0f, 1.0f}));
    EXPECT_EQ(g.camera_shot.fov, 1.0821041f);
    EXPECT_EQ(g.camera_shot.aspect, 2.1641026f);
    EXPECT_EQ(g.camera.view_key(), "camera.follow");
    EXPECT_TRUE(g.no_camera_override());
    EXPECT_FALSE(g.police_enabled);
    EXPECT_FALSE(g.clip_active());
}

TEST(GameNew, NoRoadNearTheStartCannotBePlayed) {
    // The nearest road is 1 km east of the start.
    auto g = game_new(cross_world(1400.0, 0.0), {}, std::nullopt, {}, store_of());
    ASSERT_FALSE(g.has_value());
    EXPECT_TRUE(g.error().is_no_safe_start());
    EXPECT_EQ(g.error().display(), "Geen veilige startweg in deze kaart");
    EXPECT_EQ(GameBuildError{std::string("index.json: bad")}.display(), "index.json: bad");
}

TEST(GameNew, LeavesItsMemoryMarksInPhaseOrder) {
    std::vector<std::string> marks;
    std::thread([&] {
        (void)build();
        const auto scopes = nlohmann::json::parse(core::memtrack_scopes_json());
        for (const auto& m : scopes.at("marks")) {
            const auto label = m.at(0).get<std::string>();
            if (label.starts_with("game:")) marks.push_back(label);
        }
    }).join();
    EXPECT_EQ(marks, (std::vector<std::string>{"game:water", "game:trafficpool", "game:traffic", "game:fun"}));
}

TEST(GameNew, HubWritesReachTheStoreAndTheLogInOrder) {
    Game g = build();
    g.hub.persist(*g.store, "dravena.nickname", "Joost");
    g.hub.persist(*g.store, "dravena.nickname", "Anouk");
    g.store->set("velmar.quality", "laag");  // a plain write is not logged
    EXPECT_EQ(g.store->get("dravena.nickname"), "Anouk");
    const auto log = g.hub.take_write_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].second, "Joost");
    EXPECT_EQ(log[1].second, "Anouk");
    EXPECT_TRUE(g.hub.take_write_log().empty());
}

TEST(GameNew, TrafficPoolSizes) {
    const struct {
        std::optional<std::uint64_t> count;
        bool phone;
        std::uint64_t want_count, want_variants;
    } cases[] = {
        {std::nullopt, false, 26, 24},
        {std::nullopt, true, 6, 10},
        {0, false, 0, 0},
        {3, true, 3, 0},
    };
    for (const auto& c : cases) {
        GameOptions o;
        o.traffic_count = c.count;
        o.phone = c.phone;
        o.seed = 99;
        const Game g = build(o);
        EXPECT_EQ(g.traffic.config.count, c.want_count);
        EXPECT_EQ(g.traffic.variants, c.want_variants);
        EXPECT_EQ(g.traffic.config.seed, 99u ^ 0x7af1cu);
        EXPECT_EQ(g.traffic.config.phone, c.phone);
    }
}

TEST(GameNew, FleetIsTheOptionsListOrEveryModel) {
    GameOptions o;
    o.fleet = {"hatch", "pinda"};
    const Game given = build(o);
    EXPECT_EQ(given.fleet, o.fleet);
    EXPECT_EQ(given.vehicle_model_id("pinda"), 1);
    EXPECT_EQ(given.vehicle_model_id("no-such-car"), 0);  // "hatch"

    const Game all = build();
    EXPECT_EQ(all.fleet.size(), vehicle::vehicle_specs().size());
    EXPECT_EQ(all.fleet_index.size(), all.fleet.size());
    const auto hatch = all.find_vehicle_model("hatch");
    ASSERT_TRUE(hatch);
    EXPECT_EQ(all.vehicle_model_id("no-such-car"), *hatch);
    EXPECT_EQ(all.player_model_index(), all.vehicle_model_id("pinda"));
}

TEST(GameNew, ReadsItsStoredValues) {
    const Game g = build({}, {{"velmar.drift.best", " 12.9 "},
                              {"velmar.quality", "hoog"},
                              {"dravena.police.learning.velmar", "{\"p\":1}"},
                              {"dravena.police.learning.other", "wrong region"},
                              {"dravena.voice.memory", "memo"},
                              {"velmar.boat.profile", R"({"paint":"coral"})"}});
    EXPECT_EQ(g.drift.best, 12);
    EXPECT_EQ(g.quality, "hoog");
    ASSERT_EQ(g.file_saves.size(), 2u);
    EXPECT_EQ(g.file_saves[0].name, "police-learning.json");
    EXPECT_EQ(g.file_saves[0].content, "{\"p\":1}");
    EXPECT_EQ(g.file_saves[1].name, "voice-memory.json");
    EXPECT_EQ(g.file_saves[1].content, "memo");
    EXPECT_EQ(g.boating.boat, "kobbel");
    EXPECT_EQ(g.boating.paint, "coral");
}

TEST(GameNew, PoliceLearningIsReadUnderTheWorldsRegion) {
    auto map = world::test::small_map({-400, 0, 400, 0}, {{"residential", {0, 1}}});
    map->region.emplace();
    map->region->id = "zeeland";
    auto world = world::build_world_blocking(map, world::HeightGrid::absent(), std::nullopt);
    auto g = game_new(std::move(world), {}, std::nullopt, {},
                      store_of({{"dravena.police.learning.velmar", "default region"},
                                {"dravena.police.learning.zeeland", "zeeland"}}));
    ASSERT_TRUE(g) << g.error().display();
    ASSERT_EQ(g->file_saves.size(), 1u);
    EXPECT_EQ(g->file_saves[0].content, "zeeland");
    EXPECT_EQ(g->region_id(), "zeeland");
}

TEST(GameNew, MissingOrBrokenStoredValuesUseDefaults) {
    const Game g = build({}, {{"velmar.drift.best", "lots"}, {"velmar.boat.profile", "{not json"}});
    EXPECT_EQ(g.drift.best, 0);
    EXPECT_EQ(g.quality, "");
    EXPECT_TRUE(g.file_saves.empty());
    EXPECT_FALSE(g.boating.boat);  // the boating's own choice stays
}

TEST(GameNew, StreamSettingsFromTheDeviceBudget) {
    const std::string budgets =
        R"(,"stream":{"phone":{"game_view":500,"game_requests":0,"phys_tile_radius":9,"phys_prune":100},)"
        R"("desktop":{"game_spawn":300,"phys_reach":100}})";
    {
        GameOptions o;
        o.phone = true;
        const Game g = build(o, {}, test::index_of(test::index_json("", budgets)));
        EXPECT_EQ(g.stream.settings.game_view, 500.0);
        EXPECT_EQ(g.stream.settings.game_drop, 1100.0);
        EXPECT_EQ(g.stream.settings.game_requests, 1u);  // raised to at least 1
        EXPECT_EQ(g.stream.ground.tiles.radius, 6);      // clamped to 1..6
        EXPECT_NEAR(g.stream.ground.tiles.reach, 6 * 256 * 0.66, 1e-9);
        EXPECT_EQ(g.stream.ground.tiles.prune, 300.0);
        EXPECT_EQ(g.stream.ground.secondary_cap, 160.0);
    }
    {
        const Game g = build({}, {}, test::index_of(test::index_json("", budgets)));
        EXPECT_EQ(g.stream.settings.game_view, 2150.0);
        EXPECT_EQ(g.stream.settings.game_spawn, 300.0);
        EXPECT_EQ(g.stream.ground.tiles.radius, 3);
        EXPECT_EQ(g.stream.ground.tiles.reach, 140.0);
        EXPECT_FALSE(g.stream.ground.secondary_cap);
    }
    {
        // No budget for the device keeps the registry's defaults.
        const Game g = build({}, {}, test::index_of(test::index_json("")));
        EXPECT_EQ(g.stream.ground.tiles.radius, 3);
        EXPECT_EQ(g.stream.ground.tiles.prune, 1200.0);
    }
}

TEST(GameNew, StreamIsFocusedOnTheSpawn) {
    const auto index = test::index_of(test::index_json(test::chunk_json("near", -100, -100, 100, 100) + "," +
                                                       test::chunk_json("far", 5000, 5000, 6000, 6000)));
    Game g = build({}, {}, index);
    EXPECT_EQ(g.stream.focus_x, g.spawn.x);
    EXPECT_TRUE(g.chunk_wanted("near"));
    EXPECT_FALSE(g.chunk_wanted("far"));
    EXPECT_EQ(g.missing_ground_tiles(), 1u);
    EXPECT_EQ(g.plan_chunk_requests(), std::vector<std::string>{"near"});
}

TEST(BuildGameForWorld, WindowAroundTheRoundedCentre) {
    const struct {
        bool present, flag;
        double cx, cz, half;
        std::array<double, 4> want;
    } cases[] = {
        {true, true, 12400, -3600, 2600, {9000, -7000, 15000, -1000}},
        {true, true, 12500, -12500, 2400, {11000, -15000, 15000, -11000}},  // halves away from zero
        {true, false, 12400, 3600, 2000, {-2000, -2000, 2000, 2000}},        // no current centre
        {false, true, 12400, 3600, 2000, {-2000, -2000, 2000, 2000}},
    };
    for (const auto& c : cases) {
        NationalStreamer n;
        n.centre_present = c.present;
        n.centre_flag = c.flag;
        n.centre_x = c.cx;
        n.centre_z = c.cz;
        n.half_size = c.half;
        EXPECT_EQ(national_window(n), c.want) << c.cx << "," << c.cz;
    }
}

TEST(BuildGameForWorld, PhoneCapsThePhysicsBudgets) {
    WorldIndex none;
    cap_phone_budgets(none);
    ASSERT_TRUE(none.budgets.phone);
    EXPECT_EQ(none.budgets.phone->phys_prune, 850.0);
    EXPECT_EQ(none.budgets.phone->phys_reach, 320.0);
    EXPECT_EQ(none.budgets.phone->phys_tile_radius, 2);
    EXPECT_FALSE(none.budgets.phone->game_view);
    EXPECT_FALSE(none.budgets.desktop);

    WorldIndex some;
    some.budgets.phone.emplace();
    some.budgets.phone->phys_prune = 600.0;
    some.budgets.phone->phys_reach = 900.0;
    some.budgets.phone->game_view = 700.0;
    cap_phone_budgets(some);
    EXPECT_EQ(some.budgets.phone->phys_prune, 600.0);
    EXPECT_EQ(some.budgets.phone->phys_reach, 320.0);
    EXPECT_EQ(some.budgets.phone->phys_tile_radius, 2);
    EXPECT_EQ(some.budgets.phone->game_view, 700.0);
}

TEST(BuildGameForWorld, NationalWindowBuildIsNotInTheEngineYet) {
    EXPECT_THROW((void)build_game_for_world({}, {}, {}, store_of()), std::logic_error);
}

}  // namespace
}  // namespace dv::game
