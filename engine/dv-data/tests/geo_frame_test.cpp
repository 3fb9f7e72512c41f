#include "dv-data/geo_frame.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::data {
namespace {

TEST(GeoFrame, QuadraticFit) {
    const auto empty = QuadraticGeoTransform::fit({1, 2}, {});
    EXPECT_EQ(empty.p, (std::array<double, 6>{}));
    EXPECT_EQ(empty.apply(5, 5), (std::pair{0.0, 0.0}));
    // a known quadratic is recovered
    std::vector<std::array<double, 4>> s;
    for (int i = -3; i <= 3; ++i)
        for (int j = -3; j <= 3; ++j) {
            const double a = 100.0 + i * 5000.0, b = -50.0 + j * 5000.0;
            const double u = (a - 100.0) / 10000.0, v = (b + 50.0) / 10000.0;
            s.push_back({a, b, 7 + 2 * u - 3 * v + 0.5 * u * u + u * v, -1 + v + 4 * v * v});
        }
    const auto t = QuadraticGeoTransform::fit({100, -50}, s);
    EXPECT_NEAR(t.p[0], 7, 1e-9);
    EXPECT_NEAR(t.p[3], 0.5, 1e-9);
    EXPECT_NEAR(t.q[5], 4, 1e-9);
    EXPECT_EQ(t.apply(100, -50), (std::pair{t.p[0], t.q[0]}));
}

TEST(GeoFrame, FitsAndInverts) {
    // A smooth stand-in for the national grid conversion: rotated, scaled and slightly curved.
    const WgsToWorld to_world = [](double lat, double lon) {
        const double x = (lon - 5.0) * 68000.0 + (lat - 52.0) * 1200.0;
        const double z = -(lat - 52.0) * 111000.0 + (lon - 5.0) * 900.0 + 3.0 * (lon - 5.0) * (lon - 5.0);
        return std::pair{x, z};
    };
    const GeoFrame f = GeoFrame::fit(52.1, 5.1, {{{52.05, 5.05}, {52.15, 5.15}}}, to_world);
    for (auto [lat, lon] : {std::pair{52.1, 5.1}, {52.12, 5.07}, {52.06, 5.14}}) {
        const auto [lx, lz] = geo_local(52.1, 5.1, lat, lon);
        const auto [wx, wz] = f.to_world.apply(lx, lz);
        const auto [ex, ez] = to_world(lat, lon);
        EXPECT_NEAR(wx, ex, 0.05);
        EXPECT_NEAR(wz, ez, 0.05);
        const auto [bx, bz] = f.to_local(wx, wz);
        EXPECT_NEAR(bx, lx, 1e-6);
        EXPECT_NEAR(bz, lz, 1e-6);
    }
    // identity plus an offset heads along +x
    GeoFrame id;
    id.to_world.p = {10, 10000, 0, 0, 0, 0};
    id.to_world.q = {-5, 0, 10000, 0, 0, 0};
    id.to_local_fit.centre = {10, -5};
    id.to_local_fit.p = {0, 10000, 0, 0, 0, 0};
    id.to_local_fit.q = {0, 0, 10000, 0, 0, 0};
    EXPECT_EQ(id.heading(3, 4), 0.0);
    const auto [x, z] = id.to_local(13, -1);
    EXPECT_NEAR(x, 3.0, 1e-12);
    EXPECT_NEAR(z, 4.0, 1e-12);
}

}  // namespace
}  // namespace dv::data
