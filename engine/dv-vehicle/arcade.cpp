#include "dv-vehicle/maths.hpp"
#include "dv-vehicle/vehicle.hpp"
#include "dv-world/world_query.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

namespace {

constexpr double kG = 9.81;
constexpr int kImpulseIterations = 4;

double sign(double v) { return v > 0.0 ? 1.0 : v < 0.0 ? -1.0 : 0.0; }

}  // namespace

DriveResult Vehicle::arcade_step(double dt, const DriveInput& in) {
    if (!std::isfinite(dt) || dt < 0.0) dt = 0.0;
    wheel_slip = 0.0;
    const double fx = in.forward_x, fz = in.forward_z;
    const double m = in.vx * fx + in.vz * fz;
    const double limit = max_steer_at_speed(m);
    const double t = clamp_finite(in.steer, -1.0, 1.0);
    const double rate = handling.steer_rate * (std::fabs(steer_state) > std::fabs(t) ? 9.0 : 7.0);
    const double max_move = rate * dt;
    steer_state += std::clamp(t - steer_state, -max_move, max_move);
    const double a = limit * steer_state;
    const double T = clamp_finite(in.throttle, 0.0, 1.0);
    const double B = clamp_finite(in.brake, 0.0, 1.0);
    boost_active = false;

    DriveResult r{in.vx, in.vz, in.yaw_rate, T, B, m, 0};
    if (!in.on_ground) return r;

    double F = 0.0;
    if (T > 0.0 && m < -0.5) {
        F = handling.brake * T;
    } else if (T > 0.0) {
        const double ratio = top_speed > 0.0 ? std::max(m, 0.0) / top_speed : 0.0;
        F = handling.accel * T * std::max(1.0 - ratio * ratio * ratio, 0.0);
    }
    if (B > 0.0 && m > 0.5) {
        F -= handling.brake * B;
    } else if (B > 0.0 && m > -8.0 && m <= 0.5 && T == 0.0) {
        F -= 6.0 * B;
    }
    if (in.buttons[0] && m > 0.5) F -= 5.0;
    if (T == 0.0 && B == 0.0) {
        const double stop = dt > 0.0 ? std::fabs(m) / dt : 0.0;
        F -= sign(m) * std::min(stop, 0.9 + 0.0018 * m * m);
    }
    double u = m + dt * (F - 0.00015 * m * std::fabs(m));
    if (m > 0.5 && B > 0.0) u = std::max(u, 0.0);
    if (u > top_speed) u = std::max(top_speed, m - 4.0 * dt);

    const double J = handling.grip * (1.0 + std::min(0.00028 * u * u, 0.55));
    double front_c = in.spun ? 0.35 : (1.0 - 0.15 * B) * J;
    double rear_c = in.spun ? 0.25 : (1.0 - 0.25 * B) * 1.1 * J;
    if (in.slippery) {
        front_c *= 0.15;
        rear_c *= 0.15;
    }
    const double mass = handling.mass;
    const double loads = in.front_load + in.rear_load;
    const double share = std::isfinite(loads) ? in.front_load / std::max(loads, 1.0) : 0.0;
    double N = std::max(std::isfinite(share) ? share : 0.0, 0.3) * mass;
    if (N == 0.0) N = 0.5 * mass;
    const double P = front_c * kG * N * dt;
    const double O = rear_c * kG * (mass - N) * dt;

    // Planar rigid body with two lateral contacts on the forward axis.
    const double h = in.heading;
    const double dfx = std::cos(h + a), dfz = -std::sin(h + a);
    const double drx = in.right_x, drz = in.right_z;
    const double inv_mass = mass > 0.0 ? 1.0 / mass : 0.0;
    const double inv_inertia = inertia_yaw > 0.0 ? 1.0 / inertia_yaw : 0.0;
    struct Contact {
        double k, dx, dz, limit, arm, eff, acc;
    };
    // Moment arm of direction d at r = k forward: r x d in the plane (y component of (rx,0,rz) x (dx,0,dz)).
    auto arm_of = [&](double k, double dx, double dz) { return k * fz * dx - k * fx * dz; };
    Contact c[2] = {{front_axle, dfx, dfz, P, 0, 0, 0}, {rear_axle, drx, drz, O, 0, 0, 0}};
    for (Contact& ct : c) {
        ct.arm = arm_of(ct.k, ct.dx, ct.dz);
        ct.eff = ct.arm * ct.arm * inv_inertia + inv_mass;
    }
    double vx = in.vx, vz = in.vz, w = in.yaw_rate;
    for (int it = 0; it < kImpulseIterations; ++it) {
        for (Contact& ct : c) {
            if (!(ct.eff > 0.0)) continue;
            // Velocity of the contact point: v + w x r with the yaw rate about +y.
            const double pvx = vx + w * ct.k * fz;
            const double pvz = vz - w * ct.k * fx;
            const double lateral = pvx * ct.dx + pvz * ct.dz;
            const double next = std::clamp(ct.acc - lateral / ct.eff, -ct.limit, ct.limit);
            const double d = next - ct.acc;
            ct.acc = next;
            vx += d * ct.dx * inv_mass;
            vz += d * ct.dz * inv_mass;
            w += d * ct.arm * inv_inertia;
        }
    }
    const double along = vx * fx + vz * fz;
    vx += (u - along) * fx;
    vz += (u - along) * fz;

    if (in.slippery) {
        if (u > 0.0 && std::hypot(vx, vz) > 3.0) {
            w = std::clamp(7.0 * wrap_angle(std::atan2(vx, vz) - h), -3.0, 3.0);
        }
    } else if (!in.spun) {
        const double fwd = vx * fx + vz * fz;
        const double k = std::tan(a) * fwd / wheelbase;
        const double W = handling.grip * 1.15 * kG / std::max(std::fabs(fwd), 4.0);
        const double target = std::clamp(k, -W, W);
        if (std::fabs(target) < 0.02 || target * (w - target) > 0.0) {
            w -= std::min(6.0 * dt, 1.0) * (w - target);
        }
    }
    r.vx = vx;
    r.vz = vz;
    r.yaw_rate = w;
    r.forward_speed = u;
    return r;
}

DriveResult Vehicle::coast_step(double dt, const DriveInput& in) const {
    DriveResult r{in.vx, in.vz, in.yaw_rate, 0.0, 0.0, 0.0, 0};
    if (in.on_ground) {
        const double s = std::hypot(in.vx, in.vz);
        const double f = s > 0.0 ? std::max(1.0 - 4.5 * dt / s, 0.0) : 0.0;
        r.vx = in.vx * f;
        r.vz = in.vz * f;
        r.yaw_rate = in.yaw_rate * std::exp(-2.8 * dt);
    }
    r.forward_speed = r.vx * in.forward_x + r.vz * in.forward_z;
    return r;
}

void Vehicle::surface_resistance(const world::WorldQuery& q, Motion& mo, const DriveInput& in, double dt) const {
    if (dt == 0.0 || !in.on_ground || !(in.planar_speed >= 0.8)) return;
    const double x1 = x + dt * mo.vx, z1 = z + dt * mo.vz;
    const double step = std::hypot(x1 - x, z1 - z);
    if (!(step <= 30.0)) return;
    const double l = q.default_zero(x, z, x1, z1, y, mo.vx, mo.vz);
    const double k = std::exp(-std::min(std::isfinite(l) ? l : 0.0, 0.14));
    mo.vx *= k;
    mo.vz *= k;
}

void Vehicle::surface_step(const world::WorldQuery& q, Motion& mo, const DriveInput& in, double dt) const {
    const double ox = in.vx, oz = in.vz, ow = in.yaw_rate;
    if (!in.on_ground) {
        surface_resistance(q, mo, in, dt);
        return;
    }
    const auto p = q.surface_params(x, z);
    const double f = clamp_finite(p[0] * grip_factor, 0.35, 1.0);
    mo.vx = ox + f * (mo.vx - ox);
    mo.vz = oz + f * (mo.vz - oz);
    mo.yaw_rate = ow + f * (mo.yaw_rate - ow);
    const double r = std::exp(-p[1] * dt);
    mo.vx = p[2] * dt + mo.vx * r;
    mo.vz = p[3] * dt + mo.vz * r;
    surface_resistance(q, mo, in, dt);

    if (dt != 0.0 && sink_depth > 0.06 && in.planar_speed >= 0.5) {
        const double d = std::clamp((sink_depth - 0.06) / 0.08, 0.0, 1.0);
        const double k = std::exp(-0.35 * d * dt);
        mo.vx *= k;
        mo.vz *= k;
        mo.yaw_rate += std::sin((0.83 * x + 1.17 * z) * 1.9) * 0.22 * d * std::min(in.planar_speed / 12.0, 1.0) * dt * 6.0;
    }

    double b = 0.0, c = 0.0;
    const auto sand = q.sand_config();
    if (!surface_override) {
        if (!sand || !q.is_sand(x, z)) return;
        b = sand->grip;
        c = sand->drag;
    } else {
        switch (*surface_override) {
            case 0: return;
            case 1:
                b = sand ? sand->grip : 0.62;
                c = sand ? sand->drag : 0.16;
                break;
            case 2: b = 0.5, c = 0.55; break;
            case 3: b = 0.16, c = 0.02; break;
            default: return;
        }
    }
    const double qrel = spec.tractor || spec.harvester
                            ? 1.0
                            : 1.0 - 0.55 * std::clamp((std::fabs(speed) - 4.0) / 12.0, 0.0, 1.0);
    const double A = std::exp(-c * qrel * dt);
    mo.vx = (ox + b * (mo.vx - ox)) * A;
    mo.vz = (oz + b * (mo.vz - oz)) * A;
    mo.yaw_rate *= std::exp(-0.25 * dt);
}

void tyre_limp_governor(bool limp, bool use_cap, double top, Motion& mo, const DriveInput& in, double dt) {
    if (!limp || !in.on_ground) return;
    mo.vx = in.vx + 0.48 * (mo.vx - in.vx);
    mo.vz = in.vz + 0.48 * (mo.vz - in.vz);
    mo.yaw_rate = in.yaw_rate + 0.48 * (mo.yaw_rate - in.yaw_rate);
    const double cap = use_cap ? std::min(0.48 * top, 24.0) : 24.0;
    cap_planar_speed(mo, in.vx, in.vz, cap, std::exp(-1.8 * dt));
}

}  // namespace dv::vehicle
