// The host with a running play session on the sample world: messages read by their rules and
// reaching the session, the interface's asset answers, the results intake, pacing and the report.
#include "dv-core/json_read.hpp"
#include "dv-native/capi_access.hpp"
#include "dv-native/dvn.h"
#include "dv-native/host.hpp"
#include "dv-session/session.hpp"
#include "loopback_server.hpp"
#include "temp_dir.hpp"
#include "testkit/capture.hpp"
#include "testkit/map_generator.hpp"
#include "testkit/sample_chunks.hpp"
#include "testkit/sample_world.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace dv::native {
namespace {

using core::Json;

std::vector<Json> drain(DvnEngine* e) {
    std::vector<Json> out;
    while (char* text = dvn_poll_message(e)) {
        if (auto j = core::parse_json(text)) out.push_back(*j);
        dvn_free_string(text);
    }
    return out;
}

// One engine on the sample world, built once for the suite and ticked to Live.
class LiveEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        site_ = new test::TempDir;
        cache_ = new test::TempDir;
        testkit::write_content_tree(testkit::sample_world_tree(3), site_->path());
        server_ = new test::LoopbackServer(site_->path());
        dvn_set_host_kind(2);
        engine_ = dvn_create(nullptr, 320, 180, 1.0f, (cache_->path() / "net").string().c_str());
        const std::string init = R"({"type":"init","phone":false,"gen":1,"baseUrl":")" + server_->origin() + "\"}";
        dvn_message(engine_, init.c_str());
        for (int i = 0; i < 4000 && !engine_host(engine_).has_session(); ++i) {
            dvn_frame(engine_, now_ += 16.0);
            drain(engine_);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    static void TearDownTestSuite() {
        dvn_destroy(engine_);
        delete server_;
        delete cache_;
        delete site_;
    }
    void SetUp() override { ASSERT_TRUE(engine_host(engine_).has_session()) << "the sample world did not go Live"; }

    static Host& host() { return engine_host(engine_); }
    static session::Session& session() { return *host().session; }
    static std::vector<Json> frames(int n, double step = 16.0) {
        std::vector<Json> out;
        for (int i = 0; i < n; ++i) {
            dvn_frame(engine_, now_ += step);
            for (auto& m : drain(engine_)) out.push_back(std::move(m));
        }
        return out;
    }

    static inline test::TempDir* site_ = nullptr;
    static inline test::TempDir* cache_ = nullptr;
    static inline test::LoopbackServer* server_ = nullptr;
    static inline DvnEngine* engine_ = nullptr;
    static inline double now_ = 0.0;
};

// Members of the wrong type count as absent and take their default; numbers out of range are
// clamped where the receiver clamps.
TEST_F(LiveEngine, MessagesReadByTheirRules) {
    struct Case {
        const char* message;
        std::function<bool()> holds;
    };
    const Case cases[] = {
        {R"({"type":"tilt","v":"left"})", [] { return session().tilt_steer_ui == 0.0f; }},
        {R"({"type":"tilt","v":2.5})", [] { return session().tilt_steer_ui == 1.0f; }},
        {R"({"type":"tilt","v":-0.9})", [] { return session().tilt_steer_ui == -0.9f; }},
        {R"({"type":"tilt"})", [] { return session().tilt_steer_ui == 0.0f; }},
        {R"({"type":"autospeed","v":"fast"})", [] { return session().autodrive_speed == 16.0; }},
        {R"({"type":"autospeed","v":500})", [] { return session().autodrive_speed == 70.0; }},
        {R"({"type":"autospeed","v":-3})", [] { return session().autodrive_speed == 0.0; }},
        {R"({"type":"auto","on":1})", [] { return !session().autodrive_on; }},
        {R"({"type":"auto","on":true})", [] { return session().autodrive_on; }},
        {R"({"type":"auto"})", [] { return !session().autodrive_on; }},
        {R"({"type":"controls","throttle":"1","steer":0.25,"flags":255})",
         [] {
             const auto& c = session().hw_input;
             return c.throttle == 0.0f && c.steer == 0.25f && c.flags[0] == 1 && c.flags[6] == 1 && c.flags[7] == 0 &&
                    c.flags[8] == 0;
         }},
        {R"({"type":"controls","throttle":0.5,"flags":"3"})",
         [] { return session().hw_input.throttle == 0.5f && session().hw_input.flags[0] == 0; }},
        {R"({"type":"controls","flags":128})", [] { return session().hw_input.flags[0] == 0 && session().hw_input.flags[7] == 0; }},
        {R"({"type":"mute","muted":"yes"})", [] { return !host().muted; }},
        {R"({"type":"mute","muted":true})", [] { return host().muted; }},
        {R"({"type":"showroom-pos","nx":"left"})", [] { return !host().showroom_pos_set; }},
        {R"({"type":"showroom-pos","nx":0.25})", [] { return host().showroom_pos_set && host().showroom_pos == 0.25f; }},
        {R"({"type":"quality","name":"laag"})", [] { return session().quality_name() == "laag" && !host().quality_governor; }},
        {R"({"type":"quality","name":"Hoog"})", [] { return session().quality_name() == "laag"; }},
        {R"({"type":"quality","name":7})", [] { return host().quality_governor.has_value(); }},
        {R"({"type":"pause","on":0})", [] { return host().paused; }},
        {R"({"type":"pause","on":false})", [] { return !host().paused; }},
        {R"({"type":"visible","visible":"no"})", [] { return session().visible; }},
    };
    for (const auto& c : cases) {
        dvn_message(engine_, c.message);
        EXPECT_TRUE(c.holds()) << c.message;
    }
    frames(2);
}

// The interface may only answer the liveries the host asked for: any other path, the world's own
// documents included, is left alone.
TEST_F(LiveEngine, AssetAnswersOnlyForAskedLiveries) {
    const render::AssetStore& store = session().content;
    const auto index_before = store.read("index.json");
    dvn_message(engine_, R"({"type":"asset","path":"index.json","b64":"e30="})");
    EXPECT_EQ(store.read("index.json"), index_before);
    dvn_message(engine_, R"({"type":"asset","path":"livery/unasked.json","b64":"e30="})");
    EXPECT_FALSE(store.contains("livery/unasked.json"));

    // The renderer asks for a livery: one "asset-wanted" on a request round, never a second.
    store.set_textures_on_demand(true);
    (void)store.get("livery/red.json");
    int wanted = 0;
    for (const auto& m : frames(24))
        if (m["type"] == "asset-wanted") {
            EXPECT_EQ(m["path"], "livery/red.json");
            ++wanted;
        }
    (void)store.get("livery/red.json");
    for (const auto& m : frames(24)) wanted += m["type"] == "asset-wanted";
    EXPECT_EQ(wanted, 1);
    dvn_message(engine_, R"({"type":"asset","path":"livery/red.json","b64":"e30="})");
    EXPECT_EQ(store.read("livery/red.json"), (render::Bytes{'{', '}'}));
}

// Requests are answered from the session; "boat" with a command runs it and carries no state.
TEST_F(LiveEngine, RequestsAnsweredFromTheSession) {
    dvn_message(engine_, R"({"type":"career","id":"c1"})");
    dvn_message(engine_, R"({"type":"police","id":2})");
    dvn_message(engine_, R"({"type":"boat","id":[3]})");
    const auto out = drain(engine_);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]["type"], "career-state");
    EXPECT_EQ(out[0]["id"], "c1");
    EXPECT_EQ(out[1]["type"], "police");
    EXPECT_EQ(out[1]["id"], 2);
    EXPECT_EQ(out[2]["type"], "boat");
    EXPECT_EQ(out[2]["id"], Json::array({3}));
}

// The state document every 250 ms carries the host's figures; frames are handed to the host.
TEST_F(LiveEngine, FramesStateAndSharedSlots) {
    const auto out = frames(40);
    int states = 0;
    for (const auto& m : out) {
        if (m["type"] != "state") continue;
        ++states;
        const Json& s = m["state"];
        EXPECT_EQ(s["machines"]["host"]["state"], "Live");
        EXPECT_TRUE(s["streamWork"].is_object());
        EXPECT_TRUE(s["power"]["world"].is_array());
        EXPECT_FALSE(s.contains("mem"));
        EXPECT_TRUE(s["machines"].contains("furniture"));
    }
    EXPECT_GE(states, 2);
    std::uint32_t slot = 9;
    std::uint64_t value = 0;
    EXPECT_TRUE(dvn_next_frame(engine_, &slot, &value));
    EXPECT_LT(slot, 2u);
}

// Below 60 fps a tick that comes too early only asks for audio; its time is not kept.
TEST_F(LiveEngine, PacingSkipBelowSixtyFps) {
    dvn_message(engine_, R"({"type":"covered","on":true})");  // 10 fps
    frames(1, 200.0);
    const double kept = host().last_tick_time;
    const std::uint64_t counted = host().frame_counter;
    frames(1, 20.0);
    EXPECT_EQ(host().last_tick_time, kept);
    EXPECT_EQ(host().frame_counter, counted);
    frames(1, 100.0);
    EXPECT_GT(host().last_tick_time, kept);
    dvn_message(engine_, R"({"type":"covered","on":false})");
}

// The performance report is written beside the cache folder every five seconds of play.
TEST_F(LiveEngine, PerformanceReportAfterStart) {
    const auto file = cache_->path() / "dv-perf.json";
    std::filesystem::remove(file);
    frames(4, 2000.0);
    EXPECT_FALSE(std::filesystem::exists(file));  // not started yet
    dvn_message(engine_, R"({"type":"start"})");
    frames(8, 1000.0);
    ASSERT_TRUE(std::filesystem::exists(file));
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const auto report = core::parse_json(text);
    ASSERT_TRUE(report);
    for (const char* key : {"adapter", "last5s", "power", "size", "slowFrames", "state", "summary", "tilt"})
        EXPECT_TRUE(report->contains(key)) << key;
    EXPECT_EQ((*report)["size"], Json::array({320, 180}));
    EXPECT_GT((*report)["last5s"]["frames"].get<std::uint64_t>(), 0u);
    EXPECT_EQ((*report)["state"]["machines"]["host"]["state"], "Live");
}

// What the interface set while there was no session reaches the new one before its first frame.
TEST(HostStartup, SettingsSentBeforeTheSessionReachIt) {
    test::TempDir site;
    testkit::write_content_tree(testkit::sample_world_tree(4), site.path());
    test::LoopbackServer server(site.path());
    dvn_set_host_kind(2);
    DvnEngine* e = dvn_create(nullptr, 160, 90, 1.0f, nullptr);
    ASSERT_NE(e, nullptr);
    Host& h = engine_host(e);
    dvn_message(e, R"({"type":"showroom-pos","nx":0.5})");
    dvn_message(e, R"({"type":"touchsettings","json":"{\"tilt\":true}"})");
    dvn_message(e, R"({"type":"quality","name":"midden"})");
    dvn_message(e, R"({"type":"start"})");
    dvn_message(e, R"({"type":"pause","on":true})");
    dvn_message(e, (R"({"type":"init","phone":false,"quality":"hoog","baseUrl":")" + server.origin() + "\"}").c_str());
    double now = 0;
    for (int i = 0; i < 4000 && !h.has_session(); ++i) {
        dvn_frame(e, now += 16.0);
        drain(e);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(h.has_session());
    const session::Session& s = *h.session;
    EXPECT_EQ(s.showroom_pos_set, 1u);
    EXPECT_EQ(s.showroom_pos, 0.5f);
    EXPECT_TRUE(s.touch_settings.tilt);
    EXPECT_TRUE(s.started);    // started before the world came: the new session starts driving
    EXPECT_TRUE(s.is_idle());  // and stays paused
    dvn_destroy(e);
}

// The town's chunks are streamed: their world part reaches the game as ground tiles and the car
// comes to rest on that ground.
TEST_F(LiveEngine, ChunksBringTheGroundAndTheCarRestsOnIt) {
    const testkit::GeneratedMap map = testkit::generate_map({3, 0.25});
    const auto chunks = testkit::sample_chunks(map);
    ASSERT_FALSE(chunks.empty());
    std::size_t ground_tiles = 0;
    for (const auto& c : chunks) ground_tiles += c.ground.size();
    auto all_loaded = [&] {
        const auto& loaded = session().game.stream.loaded;
        for (const auto& c : chunks) {
            const auto it = loaded.find(c.key);
            if (it == loaded.end() || it->second.size() != c.ground.size()) return false;
        }
        return true;
    };
    for (int i = 0; i < 2000 && !all_loaded(); ++i) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(all_loaded()) << "the chunks' ground did not reach the game";
    EXPECT_EQ(session().game.memory_figures()[1], ground_tiles);

    // Let the car settle, then it stands on the ground: never below the terrain the tiles follow, and
    // at rest (the start spot may be a bridge deck above the terrain).
    frames(120);
    const auto& car = session().game.player.vehicle;
    const double ground = testkit::sample_terrain_height(map, car.x, car.z);
    EXPECT_GT(car.y, ground - 0.2) << "the car fell through the ground";
    const double y = car.y;
    frames(60);
    EXPECT_NEAR(session().game.player.vehicle.y, y, 0.05) << "the car is still moving up or down";
}

// Results without a session: late-data back-off, decoded chunks kept, tile answers cleared.
TEST(HostIntake, ResultsWithoutASession) {
    testkit::LogCapture log;
    dvn_set_host_kind(2);
    DvnEngine* e = dvn_create(nullptr, 64, 64, 1.0f, nullptr);
    ASSERT_NE(e, nullptr);
    Host& h = engine_host(e);
    for (int i = 0; i < 3; ++i)
        h.results_sender->send(LateDownloadFailed{LateDownloadFailed::Which::Smash, "HTTP status 404"});
    h.results_sender->send(ChunkDecoded{"3_4", {}, {}, 5.0, true, false, false, false});
    h.requested_chunks.insert("1_2");
    h.results_sender->send(LogicTileFetched{"1_2", nullptr, {}});
    dvn_frame(e, 16.0);
    EXPECT_TRUE(log.contains("smash data missing (HTTP status 404): asked again in 2 s"));
    EXPECT_TRUE(log.contains("smash data missing (HTTP status 404): asked again in 4 s"));
    EXPECT_TRUE(log.contains("smash data missing (HTTP status 404): asked again in 8 s"));
    EXPECT_EQ(h.smash_fetch.failures(), 3u);
    ASSERT_EQ(h.ready_queue.size(), 1u);
    EXPECT_EQ(h.decoded, 1u);
    EXPECT_EQ(h.decode_ms_total, 5.0);
    EXPECT_FALSE(h.requested_chunks.contains("1_2"));
    // An unreadable file counts as a failure too, so the next download waits longer.
    h.results_sender->send(SmashData{fail(std::string("bad json"))});
    h.results_sender->send(LateDownloadFailed{LateDownloadFailed::Which::Smash, "timeout"});
    dvn_frame(e, 32.0);
    EXPECT_TRUE(log.contains("furniture / smash data: bad json"));
    EXPECT_TRUE(log.contains("smash data missing (timeout): asked again in 32 s"));
    dvn_destroy(e);
}

}  // namespace
}  // namespace dv::native
