#include "dv-game/defs/campaign.hpp"

#include <gtest/gtest.h>

namespace dv::game {
namespace {

TEST(Campaign, CompiledRivalsMatchTheTable) {
    struct Row {
        const char* id;
        double x, z;
        const char* type1;
        const char* name1;
        std::uint64_t reward1;
        const char* type2;
        const char* name2;
        std::uint64_t reward2;
    };
    const Row rows[] = {
        {"delta-15", -95261, 62427, "street", "Stavenisse · eerste nacht", 180, "dike", "Velmar · de dijk op", 320},
        {"delta-14", -103965, 71478, "street", "Goes · stadsrand", 240, "sprint", "Goes · Goese Sas", 410},
        {"delta-13", -62558, 25280, "street", "Rotterdam · ring noord", 300, "dike", "Rotterdam · Maasrand", 500},
        {"delta-12", -73748, 7819, "street", "Den Haag · westlus", 360, "sprint", "Den Haag · duinrand", 590},
        {"delta-11", -33692, -24360, "street", "Amsterdam · noordlus", 420, "canal", "Amsterdam · IJ-kade", 680},
        {"delta-10", -50948, -26227, "street", "Haarlem · stadsrand", 470, "dike", "Haarlem · polderweg", 780},
        {"delta-9", -18205, 7140, "street", "Utrecht · stadsring", 520, "sprint", "Utrecht · Vechtkant", 880},
        {"delta-8", -11484, -23971, "street", "Almere · randmeren", 580, "dike", "Almere · dijkvak", 970},
        {"delta-7", 35973, 18886, "street", "Arnhem · singel", 640, "sprint", "Arnhem · Rijnkade", 1060},
        {"delta-6", 102963, -8392, "street", "Enschede · stadsrand", 700, "dike", "Enschede · kanaalweg", 1150},
        {"delta-5", 78775, -94114, "street", "Assen · noordlus", 760, "sprint", "Assen · bosrand", 1240},
        {"delta-4", 78871, -119030, "street", "Groningen · ringweg", 820, "dike", "Groningen · Reitdiep", 1330},
        {"delta-3", 27040, -116403, "street", "Leeuwarden · stadsrand", 880, "dike", "Leeuwarden · vaartkant", 1420},
        {"delta-2", 6357, 79645, "street", "Eindhoven · ring zuid", 940, "sprint", "Eindhoven · kanaalzone", 1510},
        {"delta-1", 21393, 145021, "street", "Maastricht · stadsrand", 1000, "dike", "Maastricht · Maaslus", 1600},
    };
    const Campaign c = load_campaign();
    EXPECT_EQ(c.version, 1u);
    EXPECT_EQ(c.detailWindowMeters, 1500.0);
    ASSERT_EQ(c.rivals.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& r = rows[i];
        const auto& got = c.rivals[i];
        SCOPED_TRACE(r.id);
        const std::uint64_t rank = 15 - i;
        EXPECT_EQ(got.id, r.id);
        EXPECT_EQ(got.point, (Point{r.x, r.z}));
        ASSERT_EQ(got.events.size(), 2u);
        const std::string base = r.id;
        EXPECT_EQ(got.events[0].id, base + "-1");
        EXPECT_EQ(got.events[0].type, r.type1);
        EXPECT_EQ(got.events[0].name, r.name1);
        EXPECT_EQ(got.events[0].routeSeed, rank * 1000 + 15);
        EXPECT_EQ(got.events[0].reward, r.reward1);
        EXPECT_EQ(got.events[1].id, base + "-2");
        EXPECT_EQ(got.events[1].type, r.type2);
        EXPECT_EQ(got.events[1].name, r.name2);
        EXPECT_EQ(got.events[1].routeSeed, rank * 1000 + 16);
        EXPECT_EQ(got.events[1].reward, r.reward2);
    }
    EXPECT_EQ(c.finale.id, "delta-1-3");
    EXPECT_EQ(c.finale.point, (Point{-3354, -102045}));
    EXPECT_EQ(c.finale.type, "finale");
    EXPECT_EQ(c.finale.name, "Afsluitdijk · de laatste lijst");
    EXPECT_EQ(c.finale.routeSeed, 990001u);
    EXPECT_EQ(c.finale.reward, 5000u);
}

TEST(Campaign, Lookup) {
    const Campaign c = load_campaign();
    auto finale = find_campaign_event(c, "delta-1-3");
    ASSERT_TRUE(finale);
    EXPECT_EQ(finale->type, "finale");
    auto dike = find_campaign_event(c, "delta-15-2");
    ASSERT_TRUE(dike);
    EXPECT_EQ(dike->type, "dike");
    EXPECT_EQ(dike->point, (Point{-95261, 62427}));
    EXPECT_FALSE(find_campaign_event(c, "delta-15"));
    EXPECT_FALSE(find_campaign_event(c, "delta-16-1"));
}

TEST(Campaign, ReadingRules) {
    const std::string finale = R"("finale":{"id":"f","point":[1,2],"type":"finale","name":"F","routeSeed":990001})";
    struct Case {
        std::string text;
        const char* error_start;
    };
    const Case cases[] = {
        {R"({"version":1,"detailWindowMeters":1500,"rivals":[{"id":"r","point":[0,0],"events":[{"id":"e","type":"street","name":"E","routeSeed":1}]}],)" + finale + "}", nullptr},
        {R"({"version":1,"detailWindowMeters":1,"rivals":[{"id":"r","point":[0,0],"events":[]}],"title":"x","provinces":[{}],)" + finale + "}", nullptr},
        {R"({"version":1,"detailWindowMeters":1,"rivals":[{"id":"r","point":[0,0],"events":[{"id":"e","type":"street","name":"E"}]}],)" + finale + "}",
         "missing field `routeSeed`"},
        {R"({"version":1,"detailWindowMeters":1,"rivals":[{"id":"r","point":[0,0],"events":[{"id":"e","type":"street","name":"E","routeSeed":-1}]}],)" + finale + "}",
         "invalid value: integer `-1`, expected u64"},
        {R"({"version":1,"detailWindowMeters":1,"rivals":[{"id":"r","point":[0,0],"events":[{"id":"e","type":"street","name":"E","routeSeed":1.5}]}],)" + finale + "}",
         "invalid type: floating point `1.5`, expected u64"},
        {R"({"version":1,"detailWindowMeters":1,"rivals":[],"finale":{"id":"f","type":"finale","name":"F","routeSeed":1}})",
         "missing field `point`"},
        {R"({"version":1,"detailWindowMeters":1,"rivals":[["r",[0,0],[["e","street","E",5]]]],"finale":["f",[1,2],"finale","F",7]})", nullptr},
        {R"({"version":1,"detailWindowMeters":1,"rivals":[["r",[0,0]]],)" + finale + "}",
         "invalid length 2, expected struct CampaignRival with 3 elements"},
    };
    for (const auto& c : cases) {
        auto r = parse_campaign(c.text);
        if (!c.error_start) {
            ASSERT_TRUE(r) << c.text << ": " << r.error();
            for (const auto& rv : r->rivals)
                for (const auto& e : rv.events) EXPECT_EQ(e.reward, 0u);
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().substr(0, std::string_view(c.error_start).size()), c.error_start) << r.error();
        }
    }
}

}  // namespace
}  // namespace dv::game
