// The streaming budget of a device class over the renderer's, the world stream's and the physics
// tiles' own values.
#include "dv-data/indexes.hpp"
#include "dv-data/stream_budget.hpp"

#include <gtest/gtest.h>

namespace dv::data {
namespace {

std::optional<TierBudget> budget(std::string_view text) {
    auto b = read_json_text<TierBudget>(text);
    EXPECT_TRUE(b) << text << ": " << b.error();
    return b ? std::optional<TierBudget>(*b) : std::nullopt;
}

TEST(StreamBudget, Renderer) {
    const auto phone = budget(R"({"load_radius":900})");
    for (int q = 0; q < 4; ++q) {
        const auto s = renderer_streaming(q, phone);
        EXPECT_EQ(s.load_radius, 900.0f);
        EXPECT_EQ(s.drop_radius, renderer_streaming_defaults(q).drop_radius);
    }
    EXPECT_EQ(renderer_streaming(3, std::nullopt).first_ring, 500.0f);
    EXPECT_EQ(renderer_streaming(9, std::nullopt).load_radius, 2800.0f);

    const auto s = renderer_streaming(1, budget(R"({"residency_mb":-5,"far_distance":600.3,"tree_far":null})"));
    EXPECT_EQ(s.residency_bytes, 0u);
    EXPECT_EQ(s.far_distance, 600.3f);
    EXPECT_EQ(s.tree_far, 1300.0f);
    EXPECT_EQ(renderer_resident_limit(0, renderer_streaming(0, budget(R"({"residency_mb":400})"))), 307ull << 20);
    EXPECT_EQ(renderer_resident_limit(3, renderer_streaming(3, budget(R"({"residency_mb":400})"))), 400ull << 20);

    // The national desktop budget: a forced far distance of 600 m and 400 MiB over each level.
    auto nl = read_baked_index(
        R"({"magic":"m","version":1,"region":"nl","chunk_size":1000,"world":"w","chunks":[]})");
    ASSERT_TRUE(nl);
    const auto desk = renderer_streaming(2, nl->stream.desktop);
    EXPECT_EQ(desk.far_distance, 600.0f);
    EXPECT_EQ(desk.residency_bytes, 400ull << 20);
    EXPECT_EQ(desk.load_radius, 2200.0f);
}

TEST(StreamBudget, WorldStreamAndPhysicsTiles) {
    const auto phone = world_stream_defaults(true);
    EXPECT_EQ(phone.requests, 2u);
    EXPECT_EQ(world_stream_settings(phone, budget(R"({"game_requests":0})"), 1000).requests, 1u);
    EXPECT_EQ(world_stream_settings(phone, budget(R"({"game_requests":8})"), 1000).requests, 8u);
    EXPECT_EQ(world_stream_settings(phone, budget(R"({"game_requests":8})"), 400).requests, 2u);
    EXPECT_EQ(world_stream_settings(world_stream_defaults(false), std::nullopt, 500).requests, 2u);
    EXPECT_EQ(world_stream_settings(world_stream_defaults(false), std::nullopt, 0).requests, 4u);
    const auto w = world_stream_settings(world_stream_defaults(false), budget(R"({"game_view":3000})"), 1000);
    EXPECT_EQ(w.view, 3000.0);
    EXPECT_EQ(w.drop, 3500.0);
    EXPECT_EQ(w.lead, 1550.0);

    const auto none = physics_tile_settings(std::nullopt);
    EXPECT_EQ(none.radius, 3);
    EXPECT_DOUBLE_EQ(none.reach, 506.88);
    EXPECT_EQ(none.prune, 1200.0);
    struct Case {
        const char* budget;
        int radius;
        double reach, prune;
    };
    const Case cases[] = {
        {R"({"phys_tile_radius":9})", 6, 1013.76, 1200},
        {R"({"phys_tile_radius":0})", 1, 168.96, 1200},
        {R"({"phys_tile_radius":-7})", 1, 168.96, 1200},
        {R"({"phys_reach":100})", 3, 140, 1200},
        {R"({"phys_reach":2000})", 3, 768, 1200},
        {R"({"phys_prune":100})", 3, 506.88, 300},
        {R"({"phys_tile_radius":6,"phys_reach":700})", 6, 700, 1200},
        {R"({})", 3, 506.88, 1200},
    };
    for (const auto& c : cases) {
        const auto p = physics_tile_settings(budget(c.budget));
        EXPECT_EQ(p.radius, c.radius) << c.budget;
        EXPECT_DOUBLE_EQ(p.reach, c.reach) << c.budget;
        EXPECT_EQ(p.prune, c.prune) << c.budget;
    }
}

}  // namespace
}  // namespace dv::data
