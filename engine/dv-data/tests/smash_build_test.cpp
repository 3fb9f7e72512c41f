#include "dv-data/smash_build.hpp"

#include "dv-data/gz.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dv::data {
namespace {

Building building(const char* t, OptF64 h, OptF64 hr = std::nullopt, const char* u = "") {
    Building b;
    b.sturdy = "heavy";
    if (*t) b.t = t;
    if (*u) b.u = u;
    b.h = h;
    b.hr = hr;
    b.p = {0, 0, 4, 0, 4, 4, 0, 4};
    return b;
}

TEST(SmashBuild, CandidatesAndOutlines) {
    struct Case {
        Building b;
        bool candidate;
        bool outline;
    };
    const Case cases[] = {
        {building("residential", 8.0), true, false},
        {building("residential", 3.0, 6.0), true, true},
        {building("retail", 8.0, std::nullopt, "w"), true, true},
        {building("retail", 8.0, std::nullopt, "x"), false, false},
        {building("", 14.0), false, false},
        {building("", 3.0), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_breakable_candidate(c.b), c.candidate) << c.b.t.value_or("-");
        const Building one[] = {c.b};
        EXPECT_EQ(smash_buildings_from_chunk(one, {}, {}).size(), c.outline ? 1u : 0u) << c.b.t.value_or("-");
    }
    Building closed = building("retail", 8.0, std::nullopt, "w");
    closed.p.clear();
    for (int k = 0; k < 17; ++k) {
        const double a = 2 * std::numbers::pi * (k % 16) / 16;
        closed.p.insert(closed.p.end(), {float(10 * std::cos(a)), float(10 * std::sin(a))});
    }
    Building open = closed;
    open.p.insert(open.p.end(), {1.0f, 2.0f});
    open.p[32] = 5;
    const Building both[] = {closed, open};
    const auto outlines = smash_buildings_from_chunk(both, {}, {});
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_EQ(outlines[0].outline.size(), 32u);
    // A garden names building 0: it is left out.
    const core::Json gardens[] = {core::Json::parse(R"({"building":0})")};
    EXPECT_TRUE(smash_buildings_from_chunk(both, {}, gardens).size() == 0u);
}

TEST(SmashBuild, StructureClasses) {
    const std::vector<ChunkSegment> walls = {{0, 0, 3, 0, 10, 0}, {3, 0, 3, 1.3, 11, 0}, {3, 1.3, 0, 1.3, 12, 0}};
    struct Case {
        const char* sturdy;
        const char* t;
        const char* bk;
        bool gh;
        OptF64 area;
        int kind;  // -1: no structure
    };
    const Case cases[] = {
        {"light", "garage", "", false, std::nullopt, -1},  // 3.9 m2
        {"light", "garage", "", false, 12.0, 4},
        {"heavy", "warehouse", "", false, 12.0, 2},
        {"heavy", "unlisted", "barn", false, 12.0, 5},
        {"light", "garage", "", true, 12.0, 6},
        {"heavy", "", "", false, 12.0, 0},
    };
    for (const Case& c : cases) {
        Building b;
        b.sturdy = c.sturdy;
        if (*c.t) b.t = c.t;
        if (*c.bk) b.bk = c.bk;
        b.gh = c.gh;
        b.area = c.area;
        b.seg0 = 10;
        b.segN = 3;
        b.p = {0, 0, 3, 0, 3, 1.3f, 0, 1.3f};
        const Building one[] = {b};
        const auto parts = smash_shed_parts(one, walls);
        ASSERT_EQ(parts.size(), c.kind < 0 ? 0u : 1u) << c.t;
        if (c.kind >= 0) {
            EXPECT_EQ(parts[0].kind, c.kind) << c.t;
        }
    }
    Building missing;
    missing.sturdy = "light";
    missing.seg0 = 11;
    missing.segN = 3;  // segment 13 is not in the chunk
    missing.area = 20.0;
    const Building one[] = {missing};
    EXPECT_TRUE(smash_shed_parts(one, walls).empty());
}

TEST(SmashBuild, RectangleFit) {
    std::vector<std::array<double, 2>> square;
    const double a = std::numbers::pi / 6;
    for (const auto& [x, z] : {std::pair{-2.0, -2.0}, {2.0, -2.0}, {2.0, 2.0}, {-2.0, 2.0}})
        square.push_back({5 + x * std::cos(a) - z * std::sin(a), 7 + x * std::sin(a) + z * std::cos(a)});
    const auto r = fit_edge_rectangle(square);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->cx, 5, 1e-9);
    EXPECT_NEAR(r->cz, 7, 1e-9);
    EXPECT_NEAR(r->half_length, 2, 1e-9);
    EXPECT_NEAR(r->half_width, 2, 1e-9);
    const std::vector<std::array<double, 2>> wide = {{0, 0}, {0, 10}, {4, 10}, {4, 0}};
    const auto w = fit_edge_rectangle(wide);
    ASSERT_TRUE(w);
    EXPECT_NEAR(w->half_length, 5, 1e-9);
    EXPECT_NEAR(w->half_width, 2, 1e-9);
    EXPECT_NEAR(std::abs(w->angle), std::numbers::pi / 2, 1e-9);
    const std::vector<std::array<double, 2>> tiny = {{0, 0}, {0.2, 0}, {0.2, 0.2}};
    EXPECT_FALSE(fit_edge_rectangle(tiny));
}

TEST(SmashBuild, FreeClusters) {
    const std::vector<ChunkSegment> corner = {{0, 0, 1, 0, 1, 0}, {1, 0, 1, 1, 2, 0}};
    const auto boxes = smash_chunk_index(corner, {});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (SmashIndexEntry{0, 0, 1, 1}));
    auto touching = corner;
    touching.push_back({1, 1, 3, 1, 3, 0});
    EXPECT_TRUE(smash_chunk_index(touching, {}).empty());
    const std::pair<std::uint32_t, std::uint32_t> owned[] = {{9, 1}};
    auto building_wall = corner;
    building_wall.push_back({1, 1, 1.5, 1, 9, 0});
    EXPECT_TRUE(smash_chunk_index(building_wall, owned).empty());
    const std::vector<ChunkSegment> chain = {{0, 0, 0.6, 0, 1, 0}, {0.6, 0, 1.2, 0, 2, 0}, {1.2, 0, 1.8, 0, 3, 0}};
    EXPECT_TRUE(smash_chunk_index(chain, {}).empty());
}

TEST(SmashBuild, DestructionDocument) {
    const SmashBuildingEntry e = {-3.5, 5e9, 2, 7, 10, 20, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto packed = pack_smash_buildings(std::span(&e, 1));
    ASSERT_EQ(packed.size(), 1u);
    EXPECT_EQ(packed[0].seg0, 0u);
    EXPECT_EQ(packed[0].seg_n, 4294967295u);
    EXPECT_EQ(packed[0].kind, 0u);
    EXPECT_EQ(packed[0].light, 1u);
    EXPECT_EQ(packed[0].state, 1u);
    EXPECT_EQ(packed[0].x, 10.0);
    EXPECT_EQ(packed[0].values[7], 8.0f);

    const auto doc = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    auto ok = load_smash_document(gzip_to_vec(
        doc(R"({"format":"dv-smash","version":1,"region":"nl","waste":[[2,1,2,0.5],[9,0,0,0]],
            "buildings":[[1,2,0,3,4,5,1,1,1,1,1,1,1,1,9]]} )"), 1));
    ASSERT_TRUE(ok) << ok.error().text;
    EXPECT_EQ(ok->region, "nl");
    EXPECT_EQ(ok->buildings.size(), 1u);
    ASSERT_EQ(ok->waste.size(), 2u);
    EXPECT_EQ(ok->waste[0].kind, 2u);
    EXPECT_EQ(ok->waste[1].kind, 0u);
    EXPECT_EQ(load_smash_document(doc(R"({"format":"dv-smash","version":2})")).error().text,
              "smash: version 2 is newer than this reader (1)");
    EXPECT_EQ(load_smash_document(doc(R"({"format":"dv-smashx","version":0})")).error().text,
              "smash: unexpected format dv-smashx");
    EXPECT_EQ(load_smash_document(doc(R"({"format":"dv-smash","version":0} x)")).error().kind, AssetError::Kind::Json);
}

TEST(SmashBuild, BinSpots) {
    WasteSite site{"recycling", {10, 20}, 5, 6};
    std::vector<BinSpot> spots;
    waste_site_bin_spots(site, spots);
    ASSERT_EQ(spots.size(), 2u);
    EXPECT_EQ(spots[0].kind, 1u);
    EXPECT_EQ(spots[0].x, 10.0);
    EXPECT_EQ(spots[1].kind, 2u);
    EXPECT_NEAR(std::hypot(spots[1].x - 10, spots[1].z - 20), 1.9, 1e-9);
    EXPECT_NEAR(std::cos(-spots[1].angle), (spots[1].x - 10) / 1.9, 1e-6);
    EXPECT_NEAR(std::sin(-spots[1].angle), (spots[1].z - 20) / 1.9, 1e-6);
    spots.clear();
    site.f = 0;
    waste_site_bin_spots(site, spots);
    ASSERT_EQ(spots.size(), 1u);
    EXPECT_EQ(spots[0].kind, 0u);
    site.f = 16;
    waste_site_bin_spots(site, spots);
    EXPECT_EQ(spots.size(), 1u);
    site = {"waste_disposal", {1, 2}, 3, 0};
    waste_site_bin_spots(site, spots);
    EXPECT_EQ(spots.back().kind, 3u);
}

}  // namespace
}  // namespace dv::data
