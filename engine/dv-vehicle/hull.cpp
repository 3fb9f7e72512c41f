#include "dv-vehicle/hull.hpp"

#include "dv-vehicle/hull_maths.hpp"
#include "dv-vehicle/maths.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

using namespace hull_maths;

namespace {

constexpr double kDryBank = 0.8;      // bank height above which ground counts as dry land
constexpr double kPoseProbe = 0.05;   // radius of the pose point's own wall probe
constexpr double kEdgeOutside = 48.0; // the edge line lies this far outside the play bounds
constexpr double kEdgeRange = 8.0;    // edge distances beyond this do not count
constexpr double kSweepStep = 0.1;



double roof(const Vehicle& v) { return v.spec.roofY.value_or(1.45); }
double band_bottom(const Vehicle& v, double y) { return y + v.spec.r + 0.2; }
double band_top(const Vehicle& v, double y) { return y + roof(v); }

// Steps s = 0.1, 0.2, ... while s <= reach (a hair of tolerance so that 0.3 counts as 0.3).
template <class F>
bool for_steps(double reach, F&& f) {
    if (!(reach >= kSweepStep)) return false;
    for (int i = 1; i * kSweepStep <= reach + 1e-9 && i < 100000; ++i) {
        if (f(i * kSweepStep)) return true;
    }
    return false;
}

}  // namespace

bool hull_active(const Vehicle& v) {
    return v.amphibious && !v.rider_pose && !v.spec.twoWheeler && !v.spec.tractor && !v.spec.harvester;
}

std::array<Point2, 9> footprint_points(const Vehicle& v, double x, double z, double h) {
    const double rows[3] = {v.spec.L[0], (v.spec.L[0] + v.spec.L[1]) / 2.0, v.spec.L[1]};
    const double cols[3] = {-v.spec.W / 2.0, 0.0, v.spec.W / 2.0};
    const double s = std::sin(h), c = std::cos(h);
    std::array<Point2, 9> out;
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            const double a = rows[r], b = cols[k];
            out[std::size_t(r * 3 + k)] = {x + a * s + b * c, z + a * c - b * s};
        }
    }
    return out;
}

std::array<Point2, 3> circle_centres(const Vehicle& v, double x, double z, double h) {
    const double m = (v.spec.L[0] + v.spec.L[1]) / 2.0;
    const double g = std::max(std::fabs(v.spec.L[1] - v.spec.L[0]) / 2.0 - v.spec.W / 2.0, 0.0);
    const Point2 f = forward_of(h);
    std::array<Point2, 3> out;
    const double along[3] = {m + g, m, m - g};
    for (int i = 0; i < 3; ++i) out[std::size_t(i)] = {x + f.x * along[i], z + f.z * along[i]};
    return out;
}

std::array<Point2, 8> hull_outline_points(const std::array<double, 2>& L, double W, double x, double z, double h,
                                          double margin) {
    const double back = L[0] - margin, front = L[1] + margin, mid = (L[0] + L[1]) / 2.0;
    const double side = W / 2.0 + margin;
    // Front edge left to right, then down the right side, the rear edge and up the left side.
    const double pts[8][2] = {{front, -side}, {front, 0.0}, {front, side}, {mid, side},
                              {back, side},   {back, 0.0},  {back, -side}, {mid, -side}};
    const double s = std::sin(h), c = std::cos(h);
    std::array<Point2, 8> out;
    for (int i = 0; i < 8; ++i) {
        const double a = pts[i][0], b = pts[i][1];
        out[std::size_t(i)] = {x + a * s + b * c, z + a * c - b * s};
    }
    return out;
}

std::optional<EdgeHit> world_edge_distance(const world::WorldQuery& q, double x, double z) {
    const auto b = q.play_bounds();
    for (double v : b) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    if (b[2] - b[0] > 80000.0 || b[3] - b[1] > 80000.0) return std::nullopt;
    const EdgeHit hits[4] = {{x - (b[0] - kEdgeOutside), 1, 0},
                             {(b[2] + kEdgeOutside) - x, -1, 0},
                             {z - (b[1] - kEdgeOutside), 0, 1},
                             {(b[3] + kEdgeOutside) - z, 0, -1}};
    std::optional<EdgeHit> best;
    for (const EdgeHit& h : hits) {
        if (!(h.distance <= kEdgeRange)) continue;
        if (!best || h.distance < best->distance) best = h;
    }
    return best;
}

namespace hull {

bool dry_land(const world::WorldQuery& q, double x, double z) {
    return !q.is_water(x, z) && q.bed_or_terrain_height(x, z) + 1.0 > kDryBank;
}

std::uint32_t dry_point_count(const Vehicle& v, const world::WorldQuery& q) {
    std::uint32_t n = 0;
    for (const Point2& p : footprint_points(v, v.x, v.z, v.heading)) n += dry_land(q, p.x, p.z) ? 1 : 0;
    return n + (dry_land(q, v.x, v.z) ? 1 : 0);
}

bool land_ahead(const Vehicle& v, const world::WorldQuery& q) {
    const Point2 f = forward_of(v.heading);
    return !q.is_water(v.x + 36.0 * f.x, v.z + 36.0 * f.z);
}

std::pair<double, double> shore_normal(const world::WorldQuery& q, Point2 from, Point2 to, Point2 fallback) {
    if (auto hit = q.push_out(to.x, to.z, 0.45)) {
        const Point2 n = unit(hit->normal_x, hit->normal_z);
        if (!is_zero(n)) return {n.x, n.z};
    }
    const Point2 d = unit(from.x - to.x, from.z - to.z);
    if (!is_zero(d)) return {d.x, d.z};
    return {-fallback.x, -fallback.z};
}

void sweep_to_dry(const world::WorldQuery& q, Point2 p, Point2 dir, double reach,
                  std::optional<std::pair<double, Point2>>& best) {
    for_steps(reach, [&](double s) {
        const double x = p.x + dir.x * s, z = p.z + dir.z * s;
        if (!dry_land(q, x, z)) return false;
        const world::ShoreHit shore = q.nearest_shore(x, z);
        const Point2 n = unit(shore.dir_x, shore.dir_z);
        if (!is_zero(n) && (!best || s < best->first)) best = std::pair{s, n};
        return true;
    });
}

std::pair<bool, double> ground_probe(const Vehicle& v, const world::WorldQuery& q, double x, double z, double y0) {
    std::optional<double> lower;
    if (!v.afloat) {
        if (auto deck = q.ground_contact(x, z, y0)) lower = deck->underside;
    }
    if (!lower) {
        const auto [found, h] = q.ground_contact_pair(x, z, y0);
        if (found) lower = h;
    }
    if (lower && *lower > y0 + v.spec.r) return {true, *lower};
    return {false, 0.0};
}

std::pair<bool, double> step_blocked(const Vehicle& v, const WaterState& w, const world::WorldQuery& q, double x,
                                     double z, double extra) {
    const double y0 = w.surface_mode == 2 ? w.float_height : v.y;
    const auto [found, h] = ground_probe(v, q, x, z, y0);
    return {found && h < y0 + roof(v) + extra, h};
}

std::optional<std::pair<double, Point2>> sight_sweep(const Vehicle& v, const world::WorldQuery& q, double x, double z,
                                                     double heading, double dx, double dz, double reach) {
    std::optional<std::pair<double, Point2>> out;
    for_steps(reach, [&](double s) {
        const double cx = x + dx * s, cz = z + dz * s;
        for (const Point2& p : footprint_points(v, cx, cz, heading)) {
            if (!q.line_of_sight(cx, cz, p.x, p.z)) {
                out = std::pair{s, p};
                return true;
            }
        }
        return false;
    });
    return out;
}

Point2 slide_direction(const Vehicle& v, const world::WorldQuery& q, double x, double z) {
    const world::ShoreHit shore = q.nearest_shore(x, z);
    const Point2 n = unit(shore.dir_x, shore.dir_z);
    if (!is_zero(n)) return n;
    return back_direction(v);
}

void contact_response(Vehicle& v, WaterState& w, double nx, double nz, double distance, double throttle, double dt,
                      double reach, bool push) {
    const Point2 n{nx, nz};
    const Point2 f = forward_of(v.heading), lat = lateral_of(v.heading);
    const double u = v.vx * nx + v.vz * nz;
    const double speed = vehicle::hypot(v.vx, v.vz);
    const bool slow = std::isfinite(speed) && speed < 1.2;
    push = throttle > 0.5 && (push || u < -0.3 || dot(n, f) < -0.25 || slow);
    if (reach >= distance && (u < 0.0 || distance < -0.02 || push)) {
        const double target = push ? 1.4 : 0.15 * std::max(-u, 0.0);
        const double add = std::max(u, target) - u;
        v.vx += nx * add;
        v.vz += nz * add;
        if (push) {
            const double t = nx * v.vz - nz * v.vx;
            const double t2 = std::fabs(t) >= 2.0 ? t : (t < -0.2 ? -2.0 : 2.0);
            v.vx += (t2 - t) * -nz;
            v.vz += (t2 - t) * nx;
            w.lateral_speed = v.vx * lat.x + v.vz * lat.z;
            w.push = 1;
        }
        w.contact = 1;
        v.yaw_rate += std::min(-u, 4.0) * dot(n, lat) * 0.04;
    } else if (dt > 1e-6 && u < 0.0) {
        const double allowed = std::max((distance - 0.12) / dt, 0.0);
        if (-u > allowed) {
            v.vx += nx * (-allowed - u);
            v.vz += nz * (-allowed - u);
        }
    }
}

void world_edge_contact(Vehicle& v, WaterState& w, const world::WorldQuery& q, double throttle, double dt) {
    const Point2 f = forward_of(v.heading);
    auto a = world_edge_distance(q, v.x, v.z);
    auto b = world_edge_distance(q, v.x + f.x * v.spec.L[1], v.z + f.z * v.spec.L[1]);
    std::optional<EdgeHit> e = a;
    if (b && (!a || b->distance < a->distance)) e = b;
    if (e) contact_response(v, w, e->nx, e->nz, e->distance, throttle, dt, 3.0, e->distance < 0.4);
}

namespace {

// The wall normal for a blocked sight line from `from` to `p`.
Point2 sight_normal(const world::WorldQuery& q, Point2 from, Point2 p, Point2 d) {
    if (auto hit = q.segment_hit(from.x, from.z, p.x, p.z)) {
        const Point2 n = unit(hit->normal_x, hit->normal_z);
        if (!is_zero(n)) return n;
    }
    const Point2 back = unit(from.x - p.x, from.z - p.z);
    if (!is_zero(back)) return back;
    const auto [nx, nz] = shore_normal(q, from, p, d);
    return {nx, nz};
}

}  // namespace

void step(Vehicle& v, WaterState& w, const world::WorldQuery& q, double throttle, double dt, bool shore_pass) {
    w.contact = 0;
    w.push = 0;
    const Point2 f = forward_of(v.heading);
    const double speed = vehicle::hypot(v.vx, v.vz);
    const Point2 d = speed > 0.4 && std::isfinite(speed) ? Point2{v.vx / speed, v.vz / speed} : f;
    const double alignment = dot(f, d);
    const double moved = std::isfinite(speed) ? speed * dt : 0.0;
    const double wall_reach = std::max(0.12 + moved, 0.55);
    const Point2 pose{v.x, v.z};

    // Shore.
    if (shore_pass) {
        const double shore_reach = std::max(0.2 + moved, 1.55);
        std::optional<std::pair<double, Point2>> best;
        for (const Point2& p : footprint_points(v, v.x, v.z, v.heading)) {
            if (!q.is_water(p.x, p.z)) {
                if (dry_land(q, p.x, p.z)) {
                    const world::ShoreHit s = q.nearest_shore(p.x, p.z);
                    const Point2 n = unit(s.dir_x, s.dir_z);
                    if (!is_zero(n) && (!best || s.distance < best->first)) best = std::pair{s.distance, n};
                }
                continue;
            }
            sweep_to_dry(q, p, d, shore_reach, best);
            if (alignment < 0.85) sweep_to_dry(q, p, f, shore_reach, best);
            const world::ShoreHit s = q.nearest_shore(p.x, p.z);
            const Point2 n = unit(s.dir_x, s.dir_z);
            if (s.distance >= 0.0 && s.distance < 0.55 && !is_zero(n)) {
                const double qx = p.x - (s.distance + 0.3) * n.x, qz = p.z - (s.distance + 0.3) * n.z;
                if (dry_land(q, qx, qz) && (!best || s.distance < best->first)) best = std::pair{s.distance, n};
            }
        }
        if (best) {
            contact_response(v, w, best->second.x, best->second.z, best->first, throttle, dt, shore_reach,
                             best->first < 0.45);
        }
    }

    // Walls.
    const double R = v.spec.W / 2.0, outer = R + wall_reach;
    for (const Point2& c : circle_centres(v, v.x, v.z, v.heading)) {
        const auto A = q.push_out(c.x, c.z, R);
        const auto B = q.push_out(c.x, c.z, outer);
        Point2 n{0, 0};
        double distance = 0.0;
        if (B) {
            if (A && A->depth > 0.0) {
                n = unit(A->normal_x, A->normal_z);
                distance = -A->depth;
            } else {
                n = unit(B->normal_x, B->normal_z);
                distance = wall_reach - B->depth;
            }
        } else if (!A) {
            if (q.blocked_near(c.x, c.z, R)) contact_response(v, w, -d.x, -d.z, -0.05, throttle, dt, wall_reach, false);
            continue;
        } else {
            continue;
        }
        if (!is_zero(n)) contact_response(v, w, n.x, n.z, distance, throttle, dt, wall_reach, false);
    }

    // Ground steps.
    {
        const double step_reach = std::max(0.12 + moved, 1.15);
        std::optional<double> gap;
        for (const Point2& p : footprint_points(v, v.x, v.z, v.heading)) {
            if (step_blocked(v, w, q, p.x, p.z, 0.15).first) {
                gap = -0.08;
                break;
            }
        }
        if (!gap) {
            for_steps(step_reach, [&](double s) {
                const double a = v.spec.L[1] + s;
                if (step_blocked(v, w, q, v.x + f.x * a, v.z + f.z * a, 0.15).first) {
                    gap = s;
                    return true;
                }
                return false;
            });
        }
        if (gap) contact_response(v, w, -f.x, -f.z, *gap, throttle, dt, step_reach, *gap < 0.25);
    }

    // Sight lines.
    if (!q.push_out(v.x, v.z, kPoseProbe)) {
        bool done = false;
        for (const Point2& p : footprint_points(v, v.x, v.z, v.heading)) {
            if (!q.line_of_sight(v.x, v.z, p.x, p.z)) {
                const Point2 n = sight_normal(q, pose, p, d);
                contact_response(v, w, n.x, n.z, 0.0, throttle, dt, 0.2, false);
                done = true;
                break;
            }
        }
        if (!done) {
            const double px = v.x + v.vx * dt, pz = v.z + v.vz * dt;
            const double ph = shore_pass ? v.heading : wrap_angle(v.heading + v.yaw_rate * dt);
            if (std::isfinite(px) && std::isfinite(pz) && !q.push_out(px, pz, kPoseProbe)) {
                for (const Point2& p : footprint_points(v, px, pz, ph)) {
                    if (!q.line_of_sight(px, pz, p.x, p.z)) {
                        const Point2 n = sight_normal(q, pose, p, d);
                        contact_response(v, w, n.x, n.z, 0.0, throttle, dt, 0.2, false);
                        done = true;
                        break;
                    }
                }
            }
        }
        if (!done) {
            const double reach = std::min(std::max(moved + 0.25, 0.25), 1.2);
            auto along_d = sight_sweep(v, q, v.x, v.z, v.heading, d.x, d.z, reach);
            Point2 e = d;
            if (alignment < 0.85) {
                auto along_f = sight_sweep(v, q, v.x, v.z, v.heading, f.x, f.z, reach);
                if (along_f && (!along_d || along_f->first < along_d->first)) {
                    along_d = along_f;
                    e = f;
                }
            }
            if (along_d) {
                const double s = along_d->first;
                const Point2 from{v.x + e.x * s, v.z + e.z * s};
                const Point2 p = along_d->second;
                Point2 n;
                if (auto hit = q.segment_hit(from.x, from.z, p.x, p.z); hit && !is_zero(unit(hit->normal_x, hit->normal_z))) {
                    n = unit(hit->normal_x, hit->normal_z);
                } else {
                    const auto [nx, nz] = shore_normal(q, from, p, d);
                    n = {nx, nz};
                }
                contact_response(v, w, n.x, n.z, s, throttle, dt, 0.2, false);
            }
        }
    }

    // Drive-on help.
    [&] {
        const Point2 A{v.x + f.x * (v.spec.L[1] + 1.15), v.z + f.z * (v.spec.L[1] + 1.15)};
        if (!q.is_water(A.x, A.z)) {
            const world::ShoreHit s = q.nearest_shore(A.x, A.z);
            const Point2 n = unit(s.dir_x, s.dir_z);
            if (!is_zero(n) && dot(n, f) < -0.25) return;
        }
        if (q.push_out(A.x, A.z, 0.35)) return;
        if (step_blocked(v, w, q, v.x, v.z, 0.6).first || step_blocked(v, w, q, A.x, A.z, 0.6).first) return;
        if (!(throttle > 0.5) || w.contact) return;
        for (const Point2& p : footprint_points(v, v.x, v.z, v.heading)) {
            if (!q.line_of_sight(v.x, v.z, p.x, p.z)) return;
        }
        if (!q.line_of_sight(v.x, v.z, A.x, A.z)) return;
        const Point2 lat = lateral_of(v.heading);
        const double fs = v.vx * f.x + v.vz * f.z, ls = v.vx * lat.x + v.vz * lat.z;
        if (fs < 0.0 || speed < 1.15) {
            const double k = std::max(fs, 1.25);
            v.vx = f.x * k + lat.x * ls;
            v.vz = f.z * k + lat.z * ls;
            w.lateral_speed = ls;
            w.contact = 1;
            w.push = 1;
        }
    }();

    if (w.contact) {
        w.contact_vx = v.vx;
        w.contact_vz = v.vz;
    }

    // Land ahead of a floating car.
    if (shore_pass && speed > 0.3) {
        const double nx = v.x + v.vx * dt, nz = v.z + v.vz * dt;
        bool dry = dry_land(q, nx, nz);
        if (!dry) {
            for (const Point2& p : footprint_points(v, nx, nz, v.heading)) dry = dry || dry_land(q, p.x, p.z);
        }
        if (dry) {
            const Point2 s = slide_direction(v, q, nx, nz);
            contact_response(v, w, s.x, s.z, -0.05, throttle, dt, 0.2, true);
            w.contact_vx = v.vx;
            w.contact_vz = v.vz;
        }
    }

    world_edge_contact(v, w, q, throttle, dt);

    // Overlap guard.
    {
        const double d0 = overlap_depth(v, q);
        const double px = v.x + v.vx * dt, pz = v.z + v.vz * dt;
        const double d1 = std::isfinite(px) && std::isfinite(pz)
                              ? at_pose(v, px, pz, v.heading, [&] { return overlap_depth(v, q); })
                              : d0;
        std::optional<Escape> push_with;
        bool push = false;
        if (d0 > 0.1) {
            const Escape e = escape_direction(v, q, 0.25);
            if (!(e.found && e.depth <= 0.1 && d1 <= 0.1)) {
                push = true;
                push_with = e;
            }
        } else if (d1 > 0.1) {
            const Escape e27 = at_pose(v, px, pz, v.heading, [&] { return escape_direction(v, q, 0.27); });
            if (!(e27.found && e27.depth <= 0.1)) {
                push = true;
                push_with = at_pose(v, px, pz, v.heading, [&] { return escape_direction(v, q, 0.25); });
            }
        }
        if (push) {
            Point2 n;
            const double s = vehicle::hypot(v.vx, v.vz);
            if (push_with && push_with->found) {
                n = {push_with->nx, push_with->nz};
            } else if (s > 0.3 && std::isfinite(s)) {
                n = {-v.vx / s, -v.vz / s};
            } else {
                n = {-f.x, -f.z};
            }
            contact_response(v, w, n.x, n.z, -0.05, throttle, dt, 0.3, true);
        }
    }
    v.speed = v.vx * f.x + v.vz * f.z;
}

std::optional<Impact> wall_sweep(Vehicle& v, WaterState& w, const world::WorldQuery& q, double dt) {
    if (!hull_active(v)) return std::nullopt;
    world_edge_contact(v, w, q, 0.0, dt);
    if (q.push_out(v.x, v.z, kPoseProbe)) return std::nullopt;
    const double speed = vehicle::hypot(v.vx, v.vz);
    Point2 dir = forward_of(v.heading);
    double L = 0.2;
    const bool moving = speed > 0.3 && std::isfinite(speed);
    if (moving) {
        dir = {v.vx / speed, v.vz / speed};
        L = std::min(speed * dt + 0.2, 1.2);
    }
    for (int i = 0;; ++i) {
        const double s = std::min(i * kSweepStep, L);
        const double sx = v.x + dir.x * s, sz = v.z + dir.z * s;
        if (q.push_out(sx, sz, kPoseProbe)) return std::nullopt;
        const double h = moving ? wrap_angle(v.heading + v.yaw_rate * s / speed) : v.heading;
        for (const Point2& p : footprint_points(v, sx, sz, h)) {
            if (q.line_of_sight(sx, sz, p.x, p.z)) continue;
            const auto hit = q.segment_hit(sx, sz, p.x, p.z);
            if (!hit) continue;
            const double W = v.vx * hit->normal_x + v.vz * hit->normal_z;
            const double allowed = s == 0.0 ? 0.0 : std::max((s - 0.05) / std::max(dt, 1e-4), 0.0);
            if (-W > allowed) {
                v.vx += hit->normal_x * (-allowed - W);
                v.vz += hit->normal_z * (-allowed - W);
                v.speed = v.vx * std::sin(v.heading) + v.vz * std::cos(v.heading);
                if (W <= -6.0) {
                    return Impact{p.x + hit->normal_x * hit->depth, p.z + hit->normal_z * hit->depth, hit->normal_x,
                                  hit->normal_z, -W};
                }
            }
            return std::nullopt;
        }
        if (s >= L - 1e-6) return std::nullopt;
    }
}

double overlap_depth(const Vehicle& v, const world::WorldQuery& q) {
    const double y = v.y, bottom = band_bottom(v, y), top = band_top(v, y);
    double depth = 0.0;
    if (v.afloat && dry_land(q, v.x, v.z)) depth = std::max(q.terrain_height(v.x, v.z) + 1.0, 0.0);
    const auto fp = footprint_points(v, v.x, v.z, v.heading);
    for (const Point2& p : fp) {
        if (auto deck = q.ground_contact(p.x, p.z, y); deck && (v.afloat || deck->underside > y + v.spec.r)) {
            depth = std::max(depth, std::max(std::min(top, deck->top) - std::max(bottom, deck->underside), 0.0));
        }
        if (v.afloat && !q.is_water(p.x, p.z)) {
            const double t = q.terrain_height(p.x, p.z);
            if (t > bottom + 0.1 && t > 0.0) depth = std::max(depth, t - bottom);
        }
    }
    for (const Point2& c : circle_centres(v, v.x, v.z, v.heading)) {
        if (auto hit = q.push_out(c.x, c.z, v.spec.W / 2.0)) depth = std::max(depth, hit->depth);
    }
    if (q.push_out(v.x, v.z, kPoseProbe)) return depth;
    for (const Point2& p : fp) {
        if (!q.line_of_sight(v.x, v.z, p.x, p.z)) {
            depth = std::max(depth, std::max(vehicle::hypot(p.x - v.x, p.z - v.z), 0.2));
        }
    }
    return depth;
}

DepthBreakdown depth_breakdown(const Vehicle& v, const world::WorldQuery& q) {
    DepthBreakdown b;
    const double y = v.y, bottom = band_bottom(v, y), top = band_top(v, y);
    const auto fp = footprint_points(v, v.x, v.z, v.heading);
    for (const Point2& p : fp) {
        if (auto deck = q.ground_contact(p.x, p.z, y); deck && (v.afloat || deck->underside > y + v.spec.r)) {
            b.deck = std::max(b.deck, std::max(std::min(top, deck->top) - std::max(bottom, deck->underside), 0.0));
        }
        if (v.afloat && !q.is_water(p.x, p.z)) {
            const double t = q.terrain_height(p.x, p.z);
            if (t > bottom + 0.1 && t > 0.0) b.bank = std::max(b.bank, t - bottom);
        }
    }
    b.wall = max_wall_depth(v, q, v.x, v.z, v.heading, v.spec.W / 2.0);
    if (!q.push_out(v.x, v.z, kPoseProbe)) {
        for (const Point2& p : fp) b.los = b.los || !q.line_of_sight(v.x, v.z, p.x, p.z);
    }
    return b;
}

bool pose_clear(const Vehicle& v, const world::WorldQuery& q, double x, double z, double heading, double y) {
    const double bottom = band_bottom(v, y), top = band_top(v, y);
    for (const Point2& p : footprint_points(v, x, z, heading)) {
        if (auto deck = q.ground_contact(p.x, p.z, y)) {
            if (std::min(top, deck->top) - std::max(bottom, deck->underside) > 0.05) return false;
        }
        if (!q.line_of_sight(x, z, p.x, p.z)) return false;
    }
    for (const Point2& c : circle_centres(v, x, z, heading)) {
        if (auto hit = q.push_out(c.x, c.z, v.spec.W / 2.0); hit && hit->depth > 0.05) return false;
    }
    return true;
}

double max_wall_depth(const Vehicle& v, const world::WorldQuery& q, double x, double z, double heading, double radius) {
    double depth = 0.0;
    for (const Point2& c : circle_centres(v, x, z, heading)) {
        if (auto hit = q.push_out(c.x, c.z, radius)) depth = std::max(depth, hit->depth);
    }
    return depth;
}

double deck_intrusion(const Vehicle& v, const world::WorldQuery& q) {
    const double bottom = band_bottom(v, v.y), b = band_top(v, v.y);
    double worst = 0.0;
    for (const Point2& p : footprint_points(v, v.x, v.z, v.heading)) {
        const auto [found, g] = ground_probe(v, q, p.x, p.z, v.y);
        if (found && g < b) worst = std::max(worst, b - std::max(g, bottom));
    }
    return worst;
}

bool pose_blocked(const Vehicle& v, const world::WorldQuery& q, double x, double z, double heading) {
    if (q.push_out(x, z, kPoseProbe)) return true;
    for (const Point2& p : footprint_points(v, x, z, heading)) {
        if (!q.line_of_sight(x, z, p.x, p.z)) return true;
    }
    return false;
}

bool point_blocked(const Vehicle& v, const WaterState& w, const world::WorldQuery& q, double x, double z) {
    if (v.afloat && dry_land(q, x, z)) return true;
    if (q.push_out(x, z, 0.35)) return true;
    if (step_blocked(v, w, q, x, z, 0.3).first) return true;
    if (!q.line_of_sight(v.x, v.z, x, z)) return true;
    const auto edge = world_edge_distance(q, x, z);
    return edge && edge->distance < 0.5;
}

Escape escape_direction(Vehicle& v, const world::WorldQuery& q, double step_len) {
    Escape out;
    const double d0 = overlap_depth(v, q);
    if (!(d0 > 0.1)) return out;
    const Point2 f = forward_of(v.heading), lat = lateral_of(v.heading), back = back_direction(v);
    Point2 candidates[8];
    if (auto hit = q.push_out(v.x, v.z, v.spec.W / 2.0)) candidates[0] = {hit->normal_x, hit->normal_z};
    candidates[1] = back;
    candidates[2] = {-back.x, -back.z};
    candidates[3] = lat;
    candidates[4] = {-lat.x, -lat.z};
    const world::ShoreHit shore = q.nearest_shore(v.x, v.z);
    candidates[5] = {shore.dir_x, shore.dir_z};
    candidates[6] = {-shore.dir_x, -shore.dir_z};
    candidates[7] = {-f.x, -f.z};
    for (const Point2& c : candidates) {
        const Point2 n = unit(c.x, c.z);
        if (is_zero(n)) continue;
        const double depth =
            at_pose(v, v.x + n.x * step_len, v.z + n.z * step_len, v.heading, [&] { return overlap_depth(v, q); });
        if (depth < d0 - 0.005 && (!out.found || depth < out.depth)) {
            out = Escape{true, depth, n.x, n.z};
        }
    }
    return out;
}

}  // namespace hull

}  // namespace dv::vehicle
