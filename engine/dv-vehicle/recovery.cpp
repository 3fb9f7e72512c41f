#include "dv-vehicle/car.hpp"

#include "dv-vehicle/maths.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::vehicle {

namespace {

constexpr double kFarSearch = 600.0;      // an amphibious car this far from its reset point searches near itself
constexpr double kBackStep = 8.0;         // metres per step when walking back along the road
constexpr std::uint32_t kAnchorAge = 1199;  // physics steps a road anchor counts as recent
constexpr double kDropHeightForChecks = 0.06;  // the hull is tested where the teleport sets it down

// The heading along the road closest to the reference heading.
double road_heading(const world::RoadHit& r, double reference) {
    const double theta = std::atan2(r.dir_x, r.dir_z);
    return std::cos(theta - reference) >= 0.0 ? theta : theta + std::numbers::pi;
}

}  // namespace

void Car::recover_to_road(physics::Physics& physics, const world::WorldQuery& q, bool careful) {
    Vehicle& v = vehicle;
    double cx = v.reset_x, cz = v.reset_z;
    const double cy = v.reset_y;
    double reference = v.reset_heading;
    const double from_car = vehicle::hypot(v.reset_x - v.x, v.reset_z - v.z);
    const bool far = careful && v.amphibious && !(from_car <= kFarSearch);
    if (far) {
        cx = v.x;
        cz = v.z;
        reference = v.heading;
    }

    std::optional<world::RoadHit> road;
    if (v.spec.twoWheeler) road = q.nearest_road_layered(cx, cz, 300.0, far ? std::nullopt : std::optional(cy));
    if (!road && !far) road = q.nearest_road(cx, cz, 300.0, cy);
    if (!road) road = q.nearest_road(cx, cz, 300.0, std::nullopt);
    const bool careful_amphibious = careful && v.amphibious;
    if (!road && !careful_amphibious) {
        road = q.nearest_road(cx, cz, 3000.0, std::nullopt);
        if (!road) road = q.nearest_road(v.x, v.z, 3000.0, std::nullopt);
        if (!road) {
            const bool reset_unusable = !(std::isfinite(v.reset_x) && std::isfinite(v.reset_y) &&
                                          std::isfinite(v.reset_z) && std::isfinite(v.reset_heading)) ||
                                        (v.reset_x == 0.0 && v.reset_y == 0.0 && v.reset_z == 0.0 &&
                                         v.reset_heading == 0.0);
            if (reset_unusable) {
                teleport(physics, q, v.x, v.z, v.heading, true, v.y);
            } else {
                teleport(physics, q, cx, cz, reference, true, cy);
            }
            return;
        }
    }
    if (!road && careful_amphibious) {
        const auto b = q.play_bounds();
        const double diagonal = std::clamp(vehicle::hypot(b[2] - b[0], b[3] - b[1]), 2500.0, 3000.0);
        road = q.nearest_road(v.x, v.z, std::isfinite(diagonal) ? diagonal : 3000.0, std::nullopt);
        if (!road) {
            if (v.afloat || water.surface_mode != 0) {
                water.stuck_time = 0.0;
                water.stuck_anchor_x = v.x;
                water.stuck_anchor_z = v.z;
            } else {
                teleport(physics, q, cx, cz, reference, true, cy);
            }
            return;
        }
    }

    world::RoadHit chosen = *road;
    double heading = road_heading(chosen, reference);
    if (careful) {
        auto water_ok = [&](const world::RoadHit& r, double psi) {
            for (int k = 0; k < 8; ++k) {
                const double a = k * std::numbers::pi / 4.0;
                if (q.is_open_water(r.x + 10.0 * std::cos(a), r.z + 10.0 * std::sin(a), r.height)) return false;
            }
            if (q.is_open_water(r.x + 18.0 * std::sin(psi), r.z + 18.0 * std::cos(psi), r.height)) return false;
            if (hull_active(v) && !hull::pose_clear(v, q, r.x, r.z, psi, r.height + kDropHeightForChecks)) return false;
            return true;
        };
        if (!water_ok(chosen, heading)) {
            const double bx = -std::sin(heading), bz = -std::cos(heading);
            for (int k = 1; k <= 20; ++k) {
                const auto r = q.nearest_road(chosen.x + bx * kBackStep * k, chosen.z + bz * kBackStep * k, 6.0,
                                              std::nullopt);
                if (r && water_ok(*r, road_heading(*r, reference))) {
                    chosen = *r;
                    heading = road_heading(*r, reference);
                    break;
                }
            }
        }
        if (road_anchor && recover_age <= kAnchorAge &&
            vehicle::hypot(cx - road_anchor->first, cz - road_anchor->second) <= 60.0 && q.is_bridge_edge(chosen.road)) {
            const double bx = -std::sin(heading), bz = -std::cos(heading);
            const double sx = chosen.x, sz = chosen.z;
            for (int k = 1; k <= 250; ++k) {
                const auto r = q.nearest_road(sx + bx * kBackStep * k, sz + bz * kBackStep * k, 8.0, std::nullopt);
                if (r && !q.is_bridge_edge(r->road)) {
                    chosen = *r;
                    heading = road_heading(*r, reference);
                    break;
                }
            }
        }
        if (hull_active(v) && !water_ok(chosen, heading)) {
            const double px = chosen.x, pz = chosen.z;
            bool found = false;
            for (double radius : {12.0, 24.0, 48.0, 96.0, 192.0, 384.0}) {
                for (int k = 0; k < 16 && !found; ++k) {
                    const double a = k * 2.0 * std::numbers::pi / 16.0;
                    const auto r = q.nearest_road(px + radius * std::cos(a), pz + radius * std::sin(a), 12.0, std::nullopt);
                    if (r && water_ok(*r, road_heading(*r, reference))) {
                        chosen = *r;
                        heading = road_heading(*r, reference);
                        found = true;
                    }
                }
                if (found) break;
            }
        }
        road_anchor = std::pair{chosen.x, chosen.z};
        recover_age = 0;
    }
    teleport(physics, q, chosen.x, chosen.z, heading, true, chosen.height);
}

bool Car::spot_clear(const physics::Physics& physics, const world::WorldQuery& q, double from_x, double from_z,
                     double x, double z, double heading) {
    Vehicle& v = vehicle;
    // The probe works on a copy of the pose; the car stays where it is whatever the answer.
    const double saved_x = v.x, saved_z = v.z, saved_heading = v.heading;
    auto restore = [&](bool result) {
        v.x = saved_x, v.z = saved_z, v.heading = saved_heading;
        return result;
    };
    v.x = x, v.z = z, v.heading = heading;
    if (hull::overlap_depth(v, q) > 0.02) {
        unstick.overlap_rejections += 1;
        return restore(false);
    }
    const auto outline = hull_outline_points(v.spec.L, v.spec.W, x, z, heading, 0.1);
    auto ray_hits = [&](double ax, double az, double bx, double bz, double y) {
        const double len = vehicle::hypot(bx - ax, bz - az);
        if (!(len >= 1e-6)) return false;
        const auto o = relative_position_f32(body.origin_x, body.origin_z, ax, y, az);
        const physics::RayHit hit = physics.raycast({o[0], o[1], o[2]}, {float((bx - ax) / len), 0.0f, float((bz - az) / len)},
                                                    float(len));
        return hit.hit;
    };
    for (double lift : {0.35, 0.6, 1.0}) {
        const double y = v.y + lift;
        bool blocked = ray_hits(from_x, from_z, x, z, y);
        for (const Point2& p : outline) blocked = blocked || ray_hits(x, z, p.x, p.z, y);
        if (blocked) {
            unstick.blocked_rejections += 1;
            return restore(false);
        }
    }
    return restore(true);
}

bool Car::spot_drivable(const physics::Physics& physics, const world::WorldQuery& q, double x, double z,
                        double heading) {
    for (double sign : {1.0, -1.0}) {
        const double dx = std::sin(heading) * sign, dz = std::cos(heading) * sign;
        double px = x, pz = z;
        bool all = true;
        for (double d : {0.5, 1.0, 1.5, 2.0, 3.0}) {
            const double nx = x + dx * d, nz = z + dz * d;
            if (!spot_clear(physics, q, px, pz, nx, nz, heading)) {
                all = false;
                break;
            }
            px = nx, pz = nz;
        }
        if (all) return true;
    }
    return false;
}

}  // namespace dv::vehicle
