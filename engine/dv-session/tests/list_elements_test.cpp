#include "dv-session/list_elements.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace dv::session {
namespace {

using core::Json;
using core::json_text;

TEST(ListElements, EachElementWritesItsKeysInByteOrder) {
    struct Case {
        Json element;
        const char* text;
    };
    const Case cases[] = {
        {roundabout_json(1.5, -2.0, 12.0, 0.25), R"({"height":0.25,"radius":12.0,"x":1.5,"z":-2.0})"},
        {touch_zone_json(4, 10.0f, 20.5f, 61.3f, 0.0f),
         R"({"action":"Nitro","h":0.0,"w":61.29999923706055,"x":10.0,"y":20.5})"},
        {stall_json("Kaas", 3.0, 4.0, true, 7), R"({"atRest":7,"down":true,"name":"Kaas","x":3.0,"z":4.0})"},
        {creature_json(7, 1.0, NAN, 2.0), R"({"kind":"Fish","x":1.0,"y":null,"z":2.0})"},
        {wanted_file_json("n1", "delta/n1.mp3"), R"({"file":"delta/n1.mp3","id":"n1"})"},
        {clip_request_json("clip", "horn"), R"({"file":"boats/horn.wav","kind":"clip","name":"horn"})"},
        {clip_request_json("clips", "horn"), R"({"file":"music/horn.mp3","kind":"clips","name":"horn"})"},
        {clip_request_json("Clip", "a"), R"({"file":"music/a.mp3","kind":"Clip","name":"a"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_text(c.element), c.text);
}

TEST(ListElements, StationTurnsItsOutlineByItsHeading) {
    const std::vector<std::pair<double, double>> outline = {{1.0, 0.0}, {0.0, 2.0}};
    StationFacts st;
    st.name = "Tank";
    st.x = 100.0;
    st.z = 50.0;
    st.heading = std::numbers::pi / 2.0;
    st.islands = 3;
    st.side = -1.0f;
    st.fitted = true;
    st.state = 3;
    st.outline = outline;
    const Json j = station_json(4, st);
    EXPECT_EQ(j["i"], 4);
    EXPECT_EQ(j["state"], "Burnt");
    EXPECT_EQ(j["islands"], 3);
    EXPECT_EQ(j["side"].get<double>(), -1.0);
    EXPECT_EQ(j["special"], false);
    ASSERT_EQ(j["pump"].size(), 2u);
    // x = X + lx cos h + lz sin h, z = Z - lx sin h + lz cos h
    EXPECT_NEAR(j["pump"][0][0].get<double>(), 100.0, 1e-12);
    EXPECT_NEAR(j["pump"][0][1].get<double>(), 49.0, 1e-12);
    EXPECT_NEAR(j["pump"][1][0].get<double>(), 102.0, 1e-12);
    EXPECT_NEAR(j["pump"][1][1].get<double>(), 50.0, 1e-12);

    st.outline = {};
    EXPECT_EQ(json_text(station_json(0, st)["pump"]), "[]");
}

TEST(ListElements, MapZoneNeedsAnArea) {
    Json list = Json::array();
    append_map_zone(list, 1, 2, 0, 5);
    append_map_zone(list, 1, 2, 5, 0);
    append_map_zone(list, 1, 2, -1, 5);
    append_map_zone(list, 1, 2, NAN, 5);
    EXPECT_TRUE(list.empty());
    append_map_zone(list, 1, 2, 3, 4);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["action"], "Map");
}

TEST(ListElements, NamesOfNeighbourEnumerations) {
    EXPECT_EQ(touch_action_name(0), "Left");
    EXPECT_EQ(touch_action_name(10), "Camera");
    EXPECT_EQ(touch_action_name(11), "");
    EXPECT_EQ(creature_kind_name(0), "Pigeon");
    EXPECT_EQ(creature_kind_name(4), "Hen");
    EXPECT_EQ(creature_kind_name(8), "");
    EXPECT_EQ(station_state_name(1), "Armed");
    EXPECT_EQ(station_state_name(4), "");
}

}  // namespace
}  // namespace dv::session
