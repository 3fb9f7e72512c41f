// The host status document: the host's facts added to the session's own status.
#include "dv-core/json_read.hpp"
#include "dv-native/host.hpp"

#include <gtest/gtest.h>

namespace dv::native {
namespace {

using core::Json;

TEST(HostStatus, AddsHostFactsAndDropsPrivateKeys) {
    Host h(GpuRecord{}, 1920, 1080, 1.0f, std::nullopt);
    h.gpu.adapter_desc = "Dravena headless (Headless)";
    h.tick_window = {{16.0f, 2.0f}, {16.0f, 3.0f}};
    h.presented_last_second = 58;
    SessionFacts s;
    s.render_scale = 0.1f;
    s.tilt_steer = 0.12345f;
    s.tilt_raw = 3.04f;
    const Json doc = h.status_document(
        *core::parse_json(R"({"assetTop":[1],"mem":{},"work":5,"kmh":61.3,"gear":2.0,"input":{"steer":0.5},
                              "playerSmoke":{"wallContact":0,"wallLatched":false}})"),
        s);
    EXPECT_FALSE(doc.contains("assetTop"));
    EXPECT_FALSE(doc.contains("mem"));
    EXPECT_EQ(doc["work"], 5);
    EXPECT_EQ(doc["machines"]["host"]["state"], "Idle");
    EXPECT_EQ(doc["fps"], 58);
    EXPECT_EQ(doc["tickFps"], static_cast<double>(62.5f));
    EXPECT_EQ(doc["cpuMs"], static_cast<double>(2.5f));
    EXPECT_EQ(doc["power"]["world"], Json::array({480, 270}));
    EXPECT_EQ(doc["power"]["surface"], Json::array({1920, 1080}));
    EXPECT_EQ(doc["power"]["scale"], static_cast<double>(0.1f));
    EXPECT_EQ(doc["tilt"]["steer"], static_cast<double>(0.123f));
    EXPECT_EQ(doc["tilt"]["raw"], static_cast<double>(3.0f));
    EXPECT_EQ(doc["adapter"], "Dravena headless (Headless)");
    EXPECT_EQ(doc["streamWork"]["decode"], 0);
    ASSERT_EQ(h.player_samples.size(), 1u);
    const Json& p = h.player_samples.back();
    EXPECT_EQ(p["gear"], 0);  // a fraction is not a gear
    EXPECT_EQ(p["wallContact"], true);
    EXPECT_EQ(p["steer"], 0.5);
    EXPECT_EQ(p["kmh"], 61.3);
    EXPECT_EQ(p.size(), 14u);
    // Keys leave in ascending byte order, nested objects too.
    const std::string text = core::json_text(doc);
    EXPECT_LT(text.find("\"adapter\""), text.find("\"audioUnderruns\""));
}

TEST(HostStatus, SampleRingAndPrivateLocation) {
    Host h(GpuRecord{}, 64, 64, 1.0f, std::nullopt);
    for (int i = 0; i < 81; ++i) h.status_document(Json{{"x", i}}, {});
    ASSERT_EQ(h.player_samples.size(), 80u);
    EXPECT_EQ(h.player_samples.front()["x"], 1.0);
    h.tick_window.clear();
    const Json doc = h.status_document(Json::object(), {});
    EXPECT_EQ(doc["tickFps"], 0.0);
    EXPECT_EQ(doc["cpuMs"], 0.0);
    h.tick_window = {{0.25f, 0.0f}};
    EXPECT_EQ(h.status_document(Json::object(), {})["tickFps"], 1000.0);  // under 1 ms divides by 1
    h.handle_message(R"({"type":"command","privateLocation":true})");
    EXPECT_TRUE(h.player_samples.empty());
    h.status_document(Json::object(), {});
    EXPECT_TRUE(h.player_samples.empty());
    // Without a session nothing is sent.
    h.status_json();
    EXPECT_TRUE(h.outbox.empty());
}

}  // namespace
}  // namespace dv::native
