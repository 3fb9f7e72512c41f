#include "dv-game/defs/dispatch.hpp"
#include "dv-game/defs/road_rage.hpp"

#include <gtest/gtest.h>

namespace dv::game::bank {
namespace {

// A small complete document; `{{X}}` markers are replaced per case.
constexpr std::string_view kTiers = R"({"tik":{"closing_min":1},"klap":{"closing_min":4},"total":{"closing_min":9,"victim_damage_min":0.7}})";
constexpr std::string_view kTempers = R"({"kalm":{"weight":3,"horn":"kort","call":{"klap":0.5},"pitch":1.1},"boos":{"weight":1,"horn":"lang","call":{"total":1.7,"tik":-1},"get_out":["klap","total","klap"],"swerve":true,"pitch":0.9}})";

std::string doc(std::string_view tiers = kTiers, std::string_view temperaments = kTempers,
                std::string_view shouts = R"([{"id":"s1","tiers":["klap"],"temper":["boos"],"text":{"nl":"Kijk uit!","en":"Watch it!"}}])",
                std::string_view colours = R"([{"rgb":"ff0000","nl":"rood","en":"red"},{"rgb":"FF0000","nl":"rood","en":"red"},{"rgb":"+ff","nl":"blauw","en":"blue"}])",
                std::string_view tail = "") {
    return std::string(R"({"version":2,"tiers":)") + std::string(tiers) + R"(,"temperaments":)" +
           std::string(temperaments) + R"(,"horns":{"kort":[[0.2,0.1]],"lang":[[0.8,0.1],[0.3,0.2]]},)" +
           R"("models":{"golf":{"brand":"Volkswagen","noun":"auto","model":null}},"nouns":{"auto":"auto"},"colours":)" +
           std::string(colours) +
           R"(,"damage":{"deuk":{"klein":{"nl":"een deuk","en":"a dent"}}},"callers":{"buurman":{"label":["Buurman","Neighbour"],"voice":"v1"}},)" +
           R"("roles":{"centralist":{"label":{"nl":"Meldkamer","en":"Control"},"voice":null}},"shouts":)" + std::string(shouts) +
           R"(,"calls":[{"id":"c1","caller":"buurman","victim_calls":true,"tiers":["tik","total"],"turns":[["centralist",["112, wat is er?","112, what happened?"]],{"role":"buurman","text":{"nl":"In de {street}","en":"In {street}"}}]}],)" +
           R"("dispatch":[{"id":"d1","event":"relay","when":{"night":true,"tiers":["klap","total"]},"turns":[{"role":"lead","text":["Begrepen","Copy"],"tone":"kalm"}]}])" +
           std::string(tail) + "}";
}

TEST(RoadRage, DocumentReadsAndBankLoads) {
    auto bank = RoadRageBank::load(doc());
    ASSERT_TRUE(bank) << bank.error();
    const auto& b = **bank;
    EXPECT_EQ(b.version, 2u);
    EXPECT_EQ(b.closing_min, (std::array<double, 3>{1, 4, 9}));
    EXPECT_EQ(b.total_victim_damage_min, 0.7);
    ASSERT_EQ(b.temperaments.size(), 2u);
    EXPECT_EQ(b.temperaments[0].name, "boos");  // byte order
    EXPECT_EQ(b.temperaments[0].horn, 1u);
    EXPECT_EQ(b.temperaments[0].call, (std::array<double, 3>{0, 0, 1}));
    EXPECT_EQ(b.temperaments[0].get_out, 0b110);
    EXPECT_EQ(b.temperaments[1].call, (std::array<double, 3>{0, 0.5, 0}));
    EXPECT_EQ(b.temperaments[1].get_out, 0);
    EXPECT_FALSE(b.temperaments[1].swerve);
    EXPECT_EQ(b.colours[0].rgb, 0xff0000u);
    EXPECT_EQ(b.colours[1].rgb, 0xff0000u);
    EXPECT_EQ(b.colours[2].rgb, 255u);
    EXPECT_EQ(b.shouts[0].tiers, 0b010);
    EXPECT_EQ(b.shouts[0].tempers, (std::vector<std::size_t>{0}));
    EXPECT_TRUE(b.shouts[0].raw.audio.empty());
    EXPECT_FALSE(b.shouts[0].raw.say);
    EXPECT_EQ(b.calls[0].tiers, 0b101);
    EXPECT_EQ(b.calls[0].raw.turns[0].text.en, "112, what happened?");
    EXPECT_EQ(b.dispatch[0].turns[0].tone, "kalm");
    EXPECT_TRUE(b.crops.empty());
    EXPECT_EQ(b.models.at("golf").brand, "Volkswagen");
    EXPECT_FALSE(b.models.at("golf").model);
    EXPECT_FALSE(b.models.at("golf").van);
    EXPECT_FALSE(b.roles.at("centralist").voice);
    EXPECT_EQ(b.callers.at("buurman").hint, "");
    EXPECT_EQ(b.pick_temperament(0.0), 0u);
    EXPECT_EQ(b.pick_temperament(0.3), 1u);
    EXPECT_EQ(b.pick_temperament(1.0), 1u);
}

TEST(RoadRage, BankFailures) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {doc(R"({"tik":{"closing_min":1},"total":{"closing_min":9},"extra":{"closing_min":0}})"), "tier klap missing"},
        {doc(R"({"tik":{"closing_min":1},"klap":{"closing_min":1},"total":{"closing_min":1}})",
             R"({"a":{"weight":0,"horn":"piep","call":{},"pitch":1}})"),
         "temperament a: horn piep missing"},
        {doc(R"({"tik":{"closing_min":1},"klap":{"closing_min":1},"total":{"closing_min":1}})",
             R"({"a":{"weight":0,"horn":"kort","call":{},"get_out":["crash"],"pitch":1}})"),
         "unknown tier crash"},
        {doc(kTiers, kTempers, R"([{"id":"s9","tiers":["klap"],"temper":["woest"],"text":["a","b"]}])"), "shout s9: temperament woest missing"},
        {doc(kTiers, kTempers, R"([{"id":"s9","tiers":["Klap"],"text":["a","b"]}])"), "unknown tier Klap"},
        {doc(kTiers, kTempers, "[]", R"([{"rgb":"","nl":"","en":""}])"), "colour : cannot parse integer from empty string"},
        {doc(kTiers, kTempers, "[]", R"([{"rgb":"#ff0000","nl":"","en":""}])"), "colour #ff0000: invalid digit found in string"},
        {doc(kTiers, kTempers, "[]", R"([{"rgb":"1ffffffff","nl":"","en":""}])"), "colour 1ffffffff: number too large to fit in target type"},
    };
    for (const auto& c : cases) {
        auto b = RoadRageBank::load(c.text);
        ASSERT_FALSE(b) << c.error;
        EXPECT_EQ(b.error(), c.error);
    }
    EXPECT_TRUE(RoadRageBank::load(doc(kTiers, kTempers, "[]", R"([{"rgb":"0ffffffff","nl":"","en":""}])")));
    auto no_victim = RoadRageBank::load(doc(R"({"tik":{"closing_min":1},"klap":{"closing_min":1},"total":{"closing_min":1}})"));
    ASSERT_TRUE(no_victim);
    EXPECT_EQ((*no_victim)->total_victim_damage_min, 0.85);
}

TEST(RoadRage, ReaderRules) {
    // Root keys are checked in order; crops may be left out, every other key is required.
    auto no_version = visit_road_rage_doc(R"({"tiers":{}})");
    ASSERT_FALSE(no_version);
    EXPECT_EQ(no_version.error().substr(0, 25), "missing field `version` a");
    const auto root = [](std::string_view version) {
        return std::string(R"({"version":)") + std::string(version) +
               R"(,"tiers":{},"temperaments":{},"horns":{},"models":{},"nouns":{},"colours":[],"damage":{},"callers":{},"roles":{},"shouts":[],"calls":[],"dispatch":[],"x":{"y":[1]}})";
    };
    EXPECT_TRUE(visit_road_rage_doc(root("0")));
    EXPECT_TRUE(visit_road_rage_doc(root("4294967295")));
    for (const char* bad : {"-1", "4294967296", "1.5"}) EXPECT_FALSE(visit_road_rage_doc(root(bad))) << bad;
    EXPECT_TRUE(visit_road_rage_doc(R"([1,{},{},{},{},{},[],{},{},{},[],[],[]])"));
    EXPECT_EQ(visit_road_rage_doc(R"([1,{},{},{},{},{},[],{},{},{},[],[]])").error(),
              "invalid length 12, expected struct Raw with 14 elements at line 1 column 36");

    struct Case {
        const char* text;
        bool ok;
    };
    const Case tiers[] = {
        {R"({"closing_min":1})", true},   {R"({"closing_min":1,"closing_max":null})", true},
        {R"({"closing_min":1,"flipped":null})", false}, {R"({"closing_max":1})", false},
    };
    for (const auto& c : tiers) EXPECT_EQ(bool(read_text<RawTier>(c.text)), c.ok) << c.text;
    EXPECT_FALSE(read_text<HornPattern>("[[1]]"));
    EXPECT_FALSE(read_text<HornPattern>("[[1,2,3]]"));
    EXPECT_TRUE(read_text<HornPattern>("[[1,2]]"));
    auto later = read_text<std::map<std::string, RawTier>>(R"({"tik":{"closing_min":1},"tik":{"closing_min":2}})");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->at("tik").closing_min, 2.0);

    // 29.205 records.
    EXPECT_EQ(read_text<Caller>(R"({"label":["a","b"]})").error(), "missing field `voice` at line 1 column 19");
    EXPECT_FALSE(read_text<Role>(R"({"voice":"x"})"));
    auto shout = read_text<RawShout>(R"(["s",["tik"],null,{},["a","b"]])");
    ASSERT_TRUE(shout) << shout.error();
    EXPECT_FALSE(shout->temper);
    EXPECT_EQ(read_text<RawShout>(R"(["s",["tik"],null,{}])").error(),
              "invalid length 4, expected struct RawShout with 7 elements at line 1 column 21");
    EXPECT_EQ(read_text<RawShout>(R"(["s",["tik"],null,{},["a","b"],null,{},1])").error(),
              "trailing characters at line 1 column 40");
    EXPECT_FALSE(read_text<RawCall>(R"({"id":"c","caller":"x","victim_calls":null,"tiers":[],"turns":[]})"));
    EXPECT_EQ(read_text<RawCall>(R"(["c"])").error(),
              "invalid length 2, expected struct RawCall with 7 elements at line 1 column 5");
    auto about = read_text<RawCall>(R"({"id":"c","about":null,"caller":"x","victim_calls":false,"tiers":[],"turns":[]})");
    ASSERT_TRUE(about);
    EXPECT_FALSE(about->about);
    EXPECT_EQ(read_text<CallTurn>(R"({"role":"x","text":["a","b"],"text":["c","d"]})").error(),
              "duplicate field `text` at line 1 column 35");
    auto audio = read_text<RawShout>(R"({"id":"s","tiers":[],"text":["a","b"],"audio":{"VW":"a","VW":"b"},"Text":1})");
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->audio.at("VW"), "b");
    EXPECT_EQ(read_text<DispatchTurn>(R"({"Role":"lead","text":["a","b"]})").error(),
              "missing field `role` at line 1 column 32");
}

TEST(RoadRage, WhenHolds) {
    Situation s;
    s.night = true;
    s.count = 2;
    s.heat = 1;
    s.tier = Tier::Klap;
    const auto when = [](const char* text) { return *read_text<When>(text); };
    EXPECT_TRUE(holds(when("{}"), s));
    EXPECT_TRUE(holds(when(R"({"night":true,"tiers":["klap","total"],"count_min":2})"), s));
    EXPECT_TRUE(holds(when(R"({"night":null})"), Situation{}));
    EXPECT_FALSE(holds(when(R"({"tiers":[]})"), s));
    EXPECT_FALSE(holds(when(R"({"tiers":["crash"]})"), s));
    EXPECT_FALSE(holds(when(R"({"heat_min":2})"), s));
    EXPECT_FALSE(holds(when(R"({"van":true})"), s));
    EXPECT_FALSE(read_text<When>(R"({"count_min":256})"));
    EXPECT_FALSE(read_text<When>(R"({"count_min":-1})"));
    EXPECT_TRUE(RoadRageBank::load(doc(kTiers, kTempers, R"([{"id":"s","tiers":[],"when":{"tiers":["crash"]},"text":["a","b"]}])")));
}

TEST(RoadRage, TemperAndModelRecords) {
    auto t = read_text<RawTemper>(R"({"weight":3,"horn":"kort","call":{"klap":0.5,"klap":0.25},"pitch":1.1})");
    ASSERT_TRUE(t) << t.error();
    EXPECT_TRUE(t->get_out.empty());
    EXPECT_EQ(t->call.at("klap"), 0.25);
    EXPECT_EQ(t->pitch, 1.1f);
    EXPECT_FALSE(read_text<RawTemper>(R"({"weight":256,"horn":"h","call":{},"pitch":1})"));
    EXPECT_TRUE(read_text<RawTemper>(R"({"weight":0,"horn":"h","call":{},"pitch":1})"));
    EXPECT_EQ(read_text<RawTemper>(R"({"weight":1,"call":{},"pitch":1})").error(),
              "missing field `horn` at line 1 column 32");
    EXPECT_EQ(read_text<ModelName>(R"({"model":"Golf"})").error(), "missing field `noun` at line 1 column 16");
}

}  // namespace
}  // namespace dv::game::bank

namespace dv::game::dispatch {
namespace {

TEST(DispatchRadio, ScriptTable) {
    auto r = read_radio_script(R"({"roles":{},"crackle":{},"lines":{},"have":[]})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->xhave.empty() && r->streets.empty() && r->persona.empty() && r->emotions.empty());
    EXPECT_EQ(read_radio_script(R"({"roles":{},"crackle":{},"lines":{}})").error(),
              "missing field `have` at line 1 column 36");
    EXPECT_EQ(read_radio_script("[]").error(), "invalid type: sequence, expected struct Raw at line 1 column 0");
    auto full = read_radio_script(R"({"note":"x","roles":{"lead":["mls01","mls02"],"dispatch":[]},"crackle":{"hiss":0.25},
        "lines":{"relay":[[["dispatch",[["t","Alle eenheden"],["p",0.5],["s","sirene"],["x",1],["p","lang"],["t",{"k":[1]}]]],["lead",[]]]]},
        "have":["relay"],"streets":[["Postweg",10,-20]]})");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(std::get<1>(full->streets[0]), 10.0);
    EXPECT_EQ(full->crackle.at("hiss"), 0.25f);
    const auto& parts = std::get<1>(full->lines.at("relay")[0][0]);
    EXPECT_EQ(std::get<1>(parts[5]), core::Json::parse(R"({"k":[1]})"));
    const auto typed = radio_part_kinds(*full);
    const auto& turn = typed.at("relay")[0][0];
    EXPECT_EQ(turn.role, "dispatch");
    ASSERT_EQ(turn.parts.size(), 3u);
    EXPECT_EQ(turn.parts[0].kind, PartKind::Text);
    EXPECT_EQ(turn.parts[1].kind, PartKind::Pause);
    EXPECT_EQ(turn.parts[1].number, 0.5f);
    EXPECT_EQ(turn.parts[2].kind, PartKind::Say);
    EXPECT_TRUE(typed.at("relay")[0][1].parts.empty());
    for (const char* bad : {R"({"roles":{},"crackle":{},"lines":{"a":[[["lead"]]]},"have":[]})",
                            R"({"roles":{},"crackle":{},"lines":{},"have":[],"streets":[["Postweg",1]]})"}) {
        auto e = read_radio_script(bad);
        ASSERT_FALSE(e) << bad;
        EXPECT_EQ(e.error().substr(0, 15), "invalid length ") << e.error();
    }
}

TEST(DispatchRadio, VoiceGate) {
    auto g = read_voice_gate(R"({"unit":true,"note":1})");
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->unit);
    EXPECT_FALSE(g->shouts || g->callers || g->centralist);
    EXPECT_TRUE(g->clips.empty());
    auto clips = read_voice_gate(R"({"clips":{"a":"a.mp3"},"secs":{"a":1.5}})");
    ASSERT_TRUE(clips);
    EXPECT_EQ(clips->secs.at("a"), 1.5f);
    EXPECT_FALSE(read_voice_gate(R"({"unit":1})"));
}

}  // namespace
}  // namespace dv::game::dispatch
