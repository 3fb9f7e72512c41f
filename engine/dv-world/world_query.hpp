#pragma once
// The world as the AI drivers and the vehicle model see it: a table of questions behind dynamic
// dispatch, so that code which must not depend on the concrete World can be driven by the game's
// adapter, by a wrapper that opens gaps in the obstacles, or by a fake in tests. The order of the
// operations is the order of the dispatch table and stays fixed.
#include "dv-world/hits.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace dv::world {

class WorldQuery {
public:
    virtual ~WorldQuery() = default;

    virtual double terrain_height(double x, double z) const = 0;
    // The highest surface under the ceiling; the game's adapter always answers.
    virtual std::optional<double> ramp_height(double x, double z, double ceiling) const = 0;
    virtual std::optional<RoadHit> nearest_road(double x, double z, double radius,
                                                std::optional<double> ref) const = 0;
    virtual bool is_bridge_edge(std::uint32_t road) const = 0;
    virtual std::optional<RoadHit> nearest_road_layered(double x, double z, double radius,
                                                        std::optional<double> ref) const = 0;
    virtual bool is_on_road(double x, double z, double y) const = 0;
    // The probe's x, z, height (absolute surface height) and road are read.
    virtual bool probe_on_road(const RoadHit& probe) const = 0;
    virtual double probe_speed_cap(const RoadHit& probe) const = 0;
    virtual bool is_open_water(double x, double z, double y) const = 0;
    virtual double shore_distance(double x, double z) const = 0;
    virtual std::pair<double, double> shore_direction(double x, double z) const = 0;
    virtual ShoreHit nearest_shore(double x, double z) const = 0;
    virtual double bed_or_terrain_height(double x, double z) const = 0;
    virtual std::optional<ObstacleContact> push_out(double x, double z, double radius) const = 0;
    virtual double shore_distance_far(double x, double z) const = 0;
    virtual bool is_off_map_water(double x, double z) const = 0;
    virtual bool is_water(double x, double z) const = 0;
    virtual bool is_shallow_water(double x, double z) const = 0;
    virtual bool shore_exit_allowed(double x, double z, double dir_x, double dir_z) const = 0;
    // (found, underside).
    virtual std::pair<bool, double> ground_contact_pair(double x, double z, double y) const = 0;
    virtual std::optional<DeckContact> ground_contact(double x, double z, double y) const = 0;
    virtual bool blocked_near(double x, double z, double r) const = 0;
    virtual bool line_of_sight(double x0, double z0, double x1, double z1) const = 0;
    // The deepest wall crossing along the segment.
    virtual std::optional<ObstacleContact> segment_hit(double x0, double z0, double x1, double z1) const = 0;
    virtual bool is_sand(double x, double z) const = 0;
    // Asked by the police driving code before its on-road test.
    virtual bool extra_query(double x, double z) const;
    virtual std::optional<SandConfig> sand_config() const = 0;
    virtual std::uint8_t ground_kind(double x, double z) const = 0;
    virtual std::optional<PlayAreaEdge> play_area_edge(double x, double z) const = 0;
    // min x, min z, max x, max z.
    virtual std::array<double, 4> play_bounds() const = 0;
    virtual bool near_circle_marker(double x, double z, double margin) const = 0;
    // Grip blend scale, velocity damping rate, and an added velocity (x, z) per second; the default
    // leaves a vehicle's motion unchanged.
    virtual std::array<double, 4> surface_params(double x, double z) const;
    // Reads nothing of the motion state by default.
    virtual double default_zero(double x0, double z0, double x1, double z1, double height, double vx,
                                double vz) const;
};

}  // namespace dv::world
