#include "dv-data/surface_logic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dv::data {
namespace {

Ring rect(double w, double h, double angle = 0.0) {
    const double c = std::cos(angle), s = std::sin(angle);
    Ring r;
    for (auto [x, z] : {std::pair{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}}) r.push_back({x * c - z * s, x * s + z * c});
    return r;
}

TEST(SurfaceLogic, DedupeAndSpikes) {
    Ring sq = rect(2, 2);
    sq.push_back({0.0004, 0.0003});
    EXPECT_EQ(dedupe_ring_points(sq, 0.001).size(), 4u);
    EXPECT_EQ(dedupe_ring_points({{1, 2}}, 0.001), (Ring{{1, 2}}));
    EXPECT_TRUE(dedupe_ring_points({}, 0.001).empty());

    const Ring spiky = {{0, 0}, {5, 0}, {5.01, -5}, {5.02, 0}, {10, 0}, {10, 2}, {0, 2}};
    const Ring clean = remove_ring_spikes(spiky);
    EXPECT_EQ(clean.size(), 6u);
    EXPECT_EQ(std::count(clean.begin(), clean.end(), RingPoint{5.01, -5}), 0);
    const RingShape m = fit_ring_shape(spiky);
    EXPECT_EQ(m.spikes, 1u);
    auto [fixed, changed] = classify_ring(spiky);
    EXPECT_TRUE(changed);
    EXPECT_EQ(fixed, clean);
    auto [same, unchanged] = classify_ring(rect(10, 2));
    EXPECT_FALSE(unchanged);
    EXPECT_EQ(same, rect(10, 2));
}

TEST(SurfaceLogic, HullAndRectangle) {
    const Ring pts = {{0, 0}, {2, 0}, {4, 0}, {4, 1}, {0, 1}, {2, 0.5}, {0, 0}};
    EXPECT_EQ(convex_hull(pts), (Ring{{0, 0}, {4, 0}, {4, 1}, {0, 1}}));
    RectFit f = min_area_rect(rect(4, 1));
    EXPECT_DOUBLE_EQ(std::abs(f.dir_x), 1.0);
    EXPECT_DOUBLE_EQ(f.long_extent, 4.0);
    EXPECT_DOUBLE_EQ(f.short_extent, 1.0);
    const double a = std::numbers::pi / 6;
    f = min_area_rect(rect(4, 1, a));
    EXPECT_NEAR(std::abs(f.dir_x * std::cos(a) + f.dir_z * std::sin(a)), 1.0, 1e-12);
    EXPECT_NEAR(f.long_extent, 4.0, 1e-12);
    EXPECT_NEAR(f.short_extent, 1.0, 1e-12);
    f = min_area_rect(rect(1, 4));  // the long side runs along z
    EXPECT_NEAR(std::abs(f.dir_z), 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(min_area_rect({{0, 0}, {1, 1}}).long_extent, 0.0);
}

TEST(SurfaceLogic, SimplifyAndSelfIntersection) {
    EXPECT_EQ(simplify_ring(rect(3, 3), 10.0), rect(3, 3));
    // a wiggly rectangle loses its wiggles
    Ring w = {{0, 0}};
    for (int i = 1; i < 20; ++i) w.push_back({i * 0.5, (i % 2) * 0.05});
    w.push_back({10, 0});
    w.push_back({10, 3});
    w.push_back({0, 3});
    EXPECT_EQ(simplify_ring(w, 0.35).size(), 4u);
    // a sliver whose kept points have almost no area comes back whole
    const Ring sliver = {{0, 0}, {5, 1e-8}, {10, 0}, {5, 2e-8}, {0, 1e-8}};
    EXPECT_EQ(simplify_ring(sliver, 0.35), sliver);
    // a saw-tooth splits off one point at a time: as deep as the ring, on an explicit stack
    Ring big;
    for (int i = 0; i < 3000; ++i) big.push_back({static_cast<double>(i), (i % 2) * 1.0});
    big.push_back({3000, 10});
    EXPECT_GE(simplify_ring(big, 0.1).size(), 3u);

    EXPECT_TRUE(ring_self_intersects({{0, 0}, {2, 2}, {2, 0}, {0, 2}}));
    EXPECT_FALSE(ring_self_intersects(rect(2, 2)));
    EXPECT_FALSE(ring_self_intersects({{0, 0}, {2, 2}, {2, 0}}));
}

TEST(SurfaceLogic, RingShape) {
    const RingShape two = fit_ring_shape({{0, 0}, {1, 1}});
    EXPECT_EQ(two.vertices, 2u);
    EXPECT_EQ(two.area, 0.0);
    EXPECT_EQ(two.wiggle, 0.0);
    const RingShape r = fit_ring_shape(rect(10, 2));
    EXPECT_DOUBLE_EQ(r.area, 20.0);
    EXPECT_DOUBLE_EQ(r.perimeter, 24.0);
    EXPECT_DOUBLE_EQ(r.mean_width, 40.0 / 24.0);
    EXPECT_DOUBLE_EQ(r.wiggle, 1.0);
    EXPECT_DOUBLE_EQ(r.fill, 1.0);
    EXPECT_EQ(r.spikes, 0u);
    EXPECT_FALSE(r.self_intersecting);
    // a saw-tooth edge of short teeth counts zigzags
    Ring saw = {{0, 0}};
    for (int i = 1; i < 10; ++i) saw.push_back({i * 1.0, (i % 2) * 0.8});
    saw.push_back({10, 0});
    saw.push_back({10, 3});
    saw.push_back({0, 3});
    EXPECT_GE(fit_ring_shape(saw).zigzags, 4u);
    EXPECT_TRUE(surface_logic_enabled());
}

}  // namespace
}  // namespace dv::data
