#include "dv-data/pack_routines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace dv::data {
namespace {

TEST(PackRoutines, SurfaceClassFromName) {
    const struct {
        std::string name;
        FurnitureKind kind;
    } cases[] = {
        {"bench", 14},          {"w2:bench", 14},     {"w3:bench", 14},       {"road-sign", 34},
        {"w2:road-sign", 34},   {"w4:road-sign", kNoKind}, {"sign", 34},      {"recyclinG", kNoKind},
        {"Bench", kNoKind},     {"bench ", kNoKind},  {"x2:bench", kNoKind},  {"stop-pole", 1},
        {"structure", 29},      {"recycling", 35},    {"name-sign", 44},      {"w3:", kNoKind},
    };
    for (const auto& c : cases) EXPECT_EQ(surface_class_from_name(c.name), c.kind) << c.name;
}

TEST(PackRoutines, ClassifySurfaceNamesDropsUnknownBehaviour) {
    std::vector<poi::PoiClass> classes(7);
    const char* behs[] = {"spin", "smash", "blink", "static", "topple", "Smash", ""};
    for (std::size_t i = 0; i < classes.size(); ++i) {
        classes[i].kit = "bench";
        classes[i].beh = behs[i];
    }
    classes.push_back(classes[0]);
    classes.back().kit = "nothing";
    EXPECT_EQ(classify_surface_names(classes),
              (std::vector<FurnitureKind>{14, 14, 14, 14, 14, kNoKind, kNoKind, kNoKind}));
}

TEST(PackRoutines, PavingClass) {
    const struct {
        const char* surface;
        std::uint8_t code;
    } cases[] = {{"red-asphalt", 0}, {"red-pavers", 2}, {"tiles", 3}, {"Tiles", 1},
                 {"concrete", 4},    {"unpaved", 5},    {"", 1},      {"asphalt", 1}};
    for (const auto& c : cases) EXPECT_EQ(paving_class(c.surface), c.code) << c.surface;
}

TEST(PackRoutines, EdgeShareFlags) {
    // a 20 m square; the polyline runs 0.5 m above its bottom edge in ten 1 m steps, then closes
    // far outside (those midpoints lie beyond the limit of every ring edge)
    const std::vector<RingPoint> ring = {{-5, 0}, {15, 0}, {15, 20}, {-5, 20}};
    std::vector<RingPoint> line;
    for (int i = 0; i <= 10; ++i) line.push_back({double(i), 0.5});
    line.push_back({10, 60});
    line.push_back({0, 60});
    const auto marks_with = [&](int marked) {
        std::vector<std::uint8_t> m(line.size(), 0);
        for (int k = 0; k < marked; ++k) m[k] = 1;
        return m;
    };
    using Flags = std::vector<std::uint8_t>;
    // 3 of the 10 near metres marked is exactly 0.3 of the length and sets the flag; 2 does not
    EXPECT_EQ(edge_share_flags(ring, line, marks_with(3), 1.0f, 0, 4), (Flags{1, 0, 0, 0}));
    EXPECT_EQ(edge_share_flags(ring, line, marks_with(2), 1.0f, 0, 4), (Flags{0, 0, 0, 0}));
    // only bit 0 of a mark counts
    auto twos = marks_with(10);
    for (auto& m : twos) m = static_cast<std::uint8_t>(m << 1);
    EXPECT_EQ(edge_share_flags(ring, line, twos, 1.0f, 0, 1), (Flags{0}));
    // a midpoint exactly at the limit is not near
    EXPECT_EQ(edge_share_flags(ring, line, marks_with(10), 0.5f, 0, 1), (Flags{0}));
    // an edge range, clipped to the ring
    EXPECT_EQ(edge_share_flags(ring, line, marks_with(10), 1.0f, 1, 3), (Flags{0, 0}));
    EXPECT_EQ(edge_share_flags(ring, line, marks_with(10), 1.0f, 0, 9), (Flags{1, 0, 0, 0}));
    // a degenerate ring edge measures from its start point
    const std::vector<RingPoint> dot = {{5, 0}, {5, 0}};
    EXPECT_EQ(edge_share_flags(dot, line, marks_with(10), 1.0f, 0, 2), (Flags{1, 1}));
    EXPECT_TRUE(edge_share_flags({}, line, marks_with(10), 1.0f, 0, 4).empty());
}

TEST(PackRoutines, BoxFurnitureItems) {
    const std::vector<furniture::TuneRaw> raw = {
        {0, 0, 0, 0, true}, {0, 0, 0, 0, false}, {-0.0f, 0, -0.0f, 0, false}, {0, 0, -5, 0, false}, {1, 2, 3, 4, false}};
    const auto boxed = box_furniture_items(raw);
    ASSERT_EQ(boxed.size(), 5u);
    ASSERT_TRUE(boxed[0]);
    EXPECT_TRUE(boxed[0]->topple);
    EXPECT_FALSE(boxed[1]);
    EXPECT_FALSE(boxed[2]);  // -0 counts as 0
    ASSERT_TRUE(boxed[3]);
    EXPECT_EQ(boxed[3]->cull, -5.0f);
    EXPECT_EQ(boxed[4]->brk, 4.0f);
    EXPECT_NE(boxed[3], boxed[4]);
}

TEST(PackRoutines, InternPaletteNames) {
    std::vector<std::string> names = {"base", "o-a", "base"};
    const std::vector<std::string> palettes = {"o-b", "base", "o-a", "o-b", "o-c"};
    EXPECT_EQ(intern_palette_names(palettes, names), (std::vector<std::size_t>{3, 0, 1, 3, 4}));
    EXPECT_EQ(names, (std::vector<std::string>{"base", "o-a", "base", "o-b", "o-c"}));
    EXPECT_TRUE(intern_palette_names({}, names).empty());
}

TEST(PackRoutines, ColumnsToPointsMarksAndKeptPoints) {
    struct P {
        float x, z;
    };
    const std::vector<P> pts = {{0.1f, 2.0f}, {3.0f, -4.5f}, {5.0f, 6.0f}};
    EXPECT_EQ(collect_points_f64<P>(pts, 1, 3), (Ring{{3.0, -4.5}, {5.0, 6.0}}));
    EXPECT_EQ(collect_points_f64<P>(pts, 0, 1)[0].x, static_cast<double>(0.1f));
    EXPECT_TRUE(collect_points_f64<P>(pts, 2, 2).empty());
    const std::uint8_t bytes[] = {0, 1, 2, 3, 0xFF};
    EXPECT_EQ(collect_marks(bytes, 1, 5), (std::vector<bool>{true, false, true, true}));
    const Ring ring = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    EXPECT_EQ(collect_kept_points({true, false, true, true}, ring, 1, 4), (Ring{{2, 0}, {3, 0}}));
    EXPECT_TRUE(collect_kept_points({false, false, false, false}, ring, 0, 4).empty());
}

TEST(PackRoutines, TurnAnglesAndEdgeExtents) {
    const Ring square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<double> out = {9.0};
    vertex_turn_angle(square, 1, 2, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_DOUBLE_EQ(out[1], std::numbers::pi / 2);
    const auto turns = collect_turn_angles(square, 0, 4);
    for (double t : turns) EXPECT_DOUBLE_EQ(t, std::numbers::pi / 2);
    const Ring clockwise = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    EXPECT_DOUBLE_EQ(collect_turn_angles(clockwise, 0, 1)[0], -std::numbers::pi / 2);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Ring r = {{2, 0}, {-1, 0}, {nan, 0}, {5, 0}};
    std::vector<EdgeExtent> ext;
    ring_edge_x_extents(r, 0, 4, ext);
    ASSERT_EQ(ext.size(), 4u);
    EXPECT_EQ(ext[0].min_x, -1.0);
    EXPECT_EQ(ext[0].max_x, 2.0);
    EXPECT_EQ(ext[1].min_x, -1.0);  // the next x is not a number: ignored
    EXPECT_EQ(ext[1].max_x, -1.0);
    EXPECT_EQ(ext[2].min_x, 5.0);
    EXPECT_EQ(ext[3].edge, 3u);
    EXPECT_EQ(ext[3].max_x, 5.0);  // closing edge back to x = 2
}

TEST(PackRoutines, WrappedIndexRange) {
    using V = std::vector<std::uint64_t>;
    EXPECT_EQ(wrapped_index_range(4, 2, 5), (V{2, 3, 0, 1}));
    EXPECT_EQ(wrapped_index_range(3, 0, 3), (V{0, 1, 2, 0}));
    EXPECT_EQ(wrapped_index_range(5, 7, 7), (V{2}));
    EXPECT_TRUE(wrapped_index_range(4, 3, 2).empty());
    EXPECT_TRUE(wrapped_index_range(4, 0, 3, true).empty());
    const auto top = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(wrapped_index_range(10, top - 1, top), (V{(top - 1) % 10, top % 10}));  // no wrap of the counter
    EXPECT_THROW(wrapped_index_range(4, 0, top), std::length_error);
}

TEST(PackRoutines, RingsFromJsonLists) {
    const auto j = core::Json::parse(R"([[1, 2], [3], "x", [4.5, 6], [7, "8"], {"a": 1}, [-1, 0, 9]])");
    EXPECT_EQ(collect_surface_logic_items(j), (Ring{{1, 2}, {4.5, 6}, {-1, 0}}));
    EXPECT_EQ(collect_surface_logic_items(j, 3), (Ring{{4.5, 6}, {-1, 0}}));
    EXPECT_TRUE(collect_surface_logic_items(core::Json(5)).empty());

    const auto poly = core::Json::parse(R"([[[0,0],[1,0],[1,1]], 5, [[0,0],[1,0]], [[0,0],[1,0],"p",[2,2],[3,"z"]], [[9,9],[8,8],[7,7],[6,6]]])");
    RingItems items{&poly};
    std::vector<Ring> rings;
    while (auto r = ring_items_next(items)) rings.push_back(*r);
    ASSERT_EQ(rings.size(), 3u);
    EXPECT_EQ(rings[1], (Ring{{0, 0}, {1, 0}, {2, 2}}));
    EXPECT_EQ(rings[2].size(), 4u);
    EXPECT_FALSE(ring_items_next(items));
    const core::Json not_a_list = "x";
    RingItems none{&not_a_list};
    EXPECT_FALSE(ring_items_next(none));
}

}  // namespace
}  // namespace dv::data
