// The C interface from the outside: neutral answers for null handles, the panic guard, the shared
// frame entries, and the main road of "init" against a loopback content server.
#include "dv-core/env.hpp"
#include "dv-gpu/headless.hpp"
#include "dv-core/json_read.hpp"
#include "dv-native/capi_access.hpp"
#include "dv-native/dvn.h"
#include "loopback_server.hpp"
#include "temp_dir.hpp"
#include "testkit/capture.hpp"
#include "testkit/content_tree.hpp"
#include "testkit/sample_world.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace dv::native {
namespace {

using core::Json;

std::vector<Json> drain(DvnEngine* e) {
    std::vector<Json> out;
    while (char* text = dvn_poll_message(e)) {
        auto j = core::parse_json(text);
        dvn_free_string(text);
        if (j) out.push_back(*j);
    }
    return out;
}

struct Engine {
    DvnEngine* e = nullptr;
    explicit Engine(const char* cache = nullptr) {
        dvn_set_host_kind(2);
        e = dvn_create(nullptr, 320, 180, 1.0f, cache);
    }
    ~Engine() { dvn_destroy(e); }
};

TEST(CApi, NullHandlesGiveNeutralResults) {
    EXPECT_EQ(dvn_target_fps(nullptr), 60u);
    EXPECT_EQ(dvn_poll_message(nullptr), nullptr);
    EXPECT_EQ(dvn_audio_ring(nullptr), nullptr);
    float buf[4];
    EXPECT_EQ(dvn_audio_pull(nullptr, buf, 2), 0u);
    std::uint32_t slot;
    std::uint64_t value;
    EXPECT_FALSE(dvn_next_frame(nullptr, &slot, &value));
    std::uint8_t info[48];
    EXPECT_FALSE(dvn_gpu_interop_info(nullptr, info));
    EXPECT_FALSE(dvn_net_in(nullptr, info, 4));
    EXPECT_EQ(dvn_net_out(nullptr, info, 48), 0);
    dvn_frame(nullptr, 1.0);
    dvn_message(nullptr, "{}");
    dvn_destroy(nullptr);
    dvn_free_string(nullptr);
    dvn_set_host_kind(0);
    EXPECT_EQ(dvn_create(nullptr, 10, 10, 1.0f, nullptr), nullptr);
}

TEST(CApi, SharedFrameEntries) {
    Engine en;
    ASSERT_NE(en.e, nullptr);
    std::uint8_t info[48] = {};
    ASSERT_TRUE(dvn_gpu_interop_info(en.e, info));
    EXPECT_EQ(info[0], 1);                       // generation
    EXPECT_EQ(info[40] | (info[41] << 8), 320);  // width
    EXPECT_EQ(info[44] | (info[45] << 8), 180);
    EXPECT_FALSE(dvn_win_copy_fence(en.e, 0));
    EXPECT_TRUE(dvn_win_copy_fence(en.e, 12345));
    auto& frames = *engine_host(en.e).shared_frames;
    frames.publish();
    std::uint32_t slot = 9;
    std::uint64_t value = 0;
    EXPECT_FALSE(dvn_next_frame(en.e, nullptr, &value));  // a null out pointer still takes it
    EXPECT_FALSE(dvn_next_frame(en.e, &slot, &value));
    frames.publish();
    ASSERT_TRUE(dvn_next_frame(en.e, &slot, &value));
    EXPECT_EQ(slot, 1u);
    EXPECT_EQ(value, 2u);
    dvn_release_frame_slot(en.e, 2, 7);
    dvn_release_frame_slot(en.e, 1, 7);
    EXPECT_EQ(frames.release_value(1), 7u);
    dvn_resize(en.e, 640, 360, 1.0f);
    ASSERT_TRUE(dvn_gpu_interop_info(en.e, info));
    EXPECT_EQ(info[0], 2);
}

TEST(CApi, PanicPoisonsOnceAndInitRecovers) {
    testkit::LogCapture log;
    Engine en;
    ASSERT_NE(en.e, nullptr);
    Host& h = engine_host(en.e);
    h.fault_probe = [](std::string_view entry) {
        if (entry == "frame" || entry == "resize") throw std::runtime_error("boom");
    };
    dvn_frame(en.e, 16.0);
    dvn_resize(en.e, 10, 10, 1.0f);
    auto msgs = drain(en.e);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]["type"], "error");
    EXPECT_EQ(msgs[0]["fatal"], true);
    EXPECT_EQ(msgs[0]["hostStage"], "Poisoned");
    ASSERT_TRUE(msgs[0]["panic"].is_object());
    EXPECT_EQ(msgs[0]["panic"]["msg"], "boom");
    EXPECT_TRUE(log.contains("[dv-native] panic in frame: boom"));
    dvn_message(en.e, R"({"type":"start"})");
    EXPECT_FALSE(h.started);
    h.fault_probe = nullptr;
    dvn_message(en.e, R"({"type":"init","baseUrl":"http://127.0.0.1:1","gen":5})");
    Host& after = engine_host(en.e);
    EXPECT_FALSE(after.poisoned);
    EXPECT_STREQ(after.stage.name(), "Fetching");
    EXPECT_EQ(after.stage.status_json()["from"], "Idle");
    EXPECT_EQ(after.generation, 5u);
    EXPECT_TRUE(drain(en.e).empty());  // the old error is not carried over
}

TEST(CApi, InvalidUtf8AndStrings) {
    Engine en;
    ASSERT_NE(en.e, nullptr);
    dvn_message(en.e, "{\"type\":\"perf\",\"id\":\"\xC3\x28\"}");
    EXPECT_TRUE(drain(en.e).empty());
    dvn_message(en.e, R"({"type":"perf","id":"é"})");
    auto msgs = drain(en.e);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]["id"], "é");
}

TEST(CApi, AudioStartsOnceAndPullsSilenceWithoutASession) {
    Engine en;
    ASSERT_NE(en.e, nullptr);
    dvn_audio_start(en.e, 48000);
    dvn_audio_start(en.e, 22050);
    EXPECT_EQ(engine_host(en.e).sample_rate, 48000u);
    DvnAudioRing* ring = dvn_audio_ring(en.e);
    ASSERT_NE(ring, nullptr);
    std::vector<float> out(2 * 480, 1.0f);
    EXPECT_EQ(dvn_audio_pull(ring, out.data(), 480), 0u);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(dvn_audio_pull(ring, nullptr, 480), 0u);
    dvn_message(en.e, R"({"type":"audio-stats"})");
    auto msgs = drain(en.e);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]["rate"], 48000);
    EXPECT_EQ(msgs[0]["underruns"], 1);
    release_audio_ring(ring);
}

TEST(CApi, UpdaterSaysItIsNotBuilt) {
    char* before = dvn_update_state();
    if (before == nullptr) {
        dvn_update_start("https://feed.example", "1.0");
        dvn_update_start("https://other.example", "2.0");
    } else {
        dvn_free_string(before);
    }
    char* state = dvn_update_state();
    ASSERT_NE(state, nullptr);
    auto j = core::parse_json(state);
    dvn_free_string(state);
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)["state"], "error");
    EXPECT_EQ((*j)["feed"], "https://feed.example");
}

// "init" against a loopback server: the files come in, the session is built and the stage goes
// Live; the frames that follow send the state document; a second "init" starts over through a
// world reset.
TEST(CApi, InitBuildsTheSessionFromALoopbackServer) {
    testkit::LogCapture log;
    test::TempDir site, cache;
    testkit::write_content_tree(testkit::sample_world_tree(1), site.path());
    test::LoopbackServer server(site.path());
    Engine en(cache.path().string().c_str());
    ASSERT_NE(en.e, nullptr);
    const std::string init = R"({"type":"init","region":"velmar","phone":false,"gen":3,"baseUrl":")" + server.origin() + "/\"}";
    dvn_message(en.e, init.c_str());
    std::vector<Json> seen;
    bool live = false, state = false;
    for (int i = 0; i < 3000 && !(live && state); ++i) {
        dvn_frame(en.e, i * 16.0);
        for (auto& m : drain(en.e)) {
            ASSERT_NE(m["type"], "error") << m.dump();
            live = live || m["hostStage"] == "Live";
            state = state || m["type"] == "state";
            seen.push_back(m);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(live);
    EXPECT_TRUE(state);
    std::vector<std::string> stages;
    for (const auto& m : seen) {
        EXPECT_EQ(m["gen"], 3);
        EXPECT_EQ(m["region"], "velmar");
        if (m["type"] == "progress" && m["stage"] == "graphics") {
            EXPECT_EQ(m["hostStage"], "Staged");
        }
        if (m["type"] == "progress" && m["stage"] == "environment") {
            EXPECT_EQ(m["hostStage"], "Building");
            EXPECT_EQ(m["value"].get<double>(), static_cast<double>(0.9f));
        }
        if (m["type"] == "progress") stages.push_back(m["stage"]);
    }
    ASSERT_GE(stages.size(), 2u);
    EXPECT_NE(std::find(stages.begin(), stages.end(), "graphics"), stages.end());
    EXPECT_EQ(stages.back(), "environment");
    EXPECT_TRUE(engine_host(en.e).has_session());
    EXPECT_TRUE(log.contains("[fsm] host: Building -> Live (built)"));
    EXPECT_TRUE(log.contains("[dv-native] session created in "));
    EXPECT_GE(server.total_hits(), 3u);
    dvn_message(en.e, init.c_str());  // same region, not a retry: the loaded world stays
    EXPECT_TRUE(engine_host(en.e).has_session());
    const std::string retry = init.substr(0, init.size() - 1) + R"(,"retry":true})";
    dvn_message(en.e, retry.c_str());
    EXPECT_FALSE(engine_host(en.e).has_session());
    EXPECT_STREQ(engine_host(en.e).stage.name(), "Fetching");
    EXPECT_TRUE(log.contains("[fsm] host: Live -> Idle (world reset)"));
}

// The start-up sound set is asked for once per engine; what arrives waits for a session's engine.
TEST(CApi, StartupSoundSetIsRequestedOnce) {
    testkit::LogCapture log;
    test::TempDir site, cache;
    testkit::write_content_tree(testkit::regional_content_tree(), site.path());
    std::filesystem::create_directories(site.path() / "audio" / "cars" / "banks");
    std::filesystem::create_directories(site.path() / "audio" / "ambient");
    std::ofstream(site.path() / "audio" / "cars" / "banks" / "petrol4.wav") << "RIFF";
    std::ofstream(site.path() / "audio" / "cars" / "banks" / "petrol4.json") << "{}";
    std::ofstream(site.path() / "audio" / "ambient" / "ambient.json") << "{}";
    test::LoopbackServer server(site.path());
    Engine en(cache.path().string().c_str());
    ASSERT_NE(en.e, nullptr);
    const std::string init = R"({"type":"init","phone":false,"baseUrl":")" + server.origin() + "\"}";
    dvn_message(en.e, init.c_str());
    EXPECT_EQ(engine_host(en.e).car_sounds_requested, false);  // audio not started yet
    dvn_audio_start(en.e, 48000);
    EXPECT_TRUE(engine_host(en.e).car_sounds_requested);
    bool done = false, bank = false;
    for (int i = 0; i < 3000 && !(done && bank); ++i) {
        dvn_frame(en.e, i * 16.0);
        drain(en.e);
        for (const auto& m : engine_host(en.e).deferred_audio) {
            done = done || std::holds_alternative<AmbientDone>(m);
            if (auto* a = std::get_if<AudioAsset>(&m)) bank = bank || (a->kind == "bank" && a->name == "petrol4");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(done);
    EXPECT_TRUE(bank);
    EXPECT_EQ(server.hits("/audio/cars/banks/petrol4.json"), 1u);
    EXPECT_GE(server.hits("/audio/siren-nl.wav"), 1u);
    dvn_message(en.e, (init.substr(0, init.size() - 1) + R"(,"retry":true})").c_str());
    for (int i = 0; i < 50; ++i) dvn_frame(en.e, 1e5 + i * 16.0);
    EXPECT_EQ(server.hits("/audio/cars/banks/petrol4.json"), 1u);
}

}  // namespace
}  // namespace dv::native

namespace dv::native {
namespace {

TEST(CApiCreate, AdapterByNameFallsBackWithALogLine) {
    testkit::LogCapture log;
    core::set_env_switch("DV_GPU", "NO-SUCH-CARD");
    {
        Engine en;
        EXPECT_NE(en.e, nullptr);
    }
    EXPECT_TRUE(log.contains("DV_GPU=no-such-card: no such adapter, taking the high-performance one"));
    core::set_env_switch("DV_GPU", "HEADLESS");
    {
        Engine en;
        ASSERT_NE(en.e, nullptr);
        EXPECT_EQ(engine_host(en.e).gpu.adapter_desc, "Dravena headless (Headless)");
    }
    core::set_env_switch("DV_GPU", std::nullopt);
    EXPECT_TRUE(log.contains("adapter Dravena headless (Headless), shared frames 320x180"));
}

}  // namespace
}  // namespace dv::native

namespace dv::native {
namespace {

TEST(CApiCreate, WindowSurfaceIsClearedWhileLoading) {
    testkit::LogCapture log;
    int window = 0;
    dvn_set_host_kind(0);
    DvnEngine* e = dvn_create(&window, 200, 100, 1.0f, nullptr);
    ASSERT_NE(e, nullptr);
    Host& h = engine_host(e);
    ASSERT_TRUE(h.surface);
    EXPECT_FALSE(h.shared_frames);
    EXPECT_EQ(h.surface_config.format, gpu::TextureFormat::Bgra8Unorm);
    EXPECT_EQ(h.surface_config.view_formats, std::vector<gpu::TextureFormat>{gpu::TextureFormat::Bgra8UnormSrgb});
    EXPECT_TRUE(log.contains("surface Bgra8Unorm Auto 200x100 (p3 false, hdr false)") ||
                log.contains("200x100 (p3 false, hdr false)"));
    dvn_frame(e, 16.0);
    dvn_frame(e, 32.0);
    EXPECT_EQ(h.surface->presented(), 2u);
    std::uint8_t info[48];
    EXPECT_FALSE(dvn_gpu_interop_info(e, info));
    EXPECT_FALSE(dvn_win_copy_fence(e, 5));
    gpu::headless_resize_surface(*h.surface, 300, 150);  // the window grows, then the host says so
    dvn_resize(e, 300, 150, 1.0f);
    dvn_frame(e, 48.0);
    EXPECT_EQ(h.surface->presented(), 3u);
    dvn_destroy(e);
    dvn_set_host_kind(2);
}

}  // namespace
}  // namespace dv::native
