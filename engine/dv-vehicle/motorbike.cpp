#include "dv-vehicle/motorbike.hpp"

#include "dv-vehicle/maths.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace dv::vehicle {
namespace {

constexpr double kG = 9.81;
constexpr double kLeanAccel = 12.753;  // 1.3 g
constexpr double kRedline = 8200.0;
constexpr std::array<double, 5> kRatio{0.3, 0.44, 0.61, 0.8, 1.0};
constexpr std::array<double, 5> kDriveFactor{1.0, 0.92, 0.82, 0.7, 0.58};

double clamp01(double x) { return clamp_finite(x, 0.0, 1.0); }
double smooth(double x) { return (3.0 - 2.0 * x) * x * x; }
double finite_or_zero(double x) { return std::isfinite(x) ? x : 0.0; }
double sign(double x) { return x < 0.0 ? -1.0 : 1.0; }
void blend(double& x, double target, double rate, double dt) { x += (1.0 - std::exp(-rate * dt)) * (target - x); }

std::uint64_t gear_of(const EngineState& e) { return std::clamp<std::uint64_t>(e.gear, 1, 5); }

double wheel_rpm(const ChassisParams& p, double speed, std::uint64_t gear) {
    const double per = kRatio[gear - 1] * p.vmax;
    const double rpm = kRedline * std::max(speed, 0.0) / per;
    return per > 0.0 && std::isfinite(rpm) ? rpm : 0.0;
}

// A pitch that returns through level ends the wheelie or stoppie; the landing wheel's strut takes the hit.
void land(Strut& strut, ChassisState& c, double kick) {
    strut.vel += std::clamp(kick, 0.0, 14.0);
    c.pitch = 0.0;
    c.pitch_rate = 0.0;
}

}  // namespace

double motorbike_engine_step(EngineState& e, double dt, const ChassisParams& p, double speed, double throttle,
                             bool driven) {
    const double t = clamp01(throttle);
    speed = finite_or_zero(speed);
    e.gear = gear_of(e);
    e.shift_timer = std::max(finite_or_zero(e.shift_timer) - dt, 0.0);
    if (driven && e.shift_timer <= 0.0) {
        if (e.gear <= 4 && wheel_rpm(p, speed, e.gear) >= 7708.0) {
            ++e.gear;
            e.shift_timer = 0.05;
        } else if (e.gear >= 2 && wheel_rpm(p, speed, e.gear - 1) < 5904.0) {
            --e.gear;
            e.shift_timer = 0.05;
        }
    }
    const double wheel = wheel_rpm(p, speed, e.gear);
    const double idle = 1500.0 + (e.gear == 1 ? 3584.0 * t : 0.0);
    const double target = driven ? std::max(wheel, idle) : 1500.0 + 5880.0 * t;
    double rpm = std::isfinite(e.rpm) ? e.rpm : 600.0;
    rpm = target > rpm ? std::min(rpm + 14000.0 * dt, target) : std::max(rpm - 9000.0 * dt, target);
    e.rpm = std::isfinite(rpm) ? std::clamp(rpm, 600.0, kRedline) : 600.0;
    if (!driven) {
        e.clutch_slip = false;
        return 0.0;
    }
    e.rpm = std::clamp(std::max(wheel, e.rpm), 600.0, kRedline);
    e.clutch_slip = e.gear == 1 && wheel < e.rpm - 60.0;
    if (e.shift_timer > 0.0) return 0.0;
    const double q = e.rpm / kRedline;
    if (t > 0.02) {
        double torque = std::max(1.0 - 1.9 * (q - 0.74) * (q - 0.74), 0.5);
        if (q > 0.97) torque *= std::max((1.0 - q) / 0.03, 0.0);  // rev limiter
        return finite_or_zero(t * p.accel * kDriveFactor[e.gear - 1] * torque);
    }
    if (speed > 0.5) return -(1.6 * q + 0.4);
    return 0.0;
}

void strut_step(Strut& s, double dt, double travel, double ground_accel, double rest, bool grounded) {
    const double stiffness = grounded ? 110.25 : 70.56;
    const double damping = grounded ? 10.5 : 8.4;
    const double target = grounded ? rest : -0.1;
    const double forcing = grounded ? finite_or_zero(ground_accel) : 0.0;
    if (!std::isfinite(s.pos) || !std::isfinite(s.vel)) s = Strut{};
    s.vel += (forcing - (s.pos - finite_or_zero(target)) * stiffness - damping * s.vel) * dt;
    s.pos += s.vel * dt;
    s.bottomed = false;
    const double stop = 0.72 * finite_or_zero(travel);
    if (!std::isfinite(s.pos) || !std::isfinite(s.vel)) {
        s.pos = 0.0;
        s.vel = 0.0;
    } else if (s.pos >= stop) {
        s.pos = stop;
        s.bottomed = s.vel > 1.5;
        s.vel = std::min(s.vel, 0.0);
    } else if (s.pos <= -0.1) {
        s.pos = -0.1;
        s.vel = std::max(s.vel, 0.0);
    }
}

void motorbike_chassis_step(ChassisOutput& out, ChassisState& c, double dt, const ChassisParams& p,
                            const ChassisInputs& in, const GroundInputs& ground, double speed) {
    if (!std::isfinite(dt) || dt < 0.0) dt = 0.0;
    const double T = clamp01(in.throttle);
    const double K = clamp01(in.brake);
    const double J = finite_or_zero(ground.roughness);
    const double mu = finite_or_zero(ground.grip);
    const bool air = ground.in_air;
    const double ab = p.axle_base;
    if (!std::isfinite(c.pitch_rate)) c.pitch_rate = 0.0;
    c.pitch = clamp_finite(c.pitch, -0.44, 1.2);
    c.slip_angle = clamp_finite(c.slip_angle, -0.65, 0.65);

    // 1-3: steer, launch and dive blends.
    blend(c.steer_input, clamp_finite(in.steer, -1.0, 1.0), 30.0, dt);
    const double cos_slip = std::max(std::cos(c.slip_angle), 0.75);
    const double P = std::max(finite_or_zero(speed) / cos_slip, -2.0);
    blend(c.launch_blend, in.clutch_launch && !air ? 1.0 : 0.0, 9.0, dt);
    blend(c.dive_blend, K > 0.8 && P > 1.5 && J < 0.95 && !in.skid ? 1.0 : 0.0, 12.0, dt);

    // 4: launch window, no-drive flag and the power target.
    bool D = air;
    double power_target = 0.0;
    bool window = false;
    if (T > 0.8 && air) {
        c.launch_window = 0.0;
    } else if (T > 0.8) {
        if (P < 4.0 && c.launch_window <= 0.0 && J < 0.95 && c.pitch <= 0.0) c.launch_window = 1.1;
        c.launch_window = std::max(c.launch_window - dt, 0.0);
        window = c.launch_window > 0.0;
        D = false;
        power_target = in.clutch_launch || window ? 0.0 : 1.0;
    } else {
        c.launch_window = 0.0;
    }
    blend(c.power_blend, power_target, 8.0, dt);

    // 5-6: centre of mass and the engine.
    const double x_cg = p.cg_from_rear - 0.16 * c.launch_blend + 0.07 * c.power_blend;
    const double h_cg = p.cg_height + 0.03 * c.launch_blend;
    const double I_r = x_cg * x_cg + h_cg * h_cg + 0.2;
    double U = motorbike_engine_step(c.engine, dt, p, P, T, c.pitch >= -0.04 && !D);

    double G = 0.0;  // longitudinal demand
    double M = 0.0;  // wheelspin demand
    double N = 0.0;  // skid target
    if (!D && U > 0.0) {
        // 7: driven; the wheelie is held by a proportional-derivative limit on the drive.
        const double mu2 = mu * (1.4 - 0.15 * J);
        double A = kG * mu2;
        if (c.pitch <= 0.04) A = (ab - x_cg) * A / ab / std::max(1.0 - mu2 * h_cg / ab, 0.35);
        G = std::min(U, A);
        M = 0.4 * J * T;
        if (U > A) {
            M = std::max(M, std::min((U - A) / std::max(A, 0.5), 1.0));
            G *= 1.0 - 0.1 * M * (1.0 - J);
        }
        const double pw = std::max(c.pitch, 0.0);
        const double W_g = (x_cg * std::cos(pw) - h_cg * std::sin(pw)) * kG;
        const double L_d = x_cg * std::sin(pw) + h_cg * std::cos(pw);
        double f = 0.0;
        if (T > 0.5 && c.launch_blend > 0.5)
            f = 0.86 * std::atan(x_cg / h_cg);
        else if (window)
            f = 0.17 + 0.28 * smooth(clamp01(c.launch_window / 0.3666667));
        else if (c.engine.gear >= 3)
            f = 0.0;
        else
            f = 0.17 * T;
        if (c.pitch > 0.04 || G > W_g / L_d)
            G = std::min(G, std::max(W_g / L_d + (-14.0 * c.pitch_rate + 60.0 * (f - c.pitch)) * I_r / L_d, -8.0));
        double kick = 0.0;
        if (T > 0.5 && c.launch_blend > 0.5 && c.pitch < 0.3)
            kick = 2.2 * c.launch_blend;
        else if (window && c.launch_window > 0.55 && c.pitch < f / 2.0)
            kick = 9.0;
        const double acc = (L_d * G - W_g) / I_r + kick;
        if (c.pitch > 0.0 || acc > 0.0) {
            c.pitch_rate = std::min(c.pitch_rate + acc * dt, 2.2);
            c.pitch += c.pitch_rate * dt;
            if (c.pitch <= 0.0) {
                c.pitch = 0.0;
                c.pitch_rate = 0.0;
            }
        }
    } else {
        // 8: no drive; a wheelie falls back under gravity, helped down by the rear brake.
        G = D ? 0.0 : std::min(U, 0.0);
        if (D) U = 0.0;
        if (c.pitch > 0.0) {
            const double b_r = P > 0.3 ? std::min(0.5 * kG * mu, 0.45 * p.brake) * K : 0.0;
            if (!D) G = std::min(U, 0.0) - b_r;
            const double pw = c.pitch;
            const double acc =
                ((x_cg * std::cos(pw) - h_cg * std::sin(pw)) * -kG + (x_cg * std::sin(pw) + h_cg * std::cos(pw)) * G) /
                    I_r -
                (!D && K > 0.5 ? 18.0 : 0.0);
            c.pitch_rate += acc * dt;
            c.pitch += c.pitch_rate * dt;
            if (c.pitch <= 0.0) land(c.front_strut, c, -0.5 * ab * c.pitch_rate);
        }
    }

    // 9: brakes, the skid and the stoppie.
    bool stoppie_ran = false;
    if (P > 0.3 && !air) {
        if (in.skid) {
            G -= std::min(0.5 * kG * mu, 0.45 * p.brake);
            U = std::max(U, 0.6 * kG * mu);
            N = 1.0;
        }
        if (K > 0.0 && c.pitch <= 0.04) {
            stoppie_ran = true;
            const double s = smooth(clamp01((P - 1.0) / 2.0));
            const double a_t = 0.34 * s * c.dive_blend;
            const double w = std::max(-c.pitch, 0.0);
            const double q = clamp01((w - 0.55 * a_t) / (0.45 * a_t));
            const double x_f = ab - x_cg - 0.22 * c.dive_blend * (1.0 - smooth(q));
            const double W_f = (x_f * std::cos(w) - h_cg * std::sin(w)) * kG;
            const double L_f = x_f * std::sin(w) + h_cg * std::cos(w);
            const double I_f = x_f * x_f + h_cg * h_cg + 0.2;
            const double B = p.brake * K;
            const double X = std::min(B, 1.25 * kG * mu);
            U = std::max(U, std::min(B, kG * mu));
            double H = X;
            if (c.pitch < -0.04 || X > W_f / L_f)
                H = std::min(X, std::max(W_f / L_f + (14.0 * c.pitch_rate + 60.0 * (a_t - w)) * I_f / L_f, 0.0));
            const double Y =
                (L_f * H - W_f) / I_f + (w < a_t - 0.1 && c.dive_blend > 0.5 ? 4.0 * c.dive_blend : 0.0);
            if (w > 0.0 || Y > 0.0) {
                c.pitch_rate = std::max(c.pitch_rate - Y * dt, -1.5);
                c.pitch += c.pitch_rate * dt;
                if (c.pitch >= 0.0) land(c.rear_strut, c, 0.5 * ab * c.pitch_rate);
            }
            G -= 0.15 * std::max(H, 0.0) + 0.85 * X;
        }
    }
    // 10: a stoppie without the front brake falls back about the front contact.
    if (!stoppie_ran && c.pitch < 0.0) {
        const double w = -c.pitch;
        const double lf = ab - x_cg;
        c.pitch_rate += ((std::cos(w) * lf - h_cg * std::sin(w)) * kG / (h_cg * h_cg + lf * lf + 0.2)) * dt;
        c.pitch += c.pitch_rate * dt;
        if (c.pitch >= 0.0) land(c.rear_strut, c, 0.5 * ab * c.pitch_rate);
    }

    // 11.
    if (!std::isfinite(c.pitch) || !std::isfinite(c.pitch_rate)) {
        c.pitch = 0.0;
        c.pitch_rate = 0.0;
    }
    c.pitch = std::clamp(c.pitch, -0.44, 1.2);
    blend(c.spin_blend, M, M > c.spin_blend ? 14.0 : 6.0, dt);
    const double V = std::max(G, -1.3 * kG * mu);
    blend(c.skid_blend, N, 16.0, dt);
    const bool wheelie = c.pitch > 0.04;
    const bool stoppie = c.pitch < -0.04;

    double r = 0.0;
    double yaw = 0.0;
    double a = 0.0;
    if (air) {
        // 12.
        c.long_accel = V;
        r = P - 0.0018 * P * std::abs(P) * dt;
        blend(c.lean_rate, 0.0, 6.0, dt);
        blend(c.lean, 0.0, 1.2, dt);
        blend(c.slip_angle, 0.0, 3.0, dt);
        yaw = 0.35 * c.steer_input;
    } else {
        // 13.
        const double slope = finite_or_zero(ground.slope);
        const double S = -5.886 * slope / hypot(1.0, slope);
        const double R = finite_or_zero(ground.rolling) * P + 0.003 * P * std::abs(P);
        const double C = -0.55 * kG * mu * std::sin(std::abs(c.slip_angle)) * (P < 0.0 ? -1.0 : P > 0.0 ? 1.0 : 0.0);
        double acc = C + cos_slip * V + S - R;
        if (T > 0.5 && P < 7.0 && V > 0.0) acc = std::max(acc, (1.0 - std::max(P, 0.0) / 7.0) * 3.0 * T);
        double P2 = P + acc * dt;
        if (P > 0.0 && P2 < 0.0 && V <= 0.0 && S > -1.5) P2 = 0.0;
        const double ceiling = p.vmax + finite_or_zero(ground.boost_margin);
        if (V > 0.0 && P2 > ceiling) P2 = std::max(P2 - cos_slip * V * dt, ceiling);
        if (K > 0.5 && std::abs(P2) < 1.7 && !in.skid)
            c.hold_time += dt;
        else
            c.hold_time = 0.0;
        if (c.hold_time > 0.4) {
            // Brake held at a standstill: the bike creeps back.
            r = P2 > -1.4 ? std::max(P2 - 3.0 * dt, -1.4) : std::min(P2 + kG * mu * dt, -1.4);
        } else {
            if (P2 < 0.0 && (K > 0.0 || in.skid))
                P2 = std::min(P2 + std::min(std::max(K * p.brake, in.skid ? 0.45 * p.brake : 0.0), kG * mu) * dt, 0.0);
            r = S > -1.5 && P2 < 0.0 ? std::min(P2 + 4.0 * dt, 0.0) : P2;
            if ((K > 0.2 || in.skid) && std::abs(r) < 0.3) r = 0.0;
        }
        c.long_accel = V;

        const double a_d = (wheelie ? 0.75 : 1.0) * c.steer_input * std::min(r * r / 2.2, kLeanAccel * mu);
        const double target = std::clamp(std::atan(a_d / kLeanAccel), -0.91, 0.91);
        c.lean_rate = clamp_finite(c.lean_rate + (-34.0 * c.lean_rate + 400.0 * (target - c.lean)) * dt, -9.0, 9.0);
        c.lean = clamp_finite(c.lean + c.lean_rate * dt, -0.91, 0.91);

        const double u = std::abs(r);
        const double b = smooth(clamp01((u - 2.5) / 4.5));
        const double a_l = b * (0.5 * kLeanAccel * std::tan(c.lean) + 0.5 * a_d) + (1.0 - b) * a_d;
        const double Ut = clamp01(U / std::max(kLeanAccel * mu, 0.1));
        const double cap = kLeanAccel * mu * std::sqrt(std::max(1.0 - 0.6 * Ut * Ut, 0.05)) * (1.0 - 0.65 * c.skid_blend) *
                           (1.0 - 0.45 * std::max(J, 0.3) * std::max(c.spin_blend - 0.4 * J * T, 0.0));
        const double sgn = sign(r) * sign(a_l);
        a = std::min(std::abs(a_l), cap) * sgn;
        yaw = a / std::max(u, 0.6);
        const double excess = std::abs(a_l) - std::min(std::abs(a_l), cap);
        const double tau = c.skid_blend > 0.5 || excess <= 0.05 ? 0.8 + 0.4 * J : 0.18 + 0.2 * J;
        const double slip = std::clamp(c.slip_angle + (1.0 + 0.9 * c.skid_blend) * sgn * excess / std::max(u, 0.6) * dt -
                                           (1.0 - std::exp(-dt / tau)) * c.slip_angle,
                                       -0.65, 0.65) *
                            std::min(u, 1.0);
        if (dt > 0.0) yaw += (slip - c.slip_angle) / dt;
        c.slip_angle = clamp_finite(slip, -0.65, 0.65);
    }

    // 14-15: squat, dive, lean sag and the hop charge set where the struts rest.
    const double d_a = std::clamp((V >= 0.0 ? 0.011 : 0.013) * V, -0.2, 0.18);
    const double sag = (1.0 / std::max(std::cos(c.lean), 0.6) - 1.0) * 0.035 / 0.4 + 0.45 * p.travel * clamp01(in.hop_charge);
    const double front_rest = sag - d_a - (V >= 0.0 ? 0.2 * d_a : 0.0);
    const double rear_rest = sag + std::max(d_a, -0.06) + 0.03 * c.launch_blend;
    strut_step(c.front_strut, dt, p.travel, ground.front_accel, front_rest, !air && !wheelie && ground.front_contact);
    strut_step(c.rear_strut, dt, p.travel, ground.rear_accel, rear_rest, !air && !stoppie && ground.rear_contact);

    // 16-17.
    const double u = std::abs(r);
    out.wheel_speed = air ? 6.0 * T + (1.0 - c.skid_blend) * std::max(r, 0.0)
                          : (0.8 * u + 8.0) * c.spin_blend + (1.0 - c.skid_blend) * r;
    out.speed = r * std::cos(c.slip_angle);
    out.yaw_rate = yaw;
    out.lateral_accel = air ? 0.0 : a;
    if (!std::isfinite(out.speed) || !std::isfinite(out.yaw_rate) || !std::isfinite(out.wheel_speed) ||
        !std::isfinite(out.lateral_accel))
        out = ChassisOutput{};
}

}  // namespace dv::vehicle
