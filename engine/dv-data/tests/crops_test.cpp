#include "dv-data/crops.hpp"

#include "dv-data/gz.hpp"
#include "testkit/content_packs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <numbers>

namespace dv::data {
namespace {

using testkit::Bytes;
using testkit::CropFieldIn;

constexpr std::string_view kHeader = R"({"tile":"c150_460","year":2024})";

// A square from (x0, z0) of side s in quanta of 1 m, as stored deltas.
std::vector<std::array<std::int16_t, 2>> square(std::int16_t x0, std::int16_t z0, std::int16_t s) {
    return {{x0, z0}, {s, 0}, {0, s}, {static_cast<std::int16_t>(-s), 0}};
}

TEST(CropPack, DecodesFieldsRingsAndPoints) {
    const Bytes file = testkit::write_crop_pack(
        kHeader, {{3, 128, 9, {{{5, 0}, {-5, 4}, {-5, -8}}}}, {25, 0, 0, {}}, {0, 1, 2, {{}, {{1, 1}}}}});
    for (const Bytes& in : {file, gzip_to_vec(file, 1)}) {
        auto t = read_crop_pack(in);
        ASSERT_TRUE(t) << t.error().display();
        EXPECT_EQ(t->tile, "c150_460");
        EXPECT_EQ(t->year, 2024u);
        ASSERT_EQ(t->fields.size(), 3u);
        const CropField& f = t->fields[0];
        EXPECT_EQ(f.kind, 3);
        EXPECT_EQ(f.row_angle, std::numbers::pi_v<float> / 2);
        ASSERT_EQ(t->rings.size(), 3u);
        ASSERT_EQ(t->points.size(), 4u);
        // centre (-2500, 500); sums (5,0), (0,4), (-5,-4) at 0.25 m
        EXPECT_EQ(t->points[0], (std::pair{-2498.75f, 500.0f}));
        EXPECT_EQ(t->points[1], (std::pair{-2500.0f, 501.0f}));
        EXPECT_EQ(t->points[2], (std::pair{-2501.25f, 499.0f}));
        EXPECT_EQ(f.min_x, -2501.25f);
        EXPECT_EQ(f.max_z, 501.0f);
        EXPECT_EQ(t->fields[1].kind, 0);  // 25 is no class
        EXPECT_EQ(t->fields[1].ring_count, 0);
        EXPECT_GT(t->fields[1].min_x, t->fields[1].max_x);
        EXPECT_EQ(t->fields[2].first_ring, 1u);
        EXPECT_EQ(t->rings[2].first_point, 3u);
    }
}

TEST(CropPack, HeaderValues) {
    auto year = [](std::string_view h) { return read_crop_pack(testkit::write_crop_pack(h, {}))->year; };
    EXPECT_EQ(year(R"({"tile":"c150_460","year":-3})"), 0u);
    EXPECT_EQ(year(R"({"tile":"c150_460","year":2024.5})"), 0u);
    EXPECT_EQ(year(R"({"tile":"c150_460","year":4294967297})"), 1u);
    auto q = read_crop_pack(testkit::write_crop_pack(R"({"tile":"c150_460","quantum":1})", {{1, 0, 0, {{{2, 0}}}}}));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->points[0].first, -2498.0f);
}

TEST(CropPack, Failures) {
    auto reason = [](const Bytes& b) {
        auto r = read_crop_pack(b);
        EXPECT_FALSE(r);
        return r ? std::string() : r.error().display();
    };
    EXPECT_EQ(reason(Bytes{'D', 'V', 'C', 'R', 'O', 'P', 1, 0, 0, 0}), "format: crop pack: magic");
    EXPECT_EQ(reason(testkit::write_crop_pack(kHeader, {}, 2)), "format: crop pack: newer version");
    Bytes hdr = testkit::write_crop_pack(kHeader, {});
    hdr[7] = 0xff;
    EXPECT_EQ(reason(hdr), "format: crop pack: header");
    EXPECT_EQ(reason(testkit::write_crop_pack("[1]", {})), "format: crop pack: tile id");
    EXPECT_EQ(reason(testkit::write_crop_pack(R"({"tile":"c15_460"})", {})), "format: crop pack: tile id");
    EXPECT_EQ(reason(testkit::write_crop_pack(R"({"tile":"c150-460"})", {})), "format: crop pack: tile id");
    EXPECT_EQ(reason(testkit::write_crop_pack(R"({"tile":"c150_460"} x)", {})).rfind("json: ", 0), 0u);
    Bytes cut = testkit::write_crop_pack(kHeader, {{1, 0, 0, {square(0, 0, 4)}}});
    cut.pop_back();
    EXPECT_EQ(reason(cut), "format: crop pack: truncated");
    Bytes no_count = testkit::write_crop_pack(kHeader, {});
    no_count.resize(no_count.size() - 4);
    EXPECT_EQ(reason(no_count), "format: crop pack: truncated");
    // a count far beyond the bytes reserves nothing it cannot hold
    Bytes many = testkit::write_crop_pack(kHeader, {});
    std::fill(many.end() - 4, many.end(), 0xff);
    EXPECT_EQ(reason(many), "format: crop pack: truncated");
    Bytes extra = testkit::write_crop_pack(kHeader, {});
    extra.push_back(7);
    EXPECT_TRUE(read_crop_pack(extra));
}

std::shared_ptr<const CropTile> tile_of(const std::vector<CropFieldIn>& fields, std::string_view header = kHeader) {
    auto t = read_crop_pack(testkit::write_crop_pack(header, fields));
    EXPECT_TRUE(t);
    return std::make_shared<const CropTile>(std::move(*t));
}

TEST(CropFields, AreaContainsAndFieldAt) {
    // 10 m square with a 2 m hole, 1 m quanta; centre at (-2500, 500)
    auto t = tile_of({{2, 0, 0, {square(0, 0, 10), square(4, 4, 2)}}, {0, 0, 0, {square(20, 0, 2)}},
                      {1, 0, 0, {square(30, 0, 2), square(29, -1, 4)}}},
                     R"({"tile":"c150_460","quantum":1})");
    EXPECT_EQ(t->field_area(t->fields[0]), 96.0f);
    EXPECT_EQ(t->field_area(t->fields[2]), 0.0f);
    CropPack pack{{t}};
    EXPECT_EQ(pack.field_at(-2500 + 1.0f, 501.0f), (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_FALSE(pack.field_at(-2500 + 5.0f, 505.0f));  // in the hole
    EXPECT_EQ(pack.field_at(-2500 + 21.0f, 501.0f)->second, 1u);  // kind 0 is found too
    EXPECT_TRUE(t->field_contains(t->fields[0], -2500 + 0.0f, 500.0f + 0.5f));  // on the box edge
    EXPECT_FALSE(CropPack{}.field_at(0, 0));
}

TEST(CropFields, RenderCells) {
    // a square from x = 0.4 to 2.6 (quantum 0.1, centre moved to the origin by a tile far east)
    auto t = tile_of({{5, 7, 9, {{{static_cast<std::int16_t>(4), 4}, {22, 0}, {0, 22}, {-22, 0}}}}},
                     R"({"tile":"c150_460","quantum":0.1})");
    CropCellGrid g{4, 4, -2500.0f, 500.0f, 1.0f};
    std::vector<std::uint8_t> out(4 * 4 * 4, 0xEE);
    std::vector<float> scratch;
    CropPack pack{{t, t}};
    EXPECT_EQ(pack.render_cells(g, out, scratch), 9u);  // the second copy overwrites, counting nothing
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const bool in = r < 3 && c < 3;
            EXPECT_EQ(out[(r * 4 + c) * 4], in ? 5 : 0) << r << "," << c;
            if (in) {
                EXPECT_EQ(out[(r * 4 + c) * 4 + 2], 9);
            }
        }
    EXPECT_EQ(pack.render_cells(CropCellGrid{0, 4, 0, 0, 1}, out, scratch), 0u);
    auto none = tile_of({{0, 0, 0, {square(0, 0, 10)}}});
    EXPECT_EQ(CropPack{{none}}.render_cells(g, out, scratch), 0u);
}

TEST(CropMask, BuildAndStates) {
    const std::vector<std::vector<std::pair<float, float>>> rings = {{{0.0f, 0.0f}, {4.0f, 0.0f}, {4.0f, 2.0f}, {0.0f, 2.0f}}};
    CropMask m = CropMask::build(rings, std::nullopt, 3, 12, 34, 1);
    EXPECT_EQ(m.width, 4u);
    EXPECT_EQ(m.height, 2u);
    EXPECT_EQ(m.count_set(), 8u);
    EXPECT_EQ(m.cell(3, 1), (std::pair<std::uint8_t, std::uint8_t>{3, 1}));
    EXPECT_FALSE(m.cell(4, 1));
    EXPECT_TRUE(m.set_state(0, 0, 2));
    EXPECT_FALSE(m.set_state(0, 0, 2));
    EXPECT_FALSE(m.set_state(-1, 0, 2));
    m.set_state(1, 0, 3);
    m.set_state(2, 0, 9);
    m.set_state(3, 0, 0x13);
    m.replace_state(3, 4);
    EXPECT_EQ(m.cell(1, 0)->second, 4);
    EXPECT_EQ(m.cell(3, 0)->second, 0x13);
    EXPECT_FLOAT_EQ(m.share_of(2), 3.0f / 8.0f);  // states 2, 4, 0x13 (stage 3); 9 counts as 0
    EXPECT_EQ(m.centroid(), (std::pair{2.0f, 1.0f}));
    m.set_all_states(6);
    EXPECT_EQ(m.share_of(6), 1.0f);

    CropMask empty = CropMask::build({}, std::nullopt, 1, 0, 0, 1);
    EXPECT_TRUE(empty.is_untouched());
    EXPECT_EQ(empty.centroid(), (std::pair{0.0f, 0.0f}));
    CropMask line = CropMask::build({{{10.0f, 0.0f}, {10.0f, 5.0f}, {10.0f, 2.0f}}}, std::nullopt, 1, 0, 0, 1);
    EXPECT_EQ(line.width, 1u);
    // a clip keeps only cells within the rectangle
    CropMask clipped = CropMask::build(rings, CropMaskClip{1.0f, 1.0f, 0.0f, 1.0f, 1.0f}, 3, 0, 0, 1);
    EXPECT_EQ(clipped.count_set(), 4u);
    // a box the content blows up gives the empty mask instead of gigabytes
    CropMask huge = CropMask::build({{{0.0f, 0.0f}, {1e6f, 0.0f}, {1e6f, 1e6f}}}, std::nullopt, 1, 0, 0, 1);
    EXPECT_EQ(huge.width, 0u);
}

using Rings = std::vector<std::vector<std::pair<float, float>>>;

// The mask's cells as the plain even-odd test over every ring of 3 or more points decides them.
bool point_inside(const Rings& rings, float x, float z) {
    bool inside = false;
    for (const auto& ring : rings) {
        if (ring.size() < 3) continue;
        for (std::size_t j = 0; j < ring.size(); ++j) {
            const auto [xj, zj] = ring[j];
            const auto [xp, zp] = ring[j == 0 ? ring.size() - 1 : j - 1];
            if ((z < zj) != (z < zp) && x < (z - zj) * (xp - xj) / (zp - zj) + xj) inside = !inside;
        }
    }
    return inside;
}

// A star of `points` tips around (cx, cz), radii alternating between r and r / 3.
std::vector<std::pair<float, float>> star(float cx, float cz, float r, int points) {
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < 2 * points; ++i) {
        const double a = std::numbers::pi * i / points;
        const double rr = i % 2 ? r / 3.0 : r;
        out.emplace_back(static_cast<float>(cx + rr * std::cos(a)), static_cast<float>(cz + rr * std::sin(a)));
    }
    return out;
}

TEST(CropMask, FillMatchesThePointTest) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Rings rings;
        std::optional<CropMaskClip> clip;
    };
    const Case cases[] = {
        {"star", {star(20.3f, -7.6f, 18.0f, 9)}, std::nullopt},
        {"star with a hole and a stray line", {star(0, 0, 30, 13), star(1.5f, 0.5f, 9, 5), {{0, 0}, {5, 5}}}, std::nullopt},
        {"vertices on cell centres", {{{0.5f, 0.5f}, {6.5f, 0.5f}, {6.5f, 4.5f}, {3.5f, 2.5f}, {0.5f, 4.5f}}}, std::nullopt},
        {"self-crossing bow tie", {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}, std::nullopt},
        {"a hole with a point that is not a number",
         {{{0, 0}, {12, 0}, {12, 9}, {0, 9}}, {{3, 3}, {6, 3}, {nan, nan}, {6.2f, 6}, {3, 6}}},
         std::nullopt},
        {"clipped, turned", {star(0, 0, 25, 7)}, CropMaskClip{3.0f, -2.0f, 0.6f, 12.0f, 5.0f}},
        {"far from the origin", {star(150'000.25f, -460'000.5f, 40, 11)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CropMask m = CropMask::build(c.rings, c.clip, 7, 0, 0, 1);
        ASSERT_GT(m.width, 0u);
        std::uint64_t set = 0;
        for (std::uint64_t r = 0; r < m.height; ++r)
            for (std::uint64_t col = 0; col < m.width; ++col) {
                const auto ic = static_cast<std::int32_t>(m.origin_col + static_cast<std::int64_t>(col));
                const auto ir = static_cast<std::int32_t>(m.origin_row + static_cast<std::int64_t>(r));
                const float x = static_cast<float>(ic) + 0.5f, z = static_cast<float>(ir) + 0.5f;
                bool want = point_inside(c.rings, x, z);
                if (c.clip) {
                    const float ca = std::cos(c.clip->angle), sa = std::sin(c.clip->angle);
                    const float dx = x - c.clip->centre_x, dz = z - c.clip->centre_z;
                    want = want && std::abs(ca * dx + sa * dz) <= c.clip->half_length &&
                           std::abs(ca * dz - sa * dx) <= c.clip->half_width;
                }
                EXPECT_EQ(m.cell(ic, ir).has_value(), want) << col << "," << r;
                set += want;
            }
        EXPECT_GT(set, 0u);
    }
}

TEST(CropMask, LargeFieldsCostCellsPlusEdges) {
    // 2048 x 2048 cells and a 4,000-point outline: cells times edges was 1.6e10 tests.
    const Rings big = {star(1024.0f, 1024.0f, 1024.0f, 2'000)};
    const CropMask m = CropMask::build(big, std::nullopt, 2, 0, 0, 1);
    EXPECT_EQ(m.width, 2048u);
    EXPECT_TRUE(m.cell(1024, 1024));
    EXPECT_TRUE(m.cell(1300, 1024));  // within the inner radius of 341 m
    EXPECT_FALSE(m.cell(0, 0));
    // An outline that zigzags over every row of a 4096 m box a few thousand times gives the empty
    // mask instead of billions of crossings.
    std::vector<std::pair<float, float>> zigzag;
    for (int i = 0; i < 8192; ++i) zigzag.emplace_back(static_cast<float>(i) * 0.5f, i % 2 ? 4095.0f : 0.0f);
    const CropMask refused = CropMask::build({zigzag}, std::nullopt, 2, 0, 0, 1);
    EXPECT_EQ(refused.width, 0u);
    EXPECT_TRUE(refused.is_untouched());
}

TEST(CropCalendar, Stages) {
    const CropStage w218 = crop_stage_at(3, 218, 0);
    EXPECT_EQ(w218.h, 0.92f);
    EXPECT_EQ(w218.ripe, 1.0f);
    EXPECT_EQ(w218.stubble, 0.0f);
    const CropStage w219 = crop_stage_at(3, 219, 0);
    EXPECT_FLOAT_EQ(w219.h, 0.53f);
    EXPECT_EQ(w219.stubble, 1.0f);
    EXPECT_EQ(crop_stage_at(3, 220, 0).h, 0.14f);
    EXPECT_EQ(crop_stage_at(1, 133, 0).h, 0.07f);
    EXPECT_EQ(crop_stage_at(1, 133, 0).stubble, 0.4f);
    EXPECT_EQ(crop_stage_at(8, 110, 0).bloom, 1.0f);
    EXPECT_EQ(crop_stage_at(2, 366, 0).h, crop_stage_at(2, 1, 0).h);
    EXPECT_EQ(crop_stage_at(2, 0, 0).h, crop_stage_at(2, 365, 0).h);
    EXPECT_EQ(crop_stage_at(5, 100, 7).h, crop_stage_at(5, 93, 0).h);
    EXPECT_EQ(crop_stage_at(5, 180, 7).h, crop_stage_at(5, 173, 0).h);

    const auto params = crop_params_for_day(3);
    ASSERT_EQ(params.size(), 360u);
    const auto ahead = crop_growth_table(10);
    const auto behind = crop_growth_table(361);
    EXPECT_EQ(params[2 * 6], ahead[2 * 6]);
    EXPECT_EQ(params[240 + 3 * 6], behind[3 * 6]);
    // maize: across 0.75, along 0.16, shape 2
    EXPECT_EQ(ahead[2 * 6 + 1][2], 0.75f);
    EXPECT_EQ(ahead[2 * 6 + 1][3], 0.16f);
    EXPECT_EQ(ahead[2 * 6 + 2][3], 2.0f);
    EXPECT_EQ(srgb_to_linear(255), 1.0f);
    EXPECT_EQ(srgb_to_linear(0), 0.0f);
    EXPECT_EQ(srgb_to_linear(10), (10.0f / 255.0f) / 12.92f);
}

TEST(CropCalendar, DayOfYear) {
    EXPECT_EQ(day_of_year_utc(0), 1.0f);
    EXPECT_EQ(day_of_year_utc(68169600), 60.0f);   // 1972-02-29
    EXPECT_EQ(day_of_year_utc(68256000), 61.0f);   // 1972-03-01
    EXPECT_EQ(day_of_year_utc(94694400 - 1), 366.0f);  // 1972-12-31 23:59:59
    EXPECT_EQ(day_of_year_utc(-1), 365.0f);
    EXPECT_EQ(day_of_year_utc(951782400), 60.0f);  // 2000-02-29
}

}  // namespace
}  // namespace dv::data
