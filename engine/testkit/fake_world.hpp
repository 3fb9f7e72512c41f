#pragma once
// A flat, dry world answering every question with plain defaults; tests set what they need.
#include "dv-world/world_query.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace dv::testkit {

struct FakeWorld : world::WorldQuery {
    double ground = 0.0;
    std::optional<world::SandConfig> sand;
    bool sand_everywhere = false;
    std::array<double, 4> surface{1.0, 0.0, 0.0, 0.0};
    double resistance = 0.0;
    std::uint8_t kind = 0;

    double terrain_height(double, double) const override { return ground; }
    std::optional<double> ramp_height(double, double, double) const override { return ground; }
    std::optional<world::RoadHit> nearest_road(double, double, double, std::optional<double>) const override {
        return std::nullopt;
    }
    bool is_bridge_edge(std::uint32_t) const override { return false; }
    std::optional<world::RoadHit> nearest_road_layered(double, double, double, std::optional<double>) const override {
        return std::nullopt;
    }
    bool is_on_road(double, double, double) const override { return true; }
    bool probe_on_road(const world::RoadHit&) const override { return true; }
    double probe_speed_cap(const world::RoadHit&) const override { return 25.0; }
    bool is_open_water(double, double, double) const override { return false; }
    double shore_distance(double, double) const override { return -32.0; }
    std::pair<double, double> shore_direction(double, double) const override { return {0.0, 0.0}; }
    world::ShoreHit nearest_shore(double, double) const override { return {}; }
    double bed_or_terrain_height(double, double) const override { return ground; }
    std::optional<world::ObstacleContact> push_out(double, double, double) const override { return std::nullopt; }
    double shore_distance_far(double, double) const override { return 500.0; }
    bool is_off_map_water(double, double) const override { return false; }
    bool is_water(double, double) const override { return false; }
    bool is_shallow_water(double, double) const override { return false; }
    bool shore_exit_allowed(double, double, double, double) const override { return false; }
    std::pair<bool, double> ground_contact_pair(double, double, double) const override { return {false, 0.0}; }
    std::optional<world::DeckContact> ground_contact(double, double, double) const override { return std::nullopt; }
    bool blocked_near(double, double, double) const override { return false; }
    bool line_of_sight(double, double, double, double) const override { return true; }
    std::optional<world::ObstacleContact> segment_hit(double, double, double, double) const override {
        return std::nullopt;
    }
    bool is_sand(double, double) const override { return sand_everywhere; }
    std::optional<world::SandConfig> sand_config() const override { return sand; }
    std::uint8_t ground_kind(double, double) const override { return kind; }
    std::optional<world::PlayAreaEdge> play_area_edge(double, double) const override { return std::nullopt; }
    std::array<double, 4> play_bounds() const override { return {-1e4, -1e4, 1e4, 1e4}; }
    bool near_circle_marker(double, double, double) const override { return false; }
    std::array<double, 4> surface_params(double, double) const override { return surface; }
    double default_zero(double, double, double, double, double, double, double) const override { return resistance; }
};

}  // namespace dv::testkit
