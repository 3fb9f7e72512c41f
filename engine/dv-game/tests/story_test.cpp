#include "dv-game/defs/story.hpp"
#include "dv-game/defs/story_places.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::game {
namespace {

using story::ChapterStatus;

TEST(StoryChapters, CompiledChaptersMatchTheTable) {
    struct Row {
        const char* id;
        const char* title;
        const char* place;
        const char* region;
        Point at;
        bool lead;
        std::size_t films, after;
        const char* race;
        const char* yard;
        std::size_t activities, rivals;
    };
    const Row rows[] = {
        {"proloog", "Proloog: De sleutel", "De Werf, Stavenisse", "velmar", {51.585798, 4.023902}, true, 1, 0, nullptr, "de-werf", 0, 0},
        {"missie-1", "Missie 1: Dé Lijst", "Haven van Sint-Annaland", "velmar", {51.605796, 4.106461}, false, 10, 2, "missie-1", nullptr, 0, 0},
        {"missie-2", "Missie 2: Wouter", "Zandput bij Stavenisse", "velmar", {51.583, 4.008}, false, 1, 2, nullptr, nullptr, 2, 1},
        {"missie-3", "Missie 3: Anouk", "Zeelandbrug naar Kats", "nl", {51.6196, 3.9190}, false, 1, 3, nullptr, nullptr, 0, 1},
        {"vrijdag", "Vrijdag: de keuken", "De Werf, Stavenisse", "velmar", {51.585798, 4.023902}, true, 1, 0, nullptr, nullptr, 0, 0},
        {"finale", "Finale: Saskia", "Dijk bij Westkapelle", "nl", {51.5296, 3.4405}, false, 1, 4, nullptr, nullptr, 0, 0},
        {"epiloog", "Epiloog: Een rondje", "De Werf, Stavenisse", "velmar", {51.585798, 4.023902}, false, 4, 0, nullptr, "de-werf", 0, 0},
    };
    const auto file = story::load_story_chapters();
    ASSERT_EQ(file.chapters.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& r = rows[i];
        const auto& c = file.chapters[i];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(c.id, r.id);
        EXPECT_EQ(c.title, r.title);
        EXPECT_EQ(c.place, r.place);
        EXPECT_EQ(c.region, r.region);
        EXPECT_EQ(c.at, r.at);
        EXPECT_EQ(c.lead, r.lead);
        EXPECT_EQ(c.films.size(), r.films);
        EXPECT_EQ(c.after.size(), r.after);
        EXPECT_GE(c.cast.size(), 1u);
        EXPECT_LE(c.cast.size(), 4u);
        EXPECT_EQ(c.play && c.play->race ? c.play->race->c_str() : std::string(), r.race ? r.race : "");
        EXPECT_EQ(c.play && c.play->place ? *c.play->place : std::string(), r.yard ? r.yard : "");
        if (r.yard) {
            EXPECT_EQ(c.play->car, "opa_enduro");
        }
        EXPECT_EQ(c.introduces.activities.size(), r.activities);
        EXPECT_EQ(c.introduces.rivals.size(), r.rivals);
        for (const auto& f : c.films) EXPECT_EQ(f.rfind("gestolen-", 0), 0u) << f;
    }
    EXPECT_EQ(file.chapters[2].introduces.activities[1], "freeride:ouddorp-dunes");
    EXPECT_EQ(file.chapters[3].introduces.rivals[0], "delta-14");
}

TEST(StoryChapters, StatusRule) {
    const auto chapters = story::load_story_chapters().chapters;
    const auto names = [&](const std::set<std::string, std::less<>>& done) {
        std::string out;
        for (auto s : story::chapter_statuses(chapters, done)) out += std::string(story::status_name(s)) + " ";
        return out;
    };
    EXPECT_EQ(names({}), "open open locked locked locked locked locked ");
    EXPECT_EQ(names({"missie-1"}), "done done soon locked locked locked locked ");
    EXPECT_EQ(names({"missie-1", "missie-2", "missie-3"}), "done done done done open soon locked ");
}

TEST(StoryChapters, ReadingRules) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: reads
    };
    const Case cases[] = {
        {R"({"version":1,"note":"x","chapters":[["a","A","P","velmar",[1,2]]]})", nullptr},
        {R"({"version":1,"chapters":[{"id":"a","title":"A","place":"P","region":"r","at":[1,2],"play":null}]})", nullptr},
        {R"({"version":2,"chapters":[]})", "story-chapters.json: version 2 unknown"},
        {R"({"version":-1,"chapters":[]})", "story-chapters.json: invalid value: integer `-1`, expected u32 at line 1 column 13"},
        {R"({"version":1.5,"chapters":[]})", "story-chapters.json: invalid type: floating point `1.5`, expected u32 at line 1 column 14"},
        {R"({"version":1,"chapters":[{"id":"a","title":"A","place":"P","region":"r","at":[1,2],"lead":null}]})",
         "story-chapters.json: invalid type: null, expected a boolean at line 1 column 94"},
        {R"({"version":1,"chapters":[{"id":"a","title":"A","place":"P","region":"r","at":[1]}]})",
         "story-chapters.json: invalid length 1, expected an array of length 2 at line 1 column 80"},
        {R"({"version":1,"chapters":[{"id":"a","title":"A","place":"P","region":"r","at":{"x":1}}]})",
         "story-chapters.json: invalid type: map, expected an array of length 2 at line 1 column 77"},
    };
    for (const auto& c : cases) {
        auto r = story::parse_story_chapters(c.text);
        if (!c.error) {
            ASSERT_TRUE(r) << c.text << ": " << r.error();
            EXPECT_FALSE(r->chapters[0].play);
            EXPECT_FALSE(r->chapters[0].lead);
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), c.error);
        }
    }
    auto empty_play = story::parse_story_chapters(
        R"({"version":1,"chapters":[{"id":"a","title":"A","place":"P","region":"r","at":[1,2],"play":{}}]})");
    ASSERT_TRUE(empty_play);
    ASSERT_TRUE(empty_play->chapters[0].play);
    EXPECT_EQ(story::chapter_statuses(empty_play->chapters, {})[0], ChapterStatus::Open);
}

TEST(StoryPlaces, CompiledPlacesAndTheYardTrack) {
    const auto file = story_places::load_story_places();
    ASSERT_GE(file.places.size(), 1u);
    const auto& werf = file.places[0];
    EXPECT_EQ(werf.id, "de-werf");
    EXPECT_EQ(werf.region, "velmar");
    ASSERT_TRUE(werf.track);
    EXPECT_EQ(werf.track->id, "werf-crossbaan");
    for (const auto& p : werf.track->line) {
        EXPECT_GE(p[2], 7.5);
        EXPECT_LE(p[2], 10.5);
    }
    for (const auto& part : werf.parts) EXPECT_TRUE(part.contains("kind"));
    EXPECT_GE(story_places::footprint_radius(werf), werf.clear + 20.0);
}

TEST(StoryPlaces, ReadingRulesAndFrame) {
    const std::string head = R"({"version":1,"places":[{"id":"p","region":"r","name":"N","at":[51.5,4.0],"yaw":90,"start":{"at":[1,2]},"gate":[0,-5])";
    auto ok = story_places::read_story_places(head + R"(,"track":null,"vehicles":[{"model":"m","at":[3,4]}]}]})");
    ASSERT_TRUE(ok) << ok.error();
    const auto& p = ok->places[0];
    EXPECT_EQ(p.clear, 0.0);
    EXPECT_FALSE(p.track);
    EXPECT_FALSE(p.vehicles[0].rider);
    EXPECT_EQ(story_places::footprint_radius(p), 25.0);
    auto rider_null = story_places::read_story_places(head + R"(,"vehicles":[{"model":"m","at":[3,4],"rider":null}]}]})");
    ASSERT_FALSE(rider_null);
    EXPECT_EQ(rider_null.error().substr(0, 57), "story-places.json: invalid type: null, expected a boolean");
    auto spot = read_text<story_places::Spot>("[[1, 2]]");
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->at, (Point{1, 2}));
    EXPECT_EQ(spot->yaw, 0.0);
    EXPECT_FALSE(read_text<story_places::Spot>(R"({"at":[51.5]})"));
    EXPECT_FALSE(read_text<story_places::Spot>(R"({"at":[51.5,4.0,0]})"));
    auto v2 = story_places::read_story_places(R"({"version":2,"places":[]})");
    ASSERT_FALSE(v2);
    EXPECT_EQ(v2.error(), "story-places.json: version 2 unknown");
    // yaw 90: local +z points east (+x), local +x (left) points north (-z).
    const auto w = story_places::place_to_world({100, 200}, 90, {1, 10});
    EXPECT_NEAR(w[0], 110.0, 1e-9);
    EXPECT_NEAR(w[1], 199.0, 1e-9);
}

}  // namespace
}  // namespace dv::game
