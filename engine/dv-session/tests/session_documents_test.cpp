// The documents and commands on a real session over the generated town.
#include "dv-core/json_read.hpp"
#include "dv-session/session.hpp"
#include "session_fixture.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace dv::session {
namespace {

using core::Json;

class SessionDocuments : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gpu_ = new testing::Gpu(testing::headless_gpu());
    }
    static void TearDownTestSuite() {
        delete gpu_;
        gpu_ = nullptr;
    }
    void SetUp() override {
        auto s = testing::make_session(*gpu_, testing::core_world_store());
        ASSERT_TRUE(s.has_value()) << s.error();
        session = *s;
    }
    Session& s() { return *session; }

    static testing::Gpu* gpu_;
    std::shared_ptr<Session> session;
};
testing::Gpu* SessionDocuments::gpu_ = nullptr;

std::set<std::string> keys_of(const Json& obj) {
    std::set<std::string> keys;
    for (const auto& [k, v] : obj.items()) keys.insert(k);
    return keys;
}

TEST_F(SessionDocuments, StatusForms) {
    s().content.put("cars/zz.bin", render::Bytes(3000, 1));
    s().content.put("cars/aa.bin", render::Bytes(3000, 2));
    const Json brief = s().status_json(false);
    EXPECT_EQ(brief.size(), 70u);
    EXPECT_EQ(brief["assetTop"], Json::array());
    EXPECT_TRUE(brief["mem"].is_null());
    EXPECT_EQ(keys_of(brief["machines"]), (std::set<std::string>{"frame", "jobs", "quality", "sound", "start", "view"}));
    EXPECT_EQ(brief["quality"], "hoog");
    EXPECT_EQ(brief["x"], s().game.player.vehicle.x);
    EXPECT_TRUE(brief["heapOwners"].is_object());
    EXPECT_EQ(core::json_text(brief["breakers"]), R"({"bouwsteiger":[0,0],"fire":0,"kaaswiel":[0,0],"tankstation":[0,0]})");
    // The coverage test and the readiness agree on the same chunks.
    EXPECT_EQ(brief["groundCoverage"], brief["ground"]["ring"]);
    EXPECT_EQ(core::json_text(brief["handoff"]), R"({"driveFrames":0,"onScreen":false,"started":false})");

    std::uint64_t total = 0;
    std::uint64_t largest = 0;
    for (const auto& [path, size] : s().content.file_sizes()) {
        total += size;
        largest = std::max<std::uint64_t>(largest, size);
    }
    const Json full = s().status_json(true);
    EXPECT_EQ(full["assetBytes"], total);
    ASSERT_FALSE(full["assetTop"].empty());
    EXPECT_LE(full["assetTop"].size(), 10u);
    EXPECT_EQ(full["assetTop"][0][0], largest);
    if (largest == 3000) {
        EXPECT_EQ(full["assetTop"][0][1], "cars/zz.bin");
    }
    EXPECT_TRUE(full["mem"].is_object());
    // Building the document changes nothing it reads.
    EXPECT_EQ(core::json_text(s().status_json(false)["machines"]), core::json_text(brief["machines"]));
}

TEST_F(SessionDocuments, DiagnosticsFromTheRecord) {
    s().frames_submitted = 6;
    s().frames_acked = 2;
    s().gpu_completion->store(3);
    s().sim_step_histogram = {0, 4, 0, 0, 0, 1};
    const std::optional<Json> doc = core::parse_json(s().diag_json());
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ((*doc)["inFlight"], 3);
    EXPECT_EQ((*doc)["size"], Json::array({640, 360}));
    EXPECT_EQ((*doc)["format"], "Bgra8Unorm");
    EXPECT_EQ((*doc)["display"], "Srgb");
    EXPECT_EQ((*doc)["quality"], "hoog");
    EXPECT_EQ((*doc)["deviceLost"], "");
    EXPECT_EQ((*doc)["stepsHist"], Json::array({0, 4, 0, 0, 0, 1}));
}

TEST_F(SessionDocuments, CommandsTheSessionAnswersItself) {
    struct Case {
        const char* text;
        bool handled;
    };
    const Case cases[] = {
        {R"({"type":"farm"})", false},
        {R"({"type":"farm","action":"pause"})", false},
        {"not json", false},
        {R"({"type":"unknownKind"})", false},
        {R"({"type":"pause"} x)", false},
        {R"({"type":"cropDay","day":400})", true},
    };
    for (const Case& c : cases) EXPECT_EQ(s().handle_command(c.text), c.handled) << c.text;
    EXPECT_EQ(s().crop_day, 366.0f);
    EXPECT_TRUE(s().handle_command(R"({"type":"seasonDay","day":0})"));
    EXPECT_EQ(s().crop_day, 1.0f);
    EXPECT_TRUE(s().handle_command(R"({"type":"cropDay","day":"x"})"));
    EXPECT_FALSE(s().crop_day.has_value());

    // Subtitles never reach the game: the remembered pause and the game's flag stay as they were.
    s().game.paused = true;
    s().start_machine.game_paused = false;
    struct Sub {
        const char* value;
        bool on;
    };
    for (const Sub& c : {Sub{"true", true}, Sub{"0", false}, Sub{"0.5", true}, Sub{"\"on\"", false}, Sub{"null", false}}) {
        const std::string text = std::string(R"({"type":"setSetting","key":"hud.subtitle","value":)") + c.value + "}";
        EXPECT_TRUE(s().handle_command(text));
        EXPECT_EQ(s().hud_subtitles, c.on) << c.value;
    }
    EXPECT_TRUE(s().game.paused);
    EXPECT_FALSE(s().start_machine.game_paused);
}

TEST_F(SessionDocuments, FarmStartWithoutAFieldToasts) {
    s().ui_events.clear();
    EXPECT_TRUE(s().handle_command(R"({"type":"farm","action":"start"})"));
    ASSERT_EQ(s().ui_events.size(), 1u);
    EXPECT_EQ(s().ui_events[0]["type"], "toast");
    EXPECT_EQ(s().ui_events[0]["ms"], 3000);
    EXPECT_TRUE(s().ui_events[0]["text"].is_string());
}

TEST_F(SessionDocuments, PauseIsRememberedBeforeTheStart) {
    s().start_machine.enter(StartPhase::Paused, "test");
    EXPECT_TRUE(s().handle_command(R"({"type":"pause"})"));
    EXPECT_TRUE(s().start_machine.game_paused);
    EXPECT_TRUE(s().game.paused);
    // A later command before the start leaves the game paused, whatever it did to the game.
    s().game.paused = false;
    EXPECT_TRUE(s().handle_command(R"({"type":"setQuality","tier":"laag"})"));
    EXPECT_TRUE(s().game.paused);
    EXPECT_EQ(s().game.quality, "laag");
    EXPECT_TRUE(s().handle_command(R"({"type":"resume"})"));
    EXPECT_FALSE(s().start_machine.game_paused);
    EXPECT_FALSE(s().game.paused);
}

TEST_F(SessionDocuments, TravelMovesTheFocusAndRearmsTheRing) {
    s().game.pending_placement.reset();  // a pending placement would hold the focus
    s().ring_ready = true;
    s().ring_wait_since = 5.0;
    s().showroom_open = true;
    const double x = s().game.player.vehicle.x + 100.0, z = s().game.player.vehicle.z;
    const std::string text = R"({"type":"travelTo","x":)" + std::to_string(x) + R"(,"z":)" + std::to_string(z) + "}";
    EXPECT_TRUE(s().handle_command(text));
    EXPECT_FALSE(s().showroom_open);
    EXPECT_TRUE(s().game.focus_position().has_value());
    EXPECT_FALSE(s().ring_ready);
    EXPECT_FALSE(s().ring_wait_since.has_value());

    // The same travel again leaves the focus where it was: the ring check is not re-armed.
    s().ring_ready = true;
    EXPECT_TRUE(s().handle_command(text));
    EXPECT_TRUE(s().ring_ready);
}

TEST_F(SessionDocuments, ShowroomOpensOnlyBeforePlayOrWhilePaused) {
    s().start_machine.enter(StartPhase::Paused, "test");
    s().set_showroom(true);
    EXPECT_TRUE(s().showroom_open);
    EXPECT_EQ(s().start_machine.phase(), StartPhase::Studio);
    s().set_showroom(false);
    EXPECT_FALSE(s().showroom_open);
    EXPECT_EQ(s().start_machine.phase(), StartPhase::Paused);

    s().started = true;
    s().start_machine.paused = false;
    s().set_showroom(true);
    EXPECT_FALSE(s().showroom_open);
    s().start_machine.paused = true;
    s().set_showroom(true);
    EXPECT_TRUE(s().showroom_open);
}

TEST_F(SessionDocuments, ShowroomFrameAnnouncesTheCarOnceAndSpinsOnAChange) {
    scene::FrameOutput game_frame;
    s().start_machine.enter(StartPhase::Paused, "test");
    EXPECT_FALSE(s().showroom_frame(game_frame).has_value());  // closed
    s().set_showroom(true);
    EXPECT_FALSE(s().showroom_frame(game_frame).has_value());  // no vehicle: the world is drawn

    game_frame.vehicles.resize(2);
    game_frame.vehicles[0].id = 1;
    s().game.live = false;  // a world that is not running draws no showroom
    EXPECT_FALSE(s().showroom_frame(game_frame).has_value());
    s().game.live = true;
    s().dt = 0.1f;
    s().ui_events.clear();
    const auto first = s().showroom_frame(game_frame);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->vehicles.size(), 1u);
    ASSERT_EQ(s().ui_events.size(), 1u);
    EXPECT_EQ(s().ui_events[0]["type"], "showroomCar");
    EXPECT_EQ(s().ui_events[0]["car"], "pinda");
    EXPECT_FLOAT_EQ(s().showroom_spin, 0.0f);

    (void)s().showroom_frame(game_frame);
    EXPECT_EQ(s().ui_events.size(), 1u);  // nothing changed: no second event

    // Another paint is another car: the turntable spins up.
    game_frame.vehicles[0].color = {1.0f, 0.0f, 0.0f};
    const float before = s().showroom_angle;
    (void)s().showroom_frame(game_frame);
    EXPECT_NEAR(s().showroom_angle, before + 2.3f * 0.1f, 1e-5f);

    // Closing and reopening announces the car again.
    s().set_showroom(false);
    s().set_showroom(true);
    (void)s().showroom_frame(game_frame);
    EXPECT_EQ(s().ui_events.size(), 2u);

    // During start-up the world is drawn even with the showroom open.
    s().start_machine.enter(StartPhase::Loading, "test");
    EXPECT_FALSE(s().showroom_frame(game_frame).has_value());
}

}  // namespace
}  // namespace dv::session
