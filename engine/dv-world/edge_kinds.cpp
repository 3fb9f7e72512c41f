#include "dv-world/edge_kinds.hpp"

#include "dv-world/play_area.hpp"
#include "dv-world/shore_ramps.hpp"
#include "dv-world/spatial_grid.hpp"
#include "dv-world/world.hpp"

#include <cmath>

namespace dv::world {

namespace {
const std::vector<double>& feature_points(const data::Feature& f) { return f.line.empty() ? f.p : f.line; }

EdgeRect rect_of(std::uint32_t index, const std::vector<double>& pts, double margin) {
    const auto b = polyline_bounds(pts, margin);
    return {index, b[0], b[1], b[2], b[3]};
}
}  // namespace

EdgeKindTable build_edge_kind_table(const data::MapData& map) {
    EdgeKindTable t;
    for (std::uint32_t i = 0; i < map.areas.size(); ++i) {
        const data::Area& a = map.areas[i];
        if (a.p.size() < 6) continue;
        if (a.k == "water") {
            const bool harbour = name_mentions_haven(a.name);
            if (harbour) {
                t.edge_water.push_back(rect_of(i, a.p, 6.0));
                t.harbour_water.push_back(rect_of(i, a.p, 0.0));
            } else {
                const double surface = std::abs(ring_signed_area(a.p));
                if (std::isfinite(surface) && surface <= 1000000.0) t.edge_water.push_back(rect_of(i, a.p, 6.0));
            }
        } else if (a.k == "grass" || a.k == "farm" || a.k == "forest") {
            t.land_cover.push_back(rect_of(i, a.p, 0.0));
        }
    }
    for (std::uint32_t i = 0; i < map.features.size(); ++i) {
        const data::Feature& f = map.features[i];
        if (f.t == "quay" && feature_points(f).size() >= 4) t.quays.push_back(rect_of(i, feature_points(f), 6.0));
    }
    return t;
}

bool edge_kind_in_polygons(const std::vector<EdgeRect>& list, const data::MapData& map, double x, double z) {
    for (const EdgeRect& r : list) {
        if (!r.holds(x, z) || r.index >= map.areas.size()) continue;
        const data::Area& a = map.areas[r.index];
        if (!point_in_polygon(x, z, a.p)) continue;
        bool in_hole = false;
        for (const auto& h : a.h) in_hole = in_hole || point_in_polygon(x, z, h);
        if (!in_hole) return true;
    }
    return false;
}

bool edge_kind_near_lines(const std::vector<EdgeRect>& quays, const data::MapData& map, double x, double z) {
    for (const EdgeRect& r : quays) {
        if (!r.holds(x, z) || r.index >= map.features.size()) continue;
        const auto& p = feature_points(map.features[r.index]);
        for (std::size_t i = 0; i + 3 < p.size(); i += 2) {
            const double dx = p[i + 2] - p[i], dz = p[i + 3] - p[i + 1];
            const double l2 = dx * dx + dz * dz;
            const double t = l2 == 0.0 ? 0.0 : std::clamp(((x - p[i]) * dx + (z - p[i + 1]) * dz) / l2, 0.0, 1.0);
            if (std::hypot(x - p[i] - t * dx, z - p[i + 1] - t * dz) < 6.0) return true;
        }
    }
    return false;
}

std::optional<WaterEdge> edge_kind_near(const EdgeKindTable& table, const data::MapData& map, double x, double z,
                                        const World& world) {
    double best = 6.0;
    std::optional<WaterEdge> out;
    for (const EdgeRect& r : table.edge_water) {
        if (!r.holds(x, z) || r.index >= map.areas.size()) continue;
        const data::Area& a = map.areas[r.index];
        const bool harbour = name_mentions_haven(a.name);
        auto ring = [&](const std::vector<double>& pts) {
            const std::size_t n = pts.size() / 2;
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t j = (i + 1) % n;
                const double ax = pts[2 * i], az = pts[2 * i + 1], bx = pts[2 * j], bz = pts[2 * j + 1];
                if (std::max(ax, bx) < x - 6 || std::min(ax, bx) > x + 6 || std::max(az, bz) < z - 6 ||
                    std::min(az, bz) > z + 6)
                    continue;
                const double dx = bx - ax, dz = bz - az;
                const double l2 = dx * dx + dz * dz;
                if (l2 < 0.0025) continue;
                const double t = std::clamp(((x - ax) * dx + (z - az) * dz) / l2, 0.0, 1.0);
                const double d = std::hypot(x - ax - t * dx, z - az - t * dz);
                if (!(d < best)) continue;
                const double len = std::sqrt(l2);
                const double ux = dx / len, uz = dz / len, mx = (ax + bx) / 2, mz = (az + bz) / 2;
                if (world.is_water(mx - 1.5 * uz, mz + 1.5 * ux) == world.is_water(mx + 1.5 * uz, mz - 1.5 * ux)) continue;
                best = d;
                out = WaterEdge{mx, mz, ux, uz, harbour};
            }
        };
        ring(a.p);
        for (const auto& h : a.h) ring(h);
    }
    return out;
}

}  // namespace dv::world
