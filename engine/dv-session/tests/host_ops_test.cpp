#include "dv-session/session.hpp"

#include "dv-core/memtrack.hpp"
#include "session_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dv::session {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class HostOps : public testing::SessionTest {};

TEST_F(HostOps, ScalesAreClampedAndNonNumbersTakeTheirDefault) {
    struct Case {
        float in;
        float render;
    };
    for (const Case c : {Case{0.1f, 0.25f}, Case{kNaN, 1.0f}, Case{0.5f, 0.5f}, Case{7.0f, 1.0f}, Case{-1.0f, 0.25f}}) {
        s().set_render_scale(c.in);
        EXPECT_FLOAT_EQ(s().render_scale(), c.render) << c.in;
    }

    struct Display {
        std::uint8_t mode;
        float in;
        float want;
    };
    for (const Display d : {Display{0, 4.0f, 1.0f}, Display{1, 4.0f, 1.0f}, Display{2, 4.0f, 4.0f}, Display{3, 20.0f, 8.0f},
                            Display{3, 0.5f, 1.0f}, Display{2, kNaN, 1.0f}}) {
        s().display_mode = d.mode;
        s().set_display_scale(d.in);
        EXPECT_FLOAT_EQ(s().display_scale, d.want) << int(d.mode) << " " << d.in;
    }
}

TEST_F(HostOps, PowerModeIsCappedAndAppliedOnlyOnAChange) {
    s().set_power_mode(7);
    EXPECT_EQ(s().quality_machine.power_mode, 3);
    EXPECT_FALSE(s().power_flag);
    EXPECT_FLOAT_EQ(s().fx.props_density[2], 0.25f);
    s().fx.props_density[2] = 0.9f;  // a second call with the same mode changes nothing
    s().set_power_mode(7);
    EXPECT_FLOAT_EQ(s().fx.props_density[2], 0.9f);
    s().set_power_mode(2);
    EXPECT_TRUE(s().power_flag);
    EXPECT_FLOAT_EQ(s().fx.props_density[2], 0.5f);
    EXPECT_EQ(s().renderer->settings.quality_level, 0);  // a power cut draws at the lowest level
}

TEST_F(HostOps, InputValuesAreClamped) {
    struct Case {
        float in;
        float tilt;
    };
    for (const Case c : {Case{3.0f, 1.0f}, Case{-7.0f, -1.0f}, Case{kNaN, 0.0f}, Case{0.03f, 0.03f}}) {
        s().set_tilt_steer(c.in);
        EXPECT_FLOAT_EQ(s().tilt_steer_ui, c.tilt) << c.in;
    }
    s().set_auto_speed(-5.0);
    EXPECT_DOUBLE_EQ(s().autodrive_speed, 0.0);
    s().set_auto_speed(100.0);
    EXPECT_DOUBLE_EQ(s().autodrive_speed, 70.0);
    s().set_showroom_pos(1.5f);
    EXPECT_EQ(s().showroom_pos_set, 1u);
    EXPECT_FLOAT_EQ(s().showroom_pos, 0.8f);
    s().set_showroom_pos(kNaN);
    EXPECT_EQ(s().showroom_pos_set, 0u);
    s().set_hud_insets({-5.0f, 10.0f, kNaN, 3.0f});
    EXPECT_EQ(s().hud_insets, (std::array<float, 4>{0.0f, 10.0f, 0.0f, 3.0f}));
    s().turn_showroom(7.0f);
    EXPECT_NEAR(s().showroom_angle, 7.0f - 6.2831853f, 1e-5);
    s().turn_showroom(-1.0f);
    EXPECT_NEAR(s().showroom_angle, 7.0f - 6.2831853f - 1.0f + 6.2831853f, 1e-5);
}

TEST_F(HostOps, HardwareInputKeepsTheSessionsOwnMarksClearAndHidingDropsIt) {
    scene::Controls in;
    in.throttle = 1.0f;
    in.flags.fill(1);
    s().set_hw_input(in);
    EXPECT_EQ(s().hw_input.flags[6], 1);
    EXPECT_EQ(s().hw_input.flags[7], 0);
    EXPECT_EQ(s().hw_input.flags[8], 0);
    EXPECT_FALSE(s().is_idle());
    s().set_visible(false);
    EXPECT_EQ(s().hw_input, scene::Controls{});
    EXPECT_TRUE(s().is_idle());
    s().set_visible(true);
    s().showroom_open = true;
    EXPECT_TRUE(s().is_idle());
}

TEST_F(HostOps, NightFlipsTheLightingTargetBackAndForth) {
    for (const float start : {0.0f, 1.0f, 0.3f}) {
        s().game.weather[1] = start;
        s().toggle_night();
        s().toggle_night();
        EXPECT_FLOAT_EQ(s().game.weather[1], start > 0.5f ? 1.0f : 0.0f) << start;
    }
}

TEST_F(HostOps, EventsAreTakenOnceAndTheCameraButtonAddsAHudEvent) {
    EXPECT_EQ(s().take_events_json(), "[]");
    const std::string key = s().cycle_camera_view();
    const std::string events = s().take_events_json();
    EXPECT_EQ(events, R"([{"action":"camera","type":"hud","view":")" + key + R"("}])");
    EXPECT_EQ(s().take_events_json(), "[]");
}

TEST_F(HostOps, MenuCameraHoldsUntilPlayStartsAndTheOverrideAlwaysApplies) {
    s().set_menu_camera({1, 2, 3}, {4, 5, 6}, true);
    ASSERT_TRUE(s().game.scripted_view().has_value());
    EXPECT_EQ(s().game.scripted_view()->eye, (std::array<double, 3>{1, 2, 3}));
    s().set_menu_camera({1, 2, 3}, {4, 5, 6}, false);
    EXPECT_FALSE(s().game.scripted_view().has_value());
    ASSERT_TRUE(s().menu_camera.has_value());
    EXPECT_FALSE(s().menu_camera->on);
    s().started = true;
    s().set_menu_camera({9, 9, 9}, {0, 0, 0}, true);
    EXPECT_FALSE(s().game.scripted_view().has_value());
    s().set_camera_override(true, {7, 8, 9}, {0, 0, 1});
    ASSERT_TRUE(s().game.scripted_view().has_value());
    EXPECT_EQ(s().game.scripted_view()->look, (std::array<double, 3>{0, 0, 1}));
    s().set_camera_override(false, {7, 8, 9}, {0, 0, 1});
    EXPECT_FALSE(s().game.scripted_view().has_value());
}

TEST_F(HostOps, TouchSettingsAreTakenWholeOrNotAtAll) {
    s().apply_touch_settings("not json");
    EXPECT_EQ(s().touch_settings, TouchSettings{});
    ASSERT_TRUE(TouchSettings::parse(R"({"nitro_per_tap":true})").has_value());
    s().apply_touch_settings(R"({"nitro_per_tap":true})");
    EXPECT_TRUE(s().touch_settings.nitro_per_tap);
    EXPECT_TRUE(s().nitro.per_tap);
    // An invalid member keeps the previous settings whole.
    ASSERT_FALSE(TouchSettings::parse(R"({"nitro_per_tap":false,"scheme":"wobble"})").has_value());
    s().apply_touch_settings(R"({"nitro_per_tap":false,"scheme":"wobble"})");
    EXPECT_TRUE(s().touch_settings.nitro_per_tap);
    EXPECT_TRUE(s().nitro.per_tap);
}

TEST_F(HostOps, ShowroomPrefetchLooksAtTheFirstSixIdsAndQueuesEachModelOnce) {
    s().prefetch_showroom_models(R"(["a","b","c","d","e","f","g","h"])");
    // Unknown ids all fall back to the same model: queued once.
    EXPECT_EQ(s().showroom_prefetch.size(), 1u);
    s().prefetch_showroom_models("{}");
    EXPECT_TRUE(s().showroom_prefetch.empty());
}

TEST_F(HostOps, PackBasesTreatAnEmptyTextAsNone) {
    s().set_roof_pack("roofs/");
    s().set_tree_pack("");
    s().set_facade_pack(std::nullopt);
    EXPECT_EQ(s().roof_pack, std::optional<std::string>("roofs/"));
    EXPECT_FALSE(s().tree_pack.has_value());
    EXPECT_FALSE(s().facade_pack.has_value());
}

TEST_F(HostOps, AChunkThatKeepsFailingIsGivenUpAfterAFewTriesWithBackOff) {
    const std::string key = "3_4";
    EXPECT_TRUE(s().chunk_may_retry(key));
    std::uint64_t last_wait = 0;
    for (int i = 0; i < 3; ++i) {
        s().forget_chunk_parts(key, true, true);
        EXPECT_FALSE(s().chunk_may_retry(key)) << i;
        const std::uint64_t wait = s().chunk_failures[key].retry_at_frame - s().frame_count;
        EXPECT_GT(wait, last_wait) << "the wait grows with every failure";
        last_wait = wait;
        s().frame_count = s().chunk_failures[key].retry_at_frame;
        EXPECT_TRUE(s().chunk_may_retry(key)) << i;
    }
    s().forget_chunk_parts(key, false, true);
    s().frame_count += 1'000'000;
    EXPECT_FALSE(s().chunk_may_retry(key)) << "given up for good";
}

TEST_F(HostOps, ThePlanLeavesOutAChunkThatWasGivenUp) {
    s().game.stream.wanted.clear();
    s().game.stream.pending.clear();
    s().game.stream.wanted["full_a"] = 1.0;
    s().game.stream.wanted["full_b"] = 2.0;
    for (int i = 0; i < 4; ++i) s().forget_chunk_parts("full_b", true, true);
    const std::string plan = s().plan_chunks(4);
    EXPECT_NE(plan.find("full_a"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("full_b"), std::string::npos) << plan;
    EXPECT_FALSE(s().game.stream.pending.contains("full_b"));  // not left pending for ever either
    EXPECT_TRUE(s().assets_wanted.contains("full_a"));
}

TEST_F(HostOps, RenderChunksAreCountedResidentUntilForgotten) {
    s().install_render_chunk(core::Json{{"key", "full_a"}});
    s().install_render_chunk(core::Json{{"key", "full_a"}});
    s().install_render_chunk(core::Json{{"key", "full_b"}});
    s().install_render_chunk(core::Json{{"nokey", 1}});  // nothing to file it under
    s().install_render_chunk(core::Json::array());
    EXPECT_EQ(s().renderer->stream_counters.installs, 3u);
    EXPECT_EQ(s().renderer->stream_counters.resident, 2u);
    s().forget_chunk("full_a");
    EXPECT_EQ(s().renderer->stream_counters.resident, 1u);
}

TEST_F(HostOps, ChunksAreReadyNearOnceEveryChunkInReachArrived) {
    // The fixture's index has two chunks whose cells both cover 0..1000 on x and z.
    EXPECT_TRUE(s().chunks_ready_near(5000.0, 5000.0, 100.0));  // none in reach
    EXPECT_FALSE(s().chunks_ready_near(1100.0, 500.0, 200.0));
    s().install_render_chunk(core::Json{{"key", "full_a"}});
    EXPECT_FALSE(s().chunks_ready_near(1100.0, 500.0, 200.0));
    s().install_render_chunk(core::Json{{"key", "full_b"}});
    EXPECT_TRUE(s().chunks_ready_near(1100.0, 500.0, 200.0));
    EXPECT_TRUE(s().chunks_ready_near(500.0, 500.0, 0.0));
}

TEST_F(HostOps, AChunkIsStillWantedByTheGameOrWithinTheDropDistance) {
    s().game.stream.wanted.clear();
    EXPECT_FALSE(s().chunk_still_wanted("unknown"));
    s().game.stream.wanted["unknown"] = 1.0;
    EXPECT_TRUE(s().chunk_still_wanted("unknown"));
    const auto [x, z] = s().focus_xz();
    const bool near = x > -s().renderer->settings.drop_radius && x < 1000.0 + s().renderer->settings.drop_radius &&
                      z > -s().renderer->settings.drop_radius && z < 1000.0 + s().renderer->settings.drop_radius;
    if (near) EXPECT_TRUE(s().chunk_still_wanted("full_a"));
    s().renderer->settings.drop_radius = 0.0f;
    const bool inside = x >= 0.0 && x <= 1000.0 && z >= 0.0 && z <= 1000.0;
    EXPECT_EQ(s().chunk_still_wanted("full_a"), inside);
}

TEST_F(HostOps, MemoryGaugesCountResidentWantedAndQueuedChunks) {
    s().install_render_chunk(core::Json{{"key", "full_a"}});
    s().assets_wanted.insert("full_b");
    s().assets_wanted.insert("not_in_index");
    s().update_memory_gauges();
    // Each of the fixture's chunks weighs 10 bytes in the index.
    EXPECT_EQ(core::mem_budget_used(), 20u);
    s().render_chunks.clear();
    s().assets_wanted.clear();
    s().update_memory_gauges();
    EXPECT_EQ(core::mem_budget_used(), 0u);
}

TEST_F(HostOps, AnInstalledGameChunkIsCountedAndLeavesTheWishes) {
    const std::string key = "5_5";
    s().forget_chunk_parts(key, false, true);
    s().assets_wanted.insert(key);
    s().assets_wanted_order = {"1_1", key};
    game::GameChunk chunk;
    chunk.key = key;
    s().install_game_chunk(key, std::move(chunk));
    EXPECT_EQ(s().work_count, 1u);
    EXPECT_FALSE(s().assets_wanted.contains(key));
    EXPECT_EQ(s().assets_wanted_order, std::vector<std::string>{"1_1"});
    EXPECT_TRUE(s().retired_chunks.contains(key));
    EXPECT_TRUE(s().chunk_may_retry(key));
    EXPECT_EQ(s().game.chunk_jobs.size(), 1u);
}

TEST_F(HostOps, LateFurnitureCarriesTheSavedEditsNeverTheFile) {
    auto items = std::make_shared<const std::vector<FurnitureItem>>(2);
    FurnitureHandover first;
    first.items = items;
    first.heights = {1.0f, 2.0f};
    first.lamp_fill = LampFillInput{};
    s().set_late_furniture(first, R"({"moved":[1]})");
    ASSERT_TRUE(s().late_furniture.has_value());
    EXPECT_EQ(s().late_furniture->saved_edits, std::optional<std::string>(R"({"moved":[1]})"));
    EXPECT_TRUE(s().late_furniture->heights.empty());  // filled later by the late-data step
    EXPECT_FALSE(s().late_furniture->lamp_fill.has_value());
    EXPECT_EQ(s().late_furniture->items, items);
    EXPECT_EQ(s().late_furniture->render_index, (std::vector<std::uint32_t>{0, 1}));  // built when not delivered
    EXPECT_FALSE(s().late_furniture->cell_index.empty());

    FurnitureHandover second;
    s().set_late_furniture(second, "");
    EXPECT_FALSE(s().late_furniture->saved_edits.has_value());  // empty edits are absent
    EXPECT_FALSE(s().late_furniture->items);                    // the newer one replaced the first
}

TEST_F(HostOps, LampPayloadsReplaceEachOther) {
    LampPayload a;
    a.items.resize(3);
    a.lamp_fill = LampFillInput{};
    s().fill_lamps(a, {10, 20, 300});
    LampPayload b;
    b.items.resize(1);
    s().fill_lamps(b, {1, 2, 3});
    ASSERT_TRUE(s().late_furniture.has_value());
    EXPECT_EQ(s().late_furniture->items->size(), 1u);
    EXPECT_FALSE(s().late_furniture->lamp_fill.has_value());
    EXPECT_FALSE(s().late_furniture->saved_edits.has_value());
    EXPECT_EQ(s().flavour_origin, (std::array<double, 3>{1, 2, 3}));
}

TEST_F(HostOps, AudioOperationsWithoutAnEngineDoNothing) {
    EXPECT_FALSE(s().has_audio_engine());
    EXPECT_FALSE(s().load_siren({}));
    EXPECT_FALSE(s().load_audio_clip("x", {}));
    EXPECT_FALSE(s().load_ambient_bank({}));
    EXPECT_EQ(s().take_audio_requests_json(), "[]");
    EXPECT_EQ(s().take_clip_requests_json(), "[]");
    EXPECT_EQ(s().take_radio_requests_json(), "[]");
    EXPECT_EQ(s().take_delta_requests_json(), "[]");
    EXPECT_EQ(s().audio_stats_json(), "[0,0,0,0]");
    s().set_audio_muted(true);
    s().set_mix_levels(1, 1, 1, 1, 1);
    s().deliver_ambient_bed("k", 48000, std::vector<float>(4, 0.5f));
}

TEST_F(HostOps, AnAttachedEngineTakesTheMixAndReplacesTheOldOne) {
    s().sound_machine.sirens = {4, 5};
    s().sound_machine.horn = true;
    s().attach_audio_engine(48000);
    ASSERT_TRUE(s().has_audio_engine());
    EXPECT_TRUE(s().sound_machine.sirens.empty());
    EXPECT_FALSE(s().sound_machine.horn);
    const auto first = s().audio_engine_handle();
    s().set_mix_levels(0.5f, -0.3f, 0.2f, 1.7f, 0.4f);
    s().set_delta_radio(true, 0.3f, 6);
    s().set_audio_muted(true);
    s().set_reverb(false);
    {
        std::lock_guard lock(first->mutex);
        const audio::MixSettings& m = first->engine.mixer().settings();
        EXPECT_FLOAT_EQ(m.master, 1.0f);
        EXPECT_FLOAT_EQ(m.fx, 0.0f);
        EXPECT_FLOAT_EQ(m.music, 0.5f);
        EXPECT_EQ(m.delta_station, 2);
        EXPECT_TRUE(m.mute);
        EXPECT_FALSE(m.reverb);
    }
    const std::string stats = s().audio_stats_json();
    EXPECT_EQ(std::count(stats.begin(), stats.end(), ','), 8) << stats;
    s().attach_audio_engine(44100);
    EXPECT_NE(s().audio_engine_handle(), first);
}

TEST_F(HostOps, CoreWorldsHaveNoNationalTiles) {
    EXPECT_EQ(s().wanted_logic_tiles(6), "[]");
    EXPECT_FALSE(s().put_logic_tile("0_0", {}, {}));
    EXPECT_EQ(s().work_count, 1u);  // counted all the same
    s().logic_tile_missing("0_0");
}

TEST_F(HostOps, FocusFallsBackToTheViewAndReadinessWaitsForTheRing) {
    const auto origin = s().game.get_origin();
    const auto [x, z] = s().focus_xz();
    if (!s().game.focus_position()) {
        EXPECT_DOUBLE_EQ(x, s().view.eye[0] + origin.first);
        EXPECT_DOUBLE_EQ(z, s().view.eye[2] + origin.second);
    }
    EXPECT_FALSE(s().is_ready());  // the ring is not ready and the start machine is loading
    EXPECT_FALSE(s().decode_context().byte_cap.has_value());
    s().renderer->settings.phone = true;
    EXPECT_EQ(s().decode_context().byte_cap, std::optional<std::uint64_t>(16u * 1024 * 1024));
}

TEST_F(HostOps, AssetRequestsAreTakenOnce) {
    (void)s().content.get("vehicles/wanted.glb");
    EXPECT_EQ(s().take_asset_requests(), R"(["vehicles/wanted.glb"])");
    EXPECT_EQ(s().take_asset_requests(), "[]");
}

TEST(FurnitureCells, ItemsAreEnteredInEveryCellTheirSquareTouches) {
    std::vector<FurnitureItem> items(4);
    items[0].x = 4.0;  // tiny footprint in the middle of cell (0, 0): 0.3 m either way stays inside
    items[0].z = 4.0;
    items[1].x = 7.9;  // 0.3 m reaches into the next cell on x
    items[1].z = 4.0;
    items[2].x = -0.1;  // just below zero: cells -1 and 0
    items[2].z = 4.0;
    items[3].x = 1e12;  // a corrupt position or size must not walk millions of cells
    items[3].z = 0.0;
    items[3].w = 1e9f;
    const FurnitureCells cells = furniture_cell_index(items);
    auto in = [&](std::int32_t cx, std::int32_t cz, std::uint32_t i) {
        const auto it = cells.find({cx, cz});
        return it != cells.end() && std::find(it->second.begin(), it->second.end(), i) != it->second.end();
    };
    EXPECT_TRUE(in(0, 0, 0));
    EXPECT_FALSE(in(1, 0, 0));
    EXPECT_TRUE(in(0, 0, 1));
    EXPECT_TRUE(in(1, 0, 1));
    EXPECT_TRUE(in(-1, 0, 2));
    EXPECT_TRUE(in(0, 0, 2));
    std::size_t entries = 0;
    for (const auto& [cell, list] : cells) entries += list.size();
    EXPECT_LT(entries, 1000u);
}

// A mode that records the data files it is handed.
struct RecordingMode final : game::GameMode {
    std::shared_ptr<std::vector<std::string>> names = std::make_shared<std::vector<std::string>>();
    std::string id() const override { return "record"; }
    void start(game::ModeCtx&) override {}
    void restart(game::ModeCtx&) override {}
    void on_data(std::string_view name, std::span<const std::uint8_t>) override { names->emplace_back(name); }
};

TEST_F(HostOps, GameDataFilesReachTheModeInTheirOrder) {
    auto mode = std::make_unique<RecordingMode>();
    const auto names = mode->names;
    s().game.mode = std::move(mode);
    render::AssetStore store;
    for (const char* f : {"traffic-voices.json", "local-life.json", "cover.json", "speed-cameras.json", "parts.json"})
        store.put(f, testing::text_bytes("{}"));
    Session::load_game_data(s().game, store);
    // Local life goes to the world life, not to the mode; the order is the table's, not the store's.
    EXPECT_EQ(*names, (std::vector<std::string>{"speed-cameras.json", "cover.json", "traffic-voices.json"}));
}

}  // namespace
}  // namespace dv::session
