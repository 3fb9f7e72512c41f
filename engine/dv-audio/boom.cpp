#include "dv-audio/boom.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace dv::audio {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

std::uint32_t lcg(std::uint32_t x) { return x * 1664525u + 1013904223u; }
float noise_of(std::uint32_t x) { return static_cast<float>(x >> 8) * 1.19e-7f - 1.0f; }

void fade_tail(std::vector<float>& v, float rate, float seconds) {
    const auto len = saturating_cast<std::size_t>(seconds * rate);
    const std::size_t count = std::min(len, v.size());
    for (std::size_t j = 0; j < count; ++j) v[v.size() - 1 - j] *= static_cast<float>(j) / static_cast<float>(len);
}

void normalise(std::vector<float>& v, float to) {
    float peak = 0.0f;
    for (float x : v) {
        if (x == x) peak = std::max(peak, std::fabs(x));
    }
    peak = std::max(peak, 1e-6f);
    for (float& x : v) x = std::clamp(x / peak * to, -1.0f, 1.0f);
}

std::uint32_t clip_rate(float rate) { return saturating_cast<std::uint32_t>(rate); }

}  // namespace

Pcm16 synth_boom(float rate, float duration, float size, std::uint32_t seed) {
    const auto n = saturating_cast<std::size_t>(duration * rate);
    std::vector<float> out(n);
    std::uint32_t x = seed ^ 0x5eedu;
    const float a = std::sqrt(size);
    const float b = std::sqrt(std::max(size, 0.3f));
    float l1 = 0.0f, l2 = 0.0f, phase = 0.0f, c = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / rate;
        const float k = std::exp(-(std::exp(-3.2f * t) * 1500.0f * a + 140.0f) * kTwoPi / rate);
        const float r1 = noise_of(lcg(x));
        l1 += (r1 - l1) * (1.0f - k);
        l2 += (l1 - l2) * (1.0f - k);
        phase += (std::exp(-7.0f * t) * 30.0f + 34.0f) * kTwoPi / rate;
        const float thump = std::exp(-4.2f * t) * std::sin(phase) * 0.9f;
        x = x * 389569705u + 1196435762u;
        const float r2 = noise_of(x);
        if (r2 > 0.9985f - 0.002f * std::exp(-1.5f * t)) {
            x = lcg(x);
            c = noise_of(x) * 0.5f;
        }
        c *= 0.9985f;
        out[i] = (std::exp(-0.8f * t) * c + thump + std::exp(-1.7f * t / b) * l2 * 3.2f) * std::min(1.0f, 400.0f * t);
    }
    fade_tail(out, rate, 0.08f);
    normalise(out, 0.92f);
    return Pcm16::from_f32(clip_rate(rate), std::move(out));
}

Pcm16 synth_tyre_pop(float rate, float duration, std::uint32_t seed) {
    const auto n = saturating_cast<std::size_t>(duration * rate);
    std::vector<float> out(n);
    std::uint32_t x = seed ^ 0x7790u;
    float m = 0.0f, h = 0.0f, p = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / rate;
        x = lcg(x);
        const float r = noise_of(x);
        const float bang = std::exp(-260.0f * t) * r * 1.4f;
        p += (std::exp(-30.0f * t) * 90.0f + 70.0f) * 6.2831855f / rate;
        const float tone = std::exp(-22.0f * t) * std::sin(p) * 0.9f;
        const float o = std::clamp(0.55f - 0.35f * t / duration, 0.12f, 0.6f);
        const float m_new = m + (r - m) * o;
        h = h + ((m_new - m) - h) * 0.6f;
        m = m_new;
        const float hiss = (1.0f - std::exp(-120.0f * t)) * std::exp(-1.9f * t) * h * 1.2f;
        out[i] = hiss + tone + bang;
    }
    fade_tail(out, rate, 0.06f);
    normalise(out, 0.9f);
    return Pcm16::from_f32(clip_rate(rate), std::move(out));
}

Pcm16 synth_siren_tick(float rate) {
    const auto n = saturating_cast<std::size_t>(0.16f * rate);
    std::vector<float> out(n);
    float p1 = 0.0f, p2 = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / rate;
        const float w = t < 0.08f ? 2073.4512f : 2764.6016f;
        p1 += w / rate;
        p2 += 2.0f * w / rate;
        const float env = std::min(1.0f, std::max(0.0f, (0.16f - t) / 0.03f)) * std::min(1.0f, t / 0.01f);
        out[i] = env * std::tanh(std::sin(p2) * 0.4f + std::sin(p1)) * 0.6f;
    }
    return Pcm16::from_f32(clip_rate(rate), std::move(out));
}

}  // namespace dv::audio
