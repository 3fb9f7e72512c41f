#include "dv-vehicle/hull.hpp"
#include "dv-vehicle/hull_maths.hpp"
#include "dv-vehicle/maths.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace dv::vehicle::hull {

using namespace hull_maths;

namespace {

constexpr double kMaxBudget = 0.27;
constexpr double kMinMove = 0.02;


void raise_along(Vehicle& v, Point2 d, double at_least) {
    const double a = v.vx * d.x + v.vz * d.z;
    if (a < at_least) {
        v.vx += d.x * (at_least - a);
        v.vz += d.z * (at_least - a);
    }
}

// Sets the speed across d (along (-d.z, d.x)) to `to`.
void set_across(Vehicle& v, Point2 d, double to) {
    const double across = d.x * v.vz - d.z * v.vx;
    v.vx += (to - across) * -d.z;
    v.vz += (to - across) * d.x;
}

void record_lateral(const Vehicle& v, WaterState& w) {
    const Point2 l = lateral_of(v.heading);
    w.lateral_speed = v.vx * l.x + v.vz * l.z;
}

void mark_contact(const Vehicle& v, WaterState& w) {
    w.contact = 1;
    w.contact_vx = v.vx;
    w.contact_vz = v.vz;
}

std::uint32_t land_count(Vehicle& v, const world::WorldQuery& q, double x, double z) {
    return at_pose(v, x, z, v.heading,
              [&] { return dry_point_count(v, q) + (dry_land(q, v.x, v.z) ? 16u : 0u); });
}

double inland(const world::WorldQuery& q, double x, double z, bool pose_point) {
    const double d = q.nearest_shore(x, z).distance;
    if (pose_point) return std::max(-d, 0.05);
    return d < 0.0 ? -d : 0.05;
}

}  // namespace

bool lift_onto_deck(Vehicle& v, const world::WorldQuery& q, double previous_y) {
    if (!hull_active(v) || v.afloat || v.contacts > 3) return false;
    const double bottom = v.y + v.spec.r + 0.2, top = v.y + v.spec.roofY.value_or(1.45);
    const double was = previous_y + v.spec.r + 0.2;
    std::optional<double> best;
    for (const Point2& p : footprint_points(v, v.x, v.z, v.heading)) {
        const auto slab = q.ground_contact(p.x, p.z, v.y);
        if (!slab) continue;
        if (bottom < slab->top - 0.04 && slab->underside < top && was >= slab->top - 0.08) {
            const double level = slab->top + 0.02;
            if (!best || level > *best) best = level;
        }
    }
    if (!best || !(*best > bottom)) return false;
    v.y = *best - (v.spec.r + 0.2);
    v.vy = std::max(v.vy, 0.0);
    return true;
}

std::pair<bool, double> restore_pose(Vehicle& v, WaterState& w, const world::WorldQuery& q, const PreviousPose& prev) {
    if (!hull_active(v) || !(overlap_depth(v, q) > 0.1)) return {false, 0.0};
    const DepthBreakdown b = depth_breakdown(v, q);
    if (b.bank <= 0.1 && b.wall <= 0.3 && b.deck <= 0.1 && b.los) {
        // A thin wall the hull straddles without having crossed it this tick: leave the pose.
        const auto now = footprint_points(v, v.x, v.z, v.heading);
        const auto before = footprint_points(v, prev.x, prev.z, prev.heading);
        bool all_hit = true, none_far = true, all_retreating = true;
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (q.line_of_sight(v.x, v.z, now[i].x, now[i].z)) continue;
            const auto hit = q.segment_hit(v.x, v.z, now[i].x, now[i].z);
            if (!hit) {
                all_hit = false;
                break;
            }
            const double m = (before[i].x - now[i].x) * hit->normal_x + (before[i].z - now[i].z) * hit->normal_z;
            if (m < -0.01) all_hit = false;
            if (hit->depth > 0.5) none_far = false;
            if (!(m < 0.0)) all_retreating = false;
        }
        if (all_hit && (none_far || all_retreating)) return {false, 0.0};
    }
    const Escape escape = escape_direction(v, q, 0.25);
    const double dx = v.x - prev.x, dy = v.afloat ? 0.0 : v.y - prev.y, dz = v.z - prev.z;
    const double dh = wrap_angle(v.heading - prev.heading);
    const double cx = v.x, cy = v.y, cz = v.z, ch = v.heading;
    auto place = [&](double u) {
        v.x = prev.x + dx * u;
        v.y = prev.y + dy * u;
        v.z = prev.z + dz * u;
        v.heading = wrap_angle(prev.heading + dh * u);
    };
    place(0.0);
    if (overlap_depth(v, q) > 0.1) {
        v.x = cx, v.y = cy, v.z = cz, v.heading = ch;
        return {false, 0.0};
    }
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 9; ++i) {
        const double u = (lo + hi) / 2.0;
        place(u);
        if (overlap_depth(v, q) <= 0.08) {
            lo = u;
        } else {
            hi = u;
        }
    }
    place(lo);
    Point2 n;
    const double s = vehicle::hypot(v.vx, v.vz);
    if (escape.found) {
        n = {escape.nx, escape.nz};
    } else if (s > kTiny && std::isfinite(s)) {
        n = {-v.vx / s, -v.vz / s};
    } else {
        const Point2 f = forward_of(v.heading);
        n = {-f.x, -f.z};
    }
    const double e = v.vx * n.x + v.vz * n.z;
    if (e < 0.4) {
        v.vx += n.x * (1.4 - e);
        v.vz += n.z * (1.4 - e);
    }
    v.vy = std::max(v.vy, 0.0);
    v.yaw_rate = 0.0;
    const Point2 f = forward_of(v.heading);
    v.speed = v.vx * f.x + v.vz * f.z;
    record_lateral(v, w);
    mark_contact(v, w);
    return {true, lo};
}

bool resolve_overlaps(Vehicle& v, WaterState& w, const world::WorldQuery& q, double throttle, double budget) {
    if (!hull_active(v)) return false;
    budget = std::isfinite(budget) ? std::clamp(budget, 0.0, kMaxBudget) : 0.0;
    const bool gentle = throttle <= 0.5;
    bool moved = false;
    const double R = v.spec.W / 2.0;
    auto move = [&](Point2 d, double len, bool use_budget) {
        v.x += d.x * len;
        v.z += d.z * len;
        if (use_budget) budget -= len;
        moved = true;
    };
    // Steps budget, budget - 0.05, ... down to 0.02.
    auto downward = [&](double from, double by, auto&& f) {
        for (int i = 0; i < 1000; ++i) {
            const double l = from - by * i;
            if (l < kMinMove - 1e-12) break;
            if (f(l)) return true;
        }
        return false;
    };

    // 1. Off the land.
    if (v.afloat) {
        for (int pass = 0; pass < 5 && budget >= kMinMove; ++pass) {
            std::optional<std::pair<double, Point2>> deepest;
            if (dry_land(q, v.x, v.z)) deepest = std::pair{inland(q, v.x, v.z, true), Point2{v.x, v.z}};
            for (const Point2& p : footprint_points(v, v.x, v.z, v.heading)) {
                if (!dry_land(q, p.x, p.z)) continue;
                const double d = inland(q, p.x, p.z, false);
                if (!deepest || d > deepest->first) deepest = std::pair{d, p};
            }
            if (!deepest) break;
            const Point2 s = slide_direction(v, q, deepest->second.x, deepest->second.z);
            const std::uint32_t count0 = land_count(v, q, v.x, v.z);
            const Point2 back = back_direction(v);
            const Point2 dirs[4] = {s, back, {-s.z, s.x}, {s.z, -s.x}};
            std::optional<std::pair<std::uint32_t, double>> best;
            Point2 best_dir;
            for (const Point2& d : dirs) {
                downward(budget, 0.05, [&](double l) {
                    const double x = v.x + d.x * l, z = v.z + d.z * l;
                    if (pose_blocked(v, q, x, z, v.heading)) return false;
                    const std::uint32_t c = land_count(v, q, x, z);
                    if (c >= count0) return false;
                    if (!best || c < best->first || (c == best->first && l < best->second)) {
                        best = std::pair{c, l};
                        best_dir = d;
                    }
                    return false;
                });
            }
            if (!best) break;
            move(best_dir, best->second, true);
            if (gentle) {
                raise_along(v, best_dir, 0.3);
            } else {
                raise_along(v, best_dir, 1.4);
                const double across = best_dir.x * v.vz - best_dir.z * v.vx;
                if (std::fabs(across) < 2.0) set_across(v, best_dir, across < -0.2 ? -2.0 : 2.0);
            }
            record_lateral(v, w);
            mark_contact(v, w);
        }
    }

    // 2. Out of walls.
    for (int pass = 0; pass < 4 && budget >= kMinMove; ++pass) {
        const auto hit = q.push_out(v.x, v.z, 0.05);
        if (!hit || !(hit->depth >= 0.01)) break;
        const Point2 n = unit(hit->normal_x, hit->normal_z);
        if (is_zero(n)) break;
        const Point2 dirs[4] = {n, {-n.z, n.x}, {n.z, -n.x}, {-n.x, -n.z}};
        const double w0 = std::min(hit->depth + 0.04, budget);
        const double limit = std::max(max_wall_depth(v, q, v.x, v.z, v.heading, R), hit->depth) - 0.01;
        bool taken = false;
        for (const Point2& d : dirs) {
            taken = downward(w0, 0.05, [&](double len) {
                const double x = v.x + d.x * len, z = v.z + d.z * len;
                const auto p = q.push_out(x, z, 0.05);
                const double depth = std::max(max_wall_depth(v, q, x, z, v.heading, R), p ? p->depth : 0.0);
                if (depth > limit) return false;
                move(d, len, true);
                raise_along(v, d, 0.4);
                record_lateral(v, w);
                mark_contact(v, w);
                return true;
            });
            if (taken) break;
        }
        if (!taken) break;
    }

    // 3. Back through sight lines.
    if (!q.push_out(v.x, v.z, 0.05)) {
        for (int pass = 0; pass < 6 && budget >= kMinMove; ++pass) {
            std::optional<world::ObstacleContact> worst;
            for (const Point2& p : footprint_points(v, v.x, v.z, v.heading)) {
                if (q.line_of_sight(v.x, v.z, p.x, p.z)) continue;
                const auto hit = q.segment_hit(v.x, v.z, p.x, p.z);
                if (hit && (!worst || hit->depth > worst->depth)) worst = hit;
            }
            if (!worst) break;
            const Point2 n = unit(worst->normal_x, worst->normal_z);
            if (is_zero(n)) break;
            const std::uint32_t dry_now = dry_point_count(v, q);
            bool taken = false;
            for (double h = std::min(worst->depth + 0.03, budget); h >= kMinMove; h -= 0.02) {
                const double x = v.x + n.x * h, z = v.z + n.z * h;
                if (pose_blocked(v, q, x, z, v.heading)) continue;
                if (v.afloat && (dry_land(q, x, z) || at_pose(v, x, z, v.heading, [&] { return dry_point_count(v, q); }) > dry_now)) {
                    continue;
                }
                move(n, h, true);
                raise_along(v, n, 0.05);
                if (!gentle && vehicle::hypot(v.vx, v.vz) < 1.15) {
                    const double across = n.x * v.vz - n.z * v.vx;
                    set_across(v, n, across < -0.2 ? -1.35 : 1.35);
                    record_lateral(v, w);
                }
                mark_contact(v, w);
                taken = true;
                break;
            }
            if (!taken) break;
        }
    }

    // 4. Circles out of walls.
    for (int pass = 0; pass < 3 && budget >= kMinMove; ++pass) {
        std::optional<world::ObstacleContact> deepest;
        for (const Point2& c : circle_centres(v, v.x, v.z, v.heading)) {
            const auto hit = q.push_out(c.x, c.z, R);
            if (hit && hit->depth > 0.06 && (!deepest || hit->depth > deepest->depth)) deepest = hit;
        }
        if (!deepest) break;
        const Point2 n = unit(deepest->normal_x, deepest->normal_z);
        if (is_zero(n)) break;
        const double u = std::max(std::min(deepest->depth - 0.05, budget), 0.0);
        if (u < 0.01) break;
        const double x = v.x + n.x * u, z = v.z + n.z * u;
        if (pose_blocked(v, q, x, z, v.heading)) break;
        if (v.afloat) {
            const std::uint32_t dry_now = dry_point_count(v, q);
            if (dry_land(q, x, z) || at_pose(v, x, z, v.heading, [&] { return dry_point_count(v, q); }) > dry_now) break;
        }
        if (max_wall_depth(v, q, x, z, v.heading, R) > deepest->depth - 0.01) break;
        move(n, u, true);
        const double into = v.vx * n.x + v.vz * n.z;
        if (into < 0.0) {
            v.vx -= n.x * into;
            v.vz -= n.z * into;
        }
        mark_contact(v, w);
    }

    // 5. Under a deck (uses no budget).
    if (budget >= 0.05 && deck_intrusion(v, q) > 0.08) {
        const Point2 d = back_direction(v);
        for (int i = 1; 0.05 * i <= budget + 1e-9; ++i) {
            const double l = 0.05 * i;
            const double x = v.x + d.x * l, z = v.z + d.z * l;
            if (pose_blocked(v, q, x, z, v.heading)) break;
            if (at_pose(v, x, z, v.heading, [&] { return deck_intrusion(v, q); }) <= 0.08) {
                move(d, l, false);
                raise_along(v, d, 0.4);
                record_lateral(v, w);
                mark_contact(v, w);
                break;
            }
        }
    }

    // 6. World edge.
    if (budget >= kMinMove) {
        if (auto edge = world_edge_distance(q, v.x, v.z); edge && edge->distance < 0.05) {
            const Point2 n{edge->nx, edge->nz};
            move(n, std::min(budget, std::max(0.08 - edge->distance, 0.02)), true);
            raise_along(v, n, 0.4);
            mark_contact(v, w);
        }
    }

    // 7. Overlap escape.
    for (int pass = 0; pass < 4 && budget >= kMinMove; ++pass) {
        const double d0 = overlap_depth(v, q);
        if (!(d0 > 0.1)) break;
        std::array<Point2, 9> dirs{};  // zero entries are skipped
        if (auto edge = world_edge_distance(q, v.x, v.z); edge && edge->distance < 1.0) dirs[0] = {edge->nx, edge->nz};
        if (auto hit = q.push_out(v.x, v.z, R)) dirs[1] = {hit->normal_x, hit->normal_z};
        const Point2 back = back_direction(v), l = lateral_of(v.heading), f = forward_of(v.heading);
        const world::ShoreHit shore = q.nearest_shore(v.x, v.z);
        dirs[2] = back;
        dirs[3] = {-back.x, -back.z};
        dirs[4] = l;
        dirs[5] = {-l.x, -l.z};
        dirs[6] = {shore.dir_x, shore.dir_z};
        dirs[7] = {-shore.dir_x, -shore.dir_z};
        dirs[8] = {-f.x, -f.z};
        bool found = false;
        double best_depth = 0.0, best_len = 0.0;
        Point2 best_dir;
        for (const Point2& raw : dirs) {
            const Point2 d = unit(raw.x, raw.z);
            if (is_zero(d)) continue;
            for (int i = 1; 0.04 * i <= budget + 1e-9; ++i) {
                const double len = 0.04 * i;
                const double depth =
                    at_pose(v, v.x + d.x * len, v.z + d.z * len, v.heading, [&] { return overlap_depth(v, q); });
                if (!(depth < d0 - 0.01)) continue;
                const bool better = !found || depth < best_depth - 1e-6 ||
                                    (std::fabs(depth - best_depth) <= 1e-6 && len < best_len);
                if (better) {
                    found = true;
                    best_depth = depth;
                    best_len = len;
                    best_dir = d;
                }
            }
        }
        if (!found) break;
        move(best_dir, best_len, true);
        raise_along(v, best_dir, 0.4);
        record_lateral(v, w);
        mark_contact(v, w);
    }

    // 8. Debug trace.
    if (water_sweep_debug()) {
        const double d = overlap_depth(v, q);
        const auto edge = world_edge_distance(q, v.x, v.z);
        const double r = edge ? edge->distance : 9.0;
        if (d > 0.08 || r <= 1.0) {
            const DepthBreakdown b = depth_breakdown(v, q);
            std::fprintf(stderr, "POSE (%.2f,%.2f) y %.2f v %.2f afloat %s intr %.3f deck %.3f wall %.3f bank %.3f los %s region %.2f\n",
                         v.x, v.z, v.y, v.speed, v.afloat ? "true" : "false", d, b.deck, b.wall, b.bank,
                         b.los ? "true" : "false", r);
        }
    }

    // 9. Creep.
    const double s = vehicle::hypot(v.vx, v.vz);
    if (!gentle && s < 1.05) {
        const Point2 f = forward_of(v.heading);
        Point2 c = f;
        if (s > 0.2 && (v.afloat || w.surface_mode != 0 || v.vx * f.x + v.vz * f.z >= 0.0)) c = {v.vx / s, v.vz / s};
        auto free_at = [&](Point2 d) { return !point_blocked(v, w, q, v.x + d.x * 0.8, v.z + d.z * 0.8); };
        if (free_at(c)) {
            v.vx = c.x * 1.1, v.vz = c.z * 1.1;
        } else if (const Point2 left{-c.z, c.x}; free_at(left)) {
            v.vx = left.x * 1.25, v.vz = left.z * 1.25;
        } else if (const Point2 right{c.z, -c.x}; free_at(right)) {
            v.vx = right.x * 1.25, v.vz = right.z * 1.25;
        } else {
            v.vx = -c.x * 1.4, v.vz = -c.z * 1.4;
        }
        mark_contact(v, w);
        record_lateral(v, w);
        v.speed = v.vx * f.x + v.vz * f.z;
        return true;
    }
    if (moved) {
        const Point2 f = forward_of(v.heading);
        v.speed = v.vx * f.x + v.vz * f.z;
    }
    return moved;
}

}  // namespace dv::vehicle::hull
