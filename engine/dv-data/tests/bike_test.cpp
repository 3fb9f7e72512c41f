#include "dv-data/bike.hpp"

#include "dv-data/gz.hpp"
#include "testkit/content_packs.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::data {
namespace {

using testkit::BikeAreaIn;
using testkit::BikePointIn;
using testkit::BikeRingIn;
using testkit::Bytes;

std::string header(std::uint64_t areas, std::uint64_t points = 0) {
    return R"({"format":"dv-bike","version":1,"tile":"t","origin":[1000,2000],"areas":)" + std::to_string(areas) +
           R"(,"points":)" + std::to_string(points) +
           R"(,"kinds":["path","track","lane","street","crossing","ferry"],"surfaces":["red-asphalt","tiles"]})";
}

// An axis-aligned rectangle in 0.1 m units, counter-clockwise (x right, z up).
BikeRingIn rect(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1, std::vector<bool> marks = {}) {
    return {{{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}}, marks};
}

AssetResult<BikePack> read(const std::vector<BikeAreaIn>& areas, const std::vector<BikePointIn>& points = {}) {
    return read_bike_pack(testkit::write_bike_pack(header(areas.size(), points.size()), testkit::bike_body(areas, points)));
}

TEST(BikePack, ReadsAreasRingsAndPoints) {
    const BikeRingIn cw = {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, {true, false, false, false}};
    const std::vector<BikeAreaIn> areas = {
        {0, 1, 0x84, 64, {cw, cw}},              // path, tiles; outer reversed, hole kept clockwise
        {9, 0, 0, 0, {rect(0, 0, 10, 10)}},      // kind index past the list: dropped, rings read
        {3, 200, 0, 0, {rect(0, 0, 20, 20)}},    // street, surface index past the list
        {5, 0, 0, 0, {}},                        // no rings
        {5, 0, 0, 0, {rect(0, 0, 10, 10)}},      // "ferry": kind 0, dropped
    };
    const std::vector<BikePointIn> points = {{1, 10, -20, 128}, {3, 1, 1, 0}, {2, 0, 0, 0}};
    const Bytes body = testkit::bike_body(areas, points);
    const Bytes file = testkit::write_bike_pack(header(areas.size(), points.size()), body);
    for (const Bytes& in : {file, gzip_to_vec(file, 1)}) {
        auto p = read_bike_pack(in);
        ASSERT_TRUE(p) << p.error().display();
        ASSERT_EQ(p->areas.size(), 2u);
        const BikeArea& a = p->areas[0];
        EXPECT_EQ(a.kind, 1);
        EXPECT_EQ(a.surface, 3);
        EXPECT_EQ(a.flags, 0x84);
        EXPECT_EQ(a.ring_count, 2u);
        EXPECT_EQ(a.box, (std::array<float, 4>{0, 0, 1, 1}));
        EXPECT_GE(ring_twice_area(p->vertices, p->rings[0].first, 4), 0.0);
        EXPECT_LT(ring_twice_area(p->vertices, p->rings[1].first, 4), 0.0);
        // reversed: (1,0),(1,1),(0,1),(0,0); the marked edge (0,0)->(0,1) is now (0,1)->(0,0), edge 2
        EXPECT_EQ(p->vertices[0], (BikeVertex{1.0f, 0.0f}));
        EXPECT_EQ(std::vector<std::uint8_t>(p->edges.begin(), p->edges.begin() + 4), (std::vector<std::uint8_t>{0, 0, 1, 0}));
        EXPECT_EQ(std::vector<std::uint8_t>(p->edges.begin() + 4, p->edges.begin() + 8), (std::vector<std::uint8_t>{1, 0, 0, 0}));
        EXPECT_EQ(p->areas[1].kind, 4);
        EXPECT_EQ(p->areas[1].surface, 1);
        EXPECT_EQ(p->areas[1].first_ring, 3u);  // the dropped area's ring is still stored
        ASSERT_EQ(p->points.size(), 2u);
        EXPECT_DOUBLE_EQ(p->points[0].x, 1001.0);
        EXPECT_DOUBLE_EQ(p->points[0].z, 1998.0);
        EXPECT_FLOAT_EQ(p->points[0].angle, 3.14159265f);
        EXPECT_EQ(p->points[1].kind, 2);
    }
}

TEST(BikePack, Varints) {
    auto zig = [](Bytes b) { return *BikeReader{b}.read_zigzag(); };
    EXPECT_EQ(zig({1}), -1);
    EXPECT_EQ(zig({2}), 1);
    EXPECT_EQ(zig({3}), -2);
    auto leb = [](Bytes b) { return BikeReader{b}.read_leb128(); };
    EXPECT_EQ(*leb({0x80, 0x80, 0x80, 0x80, 0x7F}), 0xF0000000u);
    EXPECT_EQ(leb({0x80, 0x80, 0x80, 0x80, 0x80}).error().text, "bike: varint too long");
    EXPECT_EQ(leb({0x80}).error().text, "bike: short body");
}

TEST(BikePack, Failures) {
    auto text = [](const Bytes& b) {
        auto r = read_bike_pack(b);
        EXPECT_FALSE(r);
        return r ? std::string() : r.error().text;
    };
    Bytes h0 = testkit::write_bike_pack("", {});
    h0[7] = 0x5A;  // the reserved byte may hold anything
    EXPECT_EQ(read_bike_pack(h0).error().kind, AssetError::Kind::Json);
    EXPECT_EQ(text(Bytes{'D', 'V', 'B', 'I', 'K', 'E', 1, 0, 0, 0, 0}), "bike: not an dv-bike pack");
    EXPECT_EQ(text(testkit::write_bike_pack(header(0), {}, 2)), "bike: version 2 is newer than this reader (1)");
    Bytes cut = testkit::write_bike_pack(header(0), {});
    cut.pop_back();
    EXPECT_EQ(text(cut), "bike: short header");
    std::string v2 = header(0);
    v2.replace(v2.find("\"version\":1"), 11, "\"version\":2");
    EXPECT_EQ(text(testkit::write_bike_pack(v2, {}, 0)), "bike: unexpected header dv-bike 2");
    auto missing = read_bike_pack(testkit::write_bike_pack(R"({"format":"dv-bike","version":1,"origin":[0,0],"areas":0,"kinds":[]})", {}));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text.find("surfaces"), std::string::npos);
    auto minimal = read_bike_pack(testkit::write_bike_pack(
        R"(["dv-bike",1,"x",[0,0],0,5,[],[]])", {}));  // array form; 5 points but no body fails
    ASSERT_FALSE(minimal);
    EXPECT_EQ(minimal.error().text, "bike: short body");
    auto notile = read_bike_pack(testkit::write_bike_pack(
        R"({"format":"dv-bike","version":1,"origin":[0,0],"areas":0,"kinds":[],"surfaces":[]})", {}));
    ASSERT_TRUE(notile);
    EXPECT_EQ(notile->tile, "");

    Bytes big = {0, 0, 0, 0, 1};
    testkit::put_varint(big, kBikeMaxRingVertices + 1);
    EXPECT_EQ(text(testkit::write_bike_pack(header(1), big)), "bike: ring of 1048577 vertices");
    Bytes huge_counts = testkit::write_bike_pack(header(4000000000ull, 4000000000ull), {});
    EXPECT_EQ(text(huge_counts), "bike: short body");
    Bytes body = testkit::bike_body({{0, 0, 0, 0, {rect(0, 0, 10, 10)}}}, {});
    body.pop_back();
    EXPECT_EQ(text(testkit::write_bike_pack(header(1), body)), "bike: short body");
}

TEST(BikePack, RefitDropsRepairsAndSquaresCrossings) {
    auto p = read({{0, 0, 0, 0, {rect(0, 0, 5, 10)}},           // 0.5 m2: gone
                   {0, 0, 0, 0, {rect(0, 0, 100, 2)}},          // 10 m by 0.2 m path: gone
                   {4, 0, 0, 0, {rect(0, 0, 100, 2)}},          // the same crossing stays
                   {4, 0, 0, 0, {{{{0, 0}, {30, 0}, {30, 30}, {15, 60}, {0, 30}}, {true, false, false, false, false}}}},
                   {0, 0, 0, 0, {rect(0, 0, 100, 100)}}});
    ASSERT_TRUE(p);
    refit_bike_areas(*p);
    ASSERT_EQ(p->areas.size(), 3u);
    EXPECT_EQ(p->areas[0].kind, 5);
    EXPECT_EQ(p->areas[2].box, (std::array<float, 4>{0, 0, 10, 10}));
    // the pointed crossing (fill 0.75 < 0.72? no) stays as read when not ragged
    const BikeArea& c = p->areas[1];
    EXPECT_EQ(c.ring_count, 1u);

    // a ragged crossing of heading 0, 6 m along z and 3 m wide with a spike, becomes a rectangle
    BikeRingIn spiky = {{{0, 0}, {30, 0}, {30, 30}, {60, 31}, {30, 32}, {30, 60}, {0, 60}},
                        {false, true, false, false, false, false, false}};
    auto q = read({{4, 0, 0, 0, {spiky}}});
    ASSERT_TRUE(q);
    refit_bike_areas(*q);
    ASSERT_EQ(q->areas.size(), 1u);
    ASSERT_EQ(q->rings[0].count, 4u);
    const auto& b = q->areas[0].box;
    EXPECT_NEAR(b[3] - b[1], 6.0f, 1e-5f);
    EXPECT_NEAR(b[2] - b[0], 3.05f, 1e-4f);  // its area (the spike adds 0.3 m2) over its length
    EXPECT_EQ(std::vector<std::uint8_t>(q->edges.begin(), q->edges.end()), (std::vector<std::uint8_t>{1, 0, 1, 0}));
}

TEST(BikePack, RetainNear) {
    auto p = read({{0, 0, 0, 0, {rect(0, 0, 100, 100)}}, {0, 0, 0, 0, {rect(200, 0, 300, 100)}}},
                  {{0, 0, 0, 0}, {0, 1000, 0, 0}});
    ASSERT_TRUE(p);
    p->retain_near(1005, 2005, 0.0);
    ASSERT_EQ(p->areas.size(), 1u);
    EXPECT_EQ(p->rings.size(), 1u);
    EXPECT_EQ(p->vertices.size(), 4u);
    EXPECT_EQ(p->points.size(), 0u);
}

BikePack pack_of(const std::vector<BikeAreaIn>& areas) {
    auto p = read(areas);
    EXPECT_TRUE(p);
    return std::move(*p);
}

TEST(BikeIndex, LookupsAndBoundaries) {
    // a street and a lane side by side sharing an edge at x = 10 m; a hidden path overlapping both
    const BikePack p = pack_of({{3, 0, 0, 0, {rect(0, 0, 100, 100)}},
                                {2, 1, 0, 0, {rect(100, 0, 200, 100, {false, true, false, true})}},
                                {0, 0, kBikeNoMerge, 0, {rect(0, 0, 200, 100)}}});
    const BikePack* packs[] = {&p};
    const BikeIndex idx = BikeIndex::build(packs, 1000.4, 2000.6, 1e6).value();
    EXPECT_EQ(idx.origin_x, 1000.0);
    EXPECT_EQ(idx.origin_z, 2001.0);
    EXPECT_EQ(idx.cols, 1u);
    auto hit = idx.path_at(1010.0, 2005.0);  // on the shared edge: the lane wins
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->kind, 3);
    EXPECT_EQ(idx.path_at(1005.0, 2005.0)->kind, 4);
    EXPECT_FALSE(idx.path_at(1025.0, 2005.0));
    EXPECT_FALSE(idx.path_at(990.0, 2005.0));
    // the shared edge is interior in both areas; outer edges are borders
    const auto& e = idx.edges;
    EXPECT_EQ(e[1] & 2, 0);      // street's right edge
    EXPECT_EQ(e[4 + 3] & 2, 0);  // lane's left edge
    EXPECT_EQ(e[4 + 3] & 1, 1);  // its file marker kept
    EXPECT_EQ(e[0] & 2, 2);
    std::vector<std::uint32_t> out;
    idx.paths_in_box(-50, -50, -40, -40, out);
    EXPECT_TRUE(out.empty());
    idx.paths_in_box(500, 500, 600, 600, out);
    EXPECT_EQ(out.size(), 3u);

    const BikeIndex none = BikeIndex::build(packs, 1e6, 1e6, 10).value();
    EXPECT_EQ(none.cols, 0u);
    EXPECT_FALSE(none.path_at(1005.0, 2005.0));
    MaskScratch s;
    std::vector<std::uint32_t> mask(16, 7);
    none.paint_mask(1000, 2000, 4, 1.0f, mask, s);
    EXPECT_EQ(mask, std::vector<std::uint32_t>(16, 0));
}

TEST(BikeIndex, PaintsDistancesClassesAndHeights) {
    const BikePack p = pack_of({{0, 1, 0, 0, {rect(0, 0, 400, 400, {true, false, false, false})}}});
    const BikePack* packs[] = {&p};
    BikeIndex idx = BikeIndex::build(packs, 1000, 2000, 100).value();
    idx.area_heights = {-150.0f};
    MaskScratch s;
    std::vector<std::uint32_t> mask(10 * 10);
    // cells of 1 m whose centres lie at local x = col - 1 and z = row
    idx.paint_mask(998.5, 1999.5, 10, 1.0f, mask, s);
    auto at = [&](int col, int row) { return mask[static_cast<std::size_t>(row * 10 + col)]; };
    EXPECT_EQ(at(1, 5) & 0xFF, 128u);             // centre exactly on the left border
    EXPECT_EQ(at(0, 5), 49u | 25u << 8 | 1u << 16);  // 1 m outside: round(-0.625 * 127) + 128
    EXPECT_EQ(at(2, 1) & 0xFF, 207u);             // 1 m inside two borders
    EXPECT_EQ((at(4, 5) & 0xFF), 255u);           // deep inside
    EXPECT_EQ((at(4, 5) >> 8) & 0xFF, 3u * 8 + 1);  // tiles, path
    EXPECT_EQ((at(4, 1) >> 8) & 0x40, 0x40u);     // near the marked bottom edge
    EXPECT_EQ(at(4, 5) >> 16, 1u);                // -150 m encodes as 1
    idx.height_grid = {{6453.5f, 6453.5f, 6453.5f, 6453.5f}, 2, 2, -10.0f, -10.0f, 100.0f};
    idx.paint_mask(998.5, 1999.5, 10, 1.0f, mask, s);
    EXPECT_EQ(at(4, 5) >> 16, 65535u);
    idx.height_grid = {};
    idx.area_heights = {};
    idx.paint_mask(998.5, 1999.5, 10, 1.0f, mask, s);
    EXPECT_EQ(at(4, 5) >> 16, 0u);
    const auto heights = idx.mean_area_heights([](double x, double z) { return x + z; });
    EXPECT_FLOAT_EQ(heights[0], 1020.0f + 2020.0f);
}

TEST(BikeIndex, RefusesGridsBeyondItsBound) {
    // Boxes in tenths of a metre; every area of a case spans the same square from the origin.
    struct Case {
        std::int32_t side;  // tenths of a metre
        int areas;
        bool builds;
    };
    const Case cases[] = {
        {600'000, 1, true},      // 60 km: 1875 x 1875 cells, one entry each
        {1'400'000, 1, false},   // the whole 4096 x 4096 grid for one small area
        {1'400'000, 300, false}, // entries past 2^32: once wrapped the starts and wrote out of bounds
        {600'000, 3, false},     // each fits, the sum does not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " x " << c.areas);
        const BikePack p = pack_of(std::vector<BikeAreaIn>(c.areas, {1, 0, 0, 0, {rect(0, 0, c.side, c.side)}}));
        const BikePack* packs[] = {&p};
        auto idx = BikeIndex::build(packs, 1000, 2000, 1e9);
        ASSERT_EQ(idx.has_value(), c.builds);
        if (c.builds) {
            EXPECT_EQ(idx->cell_starts.back(), idx->cols * idx->rows * static_cast<std::uint64_t>(c.areas));
            EXPECT_EQ(idx->path_at(1000.0 + 30'000.0, 2000.0 + 30'000.0)->kind, p.areas[0].kind);
        } else {
            EXPECT_TRUE(idx.error().starts_with("bike: index of ")) << idx.error();
        }
    }
}

}  // namespace
}  // namespace dv::data
