#include "dv-input/tilt.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace dv::input {

namespace {

constexpr float kDegPerRad = 57.29578f;
constexpr float kMinSampleStep = 1.0f / 480.0f;
constexpr float kMaxFrameStep = 0.1f;
constexpr float kUprightDeg = 70.0f;
constexpr float kDeadZoneDeg = 1.5f;

// fmin/fmax pick the number over a NaN, so a bad parameter falls to a bound instead of spreading.
float clamp_num(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

float smoothing(float cutoff, float e) {
    const float tau = 2.0f * std::numbers::pi_v<float> * std::fmax(cutoff, 0.001f) * e;
    return 1.0f / (1.0f + 1.0f / tau);
}

float wrap_degrees(float d) {
    float w = std::fmod(d, 360.0f);
    if (w > 180.0f) w -= 360.0f;
    if (w < -180.0f) w += 360.0f;
    return w;
}

}  // namespace

float OneEuroFilter::step(float x, float e) {
    float result;
    if (!initialized) {
        previous_derivative = 0.0f;
        result = x;
    } else {
        const float ep = std::fmax(e, 0.0001f);
        const float derivative = (x - previous) / ep;
        const float smoothed = smoothing(d_cutoff, ep) * (derivative - previous_derivative) + previous_derivative;
        previous_derivative = smoothed;
        const float cutoff = min_cutoff + beta * std::fabs(smoothed);
        result = smoothing(cutoff, ep) * (x - previous) + previous;
    }
    initialized = true;
    previous = result;
    return result;
}

TiltInput::TiltInput() : age(std::numeric_limits<float>::infinity()) { samples.reserve(kMaxSamples); }

void TiltInput::push_sample(float radians) {
    // A huge finite angle overflows in degrees; queued, it would leave the filter NaN for good.
    const float degrees = radians * kDegPerRad;
    if (!std::isfinite(radians) || !std::isfinite(degrees)) return;
    if (samples.size() >= kMaxSamples) samples.erase(samples.begin(), samples.end() - (kMaxSamples - 1));
    samples.push_back(degrees);
    age = 0.0f;
}

std::optional<float> TiltInput::update(float dt) {
    filter.min_cutoff = min_cutoff;
    filter.beta = beta;
    filter.d_cutoff = d_cutoff;
    const float t = clamp_num(dt, 0.0f, kMaxFrameStep);
    const float per_sample =
        samples.empty() ? 0.0f : std::fmax(t / static_cast<float>(samples.size()), kMinSampleStep);
    for (const float d : samples) {
        has_reading = true;
        last_raw = d;
        filtered = filter.step(wrap_degrees(d), per_sample);
    }
    samples.clear();
    age += t;
    if (age < kStaleAfter && has_reading) return filtered;
    filter.initialized = false;
    filter.previous_derivative = 0.0f;
    filtered = 0.0f;
    return std::nullopt;
}

float TiltInput::steer(float full, float g, float h, float s) const {
    if (!has_reading || !(age < kStaleAfter) || !(std::fabs(filtered) <= kUprightDeg)) return 0.0f;
    const float gain = clamp_num(s, 0.5f, 3.0f) * tilt_gain(g, h, angle_weight);
    return clamp_steer(tilt_curve(filtered, full, gain, curve));
}

float tilt_gain(float g, float h, float w) {
    const float u = std::fmin(std::fabs(g) / 180.0f, 1.0f);
    const float k = std::isfinite(h) ? (clamp_num(h, 0.0f, 1.0f) - 0.5f) * 0.7f : 0.0f;
    const float r = 1.0f - std::fmax(w, 0.0f) * (3.0f - 2.0f * u) * u * u * k;
    return clamp_num(r, 0.35f, 1.35f);
}

float tilt_curve(float angle, float full, float gain, float c) {
    if (!std::isfinite(angle)) return 0.0f;
    const float e = std::fabs(angle) - kDeadZoneDeg;
    const float soft = e <= 0.0f ? 0.0f : e < 1.0f ? e * e / 2.0f : e - 0.5f;
    float n = clamp_num(gain, 0.0f, 3.0f) * soft;
    if (!(n > 0.0f)) return 0.0f;
    n = std::fmin(1.0f, n / (clamp_num(full, 10.0f, 30.0f) - 2.0f));
    const float cw = clamp_num(c, 0.0f, 1.0f);
    return std::copysign(cw * n * n * n + (1.0f - cw) * n, angle);
}

float clamp_steer(float v) { return std::isfinite(v) ? clamp_num(v, -1.0f, 1.0f) : 0.0f; }

}  // namespace dv::input
