#include "dv-vehicle/gevp.hpp"

#include "dv-core/num.hpp"
#include "dv-vehicle/handling.hpp"
#include "dv-vehicle/maths.hpp"
#include "dv-world/world_query.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace dv::vehicle {

namespace {

constexpr double kG = 9.81;
constexpr double kPi = 3.141592653589793;

// Unlike std::clamp, a NaN stays NaN and lo > hi is defined (lo wins).
double clampd(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }
double sgn(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }
double move_toward(double from, double to, double step) {
    return from < to ? std::min(from + step, to) : std::max(from - step, to);
}
double lerp(double a, double b, double t) { return a + (b - a) * t; }
double crr(double v) { return ((0.036 * v) * (0.036 * v) * 0.0095 + 0.01) * 0.5 + 0.005; }

void rotate(double& vx, double& vz, double a) {
    const double c = std::cos(a), s = std::sin(a);
    const double x = vx * c + vz * s, z = vz * c - vx * s;
    vx = x;
    vz = z;
}

double bezier(double x, double x0, double y0, double m0, double x1, double y1, double m1) {
    const double t = (x - x0) / (x1 - x0);
    const double p1 = y0 + m0 * (x1 - x0) / 3.0, p2 = y1 - m1 * (x1 - x0) / 3.0;
    const double u = 1.0 - t;
    return u * u * u * y0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * y1;
}

constexpr std::size_t kFront = 0, kRear = 1;

}  // namespace

GevpTuning GevpTuning::player(double c, double d) {
    GevpTuning t;
    t.follow_speed_lo = 8.3;
    t.follow_rate_lo = 3.3;
    t.follow_speed_hi = 25.0;
    t.follow_rate_hi = 5.0;
    t.lat_curve = {11.1, 1.6 * d, 27.8, 3.5 * d, 41.7, 3.0 * d};
    t.torque_factor = 2.4 * c;
    t.follow_rate_return = 8.0;
    t.slip_limit_g = 3.0;
    t.slip_limit_angle = 0.02;
    t.slip_limit_rate = 14.0;
    t.latched_accel_g = 2.3;
    t.latched_rate_min = 0.58;
    t.power_drift_gate = 0.0;
    t.button_drift_gate = 0.0;
    t.reverse_straighten = 6.0;
    return t;
}

double torque_curve(double x) {
    x = clampd(x, 0.0, 1.0);
    if (x <= 0.617978) return bezier(x, 0.0, 0.494505, 2.04495, 0.617978, 1.0, 0.0);
    return bezier(x, 0.617978, 1.0, 0.0, 1.0, 0.692308, -1.4839);
}

double piecewise_ramp(const std::array<double, 6>& p, double x) {
    const double a = std::fabs(x);
    if (a <= p[0]) return p[1];
    if (a <= p[2]) return p[1] + (p[3] - p[1]) * (a - p[0]) / std::max(p[2] - p[0], 1e-6);
    if (a <= p[4]) return p[3] + (p[5] - p[3]) * (a - p[2]) / std::max(p[4] - p[2], 1e-6);
    return p[5];
}

GevpAssist assist_params(const Gevp& g) {
    const double b = g.hb_blend, d = g.drift;
    GevpAssist a;
    a.p0 = 0.35 * b + 0.15;
    a.p1 = 0.9 - 0.15000000000000002 * b;
    a.p2 = 1.5;
    a.p3 = 0.698131451170941 + 0.501868548829059 * b;
    a.p4 = 0.1 * b;
    a.p5 = 6.0 - 4.0 * b;
    a.p6 = 6.0 - 2.0 * b;
    a.p7 = 1.0 - 0.33333333333333337 * b;
    a.p8 = std::max(0.5 + 0.09999999999999998 * b, (b < 0.5 ? 1.0 : 0.9) * g.assist_grip);
    a.p9 = 0.05;
    a.p10 = 10.0 * b + 10.0;
    a.p11 = 2.0 - 0.5 * b;
    a.p12 = 0.5;
    a.p13 = a.p7 * g.grip + 0.102;
    a.p14 = b < 0.5 && d < 0.05;
    return a;
}

Result<Gevp> Gevp::for_car(const Vehicle& v) {
    GevpTuning tuning;
    double ratio = 1.0;
    const VehicleSpec& s = v.spec;
    if (v.player_physics && !s.is_police() && !s.formula && !s.tractor && !s.harvester && !s.twoWheeler) {
        const Handling base = base_handling(s, v.model_id);
        const bool soft = base.accel < 10.0;
        const double p = soft ? 0.35 : 0.43, c = soft ? 0.6 : 0.7;
        tuning = GevpTuning::player(c, v.handling.grip / 1.55);
        ratio = p / c;
    }
    auto g = build(v, tuning);
    if (!g) return g;
    g->assists = 1;
    g->reverse_scale = ratio;
    g->launch_allowed = ratio != 1.0 ? 1 : 0;
    return g;
}

Result<Gevp> Gevp::build(const Vehicle& v, const GevpTuning& t) {
    if (v.wheels.size() < 4) return fail("vehicle solver: needs four wheels");
    std::vector<std::size_t> order(v.wheels.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return v.wheels[a].mount_z > v.wheels[b].mount_z; });
    const auto by_x = [&](std::size_t a, std::size_t b) { return v.wheels[a].mount_x > v.wheels[b].mount_x; };
    std::stable_sort(order.begin(), order.begin() + 2, by_x);
    std::stable_sort(order.begin() + 2, order.begin() + 4, by_x);

    Gevp g;
    g.tuning = t;
    const Handling& hd = v.handling;
    g.mass = hd.mass;
    for (std::size_t i = 0; i < 4; ++i) {
        const WheelState& src = v.wheels[order[i]];
        GevpWheel& w = g.wheels[i];
        w.spec_index = order[i];
        w.x = src.mount_x;
        w.z = src.mount_z - v.mass_centre_z;
        w.radius = src.radius;
        w.inertia = 7.5 * src.radius * src.radius;
        w.steer_factor = i < 2 ? 1.0 : 0.0;
        w.toe = i % 2 == 0 ? -0.01 : 0.01;
        w.front = i < 2 ? 1 : 0;
        w.plus_side = i % 2 == 0 ? 1 : 0;
    }
    const double zF = g.wheels[0].z, zR = g.wheels[2].z, wb0 = zF - zR;
    // Axles at one z leave no lever to split the weight by: share it evenly.
    g.front_weight = wb0 > 0.0 && std::isfinite(wb0) ? clampd(-zR / wb0, 0.3, 0.7) : 0.5;
    g.wheelbase = std::isfinite(wb0) ? std::max(wb0, 1.8) : 1.8;
    const double track = std::fabs(g.wheels[0].x - g.wheels[1].x);
    g.track = track == 0.0 || !std::isfinite(track) ? 1.5 : track;
    g.gear_ratios = t.gear_ratios;
    g.engine_inertia = t.engine_inertia;
    g.shift_time = t.shift_time;
    g.top_speed = hd.top_speed;
    g.yaw_inertia = v.inertia_yaw * t.yaw_inertia_scale;
    const double m = g.mass;
    for (GevpWheel& w : g.wheels) {
        const double share = (w.front ? g.front_weight : 1.0 - g.front_weight) * m / 2.0;
        const double turn = g.yaw_inertia > 0.0 ? w.z * w.z / g.yaw_inertia : 0.0;
        w.effective_mass = std::min(share, 1.0 / (4.0 * (turn + 1.0 / m)));
    }
    const double rF = g.wheels[0].radius, rR = g.wheels[2].radius;
    const double vt = hd.top_speed, a = hd.accel;
    g.final_drive = 806.3421144213803 * rR / (vt * t.gearing_margin * t.gear_ratios[5]);
    g.peak_torque = a * m * t.torque_factor * rR / (t.gear_ratios[0] * g.final_drive);
    const double Q = g.peak_torque;
    g.drag = std::max(
        (t.drag_balance * (0.692308 * Q - (7700.000000000001 / t.gearing_margin) * 0.005) * t.gear_ratios[5] *
             g.final_drive / rR -
         crr(vt) * m * kG) /
            (vt * vt),
        0.1);
    g.clutch_torque_max = 1.6 * Q;
    g.brake_torque = hd.brake * m * rR * 1.05;
    g.grip = hd.grip * t.grip_scale;
    g.assist_grip = std::max(1.1 * a / ((1.0 - g.front_weight) * g.grip * kG), 0.5);
    g.handbrake_torque = t.handbrake_factor * m * g.grip * kG * 1.5 * 0.05 / rR;
    g.steer_rate = hd.steer_rate;
    g.wobble_power = clampd(a / 9.0, 0.6, 1.6);
    g.load_sum = m * kG;
    const double rmax = std::max(rF, rR);
    g.axles[kFront] = GevpAxle{0, 1, 0.0, 0.6, 0.5, 0.0, rmax / rF, 200.0, 0, 0};
    g.axles[kRear] = GevpAxle{2, 3, 0.0, 0.4, 0.5, 0.0, rmax / rR, 200.0, 1, 1};
    return g;
}

void Gevp::reset() {
    for (GevpWheel& w : wheels) {
        w.spin = w.slip_speed = w.net_torque = w.force_lat = w.force_long = w.slip_angle = w.slip_ratio = 0.0;
        w.abs_until = 0.0;
        w.gripping = 0;
    }
    clock = ground_w = ground_u = ground_speed = 0.0;
    rpm = idle_rpm;
    gear = 0;
    shifting = 0;
    steer_state = steer_angle = throttle_filtered = brake_ramp = clutch_open = engine_torque = clutch_torque = 0.0;
    shift_end = 0.0;
    last_shift = -9.0;
    limiter = clutch_slip = traction_cut = steer_latch = 0;
    awd_engage = front_share = 0.0;
    counter_authority = 1.0;
    pull_away = 0.0;
    hb_blend = drift = drift_dir = flick_sign = flick_timer = flick_boost = steer_smooth = centred_time = hb_held =
        long_accel = 0.0;
    pedals_rearmed = 1;
    pull_kick = 0;
    launch_control = 0;
    hb_entry_speed = 0.0;
    hb_prev = hb_low_speed = 0;
    wobble_time = 1.8;
    wobble_strength = 0.0;
    wobble_yaw = 0.0;
    wobble_armed = 1;
    unblocked_time = 9.0;
    standstill_time = 0.0;
    load_sum = mass * kG;
    axles[kFront].split = axles[kRear].split = 0.5;
}

double Gevp::gear_ratio(std::int32_t g) const {
    if (g >= 1 && g <= 6) return gear_ratios[std::size_t(g - 1)] * final_drive;
    if (g == -1) return -reverse_ratio * final_drive;
    // Above sixth never arises from the shift rules; it drives nothing.
    return 0.0;
}

void Gevp::request_shift(std::int32_t delta) {
    if (shifting) return;
    target_gear = gear + delta;
    if (target_gear < -1 || target_gear > 6) return;
    if (gear == 0) {
        finish_shift();
        return;
    }
    shift_end = clock + shift_time;
    clutch_open = 1.0;
    shifting = 1;
}

void Gevp::finish_shift() {
    if (gear == -1 && target_gear != -1) brake_ramp = 0.0;
    if (target_gear < gear) {
        const std::int32_t idx = ((target_gear - 1) % 6 + 6) % 6;
        const double r = gear_ratios[std::size_t(idx)];
        rpm += (r * final_drive * (ground_speed / wheels[2].radius) * kRadToRpm - rpm) * 0.5;
    }
    gear = target_gear;
    last_shift = clock;
    shifting = 0;
}

double Gevp::driven_mean_spin() const {
    double sum = 0.0;
    int n = 0;
    for (const GevpWheel& w : wheels) {
        if (w.driven) sum += w.spin, ++n;
    }
    return n ? sum / n : 0.0;
}

void Gevp::end_launch_control() {
    if (!launch_control) return;
    launch_control = 0;
    if (launch_used) {
        launch_used = 0;
        rpm = std::min(rpm, std::max(idle_rpm, std::fabs(gear_ratio(gear)) * std::fabs(driven_mean_spin()) * kRadToRpm));
    }
}

double Gevp::axle_spin(std::size_t axle) const {
    const GevpAxle& a = axles[axle];
    const double s1 = wheels[a.first].spin, s2 = wheels[a.second].spin;
    double s;
    if (std::isnan(s1)) {
        s = s2;
    } else if (std::isnan(s2)) {
        s = s1;
    } else {
        s = std::max(s1, s2);
    }
    return s * a.radius_ratio;
}

double Gevp::axle_mean_spin(std::size_t axle) const {
    const GevpAxle& a = axles[axle];
    return 0.5 * (wheels[a.first].spin + wheels[a.second].spin);
}

double wheel_spin_step(GevpWheel& w, double tdw, double idw, double tb, bool abs_ok, double h, double clock) {
    const double omega = w.spin;
    w.drive_inertia = idw;
    const bool abs_free = abs_ok && w.abs_until <= clock;
    if (clock < w.abs_until) tb = 0.0;
    if (std::fabs(omega) > 5.0 && abs_free && w.slip_speed < w.abs_threshold && tb > 0.0) {
        w.abs_until = clock + w.abs_release;
        tb = 0.0;
    }
    const double tbs = std::fabs(omega) >= 1e-6 ? sgn(omega) * tb : tb;
    const double tn = w.force_long * w.radius + tdw;
    w.net_torque = std::fabs(tdw - tbs);
    w.locked = 0;
    double next;
    if (std::fabs(omega) >= 5.0 || tb <= std::fabs(tn)) {
        next = (tn - sgn(omega) * tb) / (w.inertia + idw) * h + omega;
        if (std::fabs(tdw) < tb && sgn(next) != sgn(omega)) next = 0.0;
        w.spin = next;
    } else if (!abs_free || std::fabs(w.u_w) <= 2.0) {
        w.spin = 0.0;
        w.locked = 1;
        next = 0.0;
    } else {
        w.abs_until = clock + w.abs_release;
        next = omega;
    }
    if (std::fabs(tdw * h) < 1e-9) return 0.5;
    return (w.inertia + idw) * (next - omega) / (tdw * h);
}

namespace {

// Everything one step shares between its stages.
struct StepCtx {
    StepCtx(Gevp& gv, Vehicle& vv, const world::WorldQuery& qv) : g(gv), v(vv), q(qv) {}
    Gevp& g;
    Vehicle& v;
    const world::WorldQuery& q;
    double dt = 0.0, h = 0.0, inv_h = 0.0;
    double s = 0.0, c = 0.0, heading = 0.0;
    double vx = 0.0, vz = 0.0, yaw = 0.0;
    double T = 0.0, B = 0.0, steer = 0.0, u0 = 0.0;
    double D = 0.0, Bd = 0.0;
    double cmd = 0.0;
    bool hb = false, boost_btn = false, drift_btn = false, steer_hold = false;
    bool grounded = false, assists_on = false, slip_strong = false, slip_light = false;
    bool hold = false, burnout = false, boost_active = false, hb_brake = false, first_hb = false;
    GevpAssist p;
};

void differential_step(StepCtx& x, std::size_t axle, double ta, double id) {
    Gevp& g = x.g;
    GevpAxle& a = g.axles[axle];
    GevpWheel& w1 = g.wheels[a.first];
    GevpWheel& w2 = g.wheels[a.second];
    if (!a.driven) ta = id = 0.0;
    if (a.driven && a.lock_torque >= 0.0) {
        if (std::fabs(ta) > a.lock_torque) {
            const double q = 0.5 - a.lock_bias * x.steer;
            const double m = g.axle_mean_spin(axle);
            w1.spin = 2.0 * m * q;
            w2.spin = 2.0 * m * (1.0 - q);
            a.split = 2.0 * q - 1.0;
        } else if (ta != 0.0) {
            a.split = clampd(a.split, -std::fabs(w1.force_long * w1.radius / ta),
                             std::fabs(w2.force_long * w2.radius / ta));
        }
    }
    double tb = g.brake_torque * g.brake_ramp * 0.5 * a.brake_share +
                (a.handbrake && x.hb_brake ? g.handbrake_torque : 0.0);
    if (axle == kRear && x.burnout) tb = 0.0;
    const double k = (a.split + 1.0) / 2.0;
    const double e1 = wheel_spin_step(w1, ta * k, id, tb, !a.handbrake, x.h, g.clock);
    const double e2 = wheel_spin_step(w2, ta * (1.0 - k), id, tb, !a.handbrake, x.h, g.clock);
    a.split = clampd(e1 + e2, -1.0, 1.0);
}

// Heading error to the road the car is on, when both probes find the same one.
std::optional<double> road_error(StepCtx& x, bool yaw_test) {
    const auto ahead = x.q.nearest_road(x.v.x + 0.45 * x.vx, x.v.z + 0.45 * x.vz, 8.0, std::nullopt);
    if (!ahead || !ahead->found) return std::nullopt;
    const auto here = x.q.nearest_road(x.v.x, x.v.z, 8.0, std::nullopt);
    if (!here || !here->found || here->road != ahead->road) return std::nullopt;
    if (!(ahead->dist < ahead->half_width + 0.5)) return std::nullopt;
    if (yaw_test && !(std::fabs(x.yaw) < 0.35)) return std::nullopt;
    double psi = std::atan2(ahead->dir_x, ahead->dir_z);
    if (std::cos(psi - x.heading) < 0.0) psi += kPi;
    return wrap_angle(psi - x.heading);
}

void substep(StepCtx& x, double& s_total) {
    Gevp& g = x.g;
    const GevpTuning& t = g.tuning;
    const GevpAssist& p = x.p;
    const double h = x.h, inv_h = x.inv_h, s = x.s, c = x.c, m = g.mass;
    g.clock += h;
    const double u = x.vx * s + x.vz * c, w = x.vx * c - x.vz * s;
    g.ground_w = 0.5 * g.ground_w + 0.5 * (-w);
    g.ground_u = 0.5 * g.ground_u + 0.5 * (-u);
    g.ground_speed = vehicle::hypot(g.ground_w, g.ground_u);
    const double V = vehicle::hypot(x.vx, x.vz);
    double fx = 0.0, fz = 0.0, torque = 0.0, s_sum = 0.0;
    if (V > 0.001) {
        fx = -(x.vx / V) * g.drag * V * V;
        fz = -(x.vz / V) * g.drag * V * V;
    }
    g.brake_ramp = move_toward(g.brake_ramp, x.Bd, 10.0 * h);

    // Steering.
    const double p3 = p.p3;
    const double rate_base = g.steer_rate / (std::max(g.ground_speed, 0.001) * t.steer_rate_speed);
    const double rate = sgn(g.steer_state) != sgn(x.cmd) ? rate_base * t.steer_rate_out : rate_base * t.steer_rate_in / p3;
    g.steer_state = move_toward(g.steer_state, x.cmd, rate * h);
    double lo = -p3, hi = p3;
    if (u > 3.0) {
        const double phi = std::atan2(w + g.wheels[0].z * x.yaw, u);
        lo = std::max(phi - p.p0, -p3);
        hi = std::min(phi + p.p0, p3);
        if (g.hb_blend < 0.5) {
            const double A = t.lat_curve[1] > 0.0 ? piecewise_ramp(t.lat_curve, u) / std::max(p.p13, 0.1) : t.steer_limit_g;
            const double delta = std::atan(p.p13 * g.wheelbase * kG * A / (u * u)) + 0.015;
            hi = std::min(std::max(delta, phi + 0.03), hi);
            lo = std::max(std::min(-delta, phi - 0.03), lo);
        }
    }
    const double d = sgn(g.steer_state) * std::pow(std::fabs(g.steer_state), p.p2);
    const double beta = g.ground_speed > 1e-6 ? std::asin(clampd(g.ground_w / g.ground_speed, -1.0, 1.0)) : 0.0;
    double cs = g.ground_u <= -0.5 ? (1.0 - std::fabs(d)) * clampd(beta, -p3, p3) * p.p1 / (-p3) : 0.0;
    if (sgn(d + cs) != sgn(x.cmd) && 1.0 - std::fabs(x.cmd) < g.counter_authority) {
        g.counter_authority -= t.steer_rate_in * h;
    } else {
        g.counter_authority += t.steer_rate_in * h;
    }
    g.counter_authority = clampd(g.counter_authority, 0.0, 1.0);
    cs *= g.counter_authority;
    double n = d + cs;
    const double ang = clampd(p3 * n, lo, hi);
    if (ang / p3 != n) {
        const double xs = (ang / p3 - cs) * p3;
        g.steer_state = sgn(xs) * std::pow(clampd(std::fabs(xs) / p3, 0.0, 1.0), 1.0 / p.p2);
        n = ang / p3;
    }
    g.steer_angle = p3 * n;
    const double tp = std::tan(p3);
    const double K = std::atan(tp * g.wheelbase / (g.wheelbase - 0.5 * g.track * tp)) / p3 - 1.0;
    for (GevpWheel& wh : g.wheels) {
        wh.ackermann = wh.front ? (wh.plus_side ? K : -K) : 0.0;
        const double f = wh.steer_factor * n;
        wh.angle = ((1.0 - std::cos(f * kPi / 2.0)) * wh.ackermann + f) * p3 + wh.toe;
    }

    // Engine, clutch and gearbox.
    const double r_rear = g.wheels[2].radius;
    double wbar = g.driven_mean_spin();
    g.hill_hold = g.edge_assist_on && x.assists_on && x.grounded && std::fabs(u) < 1.0 && g.gear == 1 && x.D > 0.05
                      ? std::min(x.D, 1.0)
                      : 0.0;
    g.throttle_filtered = move_toward(g.throttle_filtered, x.D, 20.0 * h);
    if (g.limiter || g.shifting) g.throttle_filtered = 0.0;
    if (x.D < 0.8 || g.shifting || (g.gear != 1 && g.gear != -1)) g.pull_kick = 0;
    if (g.shifting) {
        g.clutch_open = 1.0;
    } else if (g.clutch_slip && !(g.hill_hold > 0.0) && !(g.pull_kick && g.assists && g.throttle_filtered > 0.8)) {
        g.clutch_open = 1.0;
    } else {
        g.clutch_open = x.hb_brake ? 1.0 : 0.0;
    }
    if (g.launch_control) {
        const double L = 0.6 * g.redline_rpm;
        if (g.gear != 1 || L <= std::fabs(g.gear_ratio(g.gear)) * std::fabs(wbar) * kRadToRpm) {
            g.end_launch_control();
        } else {
            g.rpm = std::max(g.rpm, L);
            g.launch_used = 1;
        }
    }
    const double ei = g.engine_inertia, tf = g.throttle_filtered, co = g.clutch_open;
    const double F = g.engine_friction * g.rpm;
    const double Te = torque_curve(g.rpm / g.redline_rpm) * g.peak_torque * tf - ((1.0 - tf) * co + 1.0) * F;
    const double pred = g.rpm + h * kRadToRpm * Te / ei;
    g.limiter = pred > 1.1 * g.redline_rpm ? 1 : 0;
    const double E = pred <= 1.1 * g.redline_rpm && pred > g.idle_rpm ? Te : 0.0;
    g.engine_torque = E;
    const double rpm1 = g.rpm + (E - F) * h * kRadToRpm / ei;
    if (rpm1 < g.idle_rpm + 100.0) {
        g.clutch_slip = 1;
    } else if (pred > std::max(g.clutch_rpm, g.idle_rpm)) {
        g.clutch_slip = 0;
        g.pull_kick = 0;
    }
    g.rpm = std::max(rpm1, g.idle_rpm);
    double C = 0.0;
    if (g.gear != 0) {
        const double G = g.gear_ratio(g.gear);
        double iw = 0.0, tw = 0.0;
        for (const GevpWheel& wh : g.wheels) {
            if (wh.driven) iw += wh.inertia, tw += wh.force_long * wh.radius;
        }
        const double ieq = (iw + g.driveline_inertia * G * G + ei) / (G * G);
        const double sl = g.rpm / kRadToRpm - wbar * G;
        const double sp = sl < 0.0 ? -std::sqrt(-sl) : sl;
        C = ((ieq * E + ei * ieq * sp * inv_h - (tw / G) * ei) / (ei + ieq)) * (1.0 - co);
        const double cap = g.clutch_torque_max * (1.0 - co);
        C = clampd(C, -cap, cap);
        if (g.hill_hold > 0.0) {
            const double hc = g.hill_hold * g.clutch_torque_max * (1.0 - co) * 0.8;
            C = clampd(C, -hc, hc);
        }
        if (g.launch_control) {
            const double lc = (1.0 - co) * g.peak_torque * 1.15;
            C = clampd(C, -lc, lc);
        }
    }
    double X = E;
    if (g.spin_limit > 0.0) {
        double S = 0.0, N = 0.0;
        bool any = false;
        for (const GevpWheel& wh : g.wheels) {
            const WheelState& ws = x.v.wheels[wh.spec_index];
            if (g.ground_speed >= 2.0) {
                S = any ? std::max(S, wh.slip_ratio) : wh.slip_ratio;
                any = true;
            } else if (wh.driven && ws.on_ground && std::fabs(wh.u_w) >= 1.0) {
                S = any ? std::max(S, wh.slip_ratio) : wh.slip_ratio;
                any = true;
            }
            if (wh.driven && ws.on_ground && !wh.gripping) N = std::max(N, -wh.slip_ratio);
        }
        if (g.gear == -1) {
            if (S > g.spin_limit && tf <= 0.05) {
                C = 0.0;
                g.traction_cut = 1;
            } else {
                g.traction_cut = 0;
                X = 0.0;
            }
        } else if (S > g.spin_limit) {
            C = 0.0;
            g.traction_cut = 1;
        } else {
            const double M = g.launch_control ? 0.5 : 0.0;
            const double over = N - t.tc_slip - 0.4 * g.drift - M;
            if (g.gear >= 1 && g.hb_blend < 0.5 && g.ground_speed > 3.0 && over > 0.0) {
                const double k = clampd(1.0 - 1.5 * over, 0.35, 1.0);
                X = (1.0 - k) * C;
                C = k * C;
                g.traction_cut = 1;
            } else {
                g.traction_cut = 0;
                X = 0.0;
            }
        }
    } else {
        X = 0.0;
    }
    g.clutch_torque = C;
    const double rpm2 = std::max(g.rpm - (X + C) * h * kRadToRpm / ei, g.idle_rpm);
    if (rpm2 < g.idle_rpm + 100.0) {
        g.clutch_slip = 1;
    } else if (rpm2 > std::max(g.clutch_rpm, g.idle_rpm)) {
        g.clutch_slip = 0;
    }
    g.rpm = std::min(rpm2, 1.1 * g.redline_rpm);
    if (g.shifting) {
        if (g.clock > g.shift_end) g.finish_shift();
    } else {
        const bool up = x.Bd > 0.75 && !x.hold;
        const double since = g.clock - g.last_shift;
        const std::int32_t g0 = g.gear;
        if (g0 == -1) {
            if (up && since > 0.08 && (g.ground_speed < 3.0 || g.ground_u < 0.0)) {
                g.request_shift(2);
                g.pull_away = 0.55;
            }
        } else {
            const double fd = g.final_drive, red = g.redline_rpm, gs = g.ground_speed;
            if (g0 >= 1 && g0 <= 5) {
                const double rg = g.gear_ratios[std::size_t(g0 - 1)] * fd * (gs / r_rear) * kRadToRpm;
                const double rw = g.gear_ratio(g0) * wbar * kRadToRpm;
                if (since > g.shift_time && (rg > red || (rw > red && rg > 0.8 * red))) g.request_shift(1);
            }
            if (g0 == 0 && g.rpm > std::max(g.clutch_rpm, g.idle_rpm)) g.request_shift(1);
            if (g0 >= 2 && g0 <= 6) {
                const double rd = g.gear_ratio(g0 - 1) * std::max(wbar, gs / r_rear) * kRadToRpm;
                if (rd < 0.75 * red && since > g.shift_time) g.request_shift(-1);
            }
            if (g0 < 3 && up && since > 0.08 && (gs < 3.0 || g.ground_u > 0.0)) {
                g.request_shift(-g.gear - 1);
                g.pull_away = 0.55;
            }
        }
    }
    const double gr = g.gear_ratio(g.gear);
    double Pd = 0.0;
    if (!x.hb_brake && g.hb_blend > 0.5 && g.gear >= 1) {
        Pd = clampd(((std::max(-g.ground_u, 0.0) / r_rear) * (x.T * 0.25 + 1.35) - g.axle_mean_spin(kRear)) * 400.0,
                    0.0, g.gear_ratios[0] * g.final_drive * g.peak_torque * g.reverse_scale * 2.6 * 0.5);
    }
    double Td = g.gear == 0 ? 0.0 : g.clutch_torque * gr;
    if (g.gear == -1 || (g.gear >= 1 && g.hb_blend > 0.5)) Td *= g.reverse_scale;
    if (x.burnout) Td = std::max(Td, g.gear_ratios[0] * g.final_drive * g.peak_torque * 0.6);
    if (g.gear != 0 && g.assists && g.pull_away > 0.0 && x.D > 0.05) {
        Td += std::fabs(gr) * g.peak_torque * 0.24 * clampd(g.pull_away / 0.32, 0.0, 1.0) *
              (g.gear == -1 ? g.reverse_scale : 1.0);
    }
    const double Id = gr * gr * g.driveline_inertia + ei;

    // Drive split and differentials.
    bool front_driven;
    if (!p.p14) {
        g.awd_engage = 0.0;
        front_driven = g.awd_base > 0.0;
    } else {
        bool slipping = false;
        for (const GevpWheel& wh : g.wheels) slipping = slipping || (wh.driven && !wh.gripping);
        g.awd_engage = clampd(g.awd_engage + (slipping && g.throttle_filtered > 0.1 ? h : -h), 0.0, 1.0);
        front_driven = g.awd_base > 0.0 || g.awd_engage > 0.02;
    }
    g.axles[kFront].driven = front_driven ? 1 : 0;
    g.axles[kRear].driven = 1;
    for (GevpAxle& a : g.axles) {
        g.wheels[a.first].driven = g.wheels[a.second].driven = a.driven;
        a.spin_inertia = g.wheels[a.first].inertia + g.wheels[a.second].inertia;
    }
    g.front_share = ((p.p14 ? p.p12 : 0.0) - g.awd_base) * g.awd_engage + g.awd_base;
    const std::size_t A = g.front_share <= 0.5 ? kRear : kFront, Bx = A == kRear ? kFront : kRear;
    const double ia = g.axles[A].spin_inertia, ib = g.axles[Bx].spin_inertia;
    const double wa = g.axle_spin(A), wb = g.axle_spin(Bx);
    const double Ts = (Td * ib + ia * ib * (wa - wb) * inv_h - ia) / (ia + ib);
    const double Tl = (1.0 - std::fabs(2.0 * (0.5 - g.front_share))) * clampd(Ts, -std::fabs(Td), std::fabs(Td));
    differential_step(x, Bx, Tl + (Bx == kRear ? Pd : 0.0), Id);
    differential_step(x, A, Td - Tl + (A == kRear ? Pd : 0.0), Id);

    // Loads and tyres.
    double ns = 0.0;
    for (const GevpWheel& wh : g.wheels) {
        const WheelState& ws = x.v.wheels[wh.spec_index];
        if (ws.on_ground) ns += ws.load;
    }
    g.load_sum += (ns - g.load_sum) * std::min(8.0 * h, 1.0);
    const double kn = g.load_sum > m * kG ? m * kG / g.load_sum : 1.0;
    const double dN = g.long_accel * m * t.load_transfer / g.wheelbase * 0.5;
    const double C0 = (p.p10 * 8000000.0 * 0.1 + 1000000.0) * 0.5;
    for (GevpWheel& wh : g.wheels) {
        const WheelState& ws = x.v.wheels[wh.spec_index];
        const double ox = s * wh.z + c * wh.x, oz = c * wh.z - s * wh.x;
        const double vxc = x.vx + x.yaw * oz, vzc = x.vz - x.yaw * ox;
        const double th = x.heading + wh.angle, st = std::sin(th), ct = std::cos(th);
        wh.u_w = vzc * ct + vxc * st;
        wh.v_w = vxc * ct - vzc * st;
        if (!ws.on_ground || !x.grounded) {
            wh.force_lat = wh.force_long = wh.slip_angle = wh.slip_ratio = 0.0;
            wh.spin -= sgn(wh.spin) * std::min(std::fabs(wh.spin), 2.0 * h / wh.inertia);
            continue;
        }
        double nz = ws.load * kn, mu = p.p13;
        if (!wh.front) {
            nz = std::max(nz + dN, 0.0);
            if (g.hb_blend < 1.0) mu = (1.0 - 0.22 * g.drift) * (g.hb_blend * (1.0 - t.rear_grip) + t.rear_grip) * p.p13;
        } else {
            nz = std::max(nz - dN, 0.0);
        }
        if (x.slip_strong) {
            mu *= 0.15;
        } else if (x.slip_light) {
            mu *= 0.3;
        }
        const double H = vehicle::hypot(wh.u_w, wh.v_w);
        double al = H > 1e-9 ? std::asin(clampd(wh.v_w / std::max(H, 1.0), -1.0, 1.0)) : 0.0;
        wh.slip_speed = wh.spin * wh.radius - wh.u_w;
        const double sigma = wh.u_w >= 0.0 ? 1.0 : -1.0;
        double ka = (std::fabs(wh.u_w) - wh.spin * wh.radius * sigma) / (std::fabs(wh.u_w) + 1.0);
        if (std::fabs(al) < 1e-5 && std::fabs(ka) < 1e-5) al = ka = 0.0001;
        wh.slip_angle = al;
        wh.slip_ratio = ka;
        const double a = wh.patch_half_length, Cb = C0 * a * a;
        const double Fm = mu * nz + nz / (wh.tread_stiffness * a * (-0.2));
        const double sxy = std::sqrt((Cb * ka) * (Cb * ka) + (Cb * al) * (Cb * al));
        double Fx, Fy;
        if (0.5 * a * (1.0 - ka) * Fm / sxy >= a) {
            Fx = Cb * ka / (1.0 - ka);
            Fy = Cb * al / (1.0 - ka);
        } else {
            const double gg = (1.0 - (1.0 - ka) * Fm / (4.0 * sxy)) / sxy;
            const double boost = g.brake_ramp > 0.0 && ka > 0.3 ? 1.0 + std::min(ka, 1.0) * p.p11 : 1.0;
            Fx = p.p8 * Fm * Cb * ka * gg * boost * sigma;
            Fy = (1.0 + std::fabs(al * p.p9)) * Fm * Cb * al * gg;
        }
        const double Lx = std::max(std::fabs(wh.slip_speed * (wh.inertia + wh.drive_inertia) / wh.radius * inv_h),
                                   std::fabs(wh.net_torque)) /
                          wh.radius;
        if (std::fabs(Fx) > Lx) {
            Fx = Lx * sgn(Fx);
            wh.gripping = 1;
        } else {
            wh.gripping = 0;
        }
        const double Ly = std::fabs(wh.v_w * wh.effective_mass) * inv_h;
        if (std::fabs(Fy) > Ly) Fy = Ly * sgn(Fy);
        wh.force_lat = Fy;
        Fx += sgn(wh.u_w) * crr(wh.u_w) * nz;
        wh.force_long = Fx;
        if (wh.locked) {
            const double lim = std::fabs(wh.effective_mass * wh.u_w) * inv_h;
            if (lim < std::fabs(Fx)) wh.force_long = lim * sgn(Fx);
        }
        if (g.hill_hold > 0.0 && wh.driven) {
            const double Fh =
                -((wh.inertia + wh.drive_inertia) * wh.slip_speed / wh.radius * inv_h + wh.net_torque) / wh.radius;
            if (std::fabs(Fh) <= std::max(Fm, 0.0) * p.p8) {
                wh.force_long = Fh;
                wh.gripping = 1;
            }
        }
        const double Fl = wh.force_long, Lt = wh.force_lat;
        fx += -Fl * st - Lt * ct;
        fz += Lt * st - Fl * ct;
        torque += oz * (-Fl * st - Lt * ct) - ox * (Lt * st - Fl * ct);
        s_sum += -Fl;
    }

    // Anti-spin torque, boost and launch boost, then the integration.
    double Qa = 0.0;
    const double G2 = vehicle::hypot(g.ground_w, g.ground_u);
    if (g.ground_u < 0.0 && G2 > 1.0) {
        const double xr = 1.0 - std::fabs(g.ground_u / G2);
        if (xr > p.p4 && sgn(x.yaw) == sgn(g.ground_w / G2)) {
            const double sw = g.ground_w < 0.0 ? 1.0 : (g.ground_w > 0.0 ? -1.0 : 0.0);
            Qa = sw * clampd(std::fabs(x.yaw) - 0.5, 0.0, 1.0) * (xr - p.p4) * p.p5 * g.yaw_inertia * p.p6;
        }
    }
    if (x.boost_active) {
        const double k = clampd((g.top_speed + 9.0 - u) / 9.0, 0.0, 1.0);
        fx += s * m * t.boost_accel * k;
        fz += c * m * t.boost_accel * k;
    }
    if (x.grounded && u > -0.5 && x.v.burnout && x.v.burnout->boost > 0.0) {
        fx += 5.0 * s * m * x.v.burnout->boost;
        fz += 5.0 * c * m * x.v.burnout->boost;
    }
    if (x.grounded) {
        x.vx += fx / m * h;
        x.vz += fz / m * h;
        x.yaw += (torque + Qa) / g.yaw_inertia * h;
    }
    s_total += s_sum;
}

}  // namespace

GevpOutput gevp_step(Gevp& g, Vehicle& v, const world::WorldQuery& query, double dt, const GevpInput& in) {
    const GevpTuning& t = g.tuning;
    // A non-finite or negative tick counts as no time; a very long one is bounded so one call
    // stays bounded too.
    if (!(dt >= 0.0) || !std::isfinite(dt)) dt = 0.0;
    const auto n = std::clamp<std::uint32_t>(saturating_cast<std::uint32_t>(std::ceil(60.0 * dt - 0.001)), 1, 600);

    StepCtx x(g, v, query);
    x.dt = dt;
    x.h = dt / double(n);
    x.inv_h = x.h > 0.0 ? 1.0 / x.h : 0.0;
    x.heading = in.heading;
    x.s = std::sin(in.heading);
    x.c = std::cos(in.heading);
    x.vx = in.vx;
    x.vz = in.vz;
    x.yaw = in.yaw_rate;
    // Non-finite pedals count as released so that nothing undefined enters the model.
    x.steer = clamp_finite(in.steer, -1.0, 1.0);
    x.T = clamp_finite(in.throttle, 0.0, 1.0);
    x.B = clamp_finite(in.brake, 0.0, 1.0);
    x.u0 = x.vx * x.s + x.vz * x.c;
    x.hb = in.buttons[0] != 0;
    x.boost_btn = in.buttons[1] != 0;
    x.drift_btn = in.buttons[5] != 0;
    x.steer_hold = in.buttons[6] != 0;
    x.grounded = in.grounded != 0;
    x.assists_on = in.assists_on != 0;
    x.slip_strong = in.slip_strong != 0;
    x.slip_light = in.slip_light != 0;
    const double u0 = x.u0;
    const double V0 = vehicle::hypot(x.vx, x.vz);

    // Steering latch, boost, burnout.
    if (x.steer_hold) {
        g.steer_latch = 1;
    } else if (x.steer != 0.0) {
        g.steer_latch = 0;
    }
    if (x.boost_btn && x.assists_on && x.grounded && v.boost_gauge > 0.01) {
        v.boost_active = u0 > -1.0;
        if (u0 > -1.0) {
            v.boost_gauge = std::max(v.boost_gauge - dt / 3.2, 0.0);
            x.T = 1.0;
            x.boost_active = true;
        }
    } else {
        v.boost_active = false;
    }
    BurnoutRecord br = v.burnout.value_or(BurnoutRecord{});
    v.burnout.reset();
    if (x.assists_on && x.grounded && x.B > 0.5 && x.T > 0.5 && std::fabs(u0) < 2.5 && g.gear >= 0) {
        x.burnout = true;
        br.time = std::min(br.time + dt, 2.0);
    } else {
        const double old = br.time;
        br.time = 0.0;
        if (x.T > 0.5 && old > 0.25) {
            br.boost = 0.55 + 0.3 * old;
            br.since_launch = 0.0;
        }
    }
    // The sub-steps read the launch boost from the record.
    v.burnout = br;

    // Handbrake drift request and brake.
    x.hold = x.T < 0.1 && x.B > 0.05 && x.hb && std::fabs(u0) < 1.0;
    const double gs_prev = g.ground_speed;
    double threshold = 8.0;
    bool low_form = false;
    if (!x.hb) {
        g.hb_prev = 0;
        low_form = g.assists && g.drift_allowed && g.hb_low_speed;
    } else {
        const bool just = !g.hb_prev;
        g.hb_prev = 1;
        if (g.assists && g.drift_allowed) low_form = g.hb_low_speed || (just && gs_prev <= 9.7);
    }
    if (low_form) threshold = 4.5;
    const bool request = u0 > 0.0 && gs_prev > threshold && x.grounded && x.hb && !x.hold;
    g.hb_low_speed = request && low_form ? 1 : 0;
    g.hb_held = request ? g.hb_held + dt : 0.0;
    g.hb_blend = clampd(g.hb_blend + (request ? dt / 0.08 : -dt / 0.3), 0.0, 1.0);
    const bool lets_go = (g.assists ? x.T >= 0.05 : true) && g.hb_held >= 0.22;
    x.hb_brake = x.hb && !lets_go;
    x.first_hb = request && g.hb_held <= 1.5 * dt;
    if (x.first_hb) g.hb_entry_speed = V0;
    if (!x.hb) g.hb_entry_speed = 0.0;

    // Pull-away, launch control.
    const bool launch_was = g.launch_control != 0;
    const bool override_on = v.surface_override && *v.surface_override >= 1 && *v.surface_override <= 254;
    if (!x.burnout && g.assists && x.grounded) {
        if (x.T > 0.08 && std::fabs(u0) < 3.0 && (g.gear == 0 || g.gear == -1)) {
            const std::int32_t prev = g.gear;
            g.gear = g.target_gear = 1;
            g.shifting = g.clutch_slip = 0;
            g.clutch_open = 0.0;
            if (x.T > 0.8) {
                g.pull_away = std::max(g.pull_away, 0.32);
                g.pull_kick = 1;
                g.launch_control =
                    (prev == -1 || u0 < 0.5) && g.launch_allowed && x.assists_on && g.drift_allowed ? 1 : 0;
            }
            g.pedals_rearmed = 0;
        } else if (!x.hold && std::fabs(u0) < 0.8 && x.B > 0.08 && x.T < 0.1 && g.gear >= 0) {
            g.gear = g.target_gear = -1;
            g.shifting = g.clutch_slip = 0;
            g.clutch_open = 0.0;
            if (x.B > 0.8) {
                g.pull_away = std::max(g.pull_away, 0.32);
                g.pull_kick = 1;
            }
            g.pedals_rearmed = 0;
        }
    }
    if (x.B <= 0.05 && x.T <= 0.05) g.pedals_rearmed = 1;
    if (std::fabs(u0) < 3.0 && g.assists && x.grounded && x.T > 0.8 && g.pedals_rearmed) {
        g.pull_away = std::max(g.pull_away, 0.28);
        g.launch_control = u0 < 0.5 && g.gear == 1 && g.launch_allowed && x.assists_on && g.drift_allowed ? 1 : 0;
        g.pedals_rearmed = 0;
        g.pull_kick = 1;
    }
    if (override_on) g.end_launch_control();
    if (!launch_was && g.launch_control) {
        g.launch_time = 0.0;
        g.launch_start = std::max(u0, 0.0);
        g.launch_speed = u0;
    } else if (launch_was && g.launch_control) {
        g.launch_time += dt;
    }
    const double gained = u0 - g.launch_speed;
    const bool stuck = (g.launch_time > 0.1 && gained < 0.3) || (g.launch_time > 0.5 && gained < 1.0);
    if (g.launch_control && stuck) {
        for (GevpWheel& w : g.wheels) {
            if (w.driven) w.spin = w.u_w / std::max(w.radius, 0.001);
        }
    }
    if (g.launch_control &&
        (x.T < 0.8 || override_on || !g.assists || !g.drift_allowed || g.unblocked_time < 1.5 || g.gear != 1 ||
         g.shifting || x.B > 0.05 || x.burnout || x.hb || !x.grounded || x.slip_strong || g.edge_assist_on ||
         g.block_b || g.launch_time > 2.5 || std::fabs(u0) > 12.0 || u0 > 15.0 * g.launch_time + g.launch_start + 1.5 ||
         stuck || (g.obstacle_ahead && !launch_was))) {
        g.end_launch_control();
    }

    // Demands.
    const double gf = clampd((g.top_speed + 0.3 - u0) / 1.2, 0.0, 1.0);
    const double grv = clampd((t.reverse_top_speed + u0) / 1.5, 0.0, 1.0);
    const double governor =
        g.gear == -1 ? grv : (g.gear >= 1 && g.gear <= 6 && !x.boost_active ? gf : 1.0);
    if (x.hold) {
        x.D = 0.0, x.Bd = 1.0;
    } else if (x.burnout) {
        x.D = governor, x.Bd = 0.0;
    } else if (g.gear == -1) {
        x.D = x.B * grv, x.Bd = x.T;
    } else {
        x.D = x.T * x.T * governor, x.Bd = x.B;
    }

    // Power drift and steering command.
    const bool power_slide = x.T > 0.72 && std::fabs(x.steer) > 0.72 && std::fabs(u0) < 11.0 && g.assists;
    const bool aligned = V0 <= 3.0 || std::fabs(wrap_angle(std::atan2(x.vx, x.vz) - x.heading)) <= 0.14;
    if (aligned && g.drift < 0.05) g.drift_dir = sgn(x.steer);
    if (x.drift_btn) {
        g.flick_boost = std::max(g.flick_boost - dt, 0.0);
        g.flick_timer += dt;
        if (std::fabs(x.steer) >= 0.6) {
            if (g.flick_timer <= 0.5 && g.flick_sign == -sgn(x.steer)) g.flick_boost = 0.7;
            g.flick_sign = sgn(x.steer);
            g.flick_timer = 0.0;
        }
    } else {
        g.flick_sign = 0.0;
        g.flick_boost = 0.0;
    }
    const auto& dw = t.drift_window;
    double W = clampd((u0 - dw[0]) / (dw[1] - dw[0]), 0.0, 1.0) * clampd((dw[3] - u0) / (dw[3] - dw[2]), 0.0, 1.0);
    if (power_slide) W = 1.0;
    double E = 0.0;
    if (x.assists_on && x.grounded && !x.steer_hold && !x.slip_strong && !x.slip_light && !x.hb && x.B < 0.1) {
        double th, gate;
        if (!x.drift_btn) {
            th = 0.45;
            gate = t.power_drift_gate;
        } else {
            th = clampd(t.drift_button_threshold, 0.0, 0.99);
            gate = g.flick_boost > 0.0 ? 1.0 : t.button_drift_gate;
        }
        if (power_slide) gate = 1.0;
        E = W * clampd((g.drift_dir * x.steer - th) / (1.0 - th), 0.0, 1.0) * clampd((x.T - 0.82) / 0.18, 0.0, 1.0) *
            gate;
    }
    {
        const bool counter_btn = x.assists_on && x.grounded ? x.drift_btn : (x.drift_btn || x.steer_hold);
        const double k = counter_btn && g.drift_dir * x.steer < -0.05 ? std::max(t.drift_counter_boost, 1.0) : 1.0;
        const double rate = g.drift < E ? t.drift_rise : t.drift_fall * k;
        g.drift += std::min(rate * dt, 1.0) * (E - g.drift);
    }
    x.p = assist_params(g);
    x.cmd = x.steer;
    if (x.assists_on && g.steer_latch) {
        const bool same = x.steer * g.steer_smooth >= 0.0 && std::fabs(g.steer_smooth) <= std::fabs(x.steer);
        double tau = same ? lerp(t.filter_tau_lo, t.filter_tau_hi,
                                 clampd((std::fabs(u0) - t.filter_speed_lo) / (t.filter_speed_hi - t.filter_speed_lo),
                                        0.0, 1.0))
                          : t.filter_tau_return;
        if (u0 < 0.0) tau = std::min(tau, 2.0 * t.filter_tau_return);
        tau = std::max(tau, 0.001);
        g.steer_smooth += (1.0 - std::exp(-dt / tau)) * (x.steer - g.steer_smooth);
        if (g.hb_blend < 0.5) x.cmd = g.steer_smooth;
        if (u0 <= 3.0) {
            const double xs = clampd(g.steer_smooth, -1.0, 1.0), p2 = x.p.p2, p3 = x.p.p3;
            if (xs == 0.0 || p3 <= 0.0) {
                x.cmd = 0.0;
            } else {
                const double a = std::atan(std::tan(std::pow(std::fabs(xs), p2) * std::min(p3, 1.5)) * t.low_speed_steer);
                x.cmd = sgn(xs) * std::pow(clampd(a / p3, 0.0, 1.0), 1.0 / std::max(p2, 0.001));
            }
        }
    }

    double s_total = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) substep(x, s_total);
    g.long_accel += ((s_total / double(n)) / g.mass - g.long_accel) * std::min(12.0 * dt, 1.0);

    // Once-per-step aids.
    const double s = x.s, c = x.c;
    double& vx = x.vx;
    double& vz = x.vz;
    double& yaw = x.yaw;
    auto fwd = [&] { return c * vz + s * vx; };
    if (x.grounded && x.burnout) {
        const double u = fwd(), f = 1.0 - std::exp(-12.0 * dt);
        vx -= s * u * f;
        vz -= c * u * f;
    }
    if (g.assists && x.T > 0.8 && g.pull_away > 0.0 && x.grounded && fwd() < 0.0) {
        const double d = (std::exp(-22.0 * dt) - 1.0) * fwd();
        vx += s * d;
        vz += c * d;
    }
    if (x.first_hb && std::fabs(x.steer) > 0.05 && g.hb_entry_speed > 3.0) {
        const double k = clampd(g.hb_entry_speed / 25.0, 0.35, 1.2);
        yaw += (0.38 * std::fabs(x.steer) + 0.18) * sgn(x.steer) * k;
        rotate(vx, vz, (0.055 * std::fabs(x.steer) + 0.012) * sgn(x.steer) * k);
    }
    {
        DriftRecord& dr = v.drift;
        const double G = vehicle::hypot(g.ground_w, g.ground_u);
        const double thd = G > 3.0 ? std::atan2(g.ground_w, std::max(-g.ground_u, 0.1)) : 0.0;
        bool running = false;
        if (!dr.latched) {
            if (G > 3.0) {
                const bool start = g.assists ? x.grounded && std::fabs(x.steer) > 0.2 && (g.drift > 0.25 || g.hb_blend > 0.5)
                                             : g.hb_blend > 0.5 && G > 8.0 && x.grounded && std::fabs(x.steer) > 0.2;
                if (start) {
                    dr = DriftRecord{};
                    dr.latched = 1;
                    dr.side = sgn(x.steer);
                    dr.timer = 0.16;
                    dr.angle = std::fabs(thd);
                    dr.start_speed = G;
                    running = true;
                }
            }
        } else {
            dr.time += dt;
            dr.timer = std::max(dr.timer - dt, 0.0);
            dr.angle = -thd * dr.side;
            const bool keep = g.drift > 0.25 && g.hb_blend <= 0.5 && g.drift_allowed && g.assists;
            const double min_speed = keep ? 2.5 : 5.0;
            bool ended = false;
            if (!x.hb) {
                dr.no_drift_time = keep ? 0.0 : dr.no_drift_time + dt;
                if (dr.no_drift_time > 0.3) {
                    ended = true;
                } else if (dr.no_drift_time > 0.05 && dr.angle < 0.12) {
                    ended = true;
                }
            } else {
                dr.no_drift_time = 0.0;
                if (dr.time > 0.35 && x.steer * dr.side < -0.7 && dr.angle < 0.12) {
                    dr.side = -dr.side;
                    dr.time = dr.timer = 0.1;
                }
            }
            if (!ended && G >= min_speed && dr.angle <= 1.5 && x.grounded && !v.sway_off) {
                running = true;
            } else {
                dr.latched = 0;
                dr.spun_out = dr.angle > 1.5 ? 1 : 0;
            }
        }
        if (running && x.grounded) {
            const double k = g.assists ? (g.drift > 0.25 || g.hb_blend > 0.5 ? 0.42 : 0.0) : (g.hb_blend > 0.5 ? 0.55 : 0.0);
            if (k > 0.0 && vehicle::hypot(vx, vz) > 3.0) {
                rotate(vx, vz, std::max(dr.side * x.steer * 0.6 + 0.4, 0.0) * k * dr.side * dt);
            }
        }
    }
    if (!x.hold && x.grounded && x.hb && x.B < 0.05 && x.T > 0.05 && g.hb_entry_speed > 3.0) {
        const double V = vehicle::hypot(vx, vz);
        if (V > 1e-5) {
            const double target =
                std::min(V + std::min(10.0 * dt, 1.0) * (0.985 * g.hb_entry_speed - V), g.hb_entry_speed);
            vx *= target / V;
            vz *= target / V;
        }
    }
    if (x.grounded && x.assists_on && g.hb_blend < 0.5 && !x.slip_strong) {
        const double u = fwd();
        if (!g.steer_latch) {
            const bool same = x.steer * g.steer_smooth >= 0.0 && std::fabs(g.steer_smooth) <= std::fabs(x.steer);
            double R = t.follow_rate_return;
            if (same) {
                R = lerp(t.follow_rate_lo, t.follow_rate_hi,
                         clampd((std::fabs(u) - t.follow_speed_lo) / (t.follow_speed_hi - t.follow_speed_lo), 0.0, 1.0));
                if (std::fabs(u) > 45.0 && !x.drift_btn && g.assists) R *= 1.25;
            }
            g.steer_smooth = move_toward(g.steer_smooth, x.steer, R * dt);
        }
        g.centred_time = std::fabs(x.steer) < 0.05 ? g.centred_time + dt : 0.0;
        if (u > 3.0) {
            const double kb = clampd((t.yaw_boost_speed - u) / 12.0, 0.0, 1.0);
            double L, A, Amin;
            if (!g.steer_latch) {
                L = u;
                if (t.lat_curve[1] > 0.0) {
                    A = piecewise_ramp(t.lat_curve, u);
                    Amin = 0.0;
                } else {
                    A = t.yaw_accel_g;
                    Amin = t.yaw_rate_min;
                }
            } else {
                L = t.low_speed_steer * u;
                A = t.latched_accel_g;
                Amin = t.latched_rate_min;
            }
            double target = std::min(std::max(A * kG / u, Amin), std::tan(0.6) * L / g.wheelbase) * g.steer_smooth *
                            (1.0 + kb * (x.B > 0.3 ? t.yaw_brake_boost : 0.0));
            if (u > 12.0 && g.centred_time > t.road_centred_time && std::fabs(g.steer_smooth) < 0.05) {
                if (const auto e = road_error(x, true); e && std::fabs(*e) < t.road_max_error) {
                    target = clampd(*e * t.road_gain, -t.road_yaw_clamp, t.road_yaw_clamp);
                }
            }
            if (x.drift_btn && u > 8.0 && t.road_drift_clamp > 0.0 &&
                std::fabs(g.steer_smooth) < std::max(t.road_drift_steer_same, t.road_drift_steer_opposite)) {
                if (const auto e = road_error(x, false); e && std::fabs(*e) < t.road_max_error) {
                    const double xe = clampd(*e * t.road_gain, -t.road_drift_clamp, t.road_drift_clamp);
                    const double lim =
                        std::max(g.steer_smooth * xe < 0.0 ? t.road_drift_steer_opposite : t.road_drift_steer_same, 0.001);
                    target += clampd(1.0 - std::fabs(g.steer_smooth) / lim, 0.0, 1.0) * xe;
                }
            }
            const double delta = (1.0 - 2.0 * g.hb_blend) * std::min(30.0 * dt, 1.0) * (target - yaw);
            yaw += delta;
            rotate(vx, vz, delta * dt);
        }
    }
    {
        const double V = vehicle::hypot(vx, vz);
        if (!x.slip_light && !x.hb && fwd() > 0.0 && V > 8.0) {
            const double e = wrap_angle(std::atan2(vx, vz) - x.heading);
            const double xs = std::fabs(e) - (t.drift_slip_allowance * g.drift + t.slip_limit_angle);
            if (xs > 0.0) {
                rotate(vx, vz,
                       std::min(xs * std::min(t.slip_limit_rate * dt, 1.0), t.slip_limit_g * kG / V * dt) *
                           (1.0 - 2.0 * g.hb_blend) * -sgn(e));
            }
        }
    }
    if (fwd() > 3.0 && g.drift > 0.001 && !x.slip_light) {
        const double e = wrap_angle(std::atan2(vx, vz) - x.heading);
        yaw += std::min(4.0 * g.drift, 1.0) *
               clampd(3.2 * (t.drift_slip_allowance * g.drift_dir * g.drift + e), -1.1, 1.1);
    }
    auto straighten = [&](double k) {
        yaw -= k * yaw;
        const double w = c * vx - s * vz;
        vx -= c * k * w;
        vz += s * k * w;
    };
    if (g.launch_control && x.assists_on && x.grounded && std::fabs(x.steer) < 0.05 && !x.hb) {
        straighten(std::min(12.0 * dt, 1.0));
    }
    if (x.grounded && x.assists_on && t.reverse_straighten > 0.0 && !x.slip_strong && !x.hb &&
        std::fabs(x.steer) < 0.05 && fwd() < -2.0) {
        straighten(std::min(t.reverse_straighten * dt, 1.0));
    }
    if (x.slip_strong && fwd() > 0.0 && vehicle::hypot(vx, vz) > 3.0) {
        yaw = clampd(7.0 * wrap_angle(std::atan2(vx, vz) - x.heading), -3.0, 3.0);
    }
    if (!x.grounded && x.assists_on) yaw += std::min(0.8 * dt, 1.0) * (1.2 * x.steer - yaw);
    if (x.assists_on && x.grounded && x.B == 0.0 && x.T == 0.0 && !x.hb && std::fabs(fwd()) < 1.2 &&
        vehicle::hypot(vx, vz) < 1.7) {
        const double k = std::exp(-10.0 * dt);
        vx *= k;
        vz *= k;
    }

    // Safety net.
    const double sum = vx + vz + yaw + g.rpm + g.wheels[0].spin + g.wheels[2].spin + g.steer_state;
    if (!std::isfinite(sum) || vehicle::hypot(vx, vz) > 150.0 || std::fabs(yaw) > 25.0) {
        g.reset();
        vx = in.vx;
        vz = in.vz;
        yaw = in.yaw_rate;
    }

    // Outputs.
    v.steer_state = clampd(x.assists_on && g.hb_blend < 0.5 ? g.steer_smooth : 2.0 * g.steer_angle, -1.0, 1.0);
    v.gear = g.gear;
    v.engine_rpm = clampd(g.rpm, 800.0, 7000.0);
    const double fs = s * vx + c * vz;
    {
        double spin_out = 0.0;
        for (std::size_t i = 2; i < 4; ++i) {
            const GevpWheel& w = g.wheels[i];
            if (!v.wheels[w.spec_index].on_ground) continue;
            const double us = w.u_w, ws = w.spin * w.radius;
            const double ref = std::fabs(us) < 1.0 ? ws : us;
            spin_out = std::max(spin_out, std::max((ws - us) * sgn(ref), 0.0) / (std::fabs(us) + 1.0));
        }
        if (x.burnout) {
            v.wheel_slip = 1.0;
        } else if (x.grounded && std::fabs(fs) < 30.0 && (!v.drift.latched || (g.drift_allowed && g.drift > 0.25))) {
            v.wheel_slip = clampd(2.0 * (spin_out - 0.15), 0.0, 1.0);
        } else {
            v.wheel_slip = 0.0;
        }
    }
    g.pull_away = std::max(g.pull_away - dt, 0.0);
    if (x.grounded && g.pull_away > 0.0 && (x.B > 0.3 || x.T > 0.3)) {
        v.wheel_slip = std::max(v.wheel_slip, std::min(1.8 * g.pull_away, 1.0));
    }

    // Launch wobble.
    const double S = std::fabs(fs);
    const bool wobble_ok = g.gear == 1 && x.grounded && g.drift_allowed && g.assists && x.assists_on && !x.slip_strong &&
                           !g.edge_assist_on && !g.block_b && !x.slip_light && !x.burnout && x.B < 0.05 && x.T > 0.8 &&
                           !x.hb && !v.drift.latched;
    if (x.T < 0.3 || S > 14.0) g.wobble_armed = 1;
    const double cap = std::min(1.1 * g.wobble_power, 1.8);
    g.unblocked_time = x.slip_strong || g.edge_assist_on || g.block_b ? 0.0 : std::min(g.unblocked_time + dt, 9.0);
    const double old_standstill = g.standstill_time;
    g.standstill_time = S < 0.5 ? std::min(g.standstill_time + dt, 9.0) : 0.0;
    if (g.wobble_armed && wobble_ok && old_standstill >= 0.4 && g.unblocked_time > 1.5 && S < 2.5 &&
        g.wobble_time >= cap) {
        g.wobble_strength = std::min(g.wobble_power * (override_on ? 1.4 : 1.0), 1.6);
        g.wobble_armed = 0;
        const bool even = g.wobble_count % 2 == 0;
        g.wobble_count += 1;
        if (std::fabs(x.steer) <= 0.1) {
            g.wobble_dir = even ? 1.0 : -1.0;
            g.wobble_on = 0.0;
        } else {
            g.wobble_dir = -sgn(x.steer);
            g.wobble_on = 1.0;
        }
        g.wobble_time = 0.0;
    }
    if (!wobble_ok) g.wobble_time = std::max(g.wobble_time, cap);
    g.wobble_time = std::min(g.wobble_time + dt, 3.6);
    double amp = 0.0;
    if (wobble_ok) {
        const double tt = g.wobble_time / std::max(cap, 0.001);
        amp = clampd((1.0 - tt) / 0.45, 0.0, 1.0) * g.wobble_strength * clampd((14.0 - S) / 5.0, 0.0, 1.0);
        const double a2 =
            std::min(clampd((1.6 - tt) / 0.45, 0.0, 1.0) * g.wobble_strength * clampd((18.0 - S) / 4.0, 0.0, 1.0), 1.0);
        if (a2 > 0.0) v.wheel_slip = std::max(v.wheel_slip, (0.45 * a2 + 0.55) * std::sqrt(a2));
    }
    br = *v.burnout;
    br.boost = x.grounded ? std::max(br.boost - 1.2 * dt, 0.0) : 0.0;
    const double wy =
        std::sin(8.482300164692441 * g.wobble_time) * std::min(amp, 1.2) * g.wobble_on * 1.9 * g.wobble_dir;
    const double wobble_change = wy - g.wobble_yaw;
    g.wobble_yaw = wy;
    br.since_launch += dt;
    v.burnout = br;
    v.drift_latched = v.drift.latched != 0;
    v.drift_angle = v.drift.angle;

    GevpOutput out;
    out.vx = vx;
    out.vz = vz;
    out.yaw_rate = yaw + wobble_change;
    out.throttle = x.T;
    out.brake = x.B;
    out.forward_speed = fs;
    out.burnout = x.burnout;
    return out;
}

}  // namespace dv::vehicle
