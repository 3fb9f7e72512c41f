// The host record, its stage and outbox, the message dispatcher's reading rules and "init".
#include "dv-core/json_read.hpp"
#include "dv-native/host.hpp"
#include "testkit/capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dv::native {
namespace {

using core::Json;

// Loads that tests start go to a closed loopback port and fail at once.
Host make_host() {
    Host h(GpuRecord{}, 640, 360, 1.0f, std::nullopt);
    h.base_url = "http://127.0.0.1:1";
    return h;
}

Json pop(Host& h) {
    EXPECT_FALSE(h.outbox.empty());
    if (h.outbox.empty()) return nullptr;
    auto j = core::parse_json(h.outbox.front());
    h.outbox.pop_front();
    return j ? *j : Json();
}

TEST(HostOutbox, AddsCommonKeysAndStopsAt512) {
    Host h = make_host();
    h.emit(Json{{"type", "x"}, {"region", "elsewhere"}});
    Json first = pop(h);
    EXPECT_EQ(first["region"], "velmar");
    EXPECT_EQ(first["hostStage"], "Idle");
    EXPECT_FALSE(first.contains("gen"));
    h.generation = 7;
    for (int i = 0; i < 600; ++i) h.emit(Json{{"type", "n"}, {"i", i}});
    EXPECT_EQ(h.outbox.size(), kOutboxLimit);
    EXPECT_EQ(pop(h)["gen"], 7);
    h.emit(Json{{"type", "late"}});
    EXPECT_EQ(core::parse_json(h.outbox.back())->at("type"), "late");
    // Keys leave in ascending byte order.
    EXPECT_EQ(h.outbox.back(), R"({"gen":7,"hostStage":"Idle","region":"velmar","type":"late"})");
}

TEST(HostStage, PoisonedHoldsUntilResetAndFailedKeepsLastText) {
    HostStageMachine s;
    s.set(HostStage{HostStageKind::Failed, "a"}, "error", 1.0);
    s.set(HostStage{HostStageKind::Failed, "b"}, "error", 2.0);
    EXPECT_EQ(s.fsm.transitions, 1u);
    EXPECT_EQ(s.status_json()["reason"], "b");
    s.set(HostStage{HostStageKind::Poisoned, {}}, "panic", 3.0);
    s.set(HostStage{HostStageKind::Live, {}}, "built", 4.0);
    EXPECT_STREQ(s.name(), "Poisoned");
    s.reset_to_idle("world reset", 5.0);
    EXPECT_STREQ(s.name(), "Idle");
    EXPECT_EQ(s.status_json()["why"], "world reset");
    EXPECT_EQ(s.status_json()["from"], "Poisoned");
    const auto n = s.fsm.transitions;
    s.reset_to_idle("world reset", 6.0);
    EXPECT_EQ(s.fsm.transitions, n);
}

TEST(HostEmitError, SetsFailedAndQueuesError) {
    testkit::LogCapture log;
    Host h = make_host();
    h.emit_error("one");
    h.emit_error("two");
    EXPECT_EQ(*h.last_error, "two");
    EXPECT_EQ(h.stage.fsm.transitions, 1u);
    EXPECT_EQ(pop(h)["message"], "one");
    Json second = pop(h);
    EXPECT_EQ(second["type"], "error");
    EXPECT_EQ(second["hostStage"], "Failed");
    EXPECT_TRUE(log.contains("[dv-native] two"));
}

TEST(HostFfiGuard, PoisonsOnceAndDropsEverythingButInit) {
    Host h = make_host();
    h.deferred_init = Json::object();
    h.ffi_guard("frame");
    h.ffi_guard("message");
    ASSERT_EQ(h.outbox.size(), 1u);
    Json e = pop(h);
    EXPECT_EQ(e["message"], "the engine stopped after an internal error");
    EXPECT_EQ(e["fatal"], true);
    EXPECT_EQ(e["hostStage"], "Poisoned");
    EXPECT_EQ(*h.last_error, "panic in frame");
    EXPECT_FALSE(h.deferred_init.has_value());
    h.handle_message(R"({"type":"pause","on":true})");
    EXPECT_FALSE(h.paused);
}

TEST(HostReset, KeepsEventsAndCarriedSettingsOnly) {
    testkit::LogCapture quiet;
    Host h = make_host();
    h.emit(Json{{"type", "state"}});
    h.outbox.push_back(R"({"type":"events","events":[1]})");
    h.emit(Json{{"type", "progress"}});
    h.outbox.push_back(R"({"type":"events","events":[2]})");
    h.handle_message(R"({"type":"profile","desktop":true,"maxFps":120})");
    h.handle_message(R"({"type":"i18n","i18n":{"a":"b"}})");
    h.region = "nl";
    h.generation = 4;
    h.private_location = true;
    h.last_error = "x";
    h.ffi_guard("frame");
    h.reset_world();
    EXPECT_EQ(h.outbox, (std::deque<std::string>{R"({"type":"events","events":[1]})", R"({"type":"events","events":[2]})"}));
    EXPECT_FALSE(h.poisoned);
    EXPECT_FALSE(h.last_error);
    EXPECT_STREQ(h.stage.name(), "Idle");
    EXPECT_EQ(h.stage.status_json()["why"], "world reset");
    EXPECT_EQ(h.region, "velmar");
    EXPECT_EQ(h.generation, 4u);
    EXPECT_FALSE(h.private_location);
    EXPECT_TRUE(h.desktop);
    EXPECT_EQ(h.max_fps, 120u);
    EXPECT_EQ(*h.i18n_text, R"({"a":"b"})");
}

TEST(HostFrame, PoisonedFrameDoesNoWorkButKeepsPacing) {
    testkit::LogCapture quiet;
    Host h = make_host();
    h.handle_message(R"({"type":"init"})");
    h.ffi_guard("message");
    h.outbox.clear();
    for (int i = 0; i < 20; ++i) h.frame(i * 16.0);
    EXPECT_TRUE(h.outbox.empty());
    EXPECT_GT(h.last_frame_end, 0.0);
    EXPECT_GE(h.largest_gap, 0.0);
}

TEST(HostTilt, KeepsSixteenFiniteAngles) {
    Host h = make_host();
    for (int i = 0; i < 17; ++i) h.push_tilt_angle(static_cast<float>(i));
    h.push_tilt_angle(std::numeric_limits<float>::infinity());
    ASSERT_EQ(h.tilt->angles.size(), 16u);
    EXPECT_EQ(h.tilt->angles.front(), 1.0f);
    EXPECT_EQ(h.tilt->angles.back(), 16.0f);
}

TEST(HostPacing, TargetFpsAndProfile) {
    testkit::ManualClock clock(1000.0);
    Host h = make_host();
    h.handle_message(R"({"type":"profile","desktop":true,"maxFps":144})");
    EXPECT_EQ(h.max_fps, 120u);
    EXPECT_EQ(h.target_fps(), 60u);  // no session: relaxed
    h.covered = true;
    EXPECT_EQ(h.target_fps(), 10u);
    h.covered = false;
    h.handle_message(R"({"type":"profile","maxFps":-5})");
    EXPECT_EQ(h.max_fps, 30u);
    EXPECT_FALSE(h.desktop);
    // Thermal level 3 on a phone: level 3 at once, one step down per 30 s of calm.
    h.handle_message(R"({"type":"power","thermal":7})");
    EXPECT_EQ(h.power.thermal, 3);
    EXPECT_EQ(h.power.level, 3);
    h.handle_message(R"({"type":"power","thermal":0})");
    clock.advance(29999);
    EXPECT_EQ(h.power.update(clock.now()), 3);
    clock.advance(1);
    EXPECT_EQ(h.power.update(clock.now()), 2);
}

TEST(HostResize, ZeroBecomesOne) {
    Host h = make_host();
    h.resize(0, 0, 2.0f);
    EXPECT_EQ(h.width, 1u);
    EXPECT_EQ(h.height, 1u);
    EXPECT_EQ(h.scale, 2.0f);
}

// One message, and what it leaves on the host.
struct MessageCase {
    const char* name;
    const char* json;
    std::function<void(const Host&)> check;
};

TEST(HostDispatch, ReadingRulesTable) {
    const MessageCase cases[] = {
        {"not json", "{nope", [](const Host& h) { EXPECT_TRUE(h.outbox.empty()); }},
        {"array", R"([{"type":"start"}])", [](const Host& h) { EXPECT_FALSE(h.started); }},
        {"type of wrong case", R"({"type":"START"})", [](const Host& h) { EXPECT_FALSE(h.started); }},
        {"type not text", R"({"type":5})", [](const Host& h) { EXPECT_FALSE(h.started); }},
        {"pause absent on", R"({"type":"pause"})", [](const Host& h) { EXPECT_TRUE(h.paused); }},
        {"pause on 0 is not false", R"({"type":"pause","on":0})", [](const Host& h) { EXPECT_TRUE(h.paused); }},
        {"pause on null", R"({"type":"pause","on":null})", [](const Host& h) { EXPECT_TRUE(h.paused); }},
        {"pause false resumes", R"({"type":"pause","on":false})", [](const Host& h) { EXPECT_FALSE(h.paused); }},
        {"touchui absent", R"({"type":"touchui"})", [](const Host& h) { EXPECT_TRUE(h.touch_ui); }},
        {"touchui false", R"({"type":"touchui","on":false})", [](const Host& h) { EXPECT_FALSE(h.touch_ui); }},
        {"hw-input absent", R"({"type":"hw-input"})", [](const Host& h) { EXPECT_FALSE(h.hw_input); }},
        {"hw-input string", R"({"type":"hw-input","on":"true"})", [](const Host& h) { EXPECT_FALSE(h.hw_input); }},
        {"hw-input true", R"({"type":"hw-input","on":true})", [](const Host& h) { EXPECT_TRUE(h.hw_input); }},
        {"profile default", R"({"type":"profile"})", [](const Host& h) { EXPECT_EQ(h.max_fps, 60u); }},
        {"profile text fps", R"({"type":"profile","maxFps":"90"})", [](const Host& h) { EXPECT_EQ(h.max_fps, 60u); }},
        {"profile fraction", R"({"type":"profile","maxFps":99.9})", [](const Host& h) { EXPECT_EQ(h.max_fps, 99u); }},
        {"profile huge", R"({"type":"profile","maxFps":1e300})", [](const Host& h) { EXPECT_EQ(h.max_fps, 120u); }},
        {"power thermal out of range", R"({"type":"power","thermal":7})", [](const Host& h) { EXPECT_EQ(h.power.thermal, 3); }},
        {"power negative", R"({"type":"power","thermal":-3})", [](const Host& h) { EXPECT_EQ(h.power.thermal, 0); }},
        {"power lowPower 1", R"({"type":"power","lowPower":1})", [](const Host& h) { EXPECT_FALSE(h.power.low_power); }},
        {"hdr uit", R"({"type":"hdr","mode":"uit"})", [](const Host& h) { EXPECT_EQ(h.display.policy, 2); }},
        {"hdr OFF", R"({"type":"hdr","mode":"OFF"})", [](const Host& h) { EXPECT_EQ(h.display.policy, 0); }},
        {"hdr aan", R"({"type":"hdr","mode":"aan"})", [](const Host& h) { EXPECT_EQ(h.display.policy, 1); }},
        {"msaa off", R"({"type":"msaa","mode":"off"})", [](const Host& h) { EXPECT_EQ(h.msaa_override, false); }},
        {"msaa number", R"({"type":"msaa","mode":1})", [](const Host& h) { EXPECT_FALSE(h.msaa_override); }},
        {"covered", R"({"type":"covered","on":true})", [](const Host& h) { EXPECT_TRUE(h.covered); }},
        {"mute text", R"({"type":"mute","muted":"yes"})", [](const Host& h) { EXPECT_FALSE(h.muted); }},
        {"showroom absent", R"({"type":"showroom"})", [](const Host& h) { EXPECT_TRUE(h.showroom); }},
        {"showroom-pos absent", R"({"type":"showroom-pos"})",
         [](const Host& h) { EXPECT_FALSE(h.showroom_pos_set); }},
        {"showroom-pos value", R"({"type":"showroom-pos","nx":2.0})",
         [](const Host& h) { EXPECT_TRUE(h.showroom_pos_set); EXPECT_EQ(h.showroom_pos, 2.0f); }},
        {"net-cmd without json", R"({"type":"net-cmd"})", [](const Host& h) { EXPECT_TRUE(h.net_commands.empty()); }},
        {"net-cmd json", R"({"type":"net-cmd","json":"{}"})", [](const Host& h) { EXPECT_EQ(h.net_commands.size(), 1u); }},
        {"net bad base64", R"({"type":"net","b64":"AAA"})", [](const Host& h) { EXPECT_TRUE(h.net_inbox.packets.empty()); }},
        {"net too short", R"({"type":"net","b64":"AA=="})", [](const Host& h) { EXPECT_TRUE(h.net_inbox.packets.empty()); }},
        {"net ok", R"({"type":"net","b64":"AAE="})", [](const Host& h) { EXPECT_EQ(h.net_inbox.packets.size(), 1u); }},
        {"quality named", R"({"type":"quality","name":"hoog","mode":"laag"})",
         [](const Host& h) { EXPECT_FALSE(h.quality_governor); }},
        {"quality absent is auto", R"({"type":"quality"})", [](const Host& h) { EXPECT_TRUE(h.quality_governor); }},
        {"quality-mode High", R"({"type":"quality-mode","name":"High"})",
         [](const Host& h) { EXPECT_FALSE(h.quality_governor); }},
        {"quality hint", R"({"type":"quality","mode":"auto","hint":"midden","start":true})",
         [](const Host& h) { ASSERT_TRUE(h.quality_governor); EXPECT_EQ(h.quality_governor->tier(), 1); }},
        {"command private", R"({"type":"command","privateLocation":true})",
         [](const Host& h) { EXPECT_TRUE(h.private_location); }},
        {"touchsettings number", R"({"type":"touchsettings","json":3})",
         [](const Host& h) { EXPECT_FALSE(h.touch_settings_text); }},
        {"i18n absent", R"({"type":"i18n"})", [](const Host& h) { EXPECT_EQ(*h.i18n_text, "null"); }},
        {"session only without session", R"({"type":"tilt","v":"x"})", [](const Host& h) { EXPECT_TRUE(h.outbox.empty()); }},
        {"career without session", R"({"type":"career","id":1})", [](const Host& h) { EXPECT_TRUE(h.outbox.empty()); }},
    };
    testkit::LogCapture quiet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h = make_host();
        h.handle_message(c.json);
        c.check(h);
    }
}

TEST(HostDispatch, StartAndNetCommandLimit) {
    Host h = make_host();
    h.frame_ms = {1, 2};
    h.presented = 4;
    h.last_tick_time = 9;
    h.handle_message(R"({"type":"start"})");
    EXPECT_TRUE(h.started);
    EXPECT_TRUE(h.frame_ms.empty());
    EXPECT_EQ(h.presented, 0u);
    EXPECT_EQ(h.last_tick_time, 0.0);
    for (int i = 0; i < 513; ++i) h.handle_message(R"({"type":"net-cmd","json":"x"})");
    EXPECT_EQ(h.net_commands.size(), 512u);
    // Resuming once started leaves the showroom.
    h.handle_message(R"({"type":"pause","on":false})");
    EXPECT_FALSE(h.showroom);
}

TEST(HostReplies, PerfAudioStatsAndDiag) {
    Host h = make_host();
    h.frame_ms = {10, 20, 30, 40};
    h.cpu_ms = {1, 1, 1, 1};
    h.acquire_ms = {0, 0, 0, 0};
    h.handle_message(R"({"type":"perf","id":7,"reset":true})");
    Json r = pop(h);
    EXPECT_EQ(r["id"], 7);
    const Json& s = r["summary"];
    EXPECT_EQ(s["frames"], 4);
    EXPECT_EQ(s["frameMsP50"], 30.0);
    EXPECT_EQ(s["frameMsP95"], 40.0);
    EXPECT_EQ(s["frameMsAvg"], 25.0);
    EXPECT_EQ(s["fps"], 40.0);
    EXPECT_DOUBLE_EQ(s["seconds"].get<double>(), static_cast<double>(0.1f));
    EXPECT_TRUE(h.frame_ms.empty());
    h.handle_message(R"({"type":"perf"})");
    Json empty = pop(h);
    EXPECT_TRUE(empty["id"].is_null());
    EXPECT_EQ(empty["summary"]["fps"], 0.0);
    EXPECT_EQ(empty["summary"]["frameMsMax"], 0.0);
    h.handle_message(R"({"type":"audio-stats"})");
    Json a = pop(h);
    EXPECT_EQ(a["rate"], 0);
    EXPECT_EQ(a["ready"], false);
    EXPECT_TRUE(a["radio"].is_null());
    h.frame_ms = {33.4f, 33.5f};
    EXPECT_EQ(h.perf_summary()["over33"], 1);
}

TEST(HostFigures, PercentileAndRenderExtent) {
    EXPECT_EQ(percentile({3, 1, 2}, 0.99), 3.0f);
    EXPECT_EQ(percentile({3, 1, 2}, 0.0), 1.0f);
    EXPECT_EQ(percentile({}, 0.5), 0.0f);
    EXPECT_EQ(percentile({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.5), 6.0f);
    EXPECT_EQ(percentile({-std::numeric_limits<float>::infinity(), 1}, -1.0), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(render_extent(1920, 1080, 0.1f), std::make_pair(480u, 270u));
    EXPECT_EQ(render_extent(1920, 1080, std::nanf("")), std::make_pair(1920u, 1080u));
    EXPECT_EQ(render_extent(0, 1080, 1.0f), std::make_pair(1u, 1080u));
    EXPECT_EQ(render_extent(3, 3, 0.5f), std::make_pair(2u, 2u));
}

TEST(HostBase64, LenientAndStrict) {
    const std::vector<std::uint8_t> hello{'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(base64_decode(std::string("aGVsbG8=")), hello);
    EXPECT_EQ(base64_decode(std::string("aGVs\r\n bG8")), hello);
    EXPECT_EQ(base64_decode(std::string("aGVsbG8=!!!")), hello);  // nothing after "=" is read
    EXPECT_FALSE(base64_decode(std::string("aGVs*bG8")));
    EXPECT_FALSE(base64_decode(std::nullopt));
    EXPECT_EQ(net_base64_decode("aGVsbG8="), hello);
    EXPECT_FALSE(net_base64_decode("aGVsbG8"));    // length
    EXPECT_FALSE(net_base64_decode("aGVsbG9="));   // unused bits set
    EXPECT_FALSE(net_base64_decode("aG=sbG8="));   // padding inside
    EXPECT_FALSE(net_base64_decode("aGVs bG8"));
    EXPECT_EQ(net_base64_decode(""), std::vector<std::uint8_t>{});
}

TEST(HostNet, PacketQueues) {
    NetInbox in;
    const std::uint8_t one[1] = {1};
    std::vector<std::uint8_t> big(1025, 0);
    EXPECT_FALSE(in.push(one));
    EXPECT_FALSE(in.push(big));
    std::vector<std::uint8_t> two{1, 2};
    for (int i = 0; i < 513; ++i) EXPECT_TRUE(in.push(two));
    EXPECT_EQ(in.packets.size(), 512u);
    std::deque<std::vector<std::uint8_t>> out;
    std::uint8_t buf[1024];
    EXPECT_EQ(take_outgoing_packet(out, buf, sizeof buf), 0);
    out.emplace_back(100, 7);
    EXPECT_EQ(take_outgoing_packet(out, buf, 16), -100);
    EXPECT_EQ(take_outgoing_packet(out, nullptr, 1024), -100);
    EXPECT_EQ(take_outgoing_packet(out, buf, 1024), 100);
    EXPECT_TRUE(out.empty());
}

TEST(HostInit, ConfigurationTable) {
    testkit::LogCapture quiet;
    struct Case {
        const char* json;
        std::function<void(const Host&)> check;
    };
    const Case cases[] = {
        {R"({"type":"init","baseUrl":"https://127.0.0.1:1///"})", [](const Host& h) { EXPECT_EQ(h.base_url, "https://127.0.0.1:1"); }},
        {R"({"type":"init","baseUrl":"ftp://127.0.0.2:1"})", [](const Host& h) { EXPECT_EQ(h.base_url, "http://127.0.0.1:1"); }},
        {R"({"type":"init","region":"Velmar X"})", [](const Host& h) { EXPECT_EQ(h.region, "velmar"); }},
        {R"({"type":"init","region":"nl"})", [](const Host& h) { EXPECT_TRUE(h.settings.national); }},
        {R"({"type":"init","region":"nl","national":false})", [](const Host& h) { EXPECT_FALSE(h.settings.national); }},
        {R"({"type":"init","phone":false})", [](const Host& h) {
             EXPECT_EQ(h.decode_workers, 3u);
             EXPECT_EQ(h.settings.quality, "hoog");
         }},
        {R"({"type":"init"})", [](const Host& h) {
             EXPECT_TRUE(h.settings.phone);
             EXPECT_EQ(h.decode_workers, 1u);
             EXPECT_EQ(h.settings.quality, "laag");
             EXPECT_LT(h.settings.seed, 100000u);
         }},
        {R"({"type":"init","seed":-4,"gen":2.5})", [](const Host& h) {
             EXPECT_LT(h.settings.seed, 100000u);
             EXPECT_EQ(h.generation, 0u);
         }},
        {R"({"type":"init","seed":123456789,"gen":9})", [](const Host& h) {
             EXPECT_EQ(h.settings.seed, 123456789u);
             EXPECT_EQ(h.generation, 9u);
         }},
        {R"({"type":"init","store":{"a":"x","b":1}})", [](const Host& h) {
             ASSERT_EQ(h.settings.store.size(), 1u);
             EXPECT_EQ(h.settings.store[0], std::make_pair(std::string("a"), std::string("x")));
         }},
        {R"({"type":"init","quality":7})", [](const Host& h) { EXPECT_EQ(h.settings.quality, "laag"); }},
        {R"({"type":"init","qualityMode":"auto","ceiling":"midden","phone":false})", [](const Host& h) {
             ASSERT_TRUE(h.quality_governor);
             EXPECT_EQ(h.quality_governor->tier(), 1);
         }},
        {R"({"type":"init","nlStage":"staging/world-a1","baseUrl":"http://127.0.0.1:1"})",
         [](const Host& h) { EXPECT_EQ(h.staging_name, "staging/world-a1"); }},
        {R"({"type":"init","nlStage":"staging/world-a1","baseUrl":"http://127.0.0.2:1"})",
         [](const Host& h) { EXPECT_FALSE(h.staging_name); }},
        {R"({"type":"init","nlStage":"../world-a1","baseUrl":"http://127.0.0.1:1"})",
         [](const Host& h) { EXPECT_FALSE(h.staging_name); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Host h = make_host();
        h.handle_message(c.json);
        EXPECT_TRUE(h.load_in_progress);
        EXPECT_STREQ(h.stage.name(), "Fetching");
        c.check(h);
    }
}

TEST(HostInit, SecondInitWhileLoading) {
    testkit::LogCapture quiet;
    Host h = make_host();
    h.handle_message(R"({"type":"init","baseUrl":"http://127.0.0.1:1"})");
    ASSERT_TRUE(h.load_in_progress);
    h.handle_message(R"({"type":"init","gen":3})");
    EXPECT_FALSE(h.deferred_init);
    EXPECT_EQ(h.generation, 3u);  // no new load: only the generation changes
    h.handle_message(R"({"type":"init","retry":true,"gen":4})");
    EXPECT_TRUE(h.deferred_init);
    EXPECT_EQ(h.generation, 3u);  // kept for later: the generation waits with it
    h.handle_message(R"({"type":"init","region":"nl"})");
    EXPECT_EQ(core::read_text_or(*h.deferred_init, "region", ""), "nl");
}

}  // namespace
}  // namespace dv::native
