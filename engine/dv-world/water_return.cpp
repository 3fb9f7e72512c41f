#include "dv-world/water_return.hpp"

#include "dv-world/road_scans.hpp"
#include "dv-world/world.hpp"

#include <cmath>

namespace dv::world {

std::optional<ReturnSpot> WaterReturnCache::spot(double t, double x, double z, double d,
                                                 const ReturnIdentity& identity,
                                                 const std::function<std::optional<ReturnSpot>()>& search) {
    if (cached_) {
        const Entry& c = *cached_;
        if (t >= c.t && t - c.t < 0.25 && std::hypot(x - c.x, z - c.z) < 1.0 && std::abs(d - c.d) < 0.1 &&
            identity == c.identity)
            return c.answer;
    }
    cached_ = Entry{t, x, z, d, identity, search()};
    return cached_->answer;
}

namespace {

constexpr double kHarbourReach = 32.0;
constexpr double kPlainReach = 25.0;
constexpr double kTargetReach = 2.0;
constexpr int kPathSteps = 12;

ReturnSpot spot_of(const RoadHit& h) {
    return {h.x, h.z, h.height, h.dist, h.half_width, h.dir_x, h.dir_z, static_cast<std::int32_t>(h.road)};
}

}  // namespace

bool water_return_allowed(const WaterReturnGame& g) {
    if (!g.car_in_water || !g.car_state_ok || !(g.car_speed < 3.0) || g.car_returning || g.start_block != 255)
        return false;
    return g.national_map;
}

std::optional<ReturnSpot> check_return_spot(const WaterReturnGame& g, const RoadHit& c, bool harbour) {
    const World& w = *g.world;
    if (!(std::hypot(c.x - g.car_x, c.z - g.car_z) <= (harbour ? kHarbourReach : kPlainReach))) return std::nullopt;
    if (w.is_bridge_edge(c.road) || w.is_water(c.x, c.z)) return std::nullopt;
    if (!(c.height >= -1.3 && c.height <= (harbour ? 2.5 : 1.5))) return std::nullopt;
    const double half = g.car_width * 0.5;
    if (w.obstacles.push_out_circle(c.x, c.z, half + 0.2)) return std::nullopt;
    for (int i = 1; i <= kPathSteps; ++i) {
        const double f = static_cast<double>(i) / kPathSteps;
        const double x = g.car_x + (c.x - g.car_x) * f, z = g.car_z + (c.z - g.car_z) * f;
        if (w.wall_near(x, z, half)) return std::nullopt;
        // A bank higher than a car can climb out of the water onto.
        if (!harbour && !w.is_water(x, z) && w.heights.height_at(x, z) > 1.5) return std::nullopt;
    }
    const ReturnSpot spot = spot_of(c);
    if (g.accept_return_target && !g.accept_return_target(spot)) return std::nullopt;
    return spot;
}

std::optional<ReturnSpot> find_water_return_spot(const WaterReturnGame& g, std::optional<std::array<double, 2>> target) {
    if (!g.world || !water_return_allowed(g)) return std::nullopt;
    double cx = g.car_x, cz = g.car_z, radius = kPlainReach;
    if (target) {
        cx = (*target)[0];
        cz = (*target)[1];
        radius = kTargetReach;
    } else {
        const RoadHit harbour = g.world->nearest_harbour_access(g.car_x, g.car_z, kHarbourReach, INFINITY);
        if (harbour.found)
            if (auto spot = check_return_spot(g, harbour, true)) return spot;
    }
    const RoadHit hit = nearest_road_spot(*g.world, cx, cz, radius, [&](const RoadSpot& s) {
        return check_return_spot(g, RoadHit{true, s.x, s.z, s.dist, s.dir_x, s.dir_z, s.half_width, s.height, s.road},
                                 false)
            .has_value();
    });
    if (!hit.found) return std::nullopt;
    return spot_of(hit);
}

bool request_water_return(const WaterReturnGame& g) {
    const auto spot = find_water_return_spot(g, std::nullopt);
    return spot && g.start_water_return && g.start_water_return(*spot);
}

bool water_return_available(const WaterReturnGame& g, WaterReturnCache& cache, double t,
                            const ReturnIdentity& identity) {
    if (!g.world || !water_return_allowed(g)) return false;
    // The search without a target point has no further request value to key on.
    return cache.spot(t, g.car_x, g.car_z, 0.0, identity, [&] { return find_water_return_spot(g, std::nullopt); })
        .has_value();
}

}  // namespace dv::world
