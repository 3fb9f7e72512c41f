#include "dv-world/world_query_adapter.hpp"

#include "dv-world/geodesy.hpp"

#include <cmath>

namespace dv::world {

double WorldQueryAdapter::terrain_height(double x, double z) const { return world_.heights.height_at(x, z); }

std::optional<double> WorldQueryAdapter::ramp_height(double x, double z, double ceiling) const {
    return world_.ramp_surface_height(x, z, ceiling);
}

std::optional<RoadHit> WorldQueryAdapter::nearest_road(double x, double z, double radius,
                                                       std::optional<double> ref) const {
    const RoadHit hit = world_.nearest_road(x, z, radius, ref);
    if (!hit.found) return std::nullopt;
    return hit;
}

bool WorldQueryAdapter::is_bridge_edge(std::uint32_t road) const { return world_.is_bridge_edge(road); }

void footpath_nearest_at_level(const FootpathGrid& grid, double x, double z, double radius, const World& world,
                               double& best, std::optional<double> level, RoadHit& hit) {
    const double r = radius;
    grid.visit_segments(grid.range_of(x - r, z - r, x + r, z + r), [&](std::uint32_t, const FootpathGrid::Record& s) {
        const double dx = s.x1 - s.x0, dz = s.z1 - s.z0;
        double l2 = dx * dx + dz * dz;
        if (l2 == 0.0) l2 = 1.0;
        const double t = std::clamp(((x - s.x0) * dx + (z - s.z0) * dz) / l2, 0.0, 1.0);
        const double px = s.x0 + t * dx, pz = s.z0 + t * dz;
        const double d = std::hypot(x - px, z - pz);
        if (!(d < best)) return;
        const double h = world.road_or_terrain_height(s.payload.road, px, pz);
        if (level && std::abs(h - *level) >= 3.5) return;
        best = d;
        const double l = std::sqrt(l2);
        hit = RoadHit{true, px, pz, d, dx / l, dz / l, s.payload.half_width, h, s.payload.road};
    });
}

std::optional<RoadHit> WorldQueryAdapter::nearest_road_layered(double x, double z, double radius,
                                                               std::optional<double> ref) const {
    RoadHit hit = world_.nearest_road(x, z, radius, ref);
    if (footpaths_) {
        double best = hit.found ? hit.dist : radius;
        footpath_nearest_at_level(*footpaths_, x, z, radius, world_, best, ref, hit);
    }
    if (!hit.found) return std::nullopt;
    return hit;
}

bool WorldQueryAdapter::is_on_road(double x, double z, double y) const { return world_.is_on_road(x, z, y); }

bool WorldQueryAdapter::probe_on_road(const RoadHit& probe) const {
    const bool harbour = world_.is_harbour_path(probe.road, probe.x, probe.z);
    const double top = harbour ? 2.5 : 1.5;
    if (!(probe.height >= -1.3 && probe.height <= top)) return false;
    return world_.is_on_road(probe.x, probe.z, probe.height);
}

double WorldQueryAdapter::probe_speed_cap(const RoadHit& probe) const {
    return world_.is_harbour_path(probe.road, probe.x, probe.z) ? 32.0 : 25.0;
}

bool WorldQueryAdapter::is_open_water(double x, double z, double y) const { return world_.is_open_water(x, z, y); }

double WorldQueryAdapter::shore_distance(double x, double z) const { return world_.nearest_shore(x, z, 24.0).distance; }

std::pair<double, double> WorldQueryAdapter::shore_direction(double x, double z) const {
    const ShoreHit h = world_.nearest_shore(x, z, 24.0);
    return {h.dir_x, h.dir_z};
}

ShoreHit WorldQueryAdapter::nearest_shore(double x, double z) const { return world_.nearest_shore(x, z, 24.0); }

double WorldQueryAdapter::bed_or_terrain_height(double x, double z) const { return world_.bed_or_terrain_height(x, z); }

std::optional<ObstacleContact> WorldQueryAdapter::push_out(double x, double z, double radius) const {
    const auto p = world_.obstacles.push_out_circle(x, z, radius);
    if (!p) return std::nullopt;
    return ObstacleContact{p->normal_x, p->normal_z, p->depth};
}

double WorldQueryAdapter::shore_distance_far(double x, double z) const {
    return world_.nearest_shore(x, z, 480.0).distance;
}

bool WorldQueryAdapter::is_off_map_water(double x, double z) const {
    if (world_.is_land(x, z)) return false;
    return !in_fixed_region_polygon(*world_.map, x, z);
}

bool WorldQueryAdapter::is_water(double x, double z) const { return world_.is_water(x, z); }

bool WorldQueryAdapter::is_shallow_water(double x, double z) const { return world_.is_shallow_water(x, z); }

bool WorldQueryAdapter::shore_exit_allowed(double x, double z, double dir_x, double dir_z) const {
    return world_.shore_exit_allowed(x, z, dir_x, dir_z);
}

std::pair<bool, double> WorldQueryAdapter::ground_contact_pair(double x, double z, double y) const {
    return world_.deck_contact_pair(x, z, y);
}

std::optional<DeckContact> WorldQueryAdapter::ground_contact(double x, double z, double y) const {
    return world_.deck_contact(x, z, y);
}

bool WorldQueryAdapter::blocked_near(double x, double z, double r) const {
    return world_.wall_near(x, z, r) || world_.obstacles.push_out_circle(x, z, r).has_value();
}

bool WorldQueryAdapter::line_of_sight(double x0, double z0, double x1, double z1) const {
    return world_.line_of_sight(x0, z0, x1, z1);
}

std::optional<ObstacleContact> WorldQueryAdapter::segment_hit(double x0, double z0, double x1, double z1) const {
    const auto h = world_.segment_hit(x0, z0, x1, z1);
    if (!h) return std::nullopt;
    return ObstacleContact{h->normal_x, h->normal_z, h->depth};
}

bool WorldQueryAdapter::is_sand(double x, double z) const { return world_.sand_at(x, z); }

std::optional<SandConfig> WorldQueryAdapter::sand_config() const {
    if (!world_.map->region) return std::nullopt;
    return world_.map->region->sand;
}

std::uint8_t WorldQueryAdapter::ground_kind(double x, double z) const { return world_.ground_kind(x, z); }

std::optional<PlayAreaEdge> WorldQueryAdapter::play_area_edge(double x, double z) const {
    return world_.play_area_query(x, z);
}

std::array<double, 4> WorldQueryAdapter::play_bounds() const { return world_.bounds; }

bool WorldQueryAdapter::near_circle_marker(double x, double z, double margin) const {
    return world_.near_circle_marker(x, z, margin);
}

}  // namespace dv::world
