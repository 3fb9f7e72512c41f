#include "dv-audio/compressor.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::audio {

Compressor Compressor::make(float rate, float threshold_db, float knee_db, float ratio, float attack_s, float release_s) {
    Compressor c;
    c.curve = KneeCurve::make(threshold_db, threshold_db + knee_db, 1.0f / ratio);
    c.makeup = std::pow(1.0f / c.curve.full_scale(), 0.6f);
    c.attack_samples = std::max(attack_s, 0.001f) * rate;
    const float r = release_s * rate;
    // T(J) passes through 0.09 R, 0.16 R, 0.42 R, 0.98 R at J = 0..3.
    c.release_poly = {0.09f * r, 0.005988775f * r, 0.050409513f * r, 0.012655417f * r, 0.000946318f * r};
    c.ramp_samples = 0.0025f * rate;
    const auto look = std::min<std::uint32_t>(saturating_cast<std::uint32_t>(std::floor(0.006f * rate)), 1023);
    c.read_pos = (1024 - look) % 1024;
    return c;
}

float Compressor::release_time(float j) const {
    const auto& p = release_poly;
    return p[0] + j * (p[1] + j * (p[2] + j * (p[3] + j * p[4])));
}

void Compressor::process(float* left, float* right, std::uint32_t n) {
    constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (tick == 0) {
            if (!std::isfinite(follower)) follower = 1.0f;
            const float g = std::asin(std::clamp(follower, 0.0f, 1.0f)) / kHalfPi;
            target = g;
            const float ratio = applied / g;
            const float level = std::isfinite(ratio) ? 20.0f * std::log10(std::max(ratio, 1e-9f)) : NAN;
            if (applied < g) {
                attack_depth = -1.0f;
                const float lv = level == level ? level : -1.0f;
                const float j = (std::min(0.0f, std::max(-12.0f, lv)) + 12.0f) * 0.25f;
                step = std::pow(10.0f, 5.0f / release_time(j) / 20.0f);
            } else {
                const float lv = level == level ? level : 1.0f;
                if (attack_depth == -1.0f || attack_depth < lv) attack_depth = lv;
                step = 1.0f - std::pow(0.25f / std::max(attack_depth, 0.5f), 1.0f / attack_samples);
            }
        }
        tick = (tick + 1) % 32;
        const float l = left[i];
        const float r = right ? right[i] : l;
        delay_left[write_pos] = l;
        delay_right[write_pos] = r;
        const float al = std::fabs(l);
        const float ar = std::fabs(r);
        const float x = (al > ar || al != al) ? al : ar;  // a NaN sample carries through
        const float gain = x <= 1e-4f ? 1.0f : curve.curve(x) / x;
        const float lvl = -20.0f * std::log10(std::max(gain, 1e-9f));
        const float m = std::pow(10.0f, std::max(lvl, 2.0f) / ramp_samples / 20.0f);
        if (gain > follower) {
            follower += (m - 1.0f) * (gain - follower);
        } else {
            follower = gain;
        }
        follower = std::min(follower, 1.0f);
        if (!std::isfinite(follower)) follower = 1.0f;
        if (step < 1.0f) {
            applied += step * (target - applied);
        } else {
            applied = std::min(applied * step, 1.0f);
        }
        const float out_gain = std::sin(applied * kHalfPi) * makeup;
        left[i] = delay_left[read_pos] * out_gain;
        if (right) right[i] = delay_right[read_pos] * out_gain;
        write_pos = (write_pos + 1) % 1024;
        read_pos = (read_pos + 1) % 1024;
    }
}

}  // namespace dv::audio
