#include "dv-vehicle/ramp.hpp"

#include "dv-vehicle/maths.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

namespace {

constexpr double kLipMin = 0.078;          // m
constexpr double kLipMax = 0.45;           // m
constexpr double kLipRiseTime = 0.070000001;  // s: a lip rises within about four ticks
constexpr double kFastRate = 3.0;          // m/s of contact height change
constexpr double kG = 9.81;

bool reaches(double h, double r) { return h >= r; }

// Distance in [0, len] along (ux, uz) from p where the ground first drops below r, by bisection.
double bisect_drop(const GroundSampler& ground, double px, double pz, double ux, double uz, double len, double r) {
    double lo = 0.0, hi = len;
    for (int i = 0; i < 6; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (reaches(ground(px + mid * ux, pz + mid * uz), r)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

}  // namespace

RampJumpTuning RampJumpTuning::arcade() { return RampJumpTuning{}; }

RampJumpTuning RampJumpTuning::solver() {
    RampJumpTuning t;
    t.gain = 0.17;
    t.max_time = 0.5;
    t.pitch_kick = 1.2;
    t.pitch_cap = 0.5;
    return t;
}

double RampJumpTuning::flight_time_raw(double s, double rise) const {
    if (std::isnan(s) || std::fabs(s) <= min_speed || !(rise >= kLipMin) || rise > kLipMax) return 0.0;
    double time = std::pow((std::fabs(s) - min_speed) / (full_speed - min_speed), speed_exp) * gain *
                  std::pow(rise / ref_rise, rise_exp);
    time = std::min(time, max_time);
    return time < min_time ? 0.0 : time;
}

double RampJumpTuning::flight_time(double s, double factor, double rise) const {
    if (std::isnan(s) || std::fabs(s) <= min_speed) return 0.0;
    const double f = std::clamp(std::isnan(factor) ? 0.0 : std::fabs(factor), min_factor, 1.0);
    return flight_time_raw(min_speed + (std::fabs(s) - min_speed) * f, rise);
}

std::pair<bool, double> update_lip(RampLipDetector& d, double h, double dt, bool active) {
    const double prev = d.last_height;
    d.last_height = h;
    auto reset = [&] {
        d.rise_sum = d.rise_time = d.drop_time = 0.0;
        d.drop_top = d.drop_minimum = d.rise_start = NAN;
    };
    if (!(active && std::isfinite(prev)) || !std::isfinite(h) || !(dt > 0.0)) {
        reset();
        return {false, 0.0};
    }
    if (std::isfinite(d.drop_top)) {
        d.drop_time += dt;
        d.drop_minimum = std::min(d.drop_minimum, h);
        const double fall = d.drop_top - d.drop_minimum;
        if (!(fall > 0.0 && 2.0 * fall / kG >= d.drop_time * d.drop_time)) d.drop_top = NAN;
    }
    const double rate = (h - prev) / dt;
    if (rate < -kFastRate) {
        if (!std::isfinite(d.drop_top)) {
            d.drop_top = prev;
            d.drop_minimum = h;
            d.drop_time = 0.0;
        } else {
            d.drop_minimum = std::min(d.drop_minimum, h);
        }
        d.rise_sum = d.rise_time = 0.0;
        d.rise_start = NAN;
        return {false, 0.0};
    }
    if (rate > kFastRate) {
        if (d.rise_time == 0.0) d.rise_start = std::isfinite(d.drop_top) ? d.drop_top : prev;
        d.rise_sum += h - prev;
        d.rise_time += dt;
        return {false, d.rise_sum};
    }
    if (h >= d.drop_top) d.drop_top = NAN;
    double sum = d.rise_sum;
    const double time = d.rise_time;
    const double start = d.rise_start;
    d.rise_sum = d.rise_time = 0.0;
    d.rise_start = NAN;
    if (time <= 0.0) return {false, sum};
    d.drop_top = NAN;
    if (std::isfinite(start)) sum -= std::max(start - (prev - sum), 0.0);
    const bool detected = sum >= kLipMin && sum <= kLipMax && time <= kLipRiseTime;
    return {detected, sum};
}

double ramp_shape_factor(const GroundSampler& ground, double x, double z, double dx, double dz, double top,
                         double rise) {
    const double r = top - rise / 2.0;
    double px, pz;
    if (reaches(ground(x + 0.2 * dx, z + 0.2 * dz), r)) {
        px = x + 0.2 * dx, pz = z + 0.2 * dz;
    } else if (reaches(ground(x, z), r)) {
        px = x, pz = z;
    } else {
        return 1.0;
    }
    const bool deep = reaches(ground(px - 1.5 * dx, pz - 1.5 * dz), r);
    const double back = deep ? 1.5 : bisect_drop(ground, px, pz, -dx, -dz, 1.5, r);
    const bool right_high = reaches(ground(px + 1.5 * dz, pz - 1.5 * dx), r);
    const bool left_high = reaches(ground(px - 1.5 * dz, pz + 1.5 * dx), r);
    if (right_high && left_high) return 1.0;
    double lateral = INFINITY;
    if (!right_high) lateral = std::min(lateral, bisect_drop(ground, px, pz, dz, -dx, 1.5, r));
    if (!left_high) lateral = std::min(lateral, bisect_drop(ground, px, pz, -dz, dx, 1.5, r));
    if (deep) return 0.0;
    return lateral / std::sqrt(back * back + lateral * lateral);
}

std::pair<bool, double> rising_ground_ahead(const GroundSampler& ground, double x, double z, double dx, double dz,
                                            double base, double reach) {
    const double r = std::isfinite(reach) ? reach : 1.0;
    const int n = int(std::ceil(std::min(14.0, std::max(1.0, r))));
    double previous = 0.0, last = 0.0;
    for (int i = 1; i <= n; ++i) {
        const double h = ground(x + i * dx, z + i * dz) - base;
        if (!std::isfinite(h)) continue;
        last = h;
        if (h > 0.1 && h - previous > 0.12) return {true, h};
        previous = h;
    }
    return {false, last};
}

bool obstacle_fan_ahead(const physics::Physics& world, double origin_x, double origin_z, double x, double z,
                        double base_y, double dx, double dz, double half_width, double row_a, double row_b,
                        double nearest, double farthest) {
    const double hw = std::isfinite(half_width) ? std::max(half_width, 0.0) : 0.0;
    const int n = int(std::min(std::ceil(hw * 2.0 / 0.28), 4096.0));
    double best = INFINITY;
    for (double row : {row_a, row_b}) {
        for (int i = 0; i <= n; ++i) {
            const double g = n == 0 ? 0.0 : 2.0 * i / n - 1.0;
            const auto o = relative_position_f32(origin_x, origin_z, x + hw * g * dz, base_y + row, z - hw * g * dx);
            const physics::RayHit hit = world.raycast({o[0], o[1], o[2]}, {float(dx), 0.0f, float(dz)}, float(farthest));
            if (hit.hit && std::fabs(hit.normal.y) < 0.5f) best = std::min(best, double(hit.distance));
        }
    }
    return nearest <= best && best <= farthest;
}

std::pair<bool, double> ground_height_below(const physics::Physics& world, double origin_x, double origin_z, double x,
                                            double y, double z, double reach) {
    const auto o = relative_position_f32(origin_x, origin_z, x, y, z);
    const physics::RayHit hit = world.raycast({o[0], o[1], o[2]}, {0.0f, -1.0f, 0.0f}, float(reach));
    return {hit.hit, hit.hit ? y - hit.distance : 0.0};
}

std::optional<std::pair<double, double>> wall_contact_normal(const WallContactFull& c, double x, double y, double z) {
    const double len = vehicle::hypot(c.nx, c.nz);
    if (!(len >= 0.5) || std::fabs(c.ny) > 0.3 || c.py - y < 0.3) return std::nullopt;
    if (!(std::fabs(c.px - x) <= 4.0 && std::fabs(c.pz - z) <= 4.0)) return std::nullopt;
    return std::pair{c.nx / len, c.nz / len};
}

std::optional<std::pair<double, double>> EdgeAssist::update(std::optional<std::pair<double, double>> n, double x,
                                                            double z, double heading, double steer, double throttle,
                                                            double speed) {
    const double fx = std::sin(heading), fz = std::cos(heading);
    const bool steering = std::fabs(steer) >= 0.3;
    auto clear = [&] { *this = EdgeAssist{}; };
    if (throttle <= 0.05) {
        clear();
        return std::nullopt;
    }
    if (n && fx * n->first + fz * n->second < -0.7 && !steering) {
        const bool was_fast = countdown != 0 && fast;
        normal_x = n->first;
        normal_z = n->second;
        anchor_x = x;
        anchor_z = z;
        countdown = 30;
        fast = speed > 9.0 || was_fast ? 1 : 0;
        return n;
    }
    if (countdown != 0) {
        const double moved = vehicle::hypot(x - anchor_x, z - anchor_z);
        if (!(moved < 0.15)) {
            clear();
            return std::nullopt;
        }
        if (fx * normal_x + fz * normal_z < -0.7 && !steering) {
            countdown -= 1;
            return std::pair{normal_x, normal_z};
        }
    }
    clear();
    return std::nullopt;
}

double wall_slide(const std::optional<WallContactFull>& c, double x, double y, double z, double& vx, double& vz) {
    if (!c) return 0.0;
    const auto n = wall_contact_normal(*c, x, y, z);
    if (!n) return 0.0;
    const double along = vx * n->first + vz * n->second;
    if (along >= -2.0 && along < 0.0) {
        vx -= along * n->first;
        vz -= along * n->second;
        return -along;
    }
    return 0.0;
}

void wall_push_shaping(double nx, double nz, double& vx, double& vz, bool fast) {
    const double away = vx * nx + vz * nz;
    if (away > 0.25 && away < 3.0 && !fast) {
        vx -= (away - 0.25) * nx;
        vz -= (away - 0.25) * nz;
    }
    const double side = nx * vz - nz * vx;
    if (std::fabs(side) > 0.15 && std::fabs(side) < 0.6) {
        const double target = std::copysign(std::max(0.6 * std::fabs(side), 0.15), side);
        vx += (side - target) * nz;
        vz += (side - target) * -nx;
    }
}

bool facing_wall(double nx, double nz, double heading, double steer) {
    return std::sin(heading) * nx + std::cos(heading) * nz < -0.7 && std::fabs(steer) < 0.3;
}

}  // namespace dv::vehicle
