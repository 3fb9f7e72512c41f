#pragma once
// The game's answer to WorldQuery: every operation forwards to the World it refers to. A short-lived
// value that owns nothing; it must not outlive its World.
#include "dv-world/world.hpp"
#include "dv-world/world_query.hpp"

namespace dv::world {

class WorldQueryAdapter final : public WorldQuery {
public:
    explicit WorldQueryAdapter(const World& world, const FootpathGrid* footpaths = nullptr)
        : world_(world), footpaths_(footpaths) {}

    double terrain_height(double x, double z) const override;
    std::optional<double> ramp_height(double x, double z, double ceiling) const override;
    std::optional<RoadHit> nearest_road(double x, double z, double radius, std::optional<double> ref) const override;
    bool is_bridge_edge(std::uint32_t road) const override;
    std::optional<RoadHit> nearest_road_layered(double x, double z, double radius,
                                                std::optional<double> ref) const override;
    bool is_on_road(double x, double z, double y) const override;
    bool probe_on_road(const RoadHit& probe) const override;
    double probe_speed_cap(const RoadHit& probe) const override;
    bool is_open_water(double x, double z, double y) const override;
    double shore_distance(double x, double z) const override;
    std::pair<double, double> shore_direction(double x, double z) const override;
    ShoreHit nearest_shore(double x, double z) const override;
    double bed_or_terrain_height(double x, double z) const override;
    std::optional<ObstacleContact> push_out(double x, double z, double radius) const override;
    double shore_distance_far(double x, double z) const override;
    bool is_off_map_water(double x, double z) const override;
    bool is_water(double x, double z) const override;
    bool is_shallow_water(double x, double z) const override;
    bool shore_exit_allowed(double x, double z, double dir_x, double dir_z) const override;
    std::pair<bool, double> ground_contact_pair(double x, double z, double y) const override;
    std::optional<DeckContact> ground_contact(double x, double z, double y) const override;
    bool blocked_near(double x, double z, double r) const override;
    bool line_of_sight(double x0, double z0, double x1, double z1) const override;
    std::optional<ObstacleContact> segment_hit(double x0, double z0, double x1, double z1) const override;
    bool is_sand(double x, double z) const override;
    std::optional<SandConfig> sand_config() const override;
    std::uint8_t ground_kind(double x, double z) const override;
    std::optional<PlayAreaEdge> play_area_edge(double x, double z) const override;
    std::array<double, 4> play_bounds() const override;
    bool near_circle_marker(double x, double z, double margin) const override;

private:
    const World& world_;
    const FootpathGrid* footpaths_;
};

// The nearest cycleway, path or footway segment of the grid that beats `best` and whose surface
// lies within 3.5 m of the reference height; `hit` is kept when none does.
void footpath_nearest_at_level(const FootpathGrid& grid, double x, double z, double radius, const World& world,
                               double& best, std::optional<double> level, RoadHit& hit);

}  // namespace dv::world
