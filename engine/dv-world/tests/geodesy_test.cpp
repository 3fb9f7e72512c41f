#include "dv-world/geodesy.hpp"

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>

namespace dv::world {
namespace {

TEST(Geodesy, WorkedValues) {
    const auto [lat, lon] = rd_to_wgs84(155000.0, 463000.0);
    EXPECT_NEAR(lat, 52.155172, 5e-7);
    EXPECT_NEAR(lon, 5.387203, 5e-7);
    EXPECT_EQ(world_to_wgs84(0.0, 0.0), std::pair(lat, lon));
    const auto [x, y] = wgs84_to_rd(lat, lon);
    EXPECT_NEAR(x, 155000.0, 1e-3);
    EXPECT_NEAR(y, 463000.0, 1e-3);
    EXPECT_LT(wgs84_to_world(52.5, 5.387).second, 0.0);

    data::MapData local;
    local.origin = {52.0, 5.0};
    const auto [la, lo] = map_to_lat_lon(local, 0.0, 1000.0);
    EXPECT_NEAR(la, 51.99101, 5e-6);
    EXPECT_EQ(lo, 5.0);
}

TEST(Geodesy, FixedRegionPolygon) {
    data::MapData nl;
    nl.region.emplace();
    nl.region->country = "nl";
    struct Case {
        double lat, lon;
        bool inside;
    };
    for (const Case c : {Case{51.40, 3.90, true}, Case{51.50, 3.90, false}, Case{51.40, 4.40, false}}) {
        const auto [x, z] = wgs84_to_world(c.lat, c.lon);
        EXPECT_EQ(in_fixed_region_polygon(nl, x, z), c.inside) << c.lat << " " << c.lon;
    }
    // A map outside the national frame places the same point by its own origin.
    data::MapData local;
    local.origin = {51.40, 3.90};
    EXPECT_TRUE(in_fixed_region_polygon(local, 0.0, 0.0));
    EXPECT_FALSE(in_fixed_region_polygon(local, 0.0, -20000.0));
}

// PROJ's Amersfoort → WGS84 transformation against ours over the whole country. The datum shift
// here is a fitted polynomial and PROJ's default a seven-parameter Helmert fit, so they agree to
// within their own accuracies: a quarter metre on the ground (0.16 m seen).
TEST(Geodesy, AgreesWithProjOverTheCountry) {
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* raw = proj_create_crs_to_crs(ctx, "EPSG:28992", "EPSG:4326", nullptr);
    ASSERT_NE(raw, nullptr);
    PJ* p = proj_normalize_for_visualization(ctx, raw);  // lon, lat order
    proj_destroy(raw);
    ASSERT_NE(p, nullptr);
    const double m_per_deg_lat = 111250.0;
    double worst = 0.0, worst_back = 0.0;
    for (double X = 15000.0; X <= 275000.0; X += 10000.0) {
        for (double Y = 310000.0; Y <= 615000.0; Y += 10000.0) {
            PJ_COORD in = proj_coord(X, Y, 0, 0);
            PJ_COORD out = proj_trans(p, PJ_FWD, in);
            const double plon = out.lp.lam, plat = out.lp.phi;
            const auto [lat, lon] = rd_to_wgs84(X, Y);
            const double dn = (lat - plat) * m_per_deg_lat;
            const double de = (lon - plon) * m_per_deg_lat * std::cos(lat * 0.017453292519943295);
            worst = std::max(worst, std::hypot(dn, de));
            const auto [bx, by] = wgs84_to_rd(plat, plon);
            worst_back = std::max(worst_back, std::hypot(bx - X, by - Y));
        }
    }
    proj_destroy(p);
    proj_context_destroy(ctx);
    EXPECT_LT(worst, 0.25);
    EXPECT_LT(worst_back, 0.25);
    std::printf("worst difference to PROJ: %.3f m forward, %.3f m back\n", worst, worst_back);
}

TEST(Geodesy, RoundTripStaysWithinTheFit) {
    for (double X = 15000.0; X <= 275000.0; X += 26000.0)
        for (double Y = 310000.0; Y <= 615000.0; Y += 30500.0) {
            const auto [lat, lon] = rd_to_wgs84(X, Y);
            const auto [bx, by] = wgs84_to_rd(lat, lon);
            EXPECT_NEAR(bx, X, 0.01);
            EXPECT_NEAR(by, Y, 0.01);
        }
}

}  // namespace
}  // namespace dv::world
