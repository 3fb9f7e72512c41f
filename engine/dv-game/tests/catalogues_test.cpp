#include "dv-game/defs/jobs.hpp"
#include "dv-game/defs/parts.hpp"
#include "dv-game/defs/rivals.hpp"
#include "dv-game/defs/speed_cameras.hpp"

#include "dv-core/log.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::game {
namespace {

// ---- speed cameras ----

TEST(SpeedCameras, DefaultsAndRules) {
    auto f = speed_cameras::read_speed_cameras(
        R"({"cameras":[{"id":"c1","x":10,"z":20,"dirX":0,"dirZ":1,"limit":80,"note":{"a":[1]}}]})");
    ASSERT_TRUE(f) << f.error();
    const auto& c = f->cameras[0];
    EXPECT_EQ(c.road, "");
    EXPECT_EQ(c.y, 0.0);
    EXPECT_EQ(c.halfWidth, 3.0);
    EXPECT_EQ(c.limit, 80.0);
    EXPECT_EQ(speed_cameras::read_speed_cameras("{}").error(), "missing field `cameras` at line 1 column 2");
    EXPECT_TRUE(speed_cameras::read_speed_cameras(R"({"cameras":[]})")->cameras.empty());
    EXPECT_EQ(speed_cameras::read_speed_cameras(R"({"cameras":[["c","N8",1,0,2,1,0]]})").error(),
              "invalid length 8, expected struct Camera with 9 elements at line 1 column 32");
    auto arr = speed_cameras::read_speed_cameras(R"({"cameras":[["c","N8",1,0,2,1,0,4,50]]})");
    ASSERT_TRUE(arr);
    EXPECT_EQ(arr->cameras[0].halfWidth, 4.0);
}

TEST(SpeedCameras, DirectionNormalisedZeroDropped) {
    std::vector<std::string> lines;
    auto old = core::set_log_sink([&](std::string_view l) { lines.emplace_back(l); });
    auto f = speed_cameras::read_speed_cameras(
        R"({"cameras":[{"id":"a","x":0,"z":0,"dirX":3,"dirZ":4,"limit":50},{"id":"b","x":0,"z":0,"dirX":0,"dirZ":0,"limit":50},
                       {"id":"c","x":0,"z":0,"dirX":0,"dirZ":-2,"limit":50}]})");
    core::set_log_sink(old);
    ASSERT_TRUE(f) << f.error();
    ASSERT_EQ(f->cameras.size(), 2u);
    EXPECT_EQ(f->cameras[0].id, "a");
    EXPECT_DOUBLE_EQ(f->cameras[0].dirX, 0.6);
    EXPECT_DOUBLE_EQ(f->cameras[0].dirZ, 0.8);
    EXPECT_EQ(f->cameras[1].dirZ, -1.0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("camera b has no direction"), std::string::npos) << lines[0];
}

// ---- jobs and daily challenges ----

TEST(Jobs, CompanyDefaults) {
    for (const char* text : {R"({"regions":{}})", "{}"}) {
        auto j = parse_job_catalog(text);
        ASSERT_TRUE(j);
        EXPECT_EQ(j->region("velmar"), nullptr);
    }
    auto j = parse_job_catalog(R"({"regions":{"velmar":{"companies":[{"id":"p","name":"Polderpost","job":"parcel"}]}}})");
    ASSERT_TRUE(j) << j.error();
    const auto& c = j->region("velmar")->companies[0];
    EXPECT_EQ(c.stops, 3u);
    EXPECT_EQ(c.range, (std::array<double, 2>{300, 1200}));
    EXPECT_EQ(c.base + c.perStop + c.tip + c.rows + c.pass + c.needs, 0u);
    EXPECT_FALSE(c.night);
    EXPECT_FALSE(c.vehicle);
    EXPECT_TRUE(c.rules.empty());
    EXPECT_EQ(j->region("Velmar"), nullptr);
    auto arr = parse_job_catalog(R"({"regions":{"v":{"companies":[["p","P","tow"]]}}})");
    ASSERT_TRUE(arr);
    EXPECT_EQ(arr->regions.at("v").companies[0].job, WorkKind::Tow);
}

TEST(Jobs, CompanyRules) {
    struct Case {
        const char* member;
        const char* error_start;  // nullptr: reads
    };
    const Case cases[] = {
        {R"("base":12.5)", "invalid type: floating point `12.5`, expected u64"},
        {R"("base":-1)", "invalid value: integer `-1`, expected u64"},
        {R"("perMetre":2)", nullptr},
        {R"("pass":4294967296)", "invalid value: integer `4294967296`, expected u32"},
        {R"("range":[500])", "invalid length 1, expected an array of length 2"},
        {R"("range":[1,2,3])", "trailing characters"},
        {R"("at":null)", nullptr},
        {R"("vehicle":{"paint":"white"})", "missing field `type`"},
        {R"("vehicle":{"type":"van","wheels":4})", nullptr},
        {R"("tagline":null)", "invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        auto r = parse_job_catalog(std::string(R"({"regions":{"r":{"companies":[{"id":"c","name":"C","job":"taxi",)") +
                                   c.member + "}]}}}");
        if (!c.error_start) {
            ASSERT_TRUE(r) << c.member << ": " << r.error();
        } else {
            ASSERT_FALSE(r) << c.member;
            EXPECT_EQ(r.error().substr(0, std::string_view(c.error_start).size()), c.error_start) << r.error();
        }
    }
    auto trailing = parse_job_catalog(R"({"regions":{}} x)");
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().substr(0, 19), "trailing characters");
    auto dup = parse_job_catalog(R"({"regions":{"a":{"companies":[]},"a":{"companies":[{"id":"c","name":"C","job":"tow"}]}}})");
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->regions.at("a").companies.size(), 1u);
}

TEST(Jobs, DailyCatalog) {
    auto d = parse_daily_catalog(
        R"({"regions":{"velmar":{"id":"velmar","municipality":"Tholen","roads":[{"name":"Postweg","x":1,"z":2}],
            "trials":[{"activityId":"gates:dijk","name":"Dijkrit","x":1,"z":2,"target":95.5}]}}})");
    ASSERT_TRUE(d) << d.error();
    const auto* r = d->region("velmar");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->roads[0].village, "");
    EXPECT_EQ(r->trials[0].kind, "");
    EXPECT_EQ(r->trials[0].target, 95.5);
    EXPECT_TRUE(r->depots.empty());
    EXPECT_FALSE(parse_daily_catalog(R"({"regions":{"v":{"roads":[]}}})"));
}

TEST(Jobs, BadSecondDocumentLeavesNothingHalfApplied) {
    const std::string jobs = R"({"regions":{"velmar":{"companies":[{"id":"p","name":"P","job":"parcel"}]}}})";
    auto both = parse_job_documents(jobs, R"({"regions":{}})");
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->jobs && both->daily);
    auto bad_daily = parse_job_documents(jobs, R"({"regions":{"v":{}}})");
    ASSERT_FALSE(bad_daily);
    EXPECT_EQ(bad_daily.error(), "missing field `id` at line 1 column 18");
    auto bad_jobs = parse_job_documents(std::string_view("{"), std::nullopt);
    ASSERT_FALSE(bad_jobs);
    auto none = parse_job_documents(std::nullopt, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->jobs || none->daily);
}

// ---- parts ----

TEST(Parts, MissingKeysTakeTheCatalogueDefaults) {
    auto c = parts::parse_parts_catalogue(R"({"parts":[],"businesses":[]})");
    ASSERT_TRUE(c) << c.error();
    EXPECT_TRUE(c->slots.empty());
    EXPECT_EQ(c->shop.careerMaxTier, 1);
    EXPECT_EQ(c->shop.freeMaxTier, 3);
    EXPECT_EQ(c->shop.dealFactor, 0.6);
    EXPECT_EQ(c->wrench.homeFactor, 1.6);
    EXPECT_EQ(c->wrench.tierFactor, 0.25);
    EXPECT_EQ(c->wrench.testMeters, 350.0);
    auto empty = parts::parse_parts_catalogue(R"({"shop":{},"wrench":{},"parts":[],"businesses":[]})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->shop.careerMaxTier, 0);
    EXPECT_EQ(empty->wrench.homeFactor, 0.0);
    EXPECT_EQ(empty->wrench.testMeters, 0.0);
    EXPECT_EQ(parts::wrench_minutes(empty->wrench, "fit", 2, true), 0u);
    EXPECT_EQ(parts::parse_parts_catalogue(R"({"businesses":[]})").error(), "missing field `parts` at line 1 column 17");
}

TEST(Parts, WrenchMinutes) {
    parts::WrenchRules w{{{"fit", 20}}, 1.6, 0.25, 350};
    EXPECT_EQ(parts::wrench_minutes(w, "tighten", 2, false), 23u);  // 22.5 rounds up
    EXPECT_EQ(parts::wrench_minutes(w, "fit", 0, false), 20u);
    EXPECT_EQ(parts::wrench_minutes(w, "fit", 1, true), 40u);
    w.tierFactor = -2;
    EXPECT_EQ(parts::wrench_minutes(w, "fit", 3, false), 0u);
}

TEST(Parts, RulesAndOfferCheck) {
    const std::string parts_list = R"("parts":[{"id":"turbo-1","slot":"turbo","tier":1,"price":900},{"id":"tyres-regen","slot":"tyres","tier":0,"variant":null,"price":400}])";
    struct Case {
        std::string businesses;
        const char* error_start;
    };
    const Case cases[] = {
        {R"([{"id":"kleijn","region":"velmar","at":[51.5,4.1],"offers":[{"part":"turbo-1"},{"part":"tyres-regen","requires":null},{"part":"turbo-1","requires":{}}]}])", nullptr},
        {R"([{"id":"kleijn","region":"velmar","at":[51.5,4.1],"offers":[{"part":"turbo-9"}]}])",
         "business kleijn offers unknown part turbo-9"},
        {R"([{"id":"kleijn","region":"velmar","offers":[]}])", "missing field `at`"},
        {R"([{"id":"kleijn","region":"velmar","at":[51.5,4.1,0],"offers":[]}])", "trailing characters"},
    };
    for (const auto& c : cases) {
        auto r = parts::parse_parts_catalogue("{" + parts_list + R"(,"businesses":)" + c.businesses + "}");
        if (!c.error_start) {
            ASSERT_TRUE(r) << r.error();
            const auto& offers = r->businesses[0].offers;
            EXPECT_FALSE(offers[0].requires_);
            EXPECT_FALSE(offers[1].requires_);
            EXPECT_FALSE(offers[2].requires_->rival);
            EXPECT_EQ(offers[0].how.type, "");
            EXPECT_EQ(parts::how_legs(offers[0].how), 1u);
            EXPECT_EQ(parts::how_range(offers[0].how), (std::array<double, 2>{700, 1400}));
            EXPECT_EQ(parts::how_pace(offers[0].how), 9.0);
            EXPECT_EQ(parts::find_part(*r, "tyres-regen")->tier, 0);
            EXPECT_FALSE(parts::find_part(*r, "turbo-2"));
        } else {
            ASSERT_FALSE(r) << c.businesses;
            EXPECT_EQ(r.error().substr(0, std::string_view(c.error_start).size()), c.error_start) << r.error();
        }
    }
    for (const char* bad : {R"("tier":256)", R"("tier":-1)"}) {
        auto r = parts::parse_parts_catalogue(std::string(R"({"parts":[{"id":"x","slot":"s",)") + bad +
                                              R"(,"price":1}],"businesses":[]})");
        EXPECT_FALSE(r) << bad;
    }
    EXPECT_FALSE(parts::parse_parts_catalogue(R"({"parts":[{"id":"x","slot":"s","tier":1,"price":99.5}],"businesses":[]})"));
}

// ---- rivals ----

TEST(Rivals, EmptyDocumentAndDefaults) {
    auto empty = rivals::parse_rival_file("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->title.empty() && empty->routes.empty() && empty->rivals.empty() && empty->story.empty());

    auto f = rivals::parse_rival_file(R"({"title":"De Lijst","routes":{
        "r1":{"region":"velmar","name":"Dijk","anchors":[]},
        "r1":{"region":"velmar","name":"Dijk 2","anchors":[[51.5,4.0]],"surface":null,"deadlineFactor":null}},
      "rivals":[{"id":"delta-15","rank":15,"name":"Kees","nickname":"De Kees","region":"velmar",
                 "car":{"name":"Golf","type":"hatch","paint":"red"},"events":[],"reward":18446744073709551615}]})");
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->routes.at("r1").name, "Dijk 2");
    EXPECT_FALSE(f->routes.at("r1").surface);
    EXPECT_FALSE(f->routes.at("r1").deadlineFactor);
    const auto& r = f->rivals[0];
    EXPECT_EQ(r.reward, UINT64_MAX);
    EXPECT_TRUE(r.car.upgrades.is_null());
    EXPECT_EQ(rivals::upgrade_levels(r.car.upgrades), (std::array<std::uint8_t, 5>{}));
    EXPECT_TRUE(r.lines.taunt.empty());
    EXPECT_EQ(rivals::rival_line_key("delta-15", "taunt", 0), "rival.delta-15.taunt.0");
}

TEST(Rivals, Rules) {
    const std::string car = R"("car":{"name":"G","type":"t","paint":"p"})";
    const auto rival = [&](std::string_view extra) {
        return std::string(R"({"rivals":[{"id":"a","name":"A","nickname":"N","region":"r",)") + car + std::string(extra) + "}]}";
    };
    EXPECT_EQ(rivals::parse_rival_file(rival(R"(,"rank":1,"reward":1)")).error(),
              "missing field `events` at line 1 column 122");
    EXPECT_FALSE(rivals::parse_rival_file(rival(R"(,"rank":-1,"reward":1,"events":[])")));
    EXPECT_FALSE(rivals::parse_rival_file(rival(R"(,"rank":2.5,"reward":1,"events":[])")));
    EXPECT_FALSE(rivals::parse_rival_file(R"({"routes":{"r":{"region":"v","name":"n"}}})"));
    auto arr = rivals::parse_rival_file(R"({"rivals":[["a",3,"A","N"]]})");
    ASSERT_FALSE(arr);
    EXPECT_EQ(arr.error().substr(0, 54), "invalid length 5, expected struct Rival with 15 elemen");
}

TEST(Rivals, UpgradeLevelsAndMetricLabels) {
    const auto up = core::Json::parse(R"({"engine":7,"turbo":1.9,"tyres":"2","suspension":-1})");
    EXPECT_EQ(rivals::upgrade_levels(up), (std::array<std::uint8_t, 5>{3, 1, 0, 0, 0}));
    EXPECT_EQ(rivals::upgrade_levels(core::Json::array({1, 2})), (std::array<std::uint8_t, 5>{}));
    EXPECT_EQ(rivals::metric_label_key("wins"), "metric.wins");
    EXPECT_EQ(rivals::metric_label_key("pursuitSeconds"), "metric.pursuitSeconds");
    EXPECT_EQ(rivals::metric_label_key("laps"), "");
}

}  // namespace
}  // namespace dv::game
