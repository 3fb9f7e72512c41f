#include "dv-data/pack_routines.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace dv::data
