#include "dv-vehicle/hull.hpp"
#include "testkit/fake_world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dv::vehicle {
namespace {

// Solid for x > 5 (a wall face at x = 5), dry land everywhere, play bounds +-1000.
struct WallWorld : testkit::FakeWorld {
    double face = 5.0;
    std::optional<world::ObstacleContact> push_out(double x, double, double r) const override {
        if (x + r <= face) return std::nullopt;
        return world::ObstacleContact{-1.0, 0.0, x + r - face};
    }
    bool blocked_near(double x, double, double r) const override { return x + r > face; }
    bool line_of_sight(double x0, double, double x1, double) const override { return x0 < face && x1 < face; }
    std::optional<world::ObstacleContact> segment_hit(double x0, double, double x1, double) const override {
        if (x0 < face && x1 < face) return std::nullopt;
        return world::ObstacleContact{-1.0, 0.0, x1 - face};
    }
    std::array<double, 4> play_bounds() const override { return {-1000, -1000, 1000, 1000}; }
};

Vehicle amphibious_car(double x, double heading) {
    Vehicle v = Vehicle::build("hatch", 0);
    v.amphibious = true;
    v.x = x;
    v.heading = heading;
    return v;
}

const double kEast = std::numbers::pi / 2;  // facing +x

TEST(HullGeometry, FootprintCirclesOutlineAndEdge) {
    Vehicle v = amphibious_car(0, 0);
    const auto fp = footprint_points(v, 0, 0, 0);
    EXPECT_DOUBLE_EQ(fp[0].z, v.spec.L[0]);
    EXPECT_DOUBLE_EQ(fp[0].x, -v.spec.W / 2);
    EXPECT_DOUBLE_EQ(fp[8].z, v.spec.L[1]);
    EXPECT_DOUBLE_EQ(fp[8].x, v.spec.W / 2);
    const auto c = circle_centres(v, 0, 0, kEast);
    EXPECT_NEAR(c[1].x, (v.spec.L[0] + v.spec.L[1]) / 2, 1e-12);
    EXPECT_NEAR(c[0].x - c[1].x, (v.spec.L[1] - v.spec.L[0]) / 2 - v.spec.W / 2, 1e-12);
    EXPECT_GT(c[0].x, c[2].x);  // front, middle, rear
    const auto o = hull_outline_points(v.spec.L, v.spec.W, 0, 0, 0, 0.1);
    EXPECT_DOUBLE_EQ(o[1].z, v.spec.L[1] + 0.1);
    EXPECT_DOUBLE_EQ(o[5].z, v.spec.L[0] - 0.1);

    WallWorld w;
    const auto e = world_edge_distance(w, -1047, 0);
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(e->distance, 1.0);
    EXPECT_EQ(e->nx, 1.0);
    EXPECT_FALSE(world_edge_distance(w, -1039, 0));  // 9 m from the edge line
    EXPECT_FALSE(world_edge_distance(w, 0, 0));
}

TEST(HullContact, ApproachCutBounceAndPush) {
    Vehicle v = amphibious_car(0, kEast);
    WaterState s;
    const double dt = 1.0 / 60;
    // Beyond the reach: the approach is cut so that the gap closes to 0.12 m.
    v.vx = 1.0;
    hull::contact_response(v, s, -1, 0, 0.13, 0.3, dt, 0.0, false);
    EXPECT_NEAR(v.vx, 0.01 / dt, 1e-12);
    EXPECT_FALSE(s.contact);
    // In reach: a bounce of 15 % and a yaw kick.
    v.vx = 1.0;
    hull::contact_response(v, s, -1, 0, 0.05, 0.3, dt, 0.55, false);
    EXPECT_NEAR(v.vx, -0.15, 1e-12);
    EXPECT_TRUE(s.contact);
    // Throttle open: pushed off at 1.4 m/s and sliding along at 2 m/s.
    v.vx = 1.0;
    v.vz = 0.0;
    hull::contact_response(v, s, -1, 0, 0.05, 0.8, dt, 0.55, false);
    EXPECT_NEAR(v.vx, -1.4, 1e-12);
    EXPECT_NEAR(std::fabs(v.vz), 2.0, 1e-12);
    EXPECT_TRUE(s.push);
}

TEST(HullContact, OverlapMeasuresAndEscape) {
    WallWorld w;
    Vehicle v = amphibious_car(0, kEast);
    EXPECT_EQ(hull::overlap_depth(v, w), 0.0);
    EXPECT_TRUE(hull::pose_clear(v, w, 0, 0, kEast, 0));
    // Nose 0.2 m into the wall.
    v.x = 5.0 - v.spec.L[1] + 0.2;
    const double d = hull::overlap_depth(v, w);
    EXPECT_GT(d, 0.1);
    EXPECT_FALSE(hull::pose_clear(v, w, v.x, 0, kEast, 0));
    const DepthBreakdown b = hull::depth_breakdown(v, w);
    EXPECT_TRUE(b.los);
    EXPECT_GT(b.wall, 0.0);
    const Escape e = hull::escape_direction(v, w, 0.25);
    ASSERT_TRUE(e.found);
    EXPECT_LT(e.nx, -0.9);  // back out of the wall
    EXPECT_LT(e.depth, d);
    EXPECT_TRUE(hull::pose_blocked(v, w, 5.2, 0, kEast));
    EXPECT_TRUE(hull::point_blocked(v, WaterState{}, w, 6, 0));
    EXPECT_FALSE(hull::point_blocked(v, WaterState{}, w, v.x - 1, 0));
}

TEST(HullContact, WallSweepReportsHardImpactsOnce) {
    WallWorld w;
    WaterState s;
    Vehicle v = amphibious_car(5.0 - 2.164 - 0.05, kEast);  // nose 0.05 m short of the wall
    v.vx = 10.0;
    const auto hit = hull::wall_sweep(v, s, w, 1.0 / 60);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->speed, 10.0, 1e-9);
    EXPECT_EQ(hit->nx, -1.0);
    EXPECT_LT(v.vx, 10.0);
    EXPECT_FALSE(hull::wall_sweep(v, s, w, 1.0 / 60));  // already slowed: no second impact
    Vehicle slow = amphibious_car(5.0 - 2.164 - 0.05, kEast);
    slow.vx = 5.0;  // cut, but below the 6 m/s of a hard impact
    EXPECT_FALSE(hull::wall_sweep(slow, s, w, 1.0 / 60));
    EXPECT_NEAR(slow.vx, 3.0, 1e-9);
    Vehicle plain = Vehicle::build("hatch", 0);  // no hull
    plain.vx = 10;
    EXPECT_FALSE(hull::wall_sweep(plain, s, w, 1.0 / 60));
    EXPECT_EQ(plain.vx, 10.0);
}

TEST(HullStep, RestingCarReachesAndDriveOnHelp) {
    testkit::FakeWorld open;
    WaterState s;
    Vehicle v = amphibious_car(0, 0);
    v.vz = -0.5;  // rolling backwards with the throttle open
    hull::step(v, s, open, 0.8, 1.0 / 60, false);
    EXPECT_NEAR(v.vz, 1.25, 1e-12);
    EXPECT_TRUE(s.contact);
    EXPECT_NEAR(v.speed, 1.25, 1e-12);

    WallWorld w;
    Vehicle into = amphibious_car(5.0 - 2.164 - 0.3, kEast);
    into.vx = 2.0;
    hull::step(into, s, w, 0.0, 1.0 / 60, false);
    EXPECT_LT(into.vx, 2.0);  // the wall ahead cut the approach
}

}  // namespace
}  // namespace dv::vehicle

namespace dv::vehicle {
namespace {

TEST(HullResolve, CreepEdgeAndBudgets) {
    testkit::FakeWorld open;
    WaterState s;
    // At rest with the throttle at 0.6 and a free way ahead: exactly 1.1 m/s along the heading.
    Vehicle v = amphibious_car(0, 0);
    EXPECT_TRUE(hull::resolve_overlaps(v, s, open, 0.6, 0.27));
    EXPECT_DOUBLE_EQ(v.vz, 1.1);
    EXPECT_NEAR(v.vx, 0.0, 1e-12);
    // Blocked ahead and on both sides: backs off at 1.4 m/s.
    struct Boxed : testkit::FakeWorld {
        std::optional<world::ObstacleContact> push_out(double x, double z, double r) const override {
            if (std::hypot(x, z) < 0.5) return std::nullopt;
            return world::ObstacleContact{0, -1, r};
        }
    } boxed;
    Vehicle b = amphibious_car(0, 0);
    EXPECT_TRUE(hull::resolve_overlaps(b, s, boxed, 0.6, 0.27));
    EXPECT_NEAR(b.vz, -1.4, 1e-12);
    // Gentle: no creep, nothing moved.
    Vehicle g = amphibious_car(0, 0);
    EXPECT_FALSE(hull::resolve_overlaps(g, s, open, 0.3, 0.27));
    // Pose point 0.03 m from the world edge line (bounds at x = -1000): pushed 0.05 m inward.
    struct Bounded : testkit::FakeWorld {
        std::array<double, 4> play_bounds() const override { return {-1000, -1000, 1000, 1000}; }
    } bounded;
    Vehicle e = amphibious_car(-1048 + 0.03, kEast);
    EXPECT_TRUE(hull::resolve_overlaps(e, s, bounded, 0.0, 0.27));
    EXPECT_NEAR(e.x, -1048 + 0.08, 1e-9);
    EXPECT_GE(e.vx, 0.4 - 1e-12);
    // Not a hull car: nothing.
    Vehicle plain = Vehicle::build("hatch", 0);
    EXPECT_FALSE(hull::resolve_overlaps(plain, s, open, 0.6, 0.27));
}

TEST(HullResolve, WallOverlapIsResolvedWithinTheBudget) {
    WallWorld w;
    WaterState s;
    // Facing along the wall with the right side 0.1 m into it.
    const double x0 = 5.0 - 1.789 / 2 + 0.1;
    Vehicle v = amphibious_car(x0, 0);
    EXPECT_FALSE(hull::resolve_overlaps(v, s, w, 0.0, 0.02));  // parked and braking: 0.02 m is not enough
    EXPECT_EQ(v.x, x0);
    Vehicle u = amphibious_car(x0, 0);
    EXPECT_TRUE(hull::resolve_overlaps(u, s, w, 0.0, 5.0));  // the budget is clamped to 0.27
    EXPECT_NEAR(u.x, x0 - 0.13, 1e-9);                       // back through the sight lines: depth + 0.03
    EXPECT_EQ(hull::overlap_depth(u, w), 0.0);
    EXPECT_TRUE(s.contact);
}

TEST(HullResolve, RestoreAndDeckLift) {
    WallWorld w;
    WaterState s;
    // Crossed into the wall this tick: back to the last fraction with depth <= 0.08.
    Vehicle v = amphibious_car(5.0 - 2.164 + 0.7, kEast);
    const hull::PreviousPose prev{5.0 - 2.164 - 0.2, 0.0, 0.0, kEast};
    const auto [restored, fraction] = hull::restore_pose(v, s, w, prev);
    EXPECT_TRUE(restored);
    EXPECT_GT(fraction, 0.0);
    EXPECT_LT(fraction, 1.0);
    EXPECT_LE(hull::overlap_depth(v, w), 0.08);
    EXPECT_NEAR(fraction, 0.2 / 0.9, 1.0 / 256);
    EXPECT_GE(v.vx * -1.0, 1.4 - 1e-9);  // leaves the wall at 1.4 m/s
    // A shallow overlap the hull did not cross through is left alone.
    Vehicle thin = amphibious_car(5.0 - 2.164 + 0.3, kEast);
    EXPECT_FALSE(hull::restore_pose(thin, s, w, prev).first);

    struct Deck : testkit::FakeWorld {
        std::optional<world::DeckContact> ground_contact(double, double, double) const override {
            return world::DeckContact{4.5, 5.0};
        }
    } deck;
    Vehicle d = amphibious_car(0, 0);
    d.y = 4.3;  // sank 0.2 m below the deck top (bottom band 0.516 above y)
    d.contacts = 2;
    EXPECT_TRUE(hull::lift_onto_deck(d, deck, 4.5));
    EXPECT_NEAR(d.y, 5.02 - (0.316 + 0.2), 1e-12);
    Vehicle under = amphibious_car(0, 0);
    under.y = 4.3;
    under.contacts = 2;
    EXPECT_FALSE(hull::lift_onto_deck(under, deck, 3.0));  // was well below: driving under it
}

}  // namespace
}  // namespace dv::vehicle
