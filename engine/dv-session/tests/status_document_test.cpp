#include "dv-session/status_document.hpp"

#include "dv-core/json_write.hpp"
#include "dv-render/limits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace dv::session {
namespace {

using core::Json;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A document's worth of figures with something in every source the forms treat differently.
StatusFigures sample_figures() {
    StatusFigures f;
    f.x = 10.5;
    f.y = 2.0;
    f.z = -4.25;
    f.asset_top = rank_asset_files({{10, "a"}, {30, "b"}, {30, "c"}});
    f.asset_bytes = 70;
    f.mem_scopes = R"({"net":{"g.step":12},"marks":[]})";
    f.heap_owners = R"({"other":{"live":1,"peak":2}})";
    f.frame_report = Json{{"machine", Json{{"state", "Steady"}}}, {"fps", 60}};
    f.jobs_status = Json{{"state", "Idle"}, {"frames", 3}};
    f.start_machine = Json{{"state", "Driving"}};
    f.quality_machine = Json{{"state", "hoog"}};
    f.sound_machine = Json{{"state", "Normal"}};
    f.view_machine = Json{{"state", "Drive"}};
    return f;
}

TEST(StatusDocument, EveryMemberInBothForms) {
    const std::set<std::string> want = {
        "buttons", "damage", "drivingCamera", "gear", "heading", "input", "kmh", "nitro", "nitroBurst", "nitroOn",
        "placing", "playerSmoke", "pose", "rpm", "speed", "steerZone", "vehicleTextured", "waterReturn", "x", "y", "z",
        "breakers", "busy", "deltaFm", "facts", "fun", "ground", "groundCoverage", "handoff", "lighting", "missing",
        "national", "paused", "phase", "phone", "quality", "ready", "region", "ring", "street", "travelHold", "work",
        "assetBytes", "assetTop", "budget", "bytes", "chunks", "draws", "frames", "gpuBuffers", "heapLive",
        "heapOwners", "heapPeak", "installs", "mem", "msGame", "msRender", "origin", "physMem", "physicsChunks",
        "rebases", "roadGraphPayloadBytes", "stagingBytes", "steps", "streamCounters", "streaming", "traffic",
        "wasmBytes", "frame", "machines"};
    ASSERT_EQ(want.size(), 70u);
    for (bool full : {false, true}) {
        // Even an empty record gives every member.
        for (const StatusFigures& f : {StatusFigures{}, sample_figures()}) {
            const Json doc = status_document(f, full);
            std::set<std::string> got;
            for (const auto& [k, v] : doc.items()) got.insert(k);
            EXPECT_EQ(got, want) << "full " << full;
        }
    }
}

TEST(StatusDocument, ShortFormLeavesOutRankingAndScopes) {
    const StatusFigures f = sample_figures();
    const Json brief = status_document(f, false);
    EXPECT_EQ(brief["assetTop"], Json::array());
    EXPECT_TRUE(brief["mem"].is_null());
    EXPECT_EQ(brief["assetBytes"], 70u);
    EXPECT_EQ(brief["heapOwners"]["other"]["peak"], 2);

    const Json full = status_document(f, true);
    EXPECT_EQ(core::json_text(full["assetTop"]), R"([[30,"c"],[30,"b"],[10,"a"]])");
    EXPECT_EQ(full["mem"]["net"]["g.step"], 12);
}

TEST(StatusDocument, MemoryReportThatIsNotJsonIsNull) {
    StatusFigures f = sample_figures();
    f.mem_scopes = "{broken";
    f.heap_owners = "";
    const Json doc = status_document(f, true);
    EXPECT_TRUE(doc["mem"].is_null());
    EXPECT_TRUE(doc["heapOwners"].is_null());
}

TEST(StatusDocument, TextKeepsKeysInByteOrder) {
    const std::string text = core::json_text(status_document(sample_figures(), false));
    const auto at = [&](const char* key) { return text.find(std::string("\"") + key + "\":"); };
    EXPECT_LT(at("heapLive"), at("heapOwners"));
    EXPECT_LT(at("heapOwners"), at("heapPeak"));
    EXPECT_LT(at("x"), at("y"));
    EXPECT_LT(at("y"), at("z"));
    EXPECT_LT(at("assetBytes"), at("assetTop"));
}

TEST(StatusDocument, MachinesAndFrame) {
    StatusFigures f = sample_figures();
    const Json plain = status_document(f, false);
    std::set<std::string> names;
    for (const auto& [k, v] : plain["machines"].items()) names.insert(k);
    EXPECT_EQ(names, (std::set<std::string>{"frame", "jobs", "quality", "sound", "start", "view"}));
    // The frame timer's machine moved to "machines"; the whole job status hangs under "frame".
    EXPECT_EQ(plain["machines"]["frame"], (Json{{"state", "Steady"}}));
    EXPECT_EQ(plain["machines"]["jobs"], (Json{{"state", "Idle"}}));
    EXPECT_FALSE(plain["frame"].contains("machine"));
    EXPECT_EQ(plain["frame"]["fps"], 60);
    EXPECT_EQ(plain["frame"]["jobs"], f.jobs_status);

    // A mode's machines sit beside the session's; a clash of names goes to the session.
    f.mode_machines = Json{{"pursuit", {{"state", "Idle"}}},
                           {"stop", {{"state", "None"}}},
                           {"pursuitTactic", {{"state", "Follow"}}},
                           {"start", {{"state", "FromMode"}}}};
    const Json chase = status_document(f, false);
    names.clear();
    for (const auto& [k, v] : chase["machines"].items()) names.insert(k);
    EXPECT_EQ(names, (std::set<std::string>{"frame", "jobs", "pursuit", "pursuitTactic", "quality", "sound", "start",
                                            "stop", "view"}));
    EXPECT_EQ(chase["machines"]["start"]["state"], "Driving");
}

TEST(StatusDocument, AttachFrameJobsOnOddSources) {
    // No "state" in the job status, a frame report that is not an object, "machines" not an object.
    Json doc = Json{{"machines", 5}};
    status_attach_frame_jobs(doc, Json{{"frames", 1}}, Json(nullptr));
    EXPECT_EQ(doc["machines"], (Json{{"frame", nullptr}, {"jobs", {{"state", nullptr}}}}));
    EXPECT_EQ(doc["frame"], (Json{{"jobs", {{"frames", 1}}}}));
}

TEST(StatusDocument, NonFiniteFiguresAreNullAndTheRestStays) {
    StatusFigures f = sample_figures();
    f.x = kNan;
    f.speed = kInf;
    f.heading = -kInf;
    f.throttle = std::numeric_limits<float>::quiet_NaN();
    f.nitro = kNan;
    f.placing = std::pair{kNan, 5.0};
    const Json doc = status_document(f, false);
    EXPECT_TRUE(doc["x"].is_null());
    EXPECT_TRUE(doc["speed"].is_null());
    EXPECT_TRUE(doc["kmh"].is_null());
    EXPECT_TRUE(doc["heading"].is_null());
    EXPECT_TRUE(doc["nitro"].is_null());
    EXPECT_TRUE(doc["input"]["throttle"].is_null());
    EXPECT_EQ(doc["placing"], Json::array({nullptr, 5.0}));
    EXPECT_EQ(doc["y"], 2.0);
    EXPECT_EQ(doc["z"], -4.25);
}

TEST(StatusDocument, VehicleValues) {
    StatusFigures f;
    f.speed = -5.0;
    f.gear = -1;
    f.throttle = 0.3f;
    f.pose = {1.5f, 0.25f, -2.0f};
    f.buttons = {{"Left", 1, 2, 3, 4}, {"Gas", 5, 6, 7, 8}, {"Map", 0.1f, 0, 1, 1}};
    f.steer_zone = std::array<float, 4>{0.5f, 1, 2, 3};
    const Json doc = status_document(f, false);
    EXPECT_EQ(doc["kmh"], 18.0);
    EXPECT_EQ(doc["speed"], -5.0);
    EXPECT_EQ(doc["gear"], -1);
    EXPECT_EQ(core::json_text(doc["input"]["throttle"]), "0.30000001192092896");
    EXPECT_EQ(doc["input"]["handbrake"], false);
    EXPECT_EQ(doc["pose"], Json::array({1.5, 0.25, -2.0}));
    ASSERT_EQ(doc["buttons"].size(), 3u);
    EXPECT_EQ(doc["buttons"][2]["action"], "Map");
    EXPECT_EQ(core::json_text(doc["buttons"][2]["x"]), "0.10000000149011612");
    EXPECT_EQ(doc["steerZone"], (Json{{"x", 0.5}, {"y", 1.0}, {"w", 2.0}, {"h", 3.0}}));
    EXPECT_TRUE(doc["placing"].is_null());

    const Json none = status_document(StatusFigures{}, false);
    EXPECT_TRUE(none["steerZone"].is_null());
    EXPECT_EQ(none["buttons"], Json::array());
    EXPECT_EQ(none["wasmBytes"], 0);
}

TEST(StatusDocument, LoadingAndWorldValues) {
    StatusFigures f;
    EXPECT_EQ(status_document(f, false)["phase"], "loading");
    EXPECT_EQ(status_document(f, false)["region"], "velmar");
    f.running = true;
    f.region = "utrecht";
    f.ground_ring = true;
    EXPECT_EQ(status_document(f, false)["phase"], "running");
    EXPECT_EQ(status_document(f, false)["region"], "utrecht");
    const Json doc = status_document(f, false);
    EXPECT_EQ(doc["groundCoverage"], doc["ground"]["ring"]);
    EXPECT_EQ(doc["ground"], (Json{{"ring", true}, {"tile", false}, {"under", false}}));
}

TEST(StatusDocument, BlockReasons) {
    struct Case {
        std::uint8_t code;
        Json busy, hold;
    };
    const Case cases[] = {{0, "chase", "chase"}, {1, "held", "held"}, {2, "activity", nullptr},
                          {3, nullptr, nullptr}, {255, nullptr, nullptr}};
    for (const Case& c : cases) {
        StatusFigures f;
        f.busy_code = c.code;
        f.travel_hold_code = c.code;
        const Json doc = status_document(f, false);
        EXPECT_EQ(doc["busy"], c.busy) << int(c.code);
        EXPECT_EQ(doc["travelHold"], c.hold) << int(c.code);
    }
}

TEST(StatusDocument, NightIsLimitedToOneAndFollowsTheRenderersBlend) {
    struct Case {
        std::optional<float> blend;
        float game;
        Json night;
    };
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{std::nullopt, 1.5f, 1.0},   {std::nullopt, -0.5f, 0.0}, {std::nullopt, 0.5f, 0.5},
                          {0.25f, 1.0f, 0.25},         {2.0f, 0.0f, 1.0},          {std::nullopt, nanf, nullptr}};
    for (const Case& c : cases) {
        StatusFigures f;
        f.night_blend = c.blend;
        f.game_night = c.game;
        f.night_target = 1.0f;
        const Json doc = status_document(f, false);
        EXPECT_EQ(doc["lighting"]["night"], c.night) << c.game;
        EXPECT_EQ(doc["lighting"]["target"], 1.0);
    }
}

TEST(StatusDocument, Handoff) {
    struct Case {
        bool started;
        std::uint32_t frames;
        std::uint64_t first, completed;
        bool on_screen;
    };
    const Case cases[] = {
        {true, 0, 0, 0, false},    // right after the start message
        {true, 3, 5, 4, false},    // first ready frame not completed yet
        {true, 3, 5, 5, true},     {true, 3, 1, 9, true},
        {true, 3, 0, 9, false},    // first frame never recorded
        {false, 3, 5, 9, false},
    };
    for (const Case& c : cases) {
        StatusFigures f;
        f.started = c.started;
        f.drive_frames = c.frames;
        f.drive_first_frame = c.first;
        f.gpu_completed = c.completed;
        const Json h = status_document(f, false)["handoff"];
        EXPECT_EQ(h["onScreen"], c.on_screen) << c.first << " " << c.completed;
        EXPECT_EQ(h["driveFrames"], c.frames);
        EXPECT_EQ(h["started"], c.started);
    }
    StatusFigures f;
    f.started = true;
    EXPECT_EQ(core::json_text(status_document(f, false)["handoff"]), R"({"driveFrames":0,"onScreen":false,"started":true})");
}

TEST(StatusDocument, GroundTileUnderThePlayer) {
    struct Case {
        double x, z;
        std::int32_t col, row;
    };
    const Case cases[] = {{-0.5, 300.0, -1, 1},     {0.0, 0.0, 0, 0},          {255.9, -256.0, 0, -1},
                          {kNan, 512.0, 0, 2},      {1e300, -1e300, INT32_MAX, INT32_MIN}};
    for (const Case& c : cases) {
        EXPECT_EQ(ground_tile_at(c.x, c.z), (std::pair{c.col, c.row})) << c.x << " " << c.z;
    }
    EXPECT_EQ(ground_tile_key(-1, 1), 0xFFFFFFFF00000001ull);
    EXPECT_EQ(ground_tile_key(2, -1), 0x00000002FFFFFFFFull);
}

TEST(StatusDocument, AssetRanking) {
    std::vector<AssetFile> twelve;
    for (int i = 0; i < 12; ++i) {
        twelve.push_back({static_cast<std::uint64_t>(100 + (i * 7) % 12), "f" + std::to_string(i)});
    }
    const auto top = rank_asset_files(twelve);
    ASSERT_EQ(top.size(), 10u);
    for (std::size_t i = 1; i < top.size(); ++i) EXPECT_GE(top[i - 1].first, top[i].first);
    EXPECT_EQ(top.front().first, 111u);
    EXPECT_EQ(top.back().first, 102u);
    // Equal sizes: descending byte order of the path (bytes above 0x7f sort after ASCII).
    const auto tie = rank_asset_files({{5, "b"}, {5, "\xc3\xa9"}, {5, "a"}, {5, "B"}});
    EXPECT_EQ(tie, (std::vector<AssetFile>{{5, "\xc3\xa9"}, {5, "b"}, {5, "a"}, {5, "B"}}));
    EXPECT_TRUE(rank_asset_files({}).empty());
}

TEST(StatusDocument, BudgetAndBufferCap) {
    struct Case {
        std::uint64_t residency;
        std::uint64_t mb;
    };
    for (const Case& c : {Case{643825664, 614}, Case{643825663, 613}, Case{0, 0}, Case{1048575, 0}}) {
        StatusFigures f;
        f.residency_bytes = c.residency;
        EXPECT_EQ(status_document(f, false)["budget"]["residencyMB"], c.mb) << c.residency;
    }
    struct Cap {
        std::uint64_t limit, cap;
    };
    for (const Cap& c : {Cap{1073741824, 134217728}, Cap{100000002, 50000000}, Cap{100000006, 50000000},
                         Cap{7, 0}, Cap{0, 0}, Cap{UINT64_MAX, 134217728}}) {
        gpu::Limits limits;
        limits.max_buffer_size = c.limit;
        EXPECT_EQ(render::geometry_window_limit(limits), c.cap) << c.limit;
    }
}

}  // namespace
}  // namespace dv::session
