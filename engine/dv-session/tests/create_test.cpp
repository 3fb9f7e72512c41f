#include "dv-session/create.hpp"

#include "dv-core/env.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-session/hooks.hpp"
#include "session_fixture.hpp"
#include "testkit/sample_world.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dv::session {
namespace {

using testing::core_world_store;
using testing::headless_gpu;
using testing::make_session;
using testing::text_bytes;

// Log lines of the session, gathered for the test that reads them.
struct LogCapture {
    LogCapture() {
        session_hooks_reset_for_tests();
        session_set_log_sink([this](std::string_view t) { lines->push_back(std::string(t)); });
    }
    ~LogCapture() { session_hooks_reset_for_tests(); }
    bool has_prefix(std::string_view p) const {
        for (const auto& l : *lines)
            if (l.starts_with(p)) return true;
        return false;
    }
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
};

TEST(CreateSession, BuildsACoreWorldSessionWithTheRecordsStartValues) {
    const auto gpu = headless_gpu();
    CreateParams params = testing::desktop_params();
    params.touch = true;
    params.quality = "max";
    auto s = make_session(gpu, core_world_store(), params);
    ASSERT_TRUE(s.has_value()) << s.error();
    const Session& session = **s;
    EXPECT_EQ(session.quality_machine.name, "max");
    EXPECT_EQ(session.start_machine.phase(), StartPhase::Loading);
    EXPECT_EQ(fsm_state_name(session.view_machine.state()), std::string("Menu"));
    EXPECT_EQ(session.view_size, (std::pair<std::uint32_t, std::uint32_t>{640, 360}));
    EXPECT_FLOAT_EQ(session.view.aspect, 640.0f / 360.0f);
    EXPECT_EQ(session.view.dir, (std::array<float, 3>{0.0f, 0.0f, -1.0f}));
    // The eye is the player's start relative to the game's origin.
    const auto origin = session.game.get_origin();
    EXPECT_FLOAT_EQ(session.view.eye[0], static_cast<float>(session.game.get_spawn().x - origin.first));
    EXPECT_FLOAT_EQ(session.view.eye[2], static_cast<float>(session.game.get_spawn().z - origin.second));
    EXPECT_TRUE(session.visible);
    EXPECT_TRUE(session.touch_ui);
    EXPECT_FALSE(session.phone);
    EXPECT_EQ(session.max_in_flight, 2u);
    EXPECT_DOUBLE_EQ(session.autodrive_speed, 16.0);
    EXPECT_DOUBLE_EQ(session.chunk_budget_ms, -1.0);
    EXPECT_GE(session.audio_sources.capacity(), 8u);
    EXPECT_FALSE(session.flavour_state);  // core worlds have no street flavour streaming
    EXPECT_FALSE(session.crop_state);
    EXPECT_EQ(session.tile_id_base, 0u);
    EXPECT_FALSE(session.overlays.has_value());
    EXPECT_EQ(session.device_lost_text(), "");
}

TEST(CreateSession, AWorldThatFailsAfterTheRendererGivesTheLoadersText) {
    const auto gpu = headless_gpu();
    render::AssetStore store = core_world_store();
    store.take("core/heights.bin.gz");
    auto s = make_session(gpu, store);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), "core/heights.bin.gz ontbreekt");

    // Without the renderer's files the renderer's own text comes back, before any world file is read.
    auto bare = make_session(gpu, render::AssetStore{});
    ASSERT_FALSE(bare.has_value());
    EXPECT_EQ(bare.error(), "index.json missing");
}

TEST(CreateSession, PhoneModeSetsTheMemoryBudgetAndDesktopClearsIt) {
    const auto gpu = headless_gpu();
    CreateParams phone = testing::desktop_params();
    phone.phone = true;
    auto s = make_session(gpu, core_world_store(), phone);
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(core::mem_budget_limit(), 48ull * 1024 * 1024);
    EXPECT_TRUE((*s)->phone);
    auto d = make_session(gpu, core_world_store());
    ASSERT_TRUE(d.has_value()) << d.error();
    EXPECT_EQ(core::mem_budget_limit(), 0u);
}

TEST(CreateSession, StoredValuesHudGetsTheFirstAndTheGameStoreKeepsTheLast) {
    const auto gpu = headless_gpu();
    CreateParams p = testing::desktop_params();
    p.store = {{"dravena.hudOnboarding", R"({"sessions":3})"},
               {"other", "x"},
               {"dravena.hudOnboarding", R"({"sessions":9})"}};
    EXPECT_EQ(hud_onboarding_text(p.store), R"({"sessions":3})");
    EXPECT_EQ(hud_onboarding_text({}), "{}");
    auto s = make_session(gpu, core_world_store(), p);
    ASSERT_TRUE(s.has_value()) << s.error();
    ASSERT_TRUE((*s)->game.store);
    EXPECT_EQ((*s)->game.store->get("dravena.hudOnboarding"), std::optional<std::string>(R"({"sessions":9})"));
    EXPECT_EQ((*s)->game.store->get("other"), std::optional<std::string>("x"));
}

TEST(CreateSession, TheDeviceLossCallbackOutlivesTheSession) {
    LogCapture log;
    const auto gpu = headless_gpu();
    {
        auto s = make_session(gpu, core_world_store());
        ASSERT_TRUE(s.has_value()) << s.error();
        EXPECT_TRUE(log.has_prefix("renderer built in "));
    }
    // The session is gone; the device still calls back and must not touch it.
    gpu::Device device = gpu.device;
    device.destroy();
    EXPECT_TRUE(log.has_prefix("device lost: Destroyed: "));
}

TEST(CreateSession, ADeviceLossIsKeptForTheHost) {
    const auto gpu = headless_gpu();
    auto s = make_session(gpu, core_world_store());
    ASSERT_TRUE(s.has_value()) << s.error();
    gpu::Device device = gpu.device;
    device.destroy();
    EXPECT_EQ((*s)->device_lost_text(), "Destroyed: Device was destroyed.");
}

TEST(CreateSession, TrafficOverrideReadsOnlyPlainUnsignedNumbersAndIsCapped) {
    struct Case {
        std::optional<std::string> value;
        std::optional<std::uint64_t> want;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"12", 12},
        {"+12", 12},
        {"0", 0},
        {"-3", std::nullopt},
        {"12 ", std::nullopt},
        {" 12", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"1.5", std::nullopt},
        {"123456789012345678901", std::nullopt},  // 21 digits overflow
        {"100000", kTrafficOverrideMax},           // a huge pool would only exhaust memory
        {std::to_string(kTrafficOverrideMax), kTrafficOverrideMax},
    };
    for (const Case& c : cases) EXPECT_EQ(traffic_override(c.value), c.want) << c.value.value_or("<unset>");
}

TEST(CreateSession, BuildsOnTheSampleWorld) {
    // The files as the start-up loader stores them: below the content version, the region folder
    // and the data folders, by their names.
    const std::uint64_t seed = 5;  // content version "00000005"
    render::AssetStore store;
    for (const auto& [url, bytes] : testkit::sample_world_tree(seed).files) {
        std::string path = url;
        for (const std::string& prefix : {std::string("/data/baked/velmar/v/00000005/"), std::string("/data/baked/shared/v/5a5a0001/"),
                                         std::string("/data/regions/velmar/"), std::string("/data/"), std::string("/engine/")})
            if (path.starts_with(prefix)) {
                path = path.substr(prefix.size());
                break;
            }
        if (!path.starts_with("/")) store.put(path, bytes);
    }
    const auto gpu = headless_gpu();
    auto s = make_session(gpu, store);
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ((*s)->start_machine.phase(), StartPhase::Loading);
}

}  // namespace
}  // namespace dv::session
