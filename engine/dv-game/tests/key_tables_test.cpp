// The field numbers of the place, company, rival and story records: a key's position in the
// record's declaration, and every other key skipped.
#include "dv-game/defs/campaign.hpp"
#include "dv-game/defs/jobs.hpp"
#include "dv-game/defs/klus_records.hpp"
#include "dv-game/defs/local_life.hpp"
#include "dv-game/defs/parts.hpp"
#include "dv-game/defs/regions.hpp"
#include "dv-game/defs/rivals.hpp"
#include "dv-game/defs/speed_cameras.hpp"
#include "dv-game/defs/water_routes.hpp"

#include <gtest/gtest.h>

namespace dv::game {
namespace {

template <class R>
std::vector<std::string> keys_of() {
    std::vector<std::string> out;
    std::apply([&](const auto&... f) { (out.emplace_back(f.key), ...); }, data::RecordDecl<R>::fields);
    return out;
}

template <class R>
void expect_keys(std::string_view name, std::vector<std::string> want) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(data::RecordDecl<R>::name, name);
    EXPECT_EQ(keys_of<R>(), want);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(data::identify_field<R>(want[i]), static_cast<int>(i));
}

TEST(KeyTables, RecordsWithSeveralKeys) {
    expect_keys<speed_cameras::Camera>("Camera", {"id", "road", "x", "y", "z", "dirX", "dirZ", "halfWidth", "limit"});
    expect_keys<Company>("Company", {"id", "name", "job", "place", "at", "tagline", "vehicle", "stops", "range", "rows",
                                     "rowLength", "rowGap", "base", "perStop", "perMetre", "tip", "night", "pass",
                                     "needs", "rules"});
    expect_keys<jobs::VehicleDef>("VehicleDef", {"type", "paint", "label"});
    expect_keys<parts::PartDef>("PartDef", {"id", "slot", "tier", "variant", "price"});
    expect_keys<parts::BizDef>("BizDef", {"id", "region", "kind", "workshop", "at", "place", "offers"});
    expect_keys<parts::Offer>("Offer", {"part", "how", "price", "requires", "repeat"});
    expect_keys<parts::How>("How", {"type", "job", "count", "legs", "range", "pace", "slack"});
    expect_keys<parts::ShopRules>("ShopRules", {"careerMaxTier", "freeMaxTier", "dealFactor"});
    expect_keys<parts::WrenchRules>("WrenchRules", {"minutes", "homeFactor", "tierFactor", "testMeters"});
    expect_keys<rivals::Rival>("Rival", {"id", "rank", "name", "nickname", "home", "region", "car", "lines",
                                         "requirements", "events", "reward", "personality", "backstory",
                                         "portraitImage", "portraitThumb"});
    expect_keys<rivals::RivalCar>("RivalCar", {"name", "type", "model", "paint", "upgrades"});
    expect_keys<rivals::Requirement>("Requirement", {"metric", "target", "region"});
    expect_keys<rivals::EventRef>("EventRef", {"id", "route"});
    expect_keys<rivals::Lines>("Lines", {"intro", "taunt", "losing", "winning", "radio", "roam"});
    expect_keys<rivals::Route>("Route", {"region", "name", "theme", "surface", "towns", "anchors", "deadlineFactor"});
    expect_keys<local_life::SupersedeRaw>("SupersedeRaw", {"types", "margin", "areas"});
    expect_keys<CampaignEvent>("CampaignEvent", {"id", "type", "name", "routeSeed", "reward"});
    expect_keys<CampaignFinale>("CampaignFinale", {"id", "point", "type", "name", "routeSeed", "reward"});
}

TEST(KeyTables, RecordsWithOneKey) {
    expect_keys<RegistryFile>("RegistryFile", {"regions"});
    expect_keys<regions::File>("File", {"regions"});
    expect_keys<JobCatalog>("JobCatalog", {"regions"});
    expect_keys<RegionJobs>("RegionJobs", {"companies"});
    expect_keys<DailyCatalog>("DailyCatalog", {"regions"});
    expect_keys<speed_cameras::File>("File", {"cameras"});
    expect_keys<parts::Requires>("Requires", {"rival"});
    expect_keys<klus::Unlock>("Unlock", {"klusjes"});
    expect_keys<RawLines>("RawLines", {"lines"});
    expect_keys<local_life::SupersedeDoc>("SupersedeDoc", {"supersede"});
}

TEST(KeyTables, LookupIsExactAndWhole) {
    using data::identify_field;
    EXPECT_EQ(identify_field<speed_cameras::Camera>("X"), -1);
    EXPECT_EQ(identify_field<speed_cameras::Camera>("xy"), -1);
    EXPECT_EQ(identify_field<Company>("perStop"), 13);
    EXPECT_EQ(identify_field<Company>("perstop"), -1);
    EXPECT_EQ(identify_field<Company>("tip"), 15);
    EXPECT_EQ(identify_field<Company>("tips"), -1);
    EXPECT_EQ(identify_field<Company>("rowGap"), 11);
    EXPECT_EQ(identify_field<Company>("rowlength"), -1);
    EXPECT_EQ(identify_field<rivals::Rival>("portrait"), -1);
    // A member name that unescapes to a listed key selects it.
    auto cam = speed_cameras::read_speed_cameras(
        R"({"cameras":[{"\u0069d":"c","x":1,"z":2,"dirX":1,"dirZ":0,"limit":50}]})");
    ASSERT_TRUE(cam) << cam.error();
    EXPECT_EQ(cam->cameras[0].id, "c");
    auto skipped = parse_job_catalog(R"({"Regions":{"velmar":{"companies":[{}]}}})");
    ASSERT_TRUE(skipped) << skipped.error();
    EXPECT_TRUE(skipped->regions.empty());
}

TEST(KeyTables, WorkKinds) {
    struct Case {
        const char* job;
        int kind;  // -1: refused
    };
    const Case cases[] = {
        {R"("parcel")", 0}, {R"("taxi")", 1},       {R"({"taxi":null})", 1}, {R"("exam")", 5},
        {R"("Exam")", -1},  {R"("Pizza")", -1},     {R"({"pizza":null})", 4}, {"3", -1},
        {"true", -1},       {R"({"taxi":1})", -1},  {R"({"taxi":null,"tow":null})", -1}, {"{}", -1},
    };
    for (const auto& c : cases) {
        auto r = parse_job_catalog(std::string(R"({"regions":{"r":{"companies":[{"id":"c","name":"C","job":)") + c.job +
                                   "}]}}}");
        if (c.kind < 0) {
            EXPECT_FALSE(r) << c.job;
        } else {
            ASSERT_TRUE(r) << c.job << ": " << r.error();
            EXPECT_EQ(static_cast<int>(r->regions.at("r").companies[0].job), c.kind);
        }
    }
    auto unknown = parse_job_catalog(R"({"regions":{"r":{"companies":[{"id":"c","name":"C","job":"Pizza"}]}}})");
    EXPECT_EQ(unknown.error(),
              "unknown variant `Pizza`, expected one of `parcel`, `taxi`, `tow`, `harvest`, `pizza`, `exam` at line 1 "
              "column 64");
    EXPECT_EQ(work_kind_id(WorkKind::Harvest), "harvest");
}

}  // namespace
}  // namespace dv::game
