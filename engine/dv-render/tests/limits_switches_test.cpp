#include "dv-render/limits.hpp"
#include "dv-render/switches.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::render {
namespace {

TEST(PackRanges, ExtendsOnlyTheLastWindow) {
    auto p = pack_ranges({{0, 100}, {0, 60}, {50, 300}}, 400, 256, 4);
    ASSERT_EQ(p.windows.size(), 2u);
    EXPECT_EQ(p.windows[0], (std::pair<std::uint64_t, std::uint64_t>{0, 100}));
    EXPECT_EQ(p.windows[1], (std::pair<std::uint64_t, std::uint64_t>{48, 300}));
    EXPECT_EQ(p.assignment[0], 0u);
    EXPECT_EQ(p.assignment[1], 0u);
    EXPECT_EQ(p.assignment[2], 1u);
    // Reversed, beyond the stream or longer than the limit: no window.
    auto bad = pack_ranges({{10, 5}, {0, 500}, {0, 300}}, 400, 256, 4);
    EXPECT_TRUE(bad.windows.empty());
    for (const auto& a : bad.assignment) EXPECT_FALSE(a.has_value());
}

TEST(SplitUploadPieces, RebasesItemsOntoTheirWindows) {
    // Two indexed items with base vertices 0 and 1000 in a 24-byte stream of 3000 vertices, a
    // non-indexed 44-byte item, an instanced item and one whose indices lie past their stream.
    std::vector<WindowedDraw> items = {
        {0, 0, 30, 0, 0, 0},       {0, 30, 30, 1000, 0, 0}, {0, 100, 50, 0, 1, 2},
        {5, 0, 10, 0, 0, 0},       {0, 900, 300, -4, 0, 1},
    };
    const std::array<std::uint64_t, 4> sizes = {3000 * 24, 400 * 44, 60 * 2, 1000 * 4};
    // A limit that holds one item's vertices but not the whole 24-byte stream.
    auto plan = split_upload_pieces(items, sizes, 1000 * 24 + 16);
    ASSERT_EQ(plan.placements.size(), 5u);
    // Item 4's 32-bit range (900 .. 1200) x 4 runs past the 1000 indices of its stream.
    EXPECT_EQ(plan.placements[4].placed, 0u);
    EXPECT_EQ(plan.placements[3].placed, 1u);
    EXPECT_EQ(plan.placements[3].vertex_window, kNoWindow);
    // Item 0 covers vertices [0, 1000); item 1 [1000, 3000) = 48000 bytes, beyond the limit.
    EXPECT_EQ(plan.placements[0].placed, 1u);
    EXPECT_EQ(plan.placements[1].placed, 0u);
    EXPECT_EQ(plan.dropped, 2u) << "items 1 and 4";
    EXPECT_EQ(plan.placements[2].placed, 1u);
    EXPECT_EQ(plan.windows[plan.placements[2].vertex_window].geometry_class, 1);
    EXPECT_EQ(items[2].first, 100u - plan.windows[plan.placements[2].vertex_window].start / 44);
}

TEST(SplitUploadPieces, EverythingFitsInOneWindowPerClass) {
    std::vector<WindowedDraw> items = {{0, 0, 6, 0, 0, 0}, {0, 6, 6, 4, 0, 0}};
    auto plan = split_upload_pieces(items, {8 * 24, 0, 12 * 2, 0}, 1 << 20);
    EXPECT_EQ(plan.dropped, 0u);
    ASSERT_EQ(plan.windows.size(), 2u);  // one vertex window, one index window
    EXPECT_EQ(items[1].base_vertex, 4);
    EXPECT_EQ(items[1].first, 6u);
    gpu::Limits l;
    EXPECT_EQ(geometry_window_limit(l), 134217728u);
    l.max_buffer_size = 100000002;
    EXPECT_EQ(geometry_window_limit(l), 50000000u);
    EXPECT_EQ(max_chunk_instances(gpu::Limits{}), 134217728u / 80);
}

TEST(Switches, ParseRules) {
    EXPECT_EQ(switch_u32("0"), 0u);
    EXPECT_EQ(switch_u32("+12"), 12u);
    EXPECT_FALSE(switch_u32(" 12").has_value());
    EXPECT_FALSE(switch_u32("-1").has_value());
    EXPECT_FALSE(switch_u32("abc").has_value());
    EXPECT_FALSE(switch_u32("4294967296").has_value());
    EXPECT_EQ(switch_u32("4294967295"), 4294967295u);
    EXPECT_EQ(switch_f32("-2.5"), -2.5f);
    EXPECT_TRUE(std::isinf(*switch_f32("Infinity")));
    EXPECT_TRUE(std::isnan(*switch_f32("NaN")));
    EXPECT_FALSE(switch_f32(" 1").has_value());
    EXPECT_EQ(switch_list(" sky , , refl"), (std::vector<std::string>{"sky", "refl"}));
    EXPECT_TRUE(switch_present(std::string()));
    EXPECT_FALSE(switch_equals_1(std::string("true")));
    EXPECT_TRUE(switch_not_0(std::string("false")));
    EXPECT_FALSE(switch_not_0(std::string("0")));
    bench_mark_add("draws", 5);
    bench_mark_add("draws", 7);
    EXPECT_EQ(bench_mark_counters().at("draws"), (std::pair<std::uint64_t, std::uint32_t>{12, 2}));
}

}  // namespace
}  // namespace dv::render
