#include "dv-game/defs/klus.hpp"
#include "dv-game/defs/klus_records.hpp"

#include "dv-core/env.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace dv::game::klus {
namespace {

Result<StageDef> stage(std::string_view text) { return read_text<StageDef>(text); }

// A minimal valid definition; `extra` members are spliced in before the closing brace.
std::string def_text(std::string_view extra = "") {
    std::string t = R"({"id":"x","type":"t","nameKey":"k","start":{"at":[1,2]},"stages":[{"type":"deliver","stops":[{"at":[1,2]}]}],"score":{"metric":"time"},"medals":{"goud":1,"zilver":2,"brons":3})";
    t += extra;
    t += "}";
    return t;
}

std::string def_with_id(std::string_view id) {
    std::string t = def_text();
    t.replace(t.find("\"x\""), 3, "\"" + std::string(id) + "\"");
    return t;
}

TEST(KlusStages, TagMayStandAnywhereAndDefaultsFill) {
    for (const char* text : {R"({"type":"zone","at":[52.0,4.0],"r":12,"seconds":6})",
                             R"({"at":[52.0,4.0],"r":12,"seconds":6,"type":"zone"})"}) {
        auto s = stage(text);
        ASSERT_TRUE(s) << s.error();
        const auto& z = std::get<Zone>(*s);
        EXPECT_TRUE(z.via.empty());
        EXPECT_FALSE(z.score);
        EXPECT_FALSE(z.maxKmh);
        EXPECT_EQ(z.at[0], 52.0);
        EXPECT_EQ(z.r, 12.0);
    }
    auto tail = stage(R"({"type":"tail","to":[1,2]})");
    ASSERT_TRUE(tail);
    const auto& t = std::get<Tail>(*tail);
    EXPECT_EQ(t.model, "transporter");
    EXPECT_EQ(t.keep, (std::array<double, 2>{12.0, 90.0}));
    EXPECT_EQ(t.seenS, 3.0);
    EXPECT_EQ(t.lostS, 6.0);
    EXPECT_EQ(t.cruiseKmh, 50.0);
    EXPECT_EQ(t.lead, 35.0);
    auto escort = stage(R"({"type":"escort","to":[1,2]})");
    ASSERT_TRUE(escort);
    EXPECT_EQ(std::get<Escort>(*escort).model, "tractor_jd");
    EXPECT_EQ(std::get<Escort>(*escort).maxKmh, 30.0);
    EXPECT_EQ(std::get<Escort>(*escort).gapMax, 70.0);
    EXPECT_EQ(std::get<Escort>(*escort).lostS, 8.0);
    auto park = stage(R"({"type":"park","boxes":[]})");
    ASSERT_TRUE(park);
    EXPECT_EQ(std::get<Park>(*park).maxKmh, 1.5);
    EXPECT_EQ(std::get<Park>(*park).holdS, 2.0);
    EXPECT_EQ(std::get<Park>(*park).alignDeg, 12.0);
    auto cp = stage(R"({"type":"checkpoints"})");
    ASSERT_TRUE(cp);
    EXPECT_EQ(std::get<Checkpoints>(*cp).half, 6.0);
    auto collect = stage(R"({"type":"collect","items":[[1,2]],"cap":null})");
    ASSERT_TRUE(collect);
    EXPECT_FALSE(std::get<Collect>(*collect).cap);
    auto deliver = stage(R"({"type":"deliver","stops":[{"at":[1,2]}]})");
    ASSERT_TRUE(deliver);
    EXPECT_EQ(std::get<Deliver>(*deliver).stops[0].windowS, 0.0);
    auto boat = stage(R"({"type":"boat","points":[[1,2]],"foo":{"x":[1]}})");
    ASSERT_TRUE(boat);
    EXPECT_EQ(std::get<Boat>(*boat).points.size(), 1u);
}

TEST(KlusStages, Errors) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {R"({"type":"tow","car":[1,2]})", "missing field `to` at line 1 column 26"},
        {R"({"type":"Zone","at":[1,2],"r":1,"seconds":1})",
         "unknown variant `Zone`, expected one of `checkpoints`, `deliver`, `zone`, `park`, `ferry`, `avoid`, `tow`, "
         "`tail`, `escort`, `collect`, `boat` at line 1 column 14"},
        {R"({"type":"deliver","stops":[{"at":[1,2]}],"stops":[]})", "duplicate field `stops` at line 1 column 52"},
        {R"({"type":"zone","type":"zone"})", "duplicate field `type` at line 1 column 21"},
        {R"({"at":[1,2]})", "missing field `type` at line 1 column 12"},
        {R"({"type":3})", "invalid type: integer `3`, expected variant identifier at line 1 column 9"},
        {R"("zone")", "invalid type: string \"zone\", expected internally tagged enum StageDef at line 1 column 6"},
        {R"({"type":"boat","points":[[1]]})", "invalid length 1, expected an array of length 2 at line 1 column 30"},
        {R"({"type":"boat","points":[[1,2,3]]})", "invalid length 3, expected fewer elements in array at line 1 column 34"},
        {R"({"type":"collect","items":[[1,2]],"cap":-1})",
         "invalid value: integer `-1`, expected u64 at line 1 column 43"},
        {R"({"type":"collect","items":[[1,2]],"cap":1.5})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 44"},
        {R"({"type":"tail","to":[1,2],"model":null})", "invalid type: null, expected a string at line 1 column 39"},
        {R"(["zone",[],[1,2]])",
         "invalid length 2, expected struct variant StageDef::Zone with 6 elements at line 1 column 17"},
        {R"([])", "invalid length 0, expected internally tagged enum StageDef at line 1 column 2"},
    };
    for (const auto& c : cases) {
        auto s = stage(c.text);
        ASSERT_FALSE(s) << c.text;
        EXPECT_EQ(s.error(), c.error) << c.text;
    }
}

TEST(KlusStages, PositionalFormAndValueTree) {
    auto s = stage(R"(["ferry",[],[1,2],100])");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(std::get<Ferry>(*s).departS, 100.0);
    EXPECT_EQ(std::get<Ferry>(*s).radius, 9.0);
    auto v = data::read_json_node<StageDef>(core::Json::parse(R"({"type":"avoid","flitsers":[[0.3,80]]})"));
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(std::get<Avoid>(*v).flitsers[0].limit, 80.0);
    auto bad = data::read_json_node<StageDef>(core::Json::parse(R"({"type":"tow","car":[1,2]})"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "missing field `to`");
}

TEST(KlusDefs, Defaults) {
    auto d = read_text<KlusDef>(def_text());
    ASSERT_TRUE(d) << d.error();
    EXPECT_TRUE(d->board);
    EXPECT_FALSE(d->ghost || d->daily || d->sensitive || d->xz);
    EXPECT_EQ(d->fail.timeS, 300.0);
    EXPECT_EQ(d->fail.damage, 0.85);
    EXPECT_EQ(d->fail.leaveM, 350.0);
    EXPECT_FALSE(d->fail.hits);
    EXPECT_FALSE(d->rewards.credits);
    EXPECT_EQ(d->when.unlock.klusjes, 0u);
    EXPECT_FALSE(d->start.vehicle.need);
    EXPECT_EQ(d->start.radius, 22.0);
    EXPECT_EQ(d->score.penalties.hit, 0.0);
    EXPECT_EQ(d->place, "");
}

TEST(KlusDefs, MemberRules) {
    struct Case {
        std::string extra;
        const char* error_start;  // nullptr: reads
    };
    const Case cases[] = {
        {R"(,"giver":null)", nullptr},
        {R"(,"fail":{})", nullptr},
        {R"(,"fail":{"hits":null})", nullptr},
        {R"(,"fail":{"hits":2.0})", "invalid type: floating point `2.0`, expected u32"},
        {R"(,"fail":{"hits":-1})", "invalid value: integer `-1`, expected u32"},
        {R"(,"when":{"unlock":null})", "invalid type: null, expected struct Unlock"},
        {R"(,"when":{"unlock":{"klusjes":2.5}})", "invalid type: floating point `2.5`, expected u64"},
        {R"(,"start":{"at":[1,2],"vehicle":null})", "duplicate field `start`"},
        {R"(,"score":{"metric":"time","penalties":null})", "duplicate field `score`"},
        {R"(,"rewards":{"credits":{"goud":500}})", "missing field `zilver`"},
        {R"(,"rewards":{"repeat":2})", nullptr},
        {R"(,"medals":{"goud":1,"zilver":2})", "duplicate field `medals`"},
    };
    for (const auto& c : cases) {
        auto d = read_text<KlusDef>(def_text(c.extra));
        if (!c.error_start) {
            EXPECT_TRUE(d) << c.extra << ": " << d.error();
        } else {
            ASSERT_FALSE(d) << c.extra;
            EXPECT_EQ(d.error().substr(0, std::string_view(c.error_start).size()), c.error_start) << d.error();
        }
    }
    auto nullv = read_text<Start>(R"({"at":[1,2],"vehicle":null})");
    ASSERT_FALSE(nullv);
    EXPECT_EQ(nullv.error().substr(0, 45), "invalid type: null, expected struct VehicleNe");
    auto pen = read_text<ScoreDef>(R"({"metric":"Points","penalties":null})");
    ASSERT_FALSE(pen);
    auto points = read_text<ScoreDef>(R"({"metric":"Points","penalties":{"late":1}})");
    ASSERT_TRUE(points);
    EXPECT_FALSE(points->points());
    EXPECT_EQ(points->penalties.late, 1.0);
    auto medals = read_text<MedalsDef>(R"({"goud":1,"zilver":2,"source":null})");
    ASSERT_FALSE(medals);
    EXPECT_EQ(medals.error().substr(0, 22), "missing field `brons` ");
    for (const char* missing : {"start", "stages", "score", "medals"}) {
        core::Json j = core::Json::parse(def_text());
        j.erase(missing);
        auto r = klus_def_from_value(j);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "missing field `" + std::string(missing) + "`");
    }
}

TEST(KlusDefs, VarsSortedLaterKeyWins) {
    auto d = read_text<KlusDef>(def_text(R"(,"vars":{"b":"1","a":"2","b":"3"})"));
    ASSERT_TRUE(d) << d.error();
    ASSERT_EQ(d->vars.size(), 2u);
    EXPECT_EQ(d->vars.begin()->first, "a");
    EXPECT_EQ(d->vars.at("b"), "3");
}

TEST(KlusDefs, RegionFileVersionAndTrailingText) {
    for (const char* v : {"1.0", "-1", "4294967296"}) {
        auto r = parse_region_file(std::string(R"({"version":)") + v + R"(,"region":"a","klusjes":[]})");
        EXPECT_FALSE(r) << v;
    }
    EXPECT_TRUE(parse_region_file(R"({"version":7,"region":"a","klusjes":[]})"));
    auto trailing = parse_region_file(R"({"version":7,"region":"a","klusjes":[]} x)");
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error(), "trailing characters at line 1 column 41");
}

TEST(KlusValidation, Rules) {
    auto base = *read_text<KlusDef>(def_text());
    EXPECT_FALSE(validate_klus_def(base));
    const auto check = [&](auto edit, const char* want) {
        KlusDef d = base;
        edit(d);
        auto m = validate_klus_def(d);
        if (!want) {
            EXPECT_FALSE(m) << m.value_or("");
        } else {
            ASSERT_TRUE(m) << want;
            EXPECT_EQ(*m, want);
        }
    };
    check([](KlusDef& d) { d.id = "Bad_id"; }, "Bad_id: id must be lowercase a-z, 0-9 and -");
    check([](KlusDef& d) { d.id = ""; }, ": id must be lowercase a-z, 0-9 and -");
    check([](KlusDef& d) { d.stages = {Avoid{}}; }, "x: 1..6 stages, got 0");
    check([](KlusDef& d) { d.stages.assign(7, Deliver{{}, {StopDef{}}}); }, "x: 1..6 stages, got 7");
    check([](KlusDef& d) {
        d.stages.assign(6, Deliver{{}, {StopDef{}}});
        d.stages.push_back(Avoid{});
    }, nullptr);
    check([](KlusDef& d) { d.stages = {Boat{{{}, {}, {}}}, Avoid{}}; }, "x: a boat klus is one boat stage with the time metric");
    check([](KlusDef& d) { d.stages = {Boat{{{}, {}}}}; }, "x: a boat route needs at least 3 points");
    check([](KlusDef& d) {
        d.score.metric = "points";
        d.medals = {1000, 780, 500, {}};
    }, nullptr);
    check([](KlusDef& d) {
        d.score.metric = "points";
        d.medals = {1000, 780, 0, {}};
    }, "x: medals out of order for points");
    check([](KlusDef& d) { d.medals = {120, 134, 161, {}}; }, nullptr);
    check([](KlusDef& d) {
        d.medals = {120, 134, 161, {}};
        d.fail.timeS = 161;
    }, "x: bronze 161 must be under the time limit 161");
    check([](KlusDef& d) {
        d.medals = {90, 91, 92.5, {}};
        d.fail.timeS = 92.5;
    }, "x: bronze 92.5 must be under the time limit 92.5");
    check([](KlusDef& d) { d.stages = {Ferry{{}, {}, 300.0}}; }, nullptr);
    check([](KlusDef& d) { d.stages = {Ferry{{}, {}, 301.0}}; }, "x: the pont leaves after the time limit");
    check([](KlusDef& d) { d.stages.push_back(Avoid{{{0.05, 80}, {0.95, 50}}}); }, nullptr);
    check([](KlusDef& d) { d.stages.push_back(Avoid{{{0.04, 80}}}); }, "x: flitsers sit between 5% and 95% of the route");
    check([](KlusDef& d) { d.stages = {Checkpoints{}}; }, "x: checkpoints need points, or to + every >= 50");
    check([](KlusDef& d) {
        Checkpoints c;
        c.to = Point{1, 2};
        c.every = 50;
        d.stages = {c};
    }, nullptr);
    check([](KlusDef& d) {
        Zone z;
        z.score = "Hold";
        d.stages = {z};
    }, "x: zone score is drift or hold");
    check([](KlusDef& d) { d.stages = {Park{{}, {BoxDef{{}, 2.2, 4.5}}}}; }, "x: park boxes must be at least 2.2 x 4.6 m");
    check([](KlusDef& d) {
        Tail t;
        t.keep = {12, 32};
        d.stages = {t};
    }, "x: tail needs keep [near, far] at least 20 m apart and positive timers");
    check([](KlusDef& d) {
        Escort e;
        e.gapMax = 20;
        d.stages = {e};
    }, "x: escort needs max_kmh > 5, gap_max > 20 m and lost_s > 0");
    check([](KlusDef& d) {
        Collect c;
        c.items.assign(13, Point{});
        d.stages = {c};
    }, "x: collect needs 1..12 items");
    check([](KlusDef& d) {
        Collect c;
        c.items.assign(3, Point{});
        c.cap = 2;
        d.stages = {c};
    }, "x: a cap under the item count needs a drop");
    check([](KlusDef& d) {
        Collect c;
        c.items.assign(3, Point{});
        c.cap = 0;
        c.drop = Point{};
        d.stages = {c};
    }, "x: a cap under the item count needs a drop");
    check([](KlusDef& d) {
        Collect c;
        c.items.assign(3, Point{});
        c.cap = 2;
        c.drop = Point{};
        d.stages = {c};
    }, nullptr);
}

TEST(KlusMedals, MedalsAndCredits) {
    ScoreDef time{"time", {}};
    MedalsDef m{120, 134, 161, {}};
    EXPECT_EQ(medal_for(time, m, 120.0), Medal::Goud);
    EXPECT_EQ(medal_for(time, m, 150.0), Medal::Brons);
    EXPECT_EQ(medal_for(time, m, 170.0), Medal::Geen);
    ScoreDef points{"points", {}};
    EXPECT_EQ(medal_for(points, MedalsDef{1000, 780, 500, {}}, 800), Medal::Zilver);

    RewardsDef r;
    EXPECT_EQ(klus_credits(r, true, Medal::Goud, std::nullopt, false), 0u);
    EXPECT_EQ(klus_credits(r, false, Medal::Geen, std::nullopt, false), 40u);
    EXPECT_EQ(klus_credits(r, false, Medal::Goud, std::nullopt, false), 500u);
    EXPECT_EQ(klus_credits(r, false, Medal::Brons, Medal::Brons, false), 70u);
    r.repeat = 0.1;
    EXPECT_EQ(klus_credits(r, false, Medal::Brons, Medal::Zilver, false), 40u);
    r.repeat = 2.0;
    EXPECT_EQ(klus_credits(r, false, Medal::Brons, Medal::Brons, false), 140u);
    EXPECT_EQ(klus_credits(r, false, Medal::Zilver, Medal::Brons, false), 220u);
    EXPECT_EQ(medal_name(Medal::Zilver), "zilver");
}

struct Row {
    const char* region;
    const char* id;
    const char* type;
    std::vector<std::size_t> stages;
    const char* metric;
    double time_limit;
    std::array<double, 3> medals;
    std::uint64_t unlock;
};

TEST(KlusRegistry, StoredJobsMatchTheTable) {
    const Row rows[] = {
        {"amsterdam", "amsterdam-pakjes-jordaan", "pakket", {1}, "time", 210, {120, 134, 161}, 0},
        {"amsterdam", "amsterdam-inparkeren-grachtengordel", "parkeer", {3}, "points", 240, {1000, 780, 500}, 0},
        {"amsterdam", "amsterdam-haal-de-pont", "pont", {4}, "time", 175, {121, 135, 163}, 1},
        {"amsterdam", "amsterdam-grachtenrondje-baarsjes", "varen", {10}, "time", 170, {91, 102, 122}, 2},
        {"velmar", "velmar-flitsvrij-postweg", "flits", {0, 5}, "time", 210, {125, 140, 168}, 0},
        {"velmar", "velmar-oogstkonvooi", "begeleiden", {8}, "time", 180, {104, 117, 140}, 0},
        {"velmar", "velmar-smokkelroute-krabbenkreek", "vracht", {7, 9, 1}, "time", 210, {124, 138, 166}, 1},
        {"ouddorp", "ouddorp-tijdrit-duinweg", "tijdrit", {0}, "time", 180, {101, 113, 136}, 0},
        {"ouddorp", "ouddorp-strandpaviljoen", "ophalen", {9}, "time", 140, {72, 81, 97}, 0},
        {"ouddorp", "ouddorp-uitkijk-brouwersdam", "uitkijk", {2, 2}, "time", 160, {83, 93, 112}, 1},
        {"walcheren", "walcheren-nachttaxi", "taxi", {1}, "time", 150, {76, 86, 103}, 0},
        {"walcheren", "walcheren-takel-boulevard", "takel", {6}, "time", 140, {72, 80, 96}, 0},
        {"walcheren", "walcheren-volg-de-verhuisbus", "volgen", {7}, "time", 210, {122, 136, 164}, 1},
        {"bergen-op-zoom", "bergen-op-zoom-driftzone-theodorushaven", "drift", {2}, "points", 180, {260, 190, 120}, 0},
        {"bergen-op-zoom", "bergen-op-zoom-volg-die-bestelbus", "volgen", {7}, "time", 160, {86, 96, 116}, 0},
        {"bergen-op-zoom", "bergen-op-zoom-carnavalswagen", "begeleiden", {8}, "time", 150, {79, 88, 106}, 1},
        {"goes", "goes-takelen-ringbaan", "takel", {6}, "time", 170, {93, 104, 125}, 0},
        {"goes", "goes-marktkraam-opruimen", "ophalen", {9}, "time", 160, {86, 96, 116}, 0},
        {"goes", "goes-fruitkar-westhaven", "begeleiden", {8}, "time", 130, {67, 75, 90}, 1},
    };
    const auto all = klus_defs_for_region("nl");
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& r = rows[i];
        const KlusDef& d = *all[i];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(d.id, r.id);
        EXPECT_EQ(d.type, r.type);
        EXPECT_EQ(d.nameKey, "klus." + d.id + ".name");
        std::vector<std::size_t> kinds;
        for (const auto& s : d.stages) kinds.push_back(s.index());
        EXPECT_EQ(kinds, r.stages);
        EXPECT_EQ(d.score.metric, r.metric);
        EXPECT_EQ(d.fail.timeS, r.time_limit);
        EXPECT_EQ(d.medals.goud, r.medals[0]);
        EXPECT_EQ(d.medals.zilver, r.medals[1]);
        EXPECT_EQ(d.medals.brons, r.medals[2]);
        EXPECT_EQ(d.medals.source, "calibrated");
        EXPECT_EQ(d.when.unlock.klusjes, r.unlock);
        EXPECT_TRUE(d.board);
        EXPECT_EQ(d.daily, d.id != "amsterdam-inparkeren-grachtengordel");
        if (d.start.vehicle.provide) {
            EXPECT_EQ(d.start.vehicle.need, "car");
        }
        EXPECT_FALSE(validate_klus_def(d));
        EXPECT_EQ(find_klus_def(r.region, std::string("klus:") + r.id), &d);
    }
    EXPECT_EQ(klus_defs_for_region("amsterdam").size(), 4u);
    EXPECT_TRUE(klus_defs_for_region("Goes").empty());
    EXPECT_EQ(find_klus_def("goes", "goes-takelen-ringbaan")->type, "takel");
    EXPECT_FALSE(find_klus_def("goes", "amsterdam-pakjes-jordaan"));
    const auto& smokkel = *find_klus_def("velmar", "velmar-smokkelroute-krabbenkreek");
    EXPECT_TRUE(smokkel.sensitive);
    EXPECT_EQ(std::get<Tail>(smokkel.stages[0]).cruiseKmh, 32.0);
    const auto& taxi = *find_klus_def("walcheren", "walcheren-nachttaxi");
    EXPECT_EQ(taxi.when.time, "night");
    EXPECT_EQ(taxi.fail.hits, 3u);
    EXPECT_EQ(taxi.start.vehicle.provide->type, "sedan");
    EXPECT_EQ(find_klus_def("velmar", "velmar-flitsvrij-postweg")->fail.flashes, 2u);
    EXPECT_TRUE(find_klus_def("ouddorp", "ouddorp-tijdrit-duinweg")->ghost);
}

TEST(KlusRegistry, DataFolderReplacesSingleFiles) {
    const auto dir = std::filesystem::temp_directory_path() / "dv-klus-test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // goes replaced by one job of its own; ouddorp broken; walcheren filed under amsterdam's id.
    std::ofstream(dir / "goes.json") << R"({"version":1,"region":"goes","klusjes":[)" << def_with_id("g1") << ","
                                     << def_with_id("Bad") << "," << def_with_id("g2") << "]}";
    std::ofstream(dir / "ouddorp.json") << "not json";
    std::ofstream(dir / "walcheren.json") << R"({"version":1,"region":"amsterdam","klusjes":[]})";
    // Not UTF-8: the stored text stays in use.
    std::ofstream(dir / "velmar.json") << "{\"version\":1,\"region\":\"velmar\",\"klusjes\":[]} \xff";
    testing::internal::CaptureStderr();
    const auto reg = KlusRegistry::load(dir.string());
    const std::string err = testing::internal::GetCapturedStderr();
    std::filesystem::remove_all(dir);
    ASSERT_EQ(reg.defs_for_region("goes").size(), 2u);
    EXPECT_EQ(reg.defs_for_region("goes")[1]->id, "g2");
    EXPECT_TRUE(reg.defs_for_region("ouddorp").empty());
    EXPECT_TRUE(reg.defs_for_region("amsterdam").empty());
    EXPECT_EQ(reg.defs_for_region("velmar").size(), 3u);
    EXPECT_TRUE(reg.defs_for_region("walcheren").empty());
    EXPECT_EQ(reg.defs_for_region("bergen-op-zoom").size(), 3u);
    EXPECT_NE(err.find("klusjes/ouddorp.json: expected ident at line 1 column 2\n"), std::string::npos) << err;
    EXPECT_NE(err.find("klusjes: Bad: id must be lowercase a-z, 0-9 and -\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace dv::game::klus
