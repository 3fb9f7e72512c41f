#include "dv-core/playtel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace dv::core {

// Outside the anonymous namespace, so that the symbol is exported like the engine's own.
namespace panic_probe {
[[gnu::noinline]] void fail_here() {
    record_panic("probe 1", "engine/dv-core/tests/playtel_test.cpp", 10);
    // Keeps the call above from becoming a tail jump, which would drop this frame.
    asm volatile("" ::: "memory");
}
}  // namespace panic_probe

namespace {

PlayFrame cell_frame(std::int32_t cx = 10, std::int32_t cz = 20) {
    PlayFrame f;
    f.cell_valid = true;
    f.cx = cx;
    f.cz = cz;
    f.x = 5000.0;
    f.z = 5000.0;
    f.fps = 58.0f;
    f.road_label = "Rijksweg A-12!";
    return f;
}

// One game frame of telemetry: accumulate then tick, as the game runs them.
void play(Playtel& t, PlayFrame f, float dt, float throttle, float& idle) {
    f.throttle = throttle;
    t.accumulate(dt, f.speed, throttle, f.brake, 0.0f, idle);
    t.tick(f);
}

TEST(Playtel, OffRecordsNothing) {
    Playtel t;
    float idle = 0.0f;
    t.count_event("oom", "warning", 0.0f);
    t.accumulate(0.1f, 10.0f, 1.0f, 0.0f, 0.0f, idle);
    t.tick(cell_frame());
    EXPECT_FALSE(t.take_report(true).has_value());
}

TEST(Playtel, CellsStuckAndEventsMakeOneReport) {
    Playtel t;
    t.set_enabled(true);
    float idle = 0.0f;
    PlayFrame f = cell_frame();
    f.speed = 3.0f;
    for (int i = 0; i < 40; ++i) play(t, f, 0.1f, 0.5f, idle);  // 4 s at 3 m/s, weaving speed
    f.speed = 0.0f;
    f.contact = true;
    for (int i = 0; i < 82; ++i) play(t, f, 0.1f, 1.0f, idle);  // throttle against a wall
    t.count_event("oom", "warning", 0.0f);
    t.count_event("asset", "/a.png", 0.0f);
    t.count_event("oom", "warning", 7.6f);
    const auto report = t.take_report(true);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(json_text(*report),
              R"({"bugs":[{"k":"oom","ms":8,"n":2,"w":"warning"},{"k":"asset","ms":0,"n":1,"w":"/a.png"}],)"
              R"("cells":[{"c":"10:20","d":12,"h":0,"l":0,"m":"free","s":12,"st":0,"v":"car","w":4}],"drop":0,)"
              R"("stuck":[{"c":"10:20","fps":"45","k":"wedged","m":"free","rd":"rijkswega12","s":8,"sf":"asphalt","v":"car"}]})");
    // Drained: nothing more until something new is collected.
    EXPECT_FALSE(t.take_report(true).has_value());
    // The wedged kind does not fire again until two seconds of healthy driving.
    for (int i = 0; i < 100; ++i) play(t, f, 0.1f, 1.0f, idle);
    f.speed = 5.0f;
    f.contact = false;
    for (int i = 0; i < 21; ++i) play(t, f, 0.1f, 1.0f, idle);
    f.speed = 0.0f;
    for (int i = 0; i < 81; ++i) play(t, f, 0.1f, 1.0f, idle);
    const auto again = t.take_report(true);
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ((*again)["stuck"].size(), 1u);
    EXPECT_EQ((*again)["stuck"][0]["k"], "no_progress");
}

TEST(Playtel, PrivateZoneKeepsCellsAndStuckOut) {
    Playtel t;
    t.set_enabled(true);
    t.set_private_point(5100.0, 5100.0);
    t.set_private_point(std::nan(""), 0.0);  // ignored
    PlayFrame f = cell_frame();
    f.out_of_world = true;
    float idle = 0.0f;
    for (int i = 0; i < 20; ++i) play(t, f, 0.1f, 0.0f, idle);
    t.note_hitch(7, 150.0f, "idle");
    t.note_resets(1, 0, 0, f);
    const auto report = t.take_report(true);
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE((*report)["cells"].empty());
    EXPECT_TRUE((*report)["stuck"].empty());
    EXPECT_EQ(json_text((*report)["bugs"]), R"([{"k":"hitch","ms":150,"n":1,"w":"idle"}])");
    // Off and on again: data is gone, the private point stays.
    t.set_enabled(false);
    t.set_enabled(true);
    for (int i = 0; i < 20; ++i) play(t, f, 0.1f, 0.0f, idle);
    EXPECT_FALSE(t.take_report(true).has_value());
}

TEST(Playtel, OutOfWorldAtOnceAndResetKinds) {
    Playtel t;
    t.set_enabled(true);
    PlayFrame f = cell_frame();
    f.out_of_world = true;
    float idle = 0.0f;
    play(t, f, 0.016f, 0.0f, idle);
    f.out_of_world = false;
    t.note_resets(1, 1, 0, f);
    t.note_resets(2, 1, 1, f);
    t.note_resets(2, 5, 5, f);  // resets did not grow: nothing
    t.note_resets(3, 5, 5, f);
    const auto report = t.take_report(true);
    ASSERT_TRUE(report.has_value());
    const auto& stuck = (*report)["stuck"];
    ASSERT_EQ(stuck.size(), 4u);
    EXPECT_EQ(stuck[0]["k"], "out_of_world");
    EXPECT_EQ(stuck[0]["s"], 0);
    EXPECT_EQ(stuck[1]["k"], "rescued");
    EXPECT_EQ(stuck[2]["k"], "recovered");
    EXPECT_EQ(stuck[3]["k"], "reset");
}

// The detector's kinds, fed 0.1 s frames of one situation; the first report is the one kept.
TEST(Playtel, StuckDetectorKindsAndTheirOrder) {
    struct Case {
        const char* name;
        float speed, throttle, brake, slope, ground, water;
        bool contact;
        int frames;
        std::optional<StuckKind> kind;
    };
    const Case cases[] = {
        {"buried", 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, false, 21, StuckKind::UnderGround},
        {"buried just 2 s", 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, false, 19, std::nullopt},
        {"sunk", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, false, 21, StuckKind::UnderWater},
        {"buried beats sunk", 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 1.0f, false, 21, StuckKind::UnderGround},
        {"rolling back up a ramp", -0.5f, 0.6f, 0.0f, 0.05f, 0.0f, 0.0f, true, 81, StuckKind::RampStall},
        {"braking at a standstill", 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, false, 81, StuckKind::NoProgress},
        {"pushing a wall", 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, true, 81, StuckKind::Wedged},
        {"parked without input", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, 200, std::nullopt},
        {"driving", 10.0f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, true, 200, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StuckDetector d;
        PlayFrame f;
        f.speed = c.speed;
        f.throttle = c.throttle;
        f.brake = c.brake;
        f.slope = c.slope;
        f.depth_below_ground = c.ground;
        f.depth_below_water = c.water;
        f.contact = c.contact;
        std::optional<StuckReport> first;
        for (int i = 0; i < c.frames; ++i) {
            const auto r = d.step(f, 0.1f);
            if (r && !first) first = r;
        }
        ASSERT_EQ(first.has_value(), c.kind.has_value());
        if (c.kind) {
            EXPECT_EQ(first->kind, *c.kind);
        }
    }
}

// A ramp stall keeps its time while the car hangs between rolling back and driving on.
TEST(Playtel, RampTimerHoldsBetweenRollingBackAndDrivingOn) {
    StuckDetector d;
    PlayFrame f;
    f.throttle = 0.6f;
    f.slope = 0.05f;
    f.speed = -0.5f;
    for (int i = 0; i < 50; ++i) d.step(f, 0.1f);
    f.speed = 0.2f;  // neither rolling back nor driving on
    for (int i = 0; i < 20; ++i) d.step(f, 0.1f);
    EXPECT_NEAR(d.t[2], 5.0f, 1e-3f);
    f.speed = 0.6f;
    d.step(f, 0.1f);
    EXPECT_EQ(d.t[2], 0.0f);
}

TEST(Playtel, CountedEventsIgnoreANaNValue) {
    Playtel t;
    t.set_enabled(true);
    t.count_event("oom", "warning", std::nanf(""));
    t.count_event("oom", "warning", 40.4f);
    t.count_event("oom", "warning", std::nanf(""));
    t.count_event("oom", "warning", -5.0f);
    EXPECT_EQ(json_text((*t.take_report(true))["bugs"]), R"([{"k":"oom","ms":40,"n":4,"w":"warning"}])");
}

TEST(Playtel, ListsAreBounded) {
    Playtel t;
    t.set_enabled(true);
    for (int i = 0; i < 13; ++i) t.count_event("asset", std::to_string(i), 1.0f);
    float idle = 0.0f;
    for (int c = 0; c < 50; ++c) play(t, cell_frame(c, 0), 0.1f, 0.0f, idle);
    play(t, PlayFrame{}, 0.1f, 0.0f, idle);  // leaving the grid flushes the last cell
    const auto report = t.take_report(true);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ((*report)["bugs"].size(), 12u);
    EXPECT_EQ((*report)["cells"].size(), 48u);
    EXPECT_EQ((*report)["drop"], 2);
}

TEST(Playtel, ReportsWaitForAMinuteOfPlayUnlessForced) {
    Playtel t;
    t.set_enabled(true);
    float idle = 0.0f;
    t.count_event("oom", "warning", 0.0f);
    for (int i = 0; i < 239; ++i) t.accumulate(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, idle);  // capped at 0.25 s each
    EXPECT_FALSE(t.take_report(false).has_value());
    t.accumulate(0.25f, 0.0f, 0.0f, 0.0f, 0.0f, idle);
    EXPECT_TRUE(t.take_report(false).has_value());
}

TEST(Playtel, HitchDetailAndSmoothing) {
    HitchRecord h;
    h.idle = true;
    EXPECT_EQ(hitch_detail(h), "idle");
    h.idle = false;
    h.worst = FramePhase::Jobs;
    h.job = "chunk_install";
    EXPECT_EQ(hitch_detail(h), "chunk_install");
    h.worst = FramePhase::Interpolate;
    EXPECT_EQ(hitch_detail(h), "interpolate");

    Playtel t;
    t.set_enabled(true);
    h.frame = 3;
    h.interval_ms = 90.0f;
    t.note_frame_hitch(h);
    h.interval_ms = 120.0f;
    t.note_frame_hitch(h);
    t.note_frame_hitch(h);  // same hitch id
    EXPECT_EQ(json_text((*t.take_report(true))["bugs"]), R"([{"k":"hitch","ms":120,"n":1,"w":"interpolate"}])");

    EXPECT_FLOAT_EQ(playtel_smooth_fps(0.0f, 0.02f), 50.0f);
    EXPECT_FLOAT_EQ(playtel_smooth_fps(50.0f, 0.01f), 50.0f + 0.015f * 50.0f);
    EXPECT_EQ(fps_bucket(19.9f), std::string("lt20"));
    EXPECT_EQ(fps_bucket(44.9f), std::string("30"));
}

TEST(Playtel, Settings) {
    Playtel t;
    bool flush = false;
    EXPECT_TRUE(playtel_setting(t, "telemetry.on", Json(0.7), flush));
    EXPECT_TRUE(t.enabled());
    EXPECT_TRUE(playtel_setting(t, "telemetry.on", Json(false), flush));
    EXPECT_FALSE(t.enabled());
    EXPECT_TRUE(playtel_setting(t, "telemetry.flush", Json(nullptr), flush));
    EXPECT_TRUE(flush);
    EXPECT_TRUE(playtel_setting(t, "telemetry.private", Json::array({1, "x"}), flush));
    EXPECT_FALSE(playtel_setting(t, "audio.volume", Json(1), flush));
}

TEST(FailedAssets, PathsAreReducedAndBounded) {
    for (int i = 0; i < 17; ++i) note_failed_asset("https://cdn.example.nl/tiles/12/34.png?x=1#frag");
    std::vector<std::string> paths;
    drain_failed_assets(paths);
    ASSERT_EQ(paths.size(), 16u);
    EXPECT_EQ(paths[0], "/tiles/12/34.png");
    drain_failed_assets(paths);
    EXPECT_EQ(paths.size(), 16u);

    EXPECT_EQ(asset_path_of_url("https://cdn.example.nl"), "/");
    EXPECT_EQ(asset_path_of_url("gpu/a b%20c.bin"), "gpu/ab20c.bin");
    EXPECT_EQ(lower_ident("É-N7 Straat"), "n7straat");
}

TEST(Panic, TextsAreSanitised) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case messages[] = {
        {"index out of bounds: the len is 3 but the index is 7", "index out of bounds: the len is # but the index is #"},
        {"unknown key \"speed\" in config", "unknown key in config"},
        {"failed to read C:\\Users\\me\\save.bin: 12 bytes", "failed to read <path> # bytes"},
        {"  \xc2\xa0 lots\xe2\x80\x83of\tspace ", "lots of space"},
    };
    for (const auto& c : messages) EXPECT_EQ(sanitize_panic_message(c.in), c.out) << c.in;
    const std::string long_text(200, 'a');
    EXPECT_EQ(sanitize_panic_message(long_text + " more").size(), 80u);

    EXPECT_EQ(panic_location("crates/dv-game/src/game/mod", 42), "dv-game/src/game/mod:42");
    EXPECT_EQ(panic_location("/work/main/engine/dv-game/game/mod.cpp", 7), "dv-game/game/mod.cpp:7");
    EXPECT_EQ(panic_location("mod.rs", 1), "mod.rs:1");
}

TEST(Panic, RecordSignatureAndFrames) {
    EXPECT_EQ(frame_hash("abc"), "0541574b");
    EXPECT_EQ(own_frame_symbol("  12: dv::game::Game::step(float)::h0123456789abcdef"), "dv::game::Game::step(float)");
    EXPECT_EQ(own_frame_symbol("3: std::vector<int>::push_back"), std::nullopt);
    EXPECT_EQ(own_frame_symbol("4: dv::core::record_panic(std::basic_string_view<char>)"), std::nullopt);
    EXPECT_EQ(own_frame_symbol("no separator"), std::nullopt);

    const std::vector<std::string> symbols = {"dv::a", "dv::b", "dv::c", "dv::d", "dv::e", "dv::f", "dv::g"};
    const PanicRecord a = make_panic_record("boom 3", "crates/dv-game/src/game/mod", 42, symbols);
    const PanicRecord b = make_panic_record("boom 4", "crates/dv-game/src/game/mod", 99, {});
    EXPECT_EQ(a.sig, b.sig);  // same message shape, same file
    EXPECT_EQ(a.sig.size(), 16u);
    ASSERT_EQ(a.frames.size(), 6u);
    EXPECT_EQ(a.frames[0], frame_hash("dv::a"));
    EXPECT_EQ(json_text(panic_record_json(b)), R"({"fr":[],"loc":"dv-game/src/game/mod:99","msg":"boom #","sig":")" + b.sig + "\"}");

    // The sig is FNV-1a 64 over msg, "|" and the place.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : std::string("boom #|dv-game/src/game/mod")) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(h));
    EXPECT_EQ(a.sig, expected);

    // A captured record names the real frame that failed, first.
    panic_probe::fail_here();
    const auto probed = take_last_panic();
    ASSERT_TRUE(probed.has_value());
    ASSERT_FALSE(probed->frames.empty());
    EXPECT_EQ(probed->frames[0], frame_hash("dv::core::panic_probe::fail_here()"));

    record_panic("first", "x.cpp", 1);
    record_panic("second 2", "x.cpp", 2);
    const auto taken = take_last_panic();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->msg, "second #");
    EXPECT_LE(taken->frames.size(), 6u);
    for (const auto& fr : taken->frames) EXPECT_EQ(fr.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_FALSE(take_last_panic().has_value());
}

}  // namespace
}  // namespace dv::core
