#include "dv-game/ground/region.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::game {
namespace {

constexpr double kMinSegment = 0.1;          // shorter segments are skipped
constexpr double kHeadingCos = 0.766;        // about 40°
constexpr double kFootHalfLength = 2.6, kFootHalfWidth = 1.1;
constexpr double kObstacleRadius = 0.95;
constexpr double kObstacleReach = 1.5;
constexpr double kNoRegionApproach = 30.0;
constexpr double kHeadingSearchRadius = 120.0;
constexpr double kBikeLaneMinHalf = 2.6;
constexpr double kBikeLaneWidth = 1.5;
constexpr double kBikeEntryReach = 8.0;
constexpr double kBikeEntryCos = 0.7;
constexpr double kMinBand = 2.1;

bool blocked_segment(const data::Road& road, std::uint32_t segment) {
    return std::find(road.blocked.begin(), road.blocked.end(), segment) != road.blocked.end();
}

// The polyline of a "bikes" entry: consecutive pairs, a trailing odd number ignored; empty when
// "p" is missing or holds anything but numbers.
std::vector<double> bike_polyline(const core::Json& entry) {
    std::vector<double> out;
    if (!entry.is_object()) return out;
    const auto it = entry.find("p");
    if (it == entry.end() || !it->is_array()) return out;
    for (const auto& v : *it) {
        if (!v.is_number()) return {};
        out.push_back(v.get<double>());
    }
    if (out.size() % 2) out.pop_back();
    return out;
}

}  // namespace

SpawnPose SpawnPose::from_spot(const RoadSpot& s) {
    return {s.x, s.z, s.height, s.distance, std::sin(s.heading), std::cos(s.heading), s.heading, s.payload.half_width,
            s.road};
}

bool spot_on_land(const world::World& world, const world::WaterMap& water, double x, double z, double dx, double dz) {
    const auto& b = water.bounds;
    for (const double m : {-kFootHalfLength, 0.0, kFootHalfLength}) {
        for (const double s : {-kFootHalfWidth, 0.0, kFootHalfWidth}) {
            const double px = x + m * dx + s * dz;
            const double pz = z + m * dz - s * dx;
            if (!(b[0] < px && px < b[2] && b[1] < pz && pz < b[3])) return false;
            if (!world.is_land(px, pz)) return false;
            if (water.is_water(px, pz) || world.is_open_water(px, pz, std::nullopt)) return false;
        }
    }
    return true;
}

bool obstacle_free_along(const world::World& world, double x, double z, double dx, double dz) {
    for (const double f : {-kObstacleReach, 0.0, kObstacleReach})
        if (world.obstacles.push_out_circle(x + f * dx, z + f * dz, kObstacleRadius)) return false;
    return true;
}

std::optional<RoadSpot> find_road_spot(const world::World& world, const world::WaterMap& water, double x, double z,
                                       double radius, std::optional<double> heading, bool heading_filter,
                                       const RoadFilter& filter) {
    if (!std::isfinite(x) || !std::isfinite(z)) return std::nullopt;
    const auto& roads = world.map->roads;
    double best = radius;
    std::optional<RoadSpot> result;
    const auto range = world.road_grid.range_of(x - radius, z - radius, x + radius, z + radius);
    world.road_grid.visit_segments(range, [&](std::uint32_t, const world::RoadGrid::Record& seg) {
        const std::uint32_t k = seg.payload.road;
        if (k >= roads.size()) return;
        const data::Road& road = roads[k];
        if (blocked_segment(road, seg.payload.segment)) return;
        if (filter && !filter(k, static_cast<std::int32_t>(seg.payload.segment))) return;
        const double ex = seg.x1 - seg.x0, ez = seg.z1 - seg.z0;
        const double len2 = ex * ex + ez * ez;
        const double len = std::sqrt(len2);
        if (!(len >= kMinSegment)) return;
        const double dx = ex / len, dz = ez / len;
        const double a = std::atan2(dx, dz);
        const bool one_way = road.o != 0;
        if (heading_filter && heading) {
            const double c = std::cos(a - *heading);
            if (!(c >= kHeadingCos || (!one_way && c <= -kHeadingCos))) return;
        }
        const double t0 = std::clamp(((x - seg.x0) * ex + (z - seg.z0) * ez) / len2, 0.0, 1.0);
        for (const double t : {t0, 0.25, 0.5, 0.75}) {
            const double px = seg.x0 + t * ex, pz = seg.z0 + t * ez;
            const double d = std::hypot(px - x, pz - z);
            if (!(d < best)) continue;
            if (!spot_on_land(world, water, px, pz, dx, dz) || !obstacle_free_along(world, px, pz, dx, dz)) continue;
            const double h = world.road_or_terrain_height(k, px, pz);
            if (!std::isfinite(h)) continue;
            double spot_heading = a;
            if (!one_way && heading && std::isfinite(*heading) && std::cos(a - *heading) < 0.0)
                spot_heading = a + std::numbers::pi;
            result = RoadSpot{px, pz, h, d, dx, dz, spot_heading, seg.payload, k};
            best = d;
        }
    });
    return result;
}

std::pair<bool, bool> bike_lane_sides(const world::World& world, std::uint32_t k, double x, double z, double dx,
                                      double dz) {
    const auto& roads = world.map->roads;
    if (k >= roads.size()) return {false, false};
    const data::Road& road = roads[k];
    const double h = road.w / 2.0;
    if (!(h >= kBikeLaneMinHalf)) return {false, false};
    // The world carries no bike pack yet: the map's roadinfo list decides, then the default rule.
    bool right = false, left = false;
    const auto& info = world.map->roadinfo;
    if (info && info->is_object()) {
        const auto bikes = info->find("bikes");
        if (bikes != info->end() && bikes->is_array()) {
            for (const auto& entry : *bikes) {
                const auto p = bike_polyline(entry);
                double best_d = 0.0, ux = 0.0, uz = 0.0;
                bool found = false;
                for (std::size_t i = 0; i + 3 < p.size(); i += 2) {
                    const double ex = p[i + 2] - p[i], ez = p[i + 3] - p[i + 1];
                    const double l2 = ex * ex + ez * ez;
                    if (l2 < 1e-6) continue;
                    const double t = std::clamp(((x - p[i]) * ex + (z - p[i + 1]) * ez) / l2, 0.0, 1.0);
                    const double d = std::hypot(p[i] + t * ex - x, p[i + 1] + t * ez - z);
                    if (!found || d < best_d) {
                        found = true;
                        best_d = d;
                        const double l = std::sqrt(l2);
                        ux = ex / l;
                        uz = ez / l;
                    }
                }
                if (!found || best_d > kBikeEntryReach) continue;
                const double c = dx * ux + dz * uz;
                if (std::abs(c) < kBikeEntryCos) continue;
                const auto side = entry.find("side");
                if (side == entry.end() || !side->is_string()) continue;
                const auto& s = side->get_ref<const std::string&>();
                if (s == "both") {
                    right = left = true;
                } else if (s == "right") {
                    (c > 0 ? right : left) = true;
                } else if (s == "left") {
                    (c > 0 ? left : right) = true;
                }
            }
        }
    }
    if (right || left) return {right, left};
    const bool kind = road.c == "tertiary" || road.c == "unclassified" || road.c == "secondary";
    if (kind && road.ms && *road.ms == 50.0 && road.w >= 7.0) return road.o ? std::pair{false, false} : std::pair{true, true};
    return {false, false};
}

RoadSpot keep_to_lane(const world::World& world, const world::WaterMap& water, const RoadSpot& spot) {
    const auto [R, L] = bike_lane_sides(world, spot.road, spot.x, spot.z, spot.dx, spot.dz);
    if (!R && !L) return spot;
    const data::Road& road = world.map->roads[spot.road];
    const double h = road.w / 2.0;
    double hi = R ? h - kBikeLaneWidth : h;
    double lo = L ? -(h - kBikeLaneWidth) : -h;
    if (!road.o) {
        if (std::cos(spot.heading - std::atan2(spot.dx, spot.dz)) > 0.0) {
            lo = std::max(lo, 0.0);
        } else {
            hi = std::min(hi, 0.0);
        }
    }
    if (hi - lo < kMinBand) return spot;
    const double o = (lo + hi) / 2.0;
    const double px = spot.x - o * spot.dz, pz = spot.z + o * spot.dx;
    if (!spot_on_land(world, water, px, pz, spot.dx, spot.dz)) return spot;
    const double height = world.road_or_terrain_height(spot.road, px, pz);
    if (!std::isfinite(height)) return spot;
    RoadSpot out = spot;
    out.x = px;
    out.z = pz;
    out.height = height;
    return out;
}

std::optional<RoadSpot> place_player_at_start(const world::World& world, const world::WaterMap& water) {
    const auto& region = world.map->region;
    double cx = 0.0, cz = 0.0;
    std::optional<double> approach;
    if (!region) {
        approach = kNoRegionApproach;
    } else {
        if (region->spawn) {
            cx = (*region->spawn)[0];
            cz = (*region->spawn)[1];
        }
        approach = region->spawnApproach;
    }
    auto spot = find_road_spot(world, water, cx, cz, kStartRadius, std::nullopt, false);
    if (spot && approach) {
        const double a = *approach;
        if (auto back = find_road_spot(world, water, spot->x - a * spot->dx, spot->z - a * spot->dz, 2.0 * a,
                                       spot->heading, false))
            spot = back;
    }
    if (region && region->spawnHeading) {
        const double h = *region->spawnHeading * std::numbers::pi / 180.0;
        if (auto turned = find_road_spot(world, water, cx, cz, kHeadingSearchRadius, h, true)) spot = turned;
    }
    if (!spot) return std::nullopt;
    return keep_to_lane(world, water, *spot);
}

}  // namespace dv::game
