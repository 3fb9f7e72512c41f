#include "dv-world/race_guide.hpp"
#include "dv-world/tests/world_fixture.hpp"
#include "dv-world/vehicle_report.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::world {
namespace {

// A straight course east along z = 0 from x = 0 to 400 over a residential road with graph nodes
// every 40 m; the course is 8 m wide, so its side points lie 6.1 m off the centre line.
struct Straight {
    World w;
    GuideCourse course;

    Straight() {
        std::vector<double> nodes;
        std::vector<std::uint32_t> ids;
        for (std::uint32_t i = 0; i <= 10; ++i) {
            nodes.insert(nodes.end(), {40.0 * i, 0.0});
            ids.push_back(i);
            course.nodes.push_back(i);
            course.distances.push_back(40.0 * i);
        }
        w = test::small_world(nodes, {{"residential", ids}});
        course.length = 400.0;
        course.sample_at = [](double d) { return CourseSample{d, 0.0, 0.0, 1.0, 0.0, 8.0}; };
    }
};

// A guide line 5 m long across a side road, north (negative z: side +1 is (tz, -tx) = (0, -1)) or
// south of the course at the node's x.
GuideLine side_line(double x, double side) { return {x, -side * 9.0, 1.0, 0.0, 5.0}; }

GuideItem item_at(std::uint32_t node, std::size_t guide) { return {node, true, guide, {{node, 99}}, {}, false}; }

TEST(ObstacleGrid, WallWithinOnSide) {
    ObstacleGrid g;
    g.insert_wall(-20, 10, 20, 10, 3.0f, 1);        // 10 m to the +z side
    g.insert_wall(-20, -50, 20, -50, 3.0f, 2);      // beyond range on the -z side
    struct Case {
        const char* name;
        double dir_z, range;
        bool found;
    };
    const Case cases[] = {
        {"wall ahead within range", 1.0, 40.0, true},
        {"wall ahead out of range", 1.0, 9.9, false},
        {"only walls behind or too far", -1.0, 40.0, false},
        {"far wall within a wider range", -1.0, 51.0, true},
    };
    for (const Case& c : cases) {
        WallSideQuery q{false, 0, 0, c.range * c.range, 0.0, c.dir_z};
        g.wall_within_on_side(0, 0, 60, q);
        EXPECT_EQ(q.found, c.found) << c.name;
    }
    // A parked wall never counts, and a set flag stays set.
    ObstacleGrid parked;
    parked.insert_wall(-20, 10, 20, 10, 3.0f, 1);
    parked.disable(1);
    WallSideQuery q{false, 0, 0, 1600, 0, 1};
    parked.wall_within_on_side(0, 0, 60, q);
    EXPECT_FALSE(q.found);
    q.found = true;
    g.wall_within_on_side(500, 500, 1, q);
    EXPECT_TRUE(q.found);
}

TEST(RaceGuide, FenceSpansMergeAndWallsCloseSides) {
    {
        // Two junctions 40 m apart with their guide lines on the same side: one merged span.
        Straight s;
        std::vector<GuideItem> items{item_at(3, 0), item_at(4, 1), item_at(5, 2)};
        items[2].active = false;
        items[2].walled = true;
        const std::vector<GuideLine> guides{side_line(120, 1), side_line(160, 1), side_line(200, -1)};
        race_guide_fence_spans(s.w, s.course, items, guides);
        ASSERT_EQ(items[0].spans.size(), 1u);
        EXPECT_EQ(items[0].spans[0].from, 90.0);
        EXPECT_EQ(items[0].spans[0].to, 150.0);
        EXPECT_EQ(items[0].spans[0].side, 1.0);
        EXPECT_FALSE(items[0].walled);
        EXPECT_TRUE(items[2].spans.empty());  // inactive: untouched
        EXPECT_TRUE(items[2].walled);
    }
    {
        // One item matching two course nodes 80 m apart, with a diagonal guide line between them that
        // comes nearest the +1 side at the first and the -1 side at the second: two spans, -1 first.
        Straight s;
        s.course.nodes = {0, 1, 2, 3, 4, 3, 6};
        s.course.distances = {0, 40, 80, 120, 160, 200, 240};
        std::vector<GuideItem> items{item_at(3, 0)};
        const double d = std::sqrt(0.5);
        race_guide_fence_spans(s.w, s.course, items, {GuideLine{160, 0, d, d, 60}});
        ASSERT_EQ(items[0].spans.size(), 2u);
        EXPECT_EQ(items[0].spans[0].side, -1.0);
        EXPECT_EQ(items[0].spans[0].from, 170.0);
        EXPECT_EQ(items[0].spans[0].to, 230.0);
        EXPECT_EQ(items[0].spans[1].side, 1.0);
        EXPECT_EQ(items[0].spans[1].from, 90.0);
        EXPECT_EQ(items[0].spans[1].to, 150.0);
    }
    {
        // Spans are cut at the course's ends.
        Straight s;
        std::vector<GuideItem> items{item_at(0, 0), item_at(10, 1)};
        race_guide_fence_spans(s.w, s.course, items, {side_line(0, 1), side_line(400, 1)});
        ASSERT_EQ(items[0].spans.size(), 1u);
        EXPECT_EQ(items[0].spans[0].from, 0.0);
        EXPECT_EQ(items[1].spans[0].to, 400.0);
    }
    {
        // A continuous wall 10 m to the guide's side closes that side: no span, and walled.
        Straight s;
        s.w.obstacles.insert_wall(60, -10, 180, -10, 3.0f, 1);
        std::vector<GuideItem> items{item_at(3, 0), item_at(3, 1)};
        items[1].guide = 5;  // no such guide line: skipped
        race_guide_fence_spans(s.w, s.course, items, {side_line(120, 1)});
        EXPECT_TRUE(items[0].spans.empty());
        EXPECT_TRUE(items[0].walled);
        EXPECT_FALSE(items[1].walled);
        // The same wall on the other side does not close the guide's side.
        Straight t;
        t.w.obstacles.insert_wall(60, 10, 180, 10, 3.0f, 1);
        std::vector<GuideItem> other{item_at(3, 0)};
        race_guide_fence_spans(t.w, t.course, other, {side_line(120, 1)});
        EXPECT_EQ(other[0].spans.size(), 1u);
        EXPECT_FALSE(other[0].walled);
    }
}

TEST(RaceGuide, ClosedEdgesLeaveTheCourseOut) {
    GuideCourse course;
    course.nodes = {1, 2, 3};
    std::vector<GuideItem> items{{2, true, 0, {{2, 7}, {3, 2}, {1, 2}}, {}, false}, {3, false, 0, {{3, 9}}, {}, false}};
    const auto closed = race_guide_closed_edges(course, items, {{5, 6}, {2, 1}, {2, 7}});
    EXPECT_EQ(closed, (std::vector<NodePair>{{2, 7}, {3, 9}, {5, 6}}));
}

TEST(RaceGuide, NodeAllowedAsksTheProviderAt180m) {
    Straight s;
    EXPECT_TRUE(race_node_allowed(s.w, nullptr, 3));
    double seen_x = 0, seen_r = 0;
    const auto provider = [&](double x, double, double r) {
        seen_x = x;
        seen_r = r;
        return x < 150.0;
    };
    EXPECT_TRUE(race_node_allowed(s.w, provider, 3));
    EXPECT_EQ(seen_x, 120.0);
    EXPECT_EQ(seen_r, 180.0);
    EXPECT_FALSE(race_node_allowed(s.w, provider, 4));
}

TEST(VehicleReport, DescribesThePlayersCar) {
    PlayerVehicleFacts f;
    f.role = "police";
    f.has_garage = true;
    f.paint = {1.2f, 0.5f, -0.1f};
    f.x = 10;
    f.z = 20;
    f.vx = 1;
    f.vz = 2;
    f.speed = 3;
    f.status_text = "racing";
    f.night_level = 0.51f;
    f.active_car_name = [] { return std::string("Kever"); };
    std::uint32_t colour = 0;
    bool police = false, not_two = false;
    std::string plate, name;
    f.police_description = [&](std::string_view n, std::uint32_t c, bool p, bool t, std::string_view pl) {
        name = n;
        colour = c;
        police = p;
        not_two = t;
        plate = pl;
        return DescriptionPairs{{"model", std::string(n)}};
    };
    f.place_name = [](double x, double) { return x > 0 ? std::string("Delft") : std::string("Gouda"); };
    const VehicleReport r = describe_player_vehicle(f);
    EXPECT_EQ(colour, 0xFF8000u);  // 0.5 × 255 = 127.5 rounds away from zero
    EXPECT_EQ(name, "Kever");
    EXPECT_TRUE(police && not_two);
    EXPECT_EQ(plate, "FF-308-P");
    ASSERT_EQ(r.description.size(), 1u);
    EXPECT_EQ(r.place, "Delft");
    EXPECT_EQ(r.status_text, "racing");
    EXPECT_TRUE(r.police_role);
    EXPECT_TRUE(r.night);
    EXPECT_EQ(r.speed, 3.0);
    EXPECT_EQ(r.vz, 2.0);

    f.has_garage = false;
    f.role = "civilian";
    f.night_level = 0.5f;
    const VehicleReport bare = describe_player_vehicle(f);
    EXPECT_TRUE(bare.description.empty());
    EXPECT_FALSE(bare.police_role);
    EXPECT_FALSE(bare.night);
    EXPECT_EQ(pack_paint_colour({NAN, 0.0f, 1.0f}), 0x0000FFu);
}

}  // namespace
}  // namespace dv::world
