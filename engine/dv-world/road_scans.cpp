#include "dv-world/road_scans.hpp"

#include "dv-world/road_class.hpp"

namespace dv::world {
namespace {
const data::Road* road_of(const World& classes, std::uint32_t k) {
    return k < classes.map->roads.size() ? &classes.map->roads[k] : nullptr;
}
}  // namespace

RoadHit nearest_road_point(const World& w, double x, double z, double radius, std::optional<double> ref,
                           const World& classes) {
    return scan_nearest_road(w, x, z, radius, ref, [&](std::uint32_t k) {
        const data::Road* r = road_of(classes, k);
        return r && is_car_road_kind(r->c);
    });
}

RoadHit nearest_road_point_autodrive(const World& w, double x, double z, double radius, std::optional<double> ref,
                                     const World& classes) {
    return scan_nearest_road(w, x, z, radius, ref, [&](std::uint32_t k) {
        const data::Road* r = road_of(classes, k);
        return r && r->c != "track" && r->c != "service";
    });
}

RoadHit nearest_road_point_c(const World& w, double x, double z, double radius, std::optional<double> ref,
                             const std::unordered_set<std::uint32_t>& roads) {
    return scan_nearest_road(w, x, z, radius, ref, [&](std::uint32_t k) { return roads.contains(k); });
}

RoadHit nearest_car_road_point_b(const World& w, double x, double z, double radius, std::optional<double> ref,
                                 const World& classes) {
    return scan_nearest_road(w, x, z, radius, ref, [&](std::uint32_t k) {
        const data::Road* r = road_of(classes, k);
        return r && r->c != "service" && is_car_road_kind(r->c);
    });
}

RoadHit nearest_road_spot(const World& w, double x, double z, double r,
                          const std::function<bool(const RoadSpot&)>& accept) {
    RoadHit answer;
    double best = r;
    // Bounded so a huge radius cannot make one segment endless.
    const double steps = std::min(std::ceil(r * 0.5), 1.0e6);
    w.road_grid.visit_segments(
        w.road_grid.range_of(x - r, z - r, x + r, z + r), [&](std::uint32_t, const RoadGrid::Record& s) {
            const double dx = s.x1 - s.x0, dz = s.z1 - s.z0;
            const double len = std::hypot(dx, dz);
            if (!(len >= 1e-6)) return;
            const double ux = dx / len, uz = dz / len;
            const double t0 = std::clamp(((x - s.x0) * dx + (z - s.z0) * dz) / (len * len), 0.0, 1.0);
            const auto consider = [&](double t) {
                const double cx = s.x0 + t * dx, cz = s.z0 + t * dz;
                const double d = std::hypot(x - cx, z - cz);
                if (!(d < best)) return;
                const RoadSpot c{cx, cz, d, ux, uz, s.payload.half_width,
                                 w.road_or_terrain_height(s.payload.road, cx, cz), s.payload.road};
                if (!accept(c)) return;
                best = d;
                answer = RoadHit{true, c.x, c.z, c.dist, c.dir_x, c.dir_z, c.half_width, c.height, c.road};
            };
            consider(t0);
            consider(0.0);
            consider(1.0);
            for (double j = 1.0; j <= steps; j += 1.0) {
                const double step = 2.0 * j / len;
                const double lo = t0 - step, hi = t0 + step;
                if (lo > 0.0 && lo < 1.0) consider(lo);
                if (hi > 0.0 && hi < 1.0) consider(hi);
                if (!(lo > 0.0) && !(hi < 1.0)) break;  // both sides have left the segment
            }
        });
    return answer;
}

}  // namespace dv::world
