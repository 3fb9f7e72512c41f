#include "dv-game/defs/meets.hpp"
#include "dv-game/defs/overlay.hpp"

#include <gtest/gtest.h>

namespace dv::game {
namespace {

TEST(Overlays, CompiledRowsMatchTheTable) {
    struct Row {
        const char* id;
        const char* province;
        Point origin;
        std::array<double, 4> bbox;
    };
    const Row rows[] = {
        {"amsterdam", "noord-holland", {52.3731, 4.8922}, {52.322, 4.824, 52.416, 4.969}},
        {"velmar", "zeeland", {51.5316, 4.2202}, {51.507, 3.955, 51.66, 4.245}},
        {"bergen-op-zoom", "noord-brabant", {51.4946, 4.2874}, {51.42, 4.2, 51.56, 4.38}},
        {"goes", "zeeland", {51.504, 3.889}, {51.43, 3.78, 51.58, 3.98}},
        {"walcheren", "zeeland", {51.48, 3.61}, {51.425, 3.52, 51.535, 3.7}},
        {"ouddorp", "zuid-holland", {51.8102, 3.9345}, {51.735, 3.83, 51.833, 4.025}},
    };
    const auto& f = overlay::overlays();
    EXPECT_EQ(f.insetM, 200.0);
    ASSERT_EQ(f.overlays.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(f.overlays[i].id, rows[i].id);
        EXPECT_EQ(f.overlays[i].palette, std::string("o-") + rows[i].id);
        EXPECT_EQ(f.overlays[i].province, rows[i].province);
        EXPECT_EQ(f.overlays[i].origin, rows[i].origin);
        EXPECT_EQ(f.overlays[i].bbox, rows[i].bbox);
    }
}

TEST(Overlays, ReadingRules) {
    const char* row = R"({"id":"a","palette":"o-a","origin":[1,2],"bbox":[1,2,3,4])";
    auto ok = overlay::read_overlays(std::string(R"({"insetM":200.0,"_doc":"x","overlays":[)") + row +
                                     R"(,"rectNl":[1,2,3,4],"spawnNl":[1,2]}]})");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->insetM, 200.0);
    EXPECT_FALSE(ok->overlays[0].province);
    EXPECT_TRUE(overlay::read_overlays(R"({"insetM":200,"overlays":[]})"));
    EXPECT_EQ(overlay::read_overlays(R"({"overlays":[]})").error(), "missing field `insetM` at line 1 column 15");
    EXPECT_FALSE(overlay::read_overlays(R"({"insetM":1,"overlays":[{"id":"a","origin":[1,2],"bbox":[1,2,3,4]}]})"));
    EXPECT_FALSE(overlay::read_overlays(R"({"insetM":1,"overlays":[{"id":"a","palette":"p","origin":[1,2,3],"bbox":[1,2,3,4]}]})"));
    EXPECT_FALSE(overlay::read_overlays(R"({"insetM":1,"overlays":[{"id":"a","palette":"p","origin":[1,2],"bbox":[1,2,3]}]})"));
    EXPECT_EQ(overlay::read_overlays(R"({"insetM":1,"overlays":[["a","p"]]})").error(),
              "invalid length 2, expected struct Row with 5 elements at line 1 column 33");
}

TEST(MeetOverrides, CompiledOesterdam) {
    const auto o = compiled_meet_overrides();
    ASSERT_EQ(o.all.size(), 1u);
    ASSERT_EQ(o.by_region.count("velmar"), 1u);
    const auto& m = o.all[0];
    EXPECT_EQ(m.id, "oesterdam");
    EXPECT_EQ(m.name, "meet.oesterdam");
    EXPECT_EQ(m.x, -3040.0);
    EXPECT_EQ(m.z, 1867.0);
    EXPECT_EQ(m.heading, 2.93);
    EXPECT_EQ(m.lot, (std::array<double, 2>{60.0, 40.0}));
    EXPECT_EQ(m.cars, (std::array<std::uint32_t, 2>{22, 36}));
    EXPECT_EQ(m.tags, (std::vector<std::string>{"dam", "carpool", "coast"}));
}

TEST(MeetOverrides, ShapesAndRules) {
    auto spots = read_meet_overrides(R"({"velmar":[{"id":"x","x":1,"z":2}],"spots":[{"id":"s"}]})");
    ASSERT_TRUE(spots) << spots.error();
    ASSERT_EQ(spots->all.size(), 1u);
    EXPECT_EQ(spots->all[0].id, "s");
    EXPECT_TRUE(spots->by_region.empty());

    auto regions = read_meet_overrides(R"({"goes":[{"id":"g"}],"amsterdam":[{"id":"a","x":1,"x":5}]})");
    ASSERT_TRUE(regions) << regions.error();
    ASSERT_EQ(regions->all.size(), 2u);
    EXPECT_EQ(regions->all[0].id, "a");
    EXPECT_EQ(regions->all[0].x, 5.0);

    EXPECT_TRUE(read_meet_overrides("{}")->all.empty());
    EXPECT_EQ(read_meet_overrides("[]").error(), "meet overrides must be an object");
    EXPECT_FALSE(read_meet_overrides("not json"));
    EXPECT_EQ(read_meet_overrides(R"({"a":[{"cars":[22.5,36]}]})").error(),
              "invalid type: floating point `22.5`, expected u32");
    EXPECT_EQ(read_meet_overrides(R"({"a":{}})").error(), "invalid type: map, expected a sequence");
    auto lot = read_meet_overrides(R"({"a":[{"lot":[60,40]}]})");
    ASSERT_TRUE(lot);
    EXPECT_FALSE(lot->all[0].disabled);
    EXPECT_TRUE(lot->all[0].tags.empty());
    EXPECT_EQ(lot->all[0].lot, (std::array<double, 2>{60.0, 40.0}));
}

TEST(MeetOverrides, InvertedCarRangeIsSwapped) {
    auto o = read_meet_overrides(R"({"spots":[{"id":"a","x":1,"z":2,"cars":[36,22]},{"id":"b","cars":[5,5]}]})");
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->all[0].cars, (std::array<std::uint32_t, 2>{22, 36}));
    EXPECT_EQ(o->all[1].cars, (std::array<std::uint32_t, 2>{5, 5}));
    auto r = read_meet_overrides(R"({"v":[{"id":"a","x":1,"z":2,"cars":[9,3]}]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(override_meet_spots(*r, "v")[0].cars, (std::array<std::uint32_t, 2>{3, 9}));
}

TEST(MeetOverrides, RegionSpotsAndRemovals) {
    auto o = read_meet_overrides(
        R"({"velmar":[{"id":"Grote Markt","disabled":true},{"id":"a","x":1,"z":2},{"x":3,"z":4},{"id":"b","x":1}],"goes":[{"id":"c","x":0,"z":0}]})");
    ASSERT_TRUE(o);
    const auto removed = removed_meet_ids(*o, "velmar");
    EXPECT_EQ(removed.size(), 1u);
    EXPECT_TRUE(meet_place_removed(removed, "Grote Markt"));
    EXPECT_FALSE(meet_place_removed(removed, "grote-markt"));
    const auto slug = removed_meet_ids(*read_meet_overrides(R"({"v":[{"id":"grote-markt","disabled":true}]})"), "v");
    EXPECT_TRUE(meet_place_removed(slug, "Grote Markt"));
    const auto spots = override_meet_spots(*o, "velmar");
    ASSERT_EQ(spots.size(), 1u);
    EXPECT_EQ(spots[0].id, "a");
    EXPECT_EQ(spots[0].title_key, "meet.generic");
    EXPECT_EQ(spots[0].lot, (std::array<double, 2>{60.0, 40.0}));
    EXPECT_EQ(spots[0].cars, (std::array<std::uint32_t, 2>{18, 34}));
    EXPECT_FALSE(spots[0].heading);
}

}  // namespace
}  // namespace dv::game
