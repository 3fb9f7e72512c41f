#include "dv-session/fun_status.hpp"

#include "dv-core/json_write.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace dv::session {
namespace {

using core::Json;
using K = CreatureKind;

FunFigures with_creatures(std::vector<FunCreature> creatures) {
    FunFigures f;
    f.creatures = std::move(creatures);
    return f;
}

TEST(FunStatus, EveryMemberOfAnEmptyWorld) {
    const Json doc = fun_status_document(FunFigures{}, false);
    std::set<std::string> keys;
    for (const auto& [k, v] : doc.items()) keys.insert(k);
    EXPECT_EQ(keys, (std::set<std::string>{"props", "knocked", "moving", "explosives", "exploded", "explosions",
                                           "debris", "fires", "scorch", "jumps", "bestJump", "lastJump", "stations",
                                           "roundabouts", "creatures", "nearest", "stalls", "particles",
                                           "propWrites", "propMisses", "furniture"}));
    EXPECT_TRUE(doc["lastJump"].is_null());
    EXPECT_EQ(doc["stations"], Json::array());
    EXPECT_EQ(doc["nearest"], Json::array());
    EXPECT_EQ(core::json_text(doc["furniture"]["drawn"]),
              R"({"blended":0,"boards":0,"cubes":0,"cylinders":0,"draws":0,"objects":[0,0],"rebuilds":0,"spheres":0})");
}

TEST(FunStatus, LastJumpOnceRecorded) {
    FunFigures f;
    f.jumps = 3;
    f.best_jump = 41.5;
    f.last_jump = FunJump{12.25, 0.75, true};
    const Json doc = fun_status_document(f, false);
    EXPECT_EQ(doc["lastJump"], (Json{{"air", 0.75}, {"distance", 12.25}, {"roundabout", true}}));
    EXPECT_EQ(doc["jumps"], 3);
    EXPECT_EQ(doc["bestJump"], 41.5);
}

TEST(FunStatus, StationsAndRoundaboutsOnlyWithDetail) {
    FunFigures f;
    FunStation s;
    s.name = "Tank Oost";
    s.state = FunStation::State::Collapsing;
    s.pump = {{1.0, 2.0}, {3.0, 4.0}};
    f.stations = {s, FunStation{}};
    f.roundabouts = {{10.0, 20.0, 15.0, 0.5}};
    const Json brief = fun_status_document(f, false);
    EXPECT_EQ(brief["stations"], Json::array());
    EXPECT_EQ(brief["roundabouts"], Json::array());
    const Json full = fun_status_document(f, true);
    ASSERT_EQ(full["stations"].size(), 2u);
    EXPECT_EQ(full["stations"][0]["name"], "Tank Oost");
    EXPECT_EQ(full["stations"][0]["state"], "Collapsing");
    EXPECT_EQ(full["stations"][0]["pump"], Json::parse("[[1.0,2.0],[3.0,4.0]]"));
    EXPECT_EQ(full["stations"][1]["i"], 1);
    EXPECT_EQ(full["stations"][1]["state"], "Idle");
    EXPECT_EQ(full["roundabouts"][0], (Json{{"height", 0.5}, {"radius", 15.0}, {"x", 10.0}, {"z", 20.0}}));
}

TEST(FunStatus, CreatureCounts) {
    struct Case {
        const char* what;
        std::vector<FunCreature> creatures;
        Json counts;  // live, pigeons, gulls, ducks, geese, herons, starlings
    };
    const Case cases[] = {
        {"hens count as ducks", {{K::Hen}, {K::Hen}, {K::Duck}}, Json::array({3, 0, 0, 3, 0, 0, 0})},
        {"fish are live but of no kind", {{K::Fish}, {K::Fish}}, Json::array({2, 0, 0, 0, 0, 0, 0})},
        {"one of each",
         {{K::Pigeon}, {K::Gull}, {K::Starling}, {K::Duck}, {K::Hen}, {K::Goose}, {K::Heron}, {K::Fish}},
         Json::array({8, 1, 1, 2, 1, 1, 1})},
    };
    for (const Case& c : cases) {
        const Json cr = fun_status_document(with_creatures(c.creatures), false)["creatures"];
        const Json got = Json::array({cr["live"], cr["pigeons"], cr["gulls"], cr["ducks"], cr["geese"], cr["herons"],
                                      cr["starlings"]});
        EXPECT_EQ(got, c.counts) << c.what;
    }
}

TEST(FunStatus, NearestPerKindInFirstMetOrder) {
    FunFigures f = with_creatures({
        {K::Gull, 30.0, 1.0, 0.0},
        {K::Hen, 5.0, 0.0, 0.0},
        {K::Gull, 0.0, 2.0, -10.0},  // nearer gull replaces the first
        {K::Hen, 0.0, 0.0, 5.0},     // same distance: the first hen stays
        {K::Gull, 20.0, 0.0, 0.0},
    });
    const Json nearest = fun_status_document(f, false)["nearest"];
    EXPECT_EQ(nearest, Json::parse(R"([{"kind":"Gull","x":0.0,"y":2.0,"z":-10.0},
                                       {"kind":"Hen","x":5.0,"y":0.0,"z":0.0}])"));

    // Distances are planar and from the creature system's centre, not from the origin.
    f = with_creatures({{K::Fish, 0.0, 0.0, 0.0}, {K::Fish, 100.0, -50.0, 100.0}});
    f.creature_centre = {90.0, 90.0};
    EXPECT_EQ(fun_status_document(f, false)["nearest"],
              Json::parse(R"([{"kind":"Fish","x":100.0,"y":-50.0,"z":100.0}])"));
}

}  // namespace
}  // namespace dv::session
