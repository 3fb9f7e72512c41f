#include "dv-vehicle/tyres.hpp"

#include "dv-vehicle/maths.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::vehicle {

namespace {

constexpr double kDamaged = 0.6;
constexpr double kWorn = 0.5;
constexpr double kShredSeconds = 1.2;  // a flat tyre is gone after this long

double mean(const std::array<double, 4>& h) { return (h[0] + h[1] + h[2] + h[3]) / 4.0; }

double effect_level(const std::array<double, 4>& health, double threshold, double ramp) {
    double a = 0.0;
    for (double h : health) a += std::clamp((threshold - h) / threshold, 0.0, 1.0);
    a *= 0.5;
    return std::clamp(ramp * std::min(a, 1.0), 0.0, 1.0);
}

}  // namespace

double weighted_damage_sum(const std::array<double, 4>& health, const std::array<double, 4>& a,
                           const std::array<double, 4>& b, double start) {
    double s = start;
    for (int i = 0; i < 4; ++i) s += (1.0 - health[i]) * a[i] * b[i];
    return s;
}

bool TyreState::is_pristine() const {
    for (int i = 0; i < 4; ++i) {
        if (!(health[i] >= kDamaged) || flat[i]) return false;
    }
    return mean(health) > 0.995;
}

bool TyreState::has_damage() const {
    for (int i = 0; i < 4; ++i) {
        if (health[i] < kDamaged || flat[i]) return true;
    }
    return false;
}

std::uint32_t TyreState::worn_count() const {
    std::uint32_t n = 0;
    for (double h : health) n += h < kWorn ? 1 : 0;
    return n;
}

std::array<bool, 4> TyreState::puncture(std::array<bool, 4> mask) {
    for (int i = 0; i < 4; ++i) {
        if (mask[i] && health[i] > 0.0) flat[i] = 1;
    }
    return mask;
}

void TyreState::roll(double dt) {
    const bool any = flat[0] || flat[1] || flat[2] || flat[3];
    if (any) flat_time += dt;
    for (int i = 0; i < 4; ++i) {
        if (flat[i]) health[i] = std::max(health[i] - dt / kShredSeconds, 0.0);
    }
}

double TyreState::wobble(double speed) const {
    const double a = 1.0 - health[0], b = 1.0 - health[1];
    const double w = (a * a + b * b) * 0.5;
    return std::sin(flat_time * 3.0 * 2.0 * std::numbers::pi) * (std::numbers::pi / 120.0) * w *
           std::clamp(speed / 8.0, 0.0, 1.0);
}

double TyreState::pull() const {
    return 0.15 * weighted_damage_sum(health, {1, -1, 1, -1}, {1, 1, 0.55, 0.55}, 0.0);
}

void TyreState::apply(double top, Motion& mo, const DriveInput& in, double dt) const {
    if (is_pristine() || !in.on_ground) return;
    const double m = mean(health);
    const double e = 0.35 + 0.65 * m;
    mo.vx = in.vx + e * (mo.vx - in.vx);
    mo.vz = in.vz + e * (mo.vz - in.vz);
    mo.yaw_rate = in.yaw_rate + e * (mo.yaw_rate - in.yaw_rate);
    mo.yaw_rate += (6.0 * wobble(in.planar_speed) + pull()) * dt;
    const double c = top + (10.0 / 3.6 - top) * std::min(1.6 * (1.0 - m), 1.0);
    cap_planar_speed(mo, in.vx, in.vz, c, std::exp(-dt / 2.2));
}

double TyreState::rim_level(double speed) const {
    return effect_level(health, 0.4, std::clamp((speed - 0.8) / 6.0, 0.0, 1.0));
}

double TyreState::spark_level(double speed) const {
    return effect_level(health, 0.35, std::clamp((speed - 1.5) / 14.0, 0.0, 1.0));
}

}  // namespace dv::vehicle
