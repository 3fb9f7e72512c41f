#include "dv-data/poi_pack.hpp"

#include "dv-data/gz.hpp"
#include "testkit/content_packs.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace dv::data {
namespace {

using testkit::Bytes;
using testkit::PoiIn;

std::string header(std::string_view extra, std::uint64_t n) {
    return R"({"format":"dv-poi","version":1,"tile":"t1","origin":[100,200],"n":)" + std::to_string(n) +
           R"(,"classes":[
      {"name":"bench","kit":"bench","beh":"static","w":1.8,"d":0.1,"ws":0.5,"hs":0.25,"group":"g"},
      {"name":"sign","kit":"w2:road-sign","cull":90,"break":3},
      {"name":"odd","kit":"bench","beh":"fly"},
      {"name":"board","kit":"name-sign","faces":true,"w":2},
      {"name":"lamp","kit":"street-lamp","beh":"topple"}]
    )" + std::string(extra) + "}";
}

TEST(PoiClasses, KindsAndProperties) {
    EXPECT_EQ(poi_kind_from_name("bench"), 14);
    EXPECT_EQ(poi_kind_from_name("Bench"), kNoKind);
    EXPECT_EQ(poi_kind_from_name("bench "), kNoKind);
    EXPECT_EQ(poi_kind_from_name("road-sign"), kNoKind);
    EXPECT_EQ(poi_kind_from_name("bollard-concrete"), 11);
    EXPECT_EQ(poi_kind_from_name("power-pole"), 53);
    EXPECT_EQ(furniture_kind_name(12), "bollard-flex");
    const std::vector<std::string_view> sturdy = {
        "shelter", "wall", "block", "bollard-steel", "bollard-concrete", "street-cabinet", "street-lamp", "swing",
        "slide", "climbingframe", "roundabout", "basketswing", "zipwire", "structure", "recycling", "wind-turbine",
        "ev-charger", "traffic-light", "memorial", "windmill", "pylon", "floodlight", "power-pole"};
    for (FurnitureKind k = 0; k < kFurnitureKindCount; ++k) {
        const bool want = std::find(sturdy.begin(), sturdy.end(), furniture_kind_name(k)) != sturdy.end();
        EXPECT_EQ(poi_class_is_sturdy(k), want) << furniture_kind_name(k);
    }
    for (auto name : {"rail-crossing", "movable-bridge", "pitch-lines", "surface-sand", "surface-rubber", "surface-bark"})
        EXPECT_TRUE(poi_class_is_surface(poi_kind_from_name(name))) << name;
    EXPECT_EQ(poi_class_spec(0).first_stage, 3.5f);
    EXPECT_EQ(poi_class_spec(37).draw_distance, 1650.0f);
}

TEST(PoiClasses, Footprints) {
    auto box = [](std::string_view name, float w, float d) { return poi_class_box(poi_kind_from_name(name), w, d); };
    Footprint f = box("name-sign", 2.0f, 1.0f);
    EXPECT_EQ(f.count, 1);
    EXPECT_EQ(f.boxes[0], (std::array<float, 4>{0, 0, 0.06f, 0.06f}));
    EXPECT_EQ(box("bench", 1.8f, 0.1f).boxes[0], (std::array<float, 4>{0, 0, 0.9f, 0.08f}));
    EXPECT_EQ(box("level-crossing", 1.0f, 5.0f).boxes[0][0], -3.6f);
    EXPECT_EQ(box("level-crossing", 30.0f, 5.0f).boxes[1][0], 9.6f);
    EXPECT_EQ(box("shelter", 0.1f, 0.1f).boxes[0], (std::array<float, 4>{0, -0.1f, 0, 0}));  // clamped at 0
    EXPECT_EQ(box("bench", -2.0f, 0.1f).boxes[0][2], 0.0f);
    EXPECT_EQ(box("structure", 1, 1).count, 3);
    EXPECT_EQ(box("pitch-lines", 1, 1).count, 0);
    EXPECT_EQ(box("post-box", 2.0f, 2.0f).boxes[0], (std::array<float, 4>{0, 0, 0.28f, 0.21f}));
    EXPECT_EQ(box("springy", 4.0f, 1.0f).boxes[0], (std::array<float, 4>{0, 0, 2.0f, 2.0f}));
    EXPECT_EQ(poi_class_box(200, 3.0f, 0.0f).boxes[0], (std::array<float, 4>{0, 0, 1.5f, 0.08f}));
}

TEST(PoiPack, ReadsAndDecodesItems) {
    const std::string h = header(R"(,"text":{"0":"Bank","2":"gone"},"stacks":[)" + [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
        return s;
    }() + R"(],"dedupe":35)", 5);
    const std::vector<PoiIn> items = {{0, 10, 20, 64, 4, 6, 3, 1}, {1, 0, 0, 0, 0, 0, 0, 1}, {2, 0, 0, 0, 0, 0, 0, 0},
                                      {3, 5, 5, 0, 0, 1, 4, 0},    {9, 0, 0, 0, 0, 0, 0, 0}};
    Bytes file = testkit::write_poi_pack(h, items);
    file.insert(file.end(), 5, 0xAB);  // trailing bytes are ignored
    for (const Bytes& in : {file, gzip_to_vec(file, 1)}) {
        auto p = read_poi_pack(in);
        ASSERT_TRUE(p) << p.error().display();
        EXPECT_EQ(p->n, 5u);
        EXPECT_EQ(p->body.size(), 50u);
        EXPECT_EQ(p->kinds, (std::vector<FurnitureKind>{14, 34, kNoKind, 44, 19}));
        EXPECT_EQ(p->skipped, 2u);
        EXPECT_EQ(p->dedupe, 20.0);
        EXPECT_FALSE(p->tunes[0]);
        EXPECT_TRUE(p->tunes[4] && p->tunes[4]->topple);

        auto a = p->item(0);
        ASSERT_TRUE(a);
        EXPECT_DOUBLE_EQ(a->x, 100 + 0.1 * 10);
        EXPECT_DOUBLE_EQ(a->z, 200 + 0.1 * 20);
        EXPECT_EQ(a->heading, std::numbers::pi_v<float> / 2);
        EXPECT_EQ(a->width, 3.0f);
        EXPECT_EQ(a->height, 1.0f);
        EXPECT_EQ(a->depth, 0.1f);
        EXPECT_EQ(a->label, "Bank");
        EXPECT_EQ(a->variant, 3);
        EXPECT_EQ(a->draw_distance(), 110.0f);
        auto s = p->item(1);
        EXPECT_EQ(s->width, 1.0f);
        EXPECT_FALSE(s->label);
        EXPECT_EQ(s->draw_distance(), 90.0f);
        EXPECT_EQ(s->break_speed(), 3.0f);
        EXPECT_FALSE(p->item(2));
        auto board = p->item(3);
        EXPECT_EQ(board->label, "260");
        EXPECT_EQ(board->variant, 0);
        EXPECT_EQ(board->width, 2.0f);
        EXPECT_FALSE(p->item(4));
        EXPECT_TRUE(poi_in_radius(*p, 101, 202, 0.0, 0));
        EXPECT_FALSE(poi_in_radius(*p, 100, 200, 1e9, 2));
    }
}

TEST(PoiPack, Failures) {
    auto err = [](const Bytes& b) {
        auto r = read_poi_pack(b);
        EXPECT_FALSE(r);
        return r ? std::string() : r.error().text;
    };
    EXPECT_EQ(err(Bytes{'D', 'V', 'P', 'O', 'I', 1, 0, 0, 0, 0, 0}), "poi: not an dv-poi pack");
    EXPECT_EQ(err(testkit::write_poi_pack(header("", 0), {}, 2)), "poi: version 2 is newer than this reader (1)");
    Bytes shorth = testkit::write_poi_pack(header("", 0), {});
    shorth.pop_back();
    EXPECT_EQ(err(shorth), "poi: short header");
    std::string v2 = header("", 0);
    v2.replace(v2.find("\"version\":1"), 11, "\"version\":2");
    EXPECT_EQ(err(testkit::write_poi_pack(v2, {})), "poi: unexpected header dv-poi 2");
    std::string po = header("", 0);
    po.replace(po.find("dv-poi"), 6, "dv-po");
    EXPECT_EQ(err(testkit::write_poi_pack(po, {})), "poi: unexpected header dv-po 1");
    Bytes three = testkit::write_poi_pack(header("", 3), {{}, {}, {}});
    three.pop_back();
    EXPECT_EQ(err(three), "poi: 29 column bytes for 3 records");
    // a count near 2^64 must not wrap the size check
    EXPECT_EQ(err(testkit::write_poi_pack(header("", 1844674407370955162ull), {})),
              "poi: 0 column bytes for 1844674407370955162 records");
    auto missing = read_poi_pack(testkit::write_poi_pack(R"({"format":"dv-poi","version":1,"origin":[0,0],"n":0})", {}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, AssetError::Kind::Json);
    EXPECT_NE(missing.error().text.find("classes"), std::string::npos);
}

TEST(PoiPack, CoverRetainAndReplace) {
    const std::string h = header(R"(,"cover":{"cell":1,"cols":4,"rows":2,"groups":{"lamp":"0f","x":"0fzz01"}},
        "replaces":{"lamp":["bench","nope"],"g":["street-lamp"]},"replacesW2":{"lamp":["sign"]},"dedupe":-3,
        "text":{"2":"two","3":"three","5":"five"})",
                                 6);
    std::vector<PoiIn> items(6);
    for (std::uint16_t i = 0; i < 6; ++i) items[i] = {static_cast<std::uint8_t>(i % 2 ? 4 : 0), static_cast<std::uint16_t>(i * 100), 5};
    auto p = read_poi_pack(testkit::write_poi_pack(h, items));
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_EQ(p->dedupe, 0.0);
    EXPECT_EQ(p->cover.masks["x"], (std::vector<std::uint8_t>{0x0f, 0x01}));
    EXPECT_TRUE(p->covered("lamp", 103.5, 200.5));
    EXPECT_FALSE(p->covered("lamp", 100.5, 201.5));  // second row
    EXPECT_FALSE(p->covered("lamp", 104.5, 200.5));  // past the columns
    EXPECT_FALSE(p->covered("lamp", 99.5, 200.5));
    EXPECT_FALSE(p->covered("none", 100.5, 200.5));
    EXPECT_EQ(p->replacers[14], std::vector<std::string>{"lamp"});
    EXPECT_EQ(p->replacers[19], std::vector<std::string>{"g"});

    // lamps (class 4) never replace; benches under the lamp mask do
    auto shared = std::make_shared<const PoiPack>(*p);
    auto idx = PoiReplaceIndex::build({shared}, 100, 200, 100);
    EXPECT_TRUE(idx.is_replaced(*p->item(0)));   // bench at (100, 200.5): covered by "lamp"
    EXPECT_TRUE(idx.lamp_covered(*p->item(0)));
    EXPECT_FALSE(idx.is_replaced(*p->item(1)));  // the lamp's replacer "g" is a group, but dedupe is 0
    EXPECT_EQ(idx.groups, std::vector<std::string>{"g"});

    PoiPack kept = *p;
    kept.retain_near(120, 200.5, [](const poi::PoiClass&) { return 0.0; }, 0.0);  // within 25 m of x = 120
    // items at x = 100, 110, 120, 130, 140 are within 25 m; x = 150 is not
    EXPECT_EQ(kept.n, 5u);
    kept.retain_near(125, 200.5, [](const poi::PoiClass&) { return 0.0; }, -20.0);
    ASSERT_EQ(kept.n, 2u);  // old items 2 and 3 (x = 120, 130)
    EXPECT_EQ(kept.text, (std::map<std::string, std::string>{{"0", "two"}, {"1", "three"}}));
    EXPECT_DOUBLE_EQ(kept.position_of(1).first, 130.0);
    EXPECT_EQ(kept.class_index(1), 4);
}

TEST(PoiPack, GroupMembersReplaceNearbyItems) {
    const std::string h = header(R"(,"replaces":{"g":["street-lamp"]},"dedupe":5)", 3);
    auto p = read_poi_pack(testkit::write_poi_pack(h, {{0, 0, 0}, {4, 40, 0}, {4, 200, 0}}));
    ASSERT_TRUE(p);
    auto idx = PoiReplaceIndex::build({std::make_shared<const PoiPack>(*p)}, 100, 200, 50);
    EXPECT_TRUE(idx.is_replaced(*p->item(1)));   // 4 m from the bench of group g
    EXPECT_FALSE(idx.is_replaced(*p->item(2)));  // 20 m away
}

}  // namespace
}  // namespace dv::data
