#include "dv-world/world_query.hpp"

#include <gtest/gtest.h>

namespace dv::world {
namespace {

// A flat dry world with no roads: only what the interface itself answers is under test.
class FlatWorld final : public WorldQuery {
public:
    double terrain_height(double, double) const override { return 1.5; }
    std::optional<double> ramp_height(double, double, double) const override { return 1.5; }
    std::optional<RoadHit> nearest_road(double, double, double, std::optional<double>) const override { return {}; }
    bool is_bridge_edge(std::uint32_t) const override { return false; }
    std::optional<RoadHit> nearest_road_layered(double, double, double, std::optional<double>) const override {
        return {};
    }
    bool is_on_road(double, double, double) const override { return false; }
    bool probe_on_road(const RoadHit&) const override { return false; }
    double probe_speed_cap(const RoadHit&) const override { return 25.0; }
    bool is_open_water(double, double, double) const override { return false; }
    double shore_distance(double, double) const override { return -24.0; }
    std::pair<double, double> shore_direction(double, double) const override { return {0.0, 0.0}; }
    ShoreHit nearest_shore(double, double) const override { return {-24.0, 0.0, 0.0}; }
    double bed_or_terrain_height(double x, double z) const override { return terrain_height(x, z); }
    std::optional<ObstacleContact> push_out(double, double, double) const override { return {}; }
    double shore_distance_far(double, double) const override { return -480.0; }
    bool is_off_map_water(double, double) const override { return false; }
    bool is_water(double, double) const override { return false; }
    bool is_shallow_water(double, double) const override { return false; }
    bool shore_exit_allowed(double, double, double, double) const override { return true; }
    std::pair<bool, double> ground_contact_pair(double, double, double) const override { return {false, 0.0}; }
    std::optional<DeckContact> ground_contact(double, double, double) const override { return {}; }
    bool blocked_near(double, double, double) const override { return false; }
    bool line_of_sight(double, double, double, double) const override { return true; }
    std::optional<ObstacleContact> segment_hit(double, double, double, double) const override { return {}; }
    bool is_sand(double, double) const override { return false; }
    std::optional<SandConfig> sand_config() const override { return {}; }
    std::uint8_t ground_kind(double, double) const override { return 4; }
    std::optional<PlayAreaEdge> play_area_edge(double, double) const override { return {}; }
    std::array<double, 4> play_bounds() const override { return {0.0, 0.0, 100.0, 100.0}; }
    bool near_circle_marker(double, double, double) const override { return false; }
};

TEST(WorldQuery, DefaultsLeaveMotionUnchanged) {
    const FlatWorld flat;
    const WorldQuery& q = flat;
    const std::array<double, 4> identity{1.0, 0.0, 0.0, 0.0};
    for (const auto& [x, z] : {std::pair{0.0, 0.0}, std::pair{-1e9, 1e9}, std::pair{3.5, -7.25}}) {
        EXPECT_FALSE(q.extra_query(x, z));
        EXPECT_EQ(q.surface_params(x, z), identity);
        EXPECT_EQ(q.default_zero(x, z, x + 1, z + 1, 2.0, 30.0, -4.0), 0.0);
    }
}

}  // namespace
}  // namespace dv::world
