#include "dv-audio/dsp.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::audio {

float db_of(float x) { return 20.0f * std::log10(std::max(x, 1e-9f)); }

std::pair<float, float> pan_gains(float pan) {
    const float p = std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
    const float a = (p + 1.0f) * std::numbers::pi_v<float> / 4.0f;
    return {std::cos(a), std::sin(a)};
}

SmoothedParam::SmoothedParam(float value, float rate) : value_(value), target_(value), rate_(rate) {
    pending_.reserve(3);
}

void SmoothedParam::set(float target, float time) {
    if (!std::isfinite(target)) return;
    pending_.clear();
    mode_ = OnePole;
    target_ = target;
    if (time != time_ || coef_ >= 1.0f) {
        time_ = time;
        coef_ = time > 0.0f ? 1.0f - std::exp(-1.0f / (time * rate_)) : 1.0f;
    }
}

void SmoothedParam::ramp_to(float target, float seconds, std::uint8_t mode) {
    if (!std::isfinite(target)) return;
    // Written so that a NaN length is one sample, as std::max would not make it.
    const float raw = seconds * rate_;
    const float len = raw >= 1.0f ? raw : 1.0f;
    if (mode_ == OnePole) {
        ramp_start_ = value_;
        ramp_end_ = target;
        ramp_len_ = len;
        ramp_pos_ = 0.0f;
        mode_ = mode == Exponential ? Exponential : Linear;
    } else {
        pending_.push_back({target, len, mode == Exponential ? Exponential : Linear});
    }
    target_ = target;
}

void SmoothedParam::snap() { reset(value_); }

void SmoothedParam::reset(float v) {
    pending_.clear();
    mode_ = OnePole;
    value_ = target_ = std::isfinite(v) ? v : 0.0f;
    time_ = 0.0f;
    coef_ = 1.0f;
}

void SmoothedParam::start_next_ramp() {
    const Ramp r = pending_.front();
    pending_.erase(pending_.begin());
    ramp_start_ = ramp_end_;
    ramp_end_ = r.target;
    ramp_len_ = r.length;
    ramp_pos_ = 0.0f;
    mode_ = r.mode;
}

float SmoothedParam::advance_slow(std::uint32_t n) {
    if (mode_ == OnePole) {
        if (coef_ >= 1.0f) {
            if (n > 0) value_ = target_;
        } else {
            value_ = target_ + std::pow(1.0f - coef_, static_cast<float>(n)) * (value_ - target_);
        }
        return value_;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        if (mode_ == OnePole) {
            value_ += (target_ - value_) * coef_;
            continue;
        }
        ramp_pos_ += 1.0f;
        const float f = std::min(ramp_pos_ / ramp_len_, 1.0f);
        if (mode_ == Linear) {
            value_ = ramp_start_ + f * (ramp_end_ - ramp_start_);
        } else {
            const float s = std::max(ramp_start_, 1e-4f);
            value_ = s * std::pow(ramp_end_ / s, f);
        }
        if (ramp_pos_ >= ramp_len_) {
            value_ = ramp_end_;
            if (!pending_.empty()) {
                start_next_ramp();
            } else {
                mode_ = OnePole;
            }
        }
    }
    return value_;
}

Biquad Biquad::make(BiquadKind k, double sample_rate, float f, float q_value, float gain) {
    Biquad b(k, sample_rate);
    b.set(f, q_value, gain);
    return b;
}

void Biquad::set(float f, float q_value, float gain) {
    if (f == freq && q_value == q && gain == gain_db) return;
    if (!std::isfinite(f) || !std::isfinite(q_value) || !std::isfinite(gain)) return;
    freq = f;
    q = q_value;
    gain_db = gain;
    const double fc = std::clamp(static_cast<double>(f), 10.0, 0.499 * rate);
    const double w = 2.0 * std::numbers::pi * fc / rate;
    const double cw = std::cos(w);
    const double sw = std::sin(w);
    double nb0 = 1, nb1 = 0, nb2 = 0, a0 = 1, na1 = 0, na2 = 0;
    switch (kind) {
    case BiquadKind::Lowpass:
    case BiquadKind::Highpass: {
        const double alpha = sw / (2.0 * std::pow(10.0, static_cast<double>(q_value) / 20.0));
        if (kind == BiquadKind::Lowpass) {
            nb0 = (1 - cw) / 2; nb1 = 1 - cw; nb2 = (1 - cw) / 2;
        } else {
            nb0 = (1 + cw) / 2; nb1 = -(1 + cw); nb2 = (1 + cw) / 2;
        }
        a0 = 1 + alpha; na1 = -2 * cw; na2 = 1 - alpha;
        break;
    }
    case BiquadKind::Bandpass: {
        const double alpha = sw / (2.0 * std::max(static_cast<double>(q_value), 0.001));
        nb0 = alpha; nb1 = 0; nb2 = -alpha;
        a0 = 1 + alpha; na1 = -2 * cw; na2 = 1 - alpha;
        break;
    }
    case BiquadKind::Peaking: {
        const double alpha = sw / (2.0 * std::max(static_cast<double>(q_value), 0.001));
        const double A = std::pow(10.0, static_cast<double>(gain) / 40.0);
        nb0 = 1 + alpha * A; nb1 = -2 * cw; nb2 = 1 - alpha * A;
        a0 = 1 + alpha / A; na1 = -2 * cw; na2 = 1 - alpha / A;
        break;
    }
    case BiquadKind::LowShelf:
    case BiquadKind::HighShelf: {
        const double A = std::pow(10.0, static_cast<double>(gain) / 40.0);
        const double alpha = sw / 2.0 * std::numbers::sqrt2;
        const double sa = 2.0 * std::sqrt(A) * alpha;
        if (kind == BiquadKind::LowShelf) {
            nb0 = A * ((A + 1) - (A - 1) * cw + sa);
            nb1 = 2 * A * ((A - 1) - (A + 1) * cw);
            nb2 = A * ((A + 1) - (A - 1) * cw - sa);
            a0 = (A + 1) + (A - 1) * cw + sa;
            na1 = -2 * ((A - 1) + (A + 1) * cw);
            na2 = (A + 1) + (A - 1) * cw - sa;
        } else {
            nb0 = A * ((A + 1) + (A - 1) * cw + sa);
            nb1 = -2 * A * ((A - 1) + (A + 1) * cw);
            nb2 = A * ((A + 1) + (A - 1) * cw - sa);
            a0 = (A + 1) - (A - 1) * cw + sa;
            na1 = 2 * ((A - 1) - (A + 1) * cw);
            na2 = (A + 1) - (A - 1) * cw - sa;
        }
        break;
    }
    }
    b0 = nb0 / a0; b1 = nb1 / a0; b2 = nb2 / a0; a1 = na1 / a0; a2 = na2 / a0;
}

float KneeCurve::knee(float x) const {
    return threshold + (1.0f - std::exp(-(x - threshold) * knee_shape)) / knee_shape;
}

float KneeCurve::curve(float x) const {
    if (x < threshold) return x;
    if (x < knee_top) return knee(x);
    return std::pow(10.0f, ((db_of(x) - knee_top_db) * slope + knee_out_db) / 20.0f);
}

float KneeCurve::full_scale() const {
    if (threshold > 1.0f && knee_top > 1.0f) return 1.0f;
    if (knee_top > 1.0f) return knee(1.0f);
    return std::pow(10.0f, ((0.0f - knee_top_db) * slope + knee_out_db) / 20.0f);
}

KneeCurve KneeCurve::make(float threshold_db, float top_db, float slope) {
    KneeCurve c;
    c.threshold = std::pow(10.0f, threshold_db / 20.0f);
    c.knee_top_db = top_db;
    c.knee_top = std::pow(10.0f, top_db / 20.0f);
    c.slope = slope;
    const float g = c.threshold;
    const float h = c.knee_top;
    float k = 5.0f, lo = 0.1f, hi = 10000.0f;
    for (int i = 0; i < 15; ++i) {
        c.knee_shape = k;
        float s = 1.0f;
        if (!(g > h)) {
            const float h1 = 1.001f * h;
            const float y1 = g > h1 ? h1 : c.knee(h1);
            s = (db_of(y1) - db_of(c.knee(h))) / (db_of(h1) - db_of(h));
        }
        if (slope > s) {
            hi = k;
        } else {
            lo = k;
        }
        k = std::sqrt(hi * lo);
    }
    c.knee_shape = k;
    c.knee_out_db = g > h ? db_of(h) : db_of(c.knee(h));
    return c;
}

SoftKnee SoftKnee::make(float rate, float threshold_db, float knee_db, float ratio, float attack_s, float release_s) {
    SoftKnee s;
    s.curve = KneeCurve::make(threshold_db, threshold_db + std::max(knee_db, 0.001f), 1.0f / std::max(ratio, 1.0f));
    s.makeup = std::pow(1.0f / s.curve.full_scale(), 0.6f);
    s.attack = 1.0f - std::exp(-1.0f / (attack_s * rate));
    s.release = 1.0f - std::exp(-1.0f / (release_s * rate));
    return s;
}

void SoftKnee::process(float* left, float* right, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        float x = std::fabs(left[i]);
        if (right) {
            const float r = std::fabs(right[i]);
            if (r == r) x = std::max(x, r);
        }
        float target = 0.0f;
        if (x > curve.threshold) target = db_of(curve.curve(x) / x);
        state_db += (target - state_db) * (state_db > target ? attack : release);
        const float gain = state_db > -0.001f ? makeup : std::pow(10.0f, state_db / 20.0f) * makeup;
        left[i] *= gain;
        if (right) right[i] *= gain;
    }
}

}  // namespace dv::audio
