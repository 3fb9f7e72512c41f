#include "dv-game/defs/water_routes.hpp"

#include "dv-game/defs/text.hpp"

#include <gtest/gtest.h>

#include <map>

namespace dv::game {
namespace {

TEST(WaterRoutes, CompiledRoutes) {
    struct Row {
        const char* region;
        const char* id;
        const char* name;
        const char* harbour;
        std::size_t points;
        Point first;
    };
    const Row rows[] = {
        {"ouddorp", "grevelingen", "Grevelingen", "Port Zélande", 333, {-5255, 5564}},
        {"ouddorp", "ouddorp-kade", "Haven Ouddorp", "Haven Ouddorp", 229, {234, 2125}},
        {"velmar", "oosterschelde", "Oosterschelde", "Gorishoek", 170, {-9917, 667}},
    };
    const auto& routes = embedded_water_routes();
    ASSERT_EQ(routes.size(), std::size(rows));
    for (std::size_t i = 0; i < routes.size(); ++i) {
        const auto& r = routes[i];
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(r.region, rows[i].region);
        EXPECT_EQ(r.id, rows[i].id);
        EXPECT_EQ(r.name, rows[i].name);
        EXPECT_EQ(r.harbour, rows[i].harbour);
        ASSERT_EQ(r.points.size(), rows[i].points);
        EXPECT_EQ(r.points.front(), rows[i].first);
        EXPECT_EQ(r.points.back(), r.points.front());
        for (const auto& p : r.points) EXPECT_TRUE(p[0] == std::floor(p[0]) && p[1] == std::floor(p[1]));
        EXPECT_FALSE(r.sanctioned);
        EXPECT_FALSE(r.time_limit);
    }
}

TEST(WaterRoutes, ReadingRules) {
    auto ok = read_water_routes(R"([{"id":"a","name":"A","points":[],"harbour":null,"time_limit":null}])");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_FALSE((*ok)[0].region);
    EXPECT_FALSE((*ok)[0].harbour);
    EXPECT_FALSE((*ok)[0].time_limit);
    auto no_points = read_water_routes(R"([{"id":"a","name":"A"}])");
    ASSERT_FALSE(no_points);
    EXPECT_EQ(no_points.error(), "missing field `points` at line 1 column 22");
    auto arr = read_water_routes(R"([[null,"a","A",null,[[1,2]],true]])");
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_TRUE((*arr)[0].sanctioned);
    auto short_arr = read_water_routes(R"([[null,"a","A",null]])");
    ASSERT_FALSE(short_arr);
    EXPECT_EQ(short_arr.error(), "invalid length 4, expected struct WaterRoute with 7 elements at line 1 column 20");
}

TEST(CharacterLines, CompiledLinesFollowTheContextTable) {
    struct Ctx {
        std::size_t lines = 0;
        std::size_t stage0 = 0;
        std::size_t dispatch = 0;
    };
    const std::map<std::string, Ctx> want = {
        {"pursuit_start", {8, 0, 0}},  {"closing_in", {10, 0, 0}},    {"pit_attempt", {9, 0, 0}},
        {"pit_success", {8, 0, 0}},    {"player_escapes", {12, 0, 0}}, {"player_busted", {9, 0, 0}},
        {"player_crashes", {9, 0, 0}}, {"spike_strip", {18, 10, 0}},  {"heli_called", {8, 0, 0}},
        {"lost_visual", {8, 0, 0}},    {"rematch", {8, 0, 0}},        {"idle_banter", {15, 0, 0}},
        {"cutscene", {12, 0, 0}},      {"dispatch", {10, 0, 10}},     {"spike_approach", {10, 10, 0}},
        {"spike_hit", {13, 13, 3}},    {"spike_dodge", {13, 13, 3}},  {"spike_stopped", {8, 8, 0}},
        {"spike_dispatch", {6, 6, 6}},
    };
    std::map<std::string, Ctx> got;
    std::map<std::string, int> numbering;
    std::array<int, 6> banter{};
    const auto& lines = character_lines();
    ASSERT_EQ(lines.size(), 194u);
    for (const auto& l : lines) {
        auto& g = got[l.context];
        ++g.lines;
        if (l.stage == 0) ++g.stage0;
        if (l.speaker == "dispatch") ++g.dispatch;
        EXPECT_TRUE(l.speaker == "merlo" || l.speaker == "dispatch") << l.id;
        EXPECT_LE(l.stage, 5) << l.id;
        char num[16];
        std::snprintf(num, sizeof num, "%02d", ++numbering[l.context]);
        EXPECT_EQ(l.id, "merlo." + l.context + "." + num);
        if (l.context == "idle_banter") ++banter[l.stage];
    }
    for (const auto& [ctx, w] : want) {
        SCOPED_TRACE(ctx);
        EXPECT_EQ(got[ctx].lines, w.lines);
        EXPECT_EQ(got[ctx].stage0, w.stage0);
        EXPECT_EQ(got[ctx].dispatch, w.dispatch);
    }
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(banter, (std::array<int, 6>{0, 3, 3, 3, 3, 3}));
}

TEST(CharacterLines, ReadingRules) {
    auto ok = read_character_lines(R"({"version":1,"lines":[{"id":"a","stage":3,"context":"c","extra":[1]}]})");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->lines[0].speaker, "");
    for (const char* stage : {"256", "-1"}) {
        auto bad = read_character_lines(std::string(R"({"lines":[{"id":"a","stage":)") + stage + R"(,"context":"c"}]})");
        EXPECT_FALSE(bad) << stage;
    }
    EXPECT_EQ(read_character_lines(R"({"lines":[["a",1]]})").error(),
              "invalid length 2, expected struct RawLine with 4 elements at line 1 column 17");
}

TEST(TextRecord, ObjectAndPairForms) {
    auto pair = read_text<Text>(R"(["hallo","hello"])");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->nl, "hallo");
    EXPECT_EQ(pair->in("en"), "hello");
    EXPECT_EQ(pair->in("de"), "hallo");
    auto missing = read_text<Text>(R"({"nl":"hallo"})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing field `en` at line 1 column 14");
    EXPECT_EQ(read_text<Text>(R"(["hallo"])").error(),
              "invalid length 1, expected struct Text with 2 elements at line 1 column 9");
    EXPECT_EQ(read_text<Text>("null").error(), "invalid type: null, expected struct Text at line 1 column 4");
}

}  // namespace
}  // namespace dv::game
