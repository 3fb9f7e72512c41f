#include "dv-game/game/camera.hpp"

#include "dv-vehicle/maths.hpp"
#include "dv-world/world.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dv::game {
namespace {

using V3 = std::array<double, 3>;

double wrap(double a) { return vehicle::wrap_angle(a); }
double smooth(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}
double plain_lag(double value, double target, double rate, double dt) {
    return value + (target - value) * (1.0 - std::exp(-rate * dt));
}
// The exact response of a first-order lag to a target that moved linearly from `start` to `target`.
double ramp_lag(double value, double start, double target, double rate, double dt) {
    const double k = rate * dt;
    if (k <= 1e-9) return value;
    const double n = (target - start) / k;
    return target - n + std::exp(-k) * (value - start + n);
}

std::array<float, 3> to_f(const V3& v) { return {float(v[0]), float(v[1]), float(v[2])}; }

// The circle probe against the obstacle grid: the summed push-out when blocked.
std::optional<std::array<double, 2>> circle_blocked(const world::World& world, double x, double z, double r) {
    const auto push = world.obstacles.push_out_circle(x, z, r);
    if (!push) return std::nullopt;
    return std::array<double, 2>{push->push_x, push->push_z};
}

std::array<float, 3> rotate(const std::array<float, 4>& q, std::array<float, 3> v) {
    const auto r = vehicle::quat_rotate(q, {v[0], v[1], v[2]});
    return {float(r[0]), float(r[1]), float(r[2])};
}

std::array<float, 4> conjugate(const std::array<float, 4>& q) { return {-q[0], -q[1], -q[2], q[3]}; }

// Pulls the work eye in along the line from the subject where the obstacle grid blocks it. Without
// passage boxes and wall loops only the circle march, the pull-in and the final push apply.
void collide_view_line(GameCamera& cam, double sx, double sz, double dt, const world::World& world) {
    const double wx = cam.work_eye[0] + cam.origin_x, wz = cam.work_eye[2] + cam.origin_z;
    const double a = std::hypot(wx - sx, wz - sz);
    const double p0 = cam.pulled_distance;
    if (a > 1.0) {
        const double ux = (wx - sx) / a, uz = (wz - sz) / a;
        cam.steer_weight = 0.0;
        cam.threading = false;
        const double wall = a;
        double candidate = wall;
        for (double w = 0.8; w <= a + 1.3; w += 0.4) {
            if (!circle_blocked(world, sx + ux * w, sz + uz * w, 0.45)) continue;
            double lower = std::max(w - 0.4, 0.0), upper = w;
            for (int i = 0; i < 3; ++i) {
                const double mid = 0.5 * (lower + upper);
                if (circle_blocked(world, sx + ux * mid, sz + uz * mid, 0.45)) upper = mid;
                else lower = mid;
            }
            candidate = std::min(wall, std::max(std::max(upper - 0.9, 0.0), std::min(a, 1.6)));
            break;
        }
        std::optional<double> used;
        const double p = p0;
        if (candidate < a - 1e-6) {
            const double release = p > 0.0 ? p + (a - p) * (1.0 - std::exp(-3.0 * dt)) : candidate;
            used = std::min(candidate, release);
        } else if (p > 0.0) {
            const double next = p + (a - p) * (1.0 - std::exp(-3.0 * dt));
            if (next < a - 0.01) used = next;
        }
        if (used) {
            cam.pulled_distance = std::max(*used, 0.001);
            cam.work_eye[0] = float(sx + ux * *used - cam.origin_x);
            cam.work_eye[2] = float(sz + uz * *used - cam.origin_z);
        } else {
            cam.pulled_distance = 0.0;
        }
    } else {
        cam.pulled_distance = 0.0;
    }
    // Final push out of whatever the eye itself stands in.
    const double ex = cam.work_eye[0] + cam.origin_x, ez = cam.work_eye[2] + cam.origin_z;
    if (const auto push = circle_blocked(world, ex, ez, 0.45)) {
        cam.work_eye[0] = float(ex + (*push)[0] - cam.origin_x);
        cam.work_eye[2] = float(ez + (*push)[1] - cam.origin_z);
    }
}

}  // namespace

GameCamera GameCamera::make(std::uint64_t seed) {
    GameCamera c;
    c.rng = core::Pcg32::make(seed, kShakeStream);
    return c;
}

std::string_view GameCamera::cycle_view() {
    switch (view) {
        case 0: view = 4; break;  // follow -> close
        case 4: view = 5; break;  // close -> hood
        case 5: view = 2; break;  // hood -> bumper
        default: view = 0; break; // bumper, far and top -> follow
    }
    return view_key();
}

bool GameCamera::select_view(std::string_view key) {
    for (std::uint8_t i = 0; i < kCameraViews.size(); ++i) {
        if (kCameraViews[i].key == key) {
            view = i;
            return true;
        }
    }
    return false;
}

void GameCamera::snap(const CameraSubject& s) {
    const auto& v = kCameraViews[view];
    yaw = s.heading;
    smoothed_y = s.y;
    speed_blend = smooth((3.6 * s.speed - 70.0) / 80.0);
    work_eye = {float(s.x - std::sin(s.heading) * v.distance - origin_x), float(s.y + v.height),
                float(s.z - std::cos(s.heading) * v.distance - origin_z)};
    prev_yaw_target.reset();
    prev_subject_y.reset();
    prev_distance.reset();
    prev_raw_eye.reset();
    prev_sample.reset();
    prev_sample_velocity.reset();
    smoothed_distance = jolt_x = jolt_z = slide_blend = reverse_blend = ground_blend = yaw_lead = 0.0;
    steer_weight = pulled_distance = 0.0;
    vehicle_raise = vehicle_pull = 0.0f;
    threading = false;
}

void GameCamera::shift_origin(double x, double z) {
    const float dx = float(origin_x - x), dz = float(origin_z - z);
    work_eye[0] += dx;
    work_eye[2] += dz;
    eye[0] += dx;
    eye[2] += dz;
    if (prev_raw_eye) {
        (*prev_raw_eye)[0] += dx;
        (*prev_raw_eye)[2] += dz;
    }
    origin_x = x;
    origin_z = z;
}

std::array<float, 4> look_rotation(std::array<float, 3> eye, std::array<float, 3> look, std::array<float, 3> up) {
    V3 f{double(look[0]) - eye[0], double(look[1]) - eye[1], double(look[2]) - eye[2]};
    const double len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    if (!(len > 0.0) || !std::isfinite(len)) return {0.0f, 0.0f, 0.0f, 1.0f};
    for (auto& c : f) c /= len;
    auto cross = [](const V3& a, const V3& b) {
        return V3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto len2 = [](const V3& a) { return a[0] * a[0] + a[1] * a[1] + a[2] * a[2]; };
    V3 u{up[0], up[1], up[2]};
    V3 s = cross(f, u);
    if (len2(s) < 1e-12) s = cross(f, V3{0, 0, 1});
    if (len2(s) < 1e-12) s = cross(f, V3{1, 0, 0});
    const double sl = std::sqrt(len2(s));
    for (auto& c : s) c /= sl;
    u = cross(s, f);
    // Columns: x = s, y = u, z = -f.
    const double m00 = s[0], m01 = u[0], m02 = -f[0];
    const double m10 = s[1], m11 = u[1], m12 = -f[1];
    const double m20 = s[2], m21 = u[2], m22 = -f[2];
    double qx, qy, qz, qw;
    const double trace = m00 + m11 + m22;
    if (trace > 0.0) {
        const double t = std::sqrt(trace + 1.0) * 2.0;
        qw = 0.25 * t;
        qx = (m21 - m12) / t;
        qy = (m02 - m20) / t;
        qz = (m10 - m01) / t;
    } else if (m00 > m11 && m00 > m22) {
        const double t = std::sqrt(1.0 + m00 - m11 - m22) * 2.0;
        qw = (m21 - m12) / t;
        qx = 0.25 * t;
        qy = (m01 + m10) / t;
        qz = (m02 + m20) / t;
    } else if (m11 > m22) {
        const double t = std::sqrt(1.0 + m11 - m00 - m22) * 2.0;
        qw = (m02 - m20) / t;
        qx = (m01 + m10) / t;
        qy = 0.25 * t;
        qz = (m12 + m21) / t;
    } else {
        const double t = std::sqrt(1.0 + m22 - m00 - m11) * 2.0;
        qw = (m10 - m01) / t;
        qx = (m02 + m20) / t;
        qy = (m12 + m21) / t;
        qz = 0.25 * t;
    }
    const double n = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
    return {float(qx / n), float(qy / n), float(qz / n), float(qw / n)};
}

void camera_update(GameCamera& cam, double dt, const CameraSubject& s, const world::World& world) {
    // 1. View and kind.
    cam.clock += dt;
    const auto& v = kCameraViews[std::min<std::size_t>(cam.view, kCameraViews.size() - 1)];
    const bool chase = v.kind == 0, overhead = v.kind == 3, fixed = !chase;
    const double planar = std::hypot(s.vx, s.vz);

    // 2. Slide lead.
    const bool slide_on = planar > 4.0 && s.sliding && s.speed > 2.0;
    cam.slide_blend = plain_lag(cam.slide_blend, slide_on ? 1.0 : 0.0, 3.0, dt);
    const bool leading = planar > 4.0 && cam.slide_blend > 0.001;
    const double target =
        leading ? s.heading + cam.slide_blend * std::clamp(0.3 * wrap(std::atan2(s.vx, s.vz) - s.heading), -0.2, 0.2)
                : s.heading;

    // 3. Yaw.
    const double err = wrap(target - cam.yaw);
    const double yaw_goal = cam.yaw + err;
    const double yaw_rate = fixed ? 30.0 : (std::abs(err) <= 1.6 ? 14.0 : 30.0);
    const double yaw_start = (std::abs(err) <= 1.6 && cam.prev_yaw_target)
                                 ? yaw_goal - wrap(target - *cam.prev_yaw_target)
                                 : yaw_goal;
    cam.yaw = ramp_lag(cam.yaw, yaw_start, yaw_goal, yaw_rate, dt);
    cam.prev_yaw_target = target;

    // 4.-6. Reverse and speed blends.
    const double rev_target = (chase && !s.afloat && s.speed < -2.5) ? 1.0 : 0.0;
    cam.reverse_blend = plain_lag(cam.reverse_blend, rev_target, rev_target > cam.reverse_blend ? 2.0 : 3.0, dt);
    const double scale = std::max(s.follow_height / 1.45, 1.0);
    const double spd_target = (chase && !s.afloat) ? smooth((3.6 * s.speed - 70.0) / 80.0) : 0.0;
    const double spd_rate = spd_target > cam.speed_blend ? 1.5 : (spd_target == 0.0 ? 2.5 : 1.0);
    cam.speed_blend = plain_lag(cam.speed_blend, spd_target, spd_rate, dt);
    if (cam.speed_blend < 1e-6) cam.speed_blend = 0.0;

    // 7. Distance, eye height and look height.
    double L = v.distance, H = v.height, look_h = v.look_height;
    if (chase) {
        L = v.distance * std::max(s.length / 4.1, 1.0) + std::min(0.03 * std::abs(s.speed), 1.3) + 1.2 * cam.reverse_blend;
        H = v.height * std::pow(scale, 1.6) + 0.8 * cam.reverse_blend + 1.2 * cam.speed_blend;
        look_h = v.look_height * scale - cam.speed_blend;
    } else if (!overhead) {
        H = v.height * scale;
        look_h = v.look_height * scale;
    }

    // 8. Wall probe behind the subject.
    const double fx = std::sin(cam.yaw), fz = std::cos(cam.yaw);
    if (!overhead && L >= 1.5 && !cam.threading) {
        for (double o = 1.5; o <= L; o += 0.75) {
            if (circle_blocked(world, s.x - fx * o, s.z - fz * o, 0.4)) {
                L = std::max(o - 0.75, 3.2);
                break;
            }
        }
    }

    // 9. Smoothed height.
    if (fixed) {
        cam.smoothed_y = s.y;
    } else if (std::abs(s.y - cam.smoothed_y) > 6.0) {
        cam.smoothed_y = s.y;
    } else {
        cam.smoothed_y = ramp_lag(cam.smoothed_y, cam.prev_subject_y.value_or(s.y), s.y, 5.0, dt);
    }
    cam.prev_subject_y = s.y;

    // 10. Jolt absorption.
    double px = s.x, pz = s.z;
    if (chase) {
        const bool near_prev = cam.prev_sample && std::hypot(s.x - (*cam.prev_sample)[0], s.z - (*cam.prev_sample)[1]) <= 6.0;
        if (near_prev && dt > 0.0) {
            const auto pv = cam.prev_sample_velocity.value_or(std::array<double, 2>{s.vx, s.vz});
            const double dx = s.x - (*cam.prev_sample)[0] - 0.5 * (pv[0] + s.vx) * dt;
            const double dz = s.z - (*cam.prev_sample)[1] - 0.5 * (pv[1] + s.vz) * dt;
            const double e = std::hypot(dx, dz);
            if (e - 2.5 * dt > 0.0) {
                cam.jolt_x -= dx * (e - 2.5 * dt) / e;
                cam.jolt_z -= dz * (e - 2.5 * dt) / e;
            }
            const double decay = std::exp(-5.0 * dt);
            cam.jolt_x *= decay;
            cam.jolt_z *= decay;
            const double j = std::hypot(cam.jolt_x, cam.jolt_z);
            if (j > 1.5) {
                cam.jolt_x *= 1.5 / j;
                cam.jolt_z *= 1.5 / j;
            }
        } else {
            cam.jolt_x = cam.jolt_z = 0.0;
        }
        cam.prev_sample = std::array<double, 2>{s.x, s.z};
        cam.prev_sample_velocity = std::array<double, 2>{s.vx, s.vz};
        px += cam.jolt_x;
        pz += cam.jolt_z;
    } else {
        cam.jolt_x = cam.jolt_z = 0.0;
        cam.prev_sample.reset();
        cam.prev_sample_velocity.reset();
    }

    // 11.-12. Raw eye and work eye.
    const std::array<float, 3> raw{float(px - fx * L - cam.origin_x), float(H + cam.smoothed_y),
                                   float(pz - fz * L - cam.origin_z)};
    if (v.kind == 2) {
        cam.work_eye = raw;
    } else if (overhead) {
        const bool near = cam.prev_raw_eye && std::hypot(std::hypot((*cam.prev_raw_eye)[0] - raw[0],
                                                                    (*cam.prev_raw_eye)[1] - raw[1]),
                                                         (*cam.prev_raw_eye)[2] - raw[2]) <= 6.0;
        const auto start = near ? *cam.prev_raw_eye : raw;
        for (int i = 0; i < 3; ++i) cam.work_eye[i] = float(ramp_lag(cam.work_eye[i], start[i], raw[i], 3.0, dt));
    } else {
        const bool near_y = cam.prev_raw_eye && std::abs((*cam.prev_raw_eye)[1] - raw[1]) <= 6.0;
        cam.work_eye[1] = float(ramp_lag(cam.work_eye[1], near_y ? (*cam.prev_raw_eye)[1] : raw[1], raw[1], 14.0, dt));
        if (cam.smoothed_distance <= 0.0) cam.smoothed_distance = L;
        else cam.smoothed_distance = ramp_lag(cam.smoothed_distance, cam.prev_distance.value_or(L), L, 14.0, dt);
        cam.prev_distance = L;
        cam.work_eye[0] = float(px - fx * cam.smoothed_distance - cam.origin_x);
        cam.work_eye[2] = float(pz - fz * cam.smoothed_distance - cam.origin_z);
    }
    cam.prev_raw_eye = raw;

    // 13.-14. View-line collision (no passage footprints: clearance 0).
    if (!overhead) collide_view_line(cam, s.x, s.z, dt, world);

    // 15. Eye floor.
    std::array<double, 3> e{cam.work_eye[0], cam.work_eye[1], cam.work_eye[2]};
    double floor = -std::numeric_limits<double>::infinity();
    if (chase && !s.afloat) {
        const double hd = std::hypot(e[0] + cam.origin_x - s.x, e[2] + cam.origin_z - s.z);
        const double gt = smooth(0.9 + 0.5 * s.length + 1.0 - hd);
        cam.ground_blend = plain_lag(cam.ground_blend, gt, gt > cam.ground_blend ? 14.0 : 3.0, dt);
        e[1] = std::max(e[1], s.y + (s.follow_height + 1.6) * cam.ground_blend);
        const double rx = e[0] + cam.origin_x - s.x, rz = e[2] + cam.origin_z - s.z;
        const double along = rx * s.sin_heading + rz * s.cos_heading;
        const double across = rx * s.cos_heading - rz * s.sin_heading;
        if (std::abs(along) < 0.5 * s.length + 0.3 && std::abs(across) < 1.3) e[1] = std::max(e[1], s.y + s.follow_height + 0.6);
        floor = world.support_height(e[0] + cam.origin_x, e[2] + cam.origin_z, std::max(e[1], s.y + 1.0)) + 0.5;
    } else if (s.afloat) {
        floor = std::max(s.y + 0.8, -0.7);
    }
    e[1] = std::max({e[1], s.y + (s.afloat ? 0.8 : 0.6), floor});

    // 16. Ceilings: bridge decks over a floating subject.
    if (chase && s.afloat) {
        double limit = std::numeric_limits<double>::infinity();
        if (const auto d = world.deck_contact(e[0] + cam.origin_x, e[2] + cam.origin_z, s.y)) limit = std::min(limit, d->underside - 0.25);
        if (const auto d = world.deck_contact(s.x, s.z, s.y)) limit = std::min(limit, d->underside - 0.25);
        if (std::isfinite(limit)) e[1] = std::min(e[1], std::max(limit, -0.8));
    }

    // 17. Yaw lead into turns.
    const double lead_target = (chase && s.speed > 3.0 && !leading) ? std::clamp(0.08 * s.turn, -0.07, 0.07) : 0.0;
    cam.yaw_lead = plain_lag(cam.yaw_lead, lead_target, 10.0, dt);

    // 18. Look point.
    const double look_dir = fixed ? s.heading : cam.yaw + cam.yaw_lead;
    const double look_dist = v.look_ahead + (chase ? 5.0 * cam.ground_blend + 4.0 * cam.speed_blend : 0.0);
    const double bx = chase ? px : s.x, bz = chase ? pz : s.z, by = chase ? cam.smoothed_y : s.y;
    V3 look{bx + std::sin(look_dir) * look_dist - cam.origin_x, look_h + by, bz + std::cos(look_dir) * look_dist - cam.origin_z};

    // 19. Shakes on a copy of the work eye.
    if (s.shake > 0.0) {
        e[0] += std::sin(83.0 * cam.clock) * 0.022 * s.shake;
        e[1] += std::sin(109.0 * cam.clock) * 0.022 * s.shake * 0.6;
    }
    if (s.impact > 0.8 && cam.prev_impact <= 0.8) cam.kick = std::max(cam.kick, 0.15);
    cam.prev_impact = s.impact;
    if (chase) {
        if (s.rumble > 0.5 && cam.prev_rumble <= 0.5) cam.kick = std::max(cam.kick, 0.09);
        if (s.rumble > 0.0) {
            e[0] += std::sin(71.0 * cam.clock) * 0.012 * s.rumble;
            e[1] += std::sin(97.0 * cam.clock) * 0.012 * s.rumble * 0.7;
        }
    }
    cam.prev_rumble = s.rumble;
    if (cam.kick > 0.01) {
        const double jx = cam.kick * (cam.rng.next_f32() - 0.5);
        const double jy = cam.kick * (cam.rng.next_f32() - 0.5);
        if (overhead || !circle_blocked(world, e[0] + jx + cam.origin_x, e[2] + cam.origin_z, 0.3)) e[0] += jx;
        e[1] += jy;
        cam.kick *= std::exp(-8.0 * dt);
    }

    // 20. Scripted view.
    if (cam.scripted) {
        e = {cam.scripted->eye[0] - cam.origin_x, cam.scripted->eye[1], cam.scripted->eye[2] - cam.origin_z};
        look = {cam.scripted->look[0] - cam.origin_x, cam.scripted->look[1], cam.scripted->look[2] - cam.origin_z};
    }

    // 21. Roll.
    const double roll_target = std::clamp(-0.4 * s.lean, -0.22, 0.22);
    cam.roll = plain_lag(cam.roll, roll_target, 5.0, dt);
    if (roll_target == 0.0 && std::abs(cam.roll) < 1e-4) cam.roll = 0.0;

    // 22. Blend toward a pose the game asked for.
    if (cam.blend && !cam.scripted) {
        const double w = cam.blend->weight;
        const V3 be{cam.blend->eye[0] - cam.origin_x, cam.blend->eye[1], cam.blend->eye[2] - cam.origin_z};
        const V3 bl{cam.blend->look[0] - cam.origin_x, cam.blend->look[1], cam.blend->look[2] - cam.origin_z};
        for (int i = 0; i < 3; ++i) {
            e[i] = e[i] * w + be[i] * (1.0 - w);
            look[i] = look[i] * w + bl[i] * (1.0 - w);
        }
    }

    // 23.-24. Up vector and output.
    if (overhead) cam.up = {float(std::sin(s.heading)), 0.0f, float(std::cos(s.heading))};
    else if (cam.roll != 0.0)
        cam.up = {float(std::cos(s.heading) * std::sin(cam.roll)), float(std::cos(cam.roll)),
                  float(-std::sin(s.heading) * std::sin(cam.roll))};
    else cam.up = {0.0f, 1.0f, 0.0f};
    cam.eye = to_f(e);
    cam.orientation = look_rotation(cam.eye, to_f(look), cam.up);

    // 25. Field of view.
    const double fv = std::min(std::abs(s.speed) / 36.0, 1.0);
    double fov_target = 60.0 + 7.0 * fv * (2.0 - fv) + 4.0 * std::clamp(s.shake, 0.0, 1.0) + (s.sliding ? 1.5 : 0.0) +
                        5.0 * std::clamp(s.fov_boost, 0.0, 1.0);
    if (chase) fov_target -= 2.8 * cam.speed_blend;
    cam.impact_out = 2.5 * std::clamp(s.impact, 0.0, 1.0);
    if (std::abs(cam.fov - fov_target) > 0.05) cam.fov = plain_lag(cam.fov, fov_target, s.fast_fov ? 9.0 : 3.0, dt);
}

void GameCamera::avoid_vehicles(double dt, std::array<float, 3> p, std::span<const CameraObstacle> vehicles) {
    const bool chase = kCameraViews[view].kind == 0;
    if (!chase || scripted || blend) {
        vehicle_raise = vehicle_pull = 0.0f;
        return;
    }
    const std::array<float, 3> e0 = eye;
    const float h = std::hypot(e0[0] - p[0], e0[2] - p[2]);
    if (h < 0.001f) return;
    const auto fwd = rotate(orientation, {0.0f, 0.0f, -1.0f});
    const float dist = std::max(std::hypot(std::hypot(e0[0] - p[0], e0[1] - p[1]), e0[2] - p[2]), 4.0f);
    const std::array<float, 3> q{e0[0] + fwd[0] * dist, e0[1] + fwd[1] * dist, e0[2] + fwd[2] * dist};
    const double base = h - 2.6;
    auto local = [](const CameraObstacle& v, std::array<float, 3> pt) {
        return rotate(conjugate(v.rotation), {pt[0] - v.position[0], pt[1] - v.position[1], pt[2] - v.position[2]});
    };
    double raise = 0.0, pull_max = 0.0;
    const std::size_t n = std::min<std::size_t>(vehicles.size(), 8);
    for (std::size_t i = 0; i < n; ++i) {
        const auto a = local(vehicles[i], {p[0], p[1] + 0.9f, p[2]});
        const auto b = local(vehicles[i], e0);
        double tmin = 0.0, tmax = 1.0;
        if (std::abs(a[0]) < 1.2f && std::abs(a[2]) < 2.6f) tmin = 2.0;
        bool hit = true;
        for (int axis : {0, 2}) {
            const double half = axis == 0 ? 1.2 : 2.6;
            const double d = double(b[axis]) - a[axis];
            if (std::abs(d) < 1e-6) {
                if (std::abs(a[axis]) > half) hit = false;
                continue;
            }
            const double t1 = (half - a[axis]) / d, t2 = (-half - a[axis]) / d;
            tmax = std::min(tmax, std::max(t1, t2));
            tmin = std::max(tmin, std::min(t1, t2));
        }
        const double wv = smooth(1.0 - std::max(std::abs(b[2]) - 2.8, 0.0) / 3.5) *
                          smooth(1.0 - std::max(std::abs(b[0]) - 1.4, 0.0) / 0.6);
        double need = std::max(4.15 - b[1], 0.0) * wv;
        auto y_at = [&](double t) { return a[1] + (double(b[1]) - a[1]) * t; };
        std::optional<double> pull;
        if (hit && tmin <= tmax && std::min(y_at(tmin), y_at(tmax)) < 2.15) {
            const double o = h * tmin - 0.35;
            const double pw = smooth((o - 2.6) / 1.5);
            const double lift = (1.0 - pw) * ((2.15 - a[1]) / std::max(tmin, 0.05) + a[1] - b[1]);
            need = std::min(std::max(need, lift), 4.0);
            pull = (std::max(h - o, 0.0) - base) * pw + base;
        } else if (need > 0.0) {
            need = std::min(need, 4.0);
            pull = wv * base;
        } else {
            continue;
        }
        raise = std::max(raise, need);
        pull_max = std::max(pull_max, *pull);
    }
    vehicle_raise = float(plain_lag(vehicle_raise, raise, raise > vehicle_raise ? 7.0 : 2.0, dt));
    vehicle_pull = float(plain_lag(vehicle_pull, pull_max, pull_max > vehicle_pull ? 7.0 : 2.0, dt));
    if (vehicle_raise < 0.001f && vehicle_pull < 0.001f) vehicle_raise = vehicle_pull = 0.0f;
    const float hd = std::max(h - vehicle_pull, std::min(h, 2.6f));
    std::array<float, 3> moved{p[0] + (e0[0] - p[0]) * hd / h, e0[1] + vehicle_raise, p[2] + (e0[2] - p[2]) * hd / h};
    for (std::size_t i = 0; i < n; ++i) {
        const auto l = local(vehicles[i], moved);
        if (std::abs(l[0]) < 1.05f && std::abs(l[2]) < 2.45f && l[1] > -0.5f && l[1] < 2.15f) {
            const float lift = vehicles[i].position[1] + 2.15f - moved[1];
            moved[1] += lift;
            vehicle_raise += lift;
        }
    }
    if (moved == e0) return;
    eye = moved;
    orientation = look_rotation(eye, q, up);
}

}  // namespace dv::game
