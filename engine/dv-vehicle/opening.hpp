#pragma once
// A world query that lets a car through openings the obstacle data still blocks: it answers like
// the wrapped query, except that the obstacle questions ignore obstacles inside an opening or
// accepted by an extra test. A short-lived view; it owns nothing.
#include "dv-world/world_query.hpp"

#include <array>
#include <span>

namespace dv::vehicle {

struct OrientedBox {
    double centre_x = 0.0, centre_z = 0.0;
    double axis_x = 1.0, axis_z = 0.0;  // unit vector along the length
    double half_length = 0.0, half_width = 0.0;
    std::array<double, 2> spare{};       // filled by the builder, not read here

    bool contains(double x, double z) const;  // edges count as inside
};

// Decides whether obstacles at a point are to be ignored.
class OpeningTest {
public:
    virtual ~OpeningTest() = default;
    virtual bool is_open(double x, double z) const = 0;
};

class OpeningWorldQuery final : public world::WorldQuery {
public:
    OpeningWorldQuery(const world::WorldQuery& inner, std::span<const OrientedBox> openings,
                      const OpeningTest* extra = nullptr)
        : inner_(inner), openings_(openings), extra_(extra) {}

    double terrain_height(double x, double z) const override { return inner_.terrain_height(x, z); }
    std::optional<double> ramp_height(double x, double z, double ceiling) const override {
        return inner_.ramp_height(x, z, ceiling);
    }
    std::optional<world::RoadHit> nearest_road(double x, double z, double r, std::optional<double> ref) const override {
        return inner_.nearest_road(x, z, r, ref);
    }
    bool is_bridge_edge(std::uint32_t) const override { return false; }
    std::optional<world::RoadHit> nearest_road_layered(double x, double z, double r,
                                                       std::optional<double> ref) const override {
        return inner_.nearest_road_layered(x, z, r, ref);
    }
    bool is_on_road(double x, double z, double y) const override { return inner_.is_on_road(x, z, y); }
    bool probe_on_road(const world::RoadHit& p) const override { return inner_.probe_on_road(p); }
    double probe_speed_cap(const world::RoadHit& p) const override { return inner_.probe_speed_cap(p); }
    bool is_open_water(double x, double z, double y) const override { return inner_.is_open_water(x, z, y); }
    double shore_distance(double x, double z) const override { return inner_.shore_distance(x, z); }
    std::pair<double, double> shore_direction(double x, double z) const override { return inner_.shore_direction(x, z); }
    world::ShoreHit nearest_shore(double x, double z) const override { return inner_.nearest_shore(x, z); }
    double bed_or_terrain_height(double x, double z) const override { return inner_.bed_or_terrain_height(x, z); }
    std::optional<world::ObstacleContact> push_out(double x, double z, double radius) const override;
    double shore_distance_far(double x, double z) const override { return inner_.shore_distance_far(x, z); }
    bool is_off_map_water(double x, double z) const override { return inner_.is_off_map_water(x, z); }
    bool is_water(double x, double z) const override { return inner_.is_water(x, z); }
    bool is_shallow_water(double x, double z) const override { return inner_.is_shallow_water(x, z); }
    bool shore_exit_allowed(double x, double z, double dx, double dz) const override {
        return inner_.shore_exit_allowed(x, z, dx, dz);
    }
    std::pair<bool, double> ground_contact_pair(double x, double z, double y) const override {
        return inner_.ground_contact_pair(x, z, y);
    }
    std::optional<world::DeckContact> ground_contact(double x, double z, double y) const override {
        return inner_.ground_contact(x, z, y);
    }
    bool blocked_near(double x, double z, double r) const override;
    bool line_of_sight(double x0, double z0, double x1, double z1) const override;
    std::optional<world::ObstacleContact> segment_hit(double x0, double z0, double x1, double z1) const override;
    bool is_sand(double x, double z) const override { return inner_.is_sand(x, z); }
    bool extra_query(double x, double z) const override { return inner_.extra_query(x, z); }
    std::optional<world::SandConfig> sand_config() const override { return inner_.sand_config(); }
    std::uint8_t ground_kind(double x, double z) const override { return inner_.ground_kind(x, z); }
    std::optional<world::PlayAreaEdge> play_area_edge(double x, double z) const override {
        return inner_.play_area_edge(x, z);
    }
    std::array<double, 4> play_bounds() const override { return inner_.play_bounds(); }
    bool near_circle_marker(double x, double z, double m) const override { return inner_.near_circle_marker(x, z, m); }
    std::array<double, 4> surface_params(double x, double z) const override { return inner_.surface_params(x, z); }
    double default_zero(double x0, double z0, double x1, double z1, double h, double vx, double vz) const override {
        return inner_.default_zero(x0, z0, x1, z1, h, vx, vz);
    }

private:
    bool in_opening(double x, double z) const;
    bool both_in_one(double x0, double z0, double x1, double z1) const;
    // The extra test at the point where a crossed wall meets the segment.
    bool crossing_open(const world::ObstacleContact& hit, double x0, double z0, double x1, double z1) const;

    const world::WorldQuery& inner_;
    std::span<const OrientedBox> openings_;
    const OpeningTest* extra_;
};

}  // namespace dv::vehicle
