#include "dv-audio/siren.hpp"

#include "dv-core/num.hpp"
#include "dv-audio/sort.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace dv::audio {

std::pair<float, float> listener_heading(const Listener& l) {
    const float fx = l.forward.x, fz = l.forward.z;
    const float len = std::sqrt(fx * fx + fz * fz);
    if (!(len > 0.0f) || !std::isfinite(len)) return {0.0f, -1.0f};
    return {fx / len, fz / len};
}

void PanLaw::at(float p) {
    if (p == pan) return;
    pan = p;
    std::tie(left, right) = pan_gains(p);
}

void add_panned(float* left, float* right, std::uint32_t i, float pan, float v, PanLaw& law) {
    law.at(pan);
    left[i] += law.left * v;
    right[i] += law.right * v;
}

float blep(float t, float dt) {
    if (t < dt) {
        const float u = t / dt;
        return 2.0f * u - u * u - 1.0f;
    }
    if (t > 1.0f - dt) {
        const float u = (t - 1.0f) / dt;
        return u * u + 2.0f * u + 1.0f;
    }
    return 0.0f;
}

Sirens::Sirens(float rate)
    : echo_line_(std::max<std::size_t>(1, saturating_cast<std::size_t>(0.07f * rate)), 0.0f), echo_level_(0.0f, rate),
      rate_(rate) {
    for (float offset : {0.0f, 0.37f}) {
        SynthSirenVoice v;
        v.tone_filter = Biquad::make(BiquadKind::Lowpass, rate, 1100.0f, 0.7f, 0.0f);
        v.freq = SmoothedParam(500.0f, rate);
        v.gain = SmoothedParam(0.0f, rate);
        v.pan = SmoothedParam(0.0f, rate);
        v.cycle_offset = offset;
        synth_.push_back(v);
    }
}

void Sirens::install_sample(SharedPcm recording) {
    for (SynthSirenVoice& v : synth_) v.gain.set(0.0f, 0.05f);
    sampled_.clear();
    const double len = static_cast<double>(recording->length());
    const float duration = recording->rate == 0 ? 0.0f : static_cast<float>(len) / static_cast<float>(recording->rate);
    const double end = std::max(1.0, std::min(std::floor(static_cast<double>(duration) * recording->rate), len));
    for (double offset : {0.0, 0.31, 0.63}) {
        SampledSirenVoice v;
        v.tone_filter = Biquad::make(BiquadKind::Lowpass, rate_, 6000.0f, 1.0f, 0.0f);
        v.player.sample = recording;
        v.player.start = 0.0;
        v.player.end = end;
        v.player.pos = offset * end;
        v.player.step = static_cast<double>(recording->rate) / static_cast<double>(rate_);
        v.cutoff = SmoothedParam(6000.0f, rate_);
        v.gain = SmoothedParam(0.0f, rate_);
        v.pan = SmoothedParam(0.0f, rate_);
        v.pitch = SmoothedParam(1.0f, rate_);
        sampled_.push_back(std::move(v));
    }
    recording_ = std::move(recording);
}

void Sirens::update(double clock, const Listener& l, std::span<const AudioSource> sources) {
    clock_ = clock;
    struct Near {
        const AudioSource* s;
        float dx, dz, d;
    };
    // At most twelve, sorted in place by insertion (stable): nothing is allocated per frame.
    std::array<Near, 12> near_buf{};
    std::size_t count_near = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(sources.size(), near_buf.size()); ++i) {
        const float dx = sources[i].position.x - l.position.x;
        const float dz = sources[i].position.z - l.position.z;
        const Near n{&sources[i], dx, dz, std::sqrt(dx * dx + dz * dz)};
        std::size_t at = count_near++;
        for (; at > 0 && total_key(n.d) < total_key(near_buf[at - 1].d); --at) near_buf[at] = near_buf[at - 1];
        near_buf[at] = n;
    }
    const std::span<const Near> near(near_buf.data(), count_near);
    if (!near.empty() && near[0].d <= 300.0f) {
        echo_level_.set(near[0].s->muffled ? 0.11f : 0.22f, 0.2f);
    } else {
        echo_level_.set(0.0f, 0.2f);
    }
    const bool use_sampled = !sampled_.empty();
    const float base = use_sampled ? 0.55f : 0.16f;
    const auto [fx, fz] = listener_heading(l);
    const std::size_t count = use_sampled ? sampled_.size() : synth_.size();
    for (std::size_t k = 0; k < count; ++k) {
        SmoothedParam& gain = use_sampled ? sampled_[k].gain : synth_[k].gain;
        if (k >= near.size() || !(near[k].d <= 450.0f)) {
            gain.set(0.0f, 0.05f);
            continue;
        }
        const Near& n = near[k];
        const bool second_kind = (n.s->id & (1u << 30)) != 0;
        const float w = std::max(0.0f, 1.0f - n.d / 450.0f);
        float g = base * w * w;
        if (k > 0) g *= 0.42f;
        if (n.s->muffled) g *= 0.6f;
        const float m = std::max(n.d, 0.001f);
        const float v = (n.s->velocity.x - l.velocity.x) * (-n.dx / m) - (n.s->velocity.z - l.velocity.z) * (n.dz / m);
        // Closing at or beyond the speed of sound is the top of the range, not a negative ratio.
        float r = 343.0f - v > 0.0f ? std::clamp(343.0f / (343.0f - v), 0.85f, 1.18f) : 1.18f;
        if (second_kind) r *= 0.72f;
        const float pan = std::clamp((n.dz * fx - n.dx * fz) / m * 0.8f, -1.0f, 1.0f);
        if (use_sampled) {
            SampledSirenVoice& s = sampled_[k];
            s.pitch.set(r, 0.05f);
            float c = 9000.0f / (n.d / 40.0f + 1.0f) + 900.0f;
            if (second_kind) c *= 0.6f;
            if (n.s->muffled) c *= 0.35f;
            s.cutoff.set(c, 0.1f);
            s.gain.set(g, 0.05f);
            s.pan.set(pan, 0.05f);
        } else {
            SynthSirenVoice& s = synth_[k];
            const double phase = static_cast<double>(s.cycle_offset) + clock / 1.2;
            const float tone = phase - std::floor(phase) < 0.5 ? 500.0f : 375.0f;
            s.freq.set(r * tone, 0.012f);
            s.gain.set(g, 0.05f);
            s.pan.set(pan, 0.05f);
        }
    }
}

void Sirens::render(float* left, float* right, std::uint32_t n) {
    float pre[128];
    const std::uint32_t m = std::min<std::uint32_t>(n, 128);
    for (std::uint32_t i = 0; i < m; ++i) pre[i] = left[i] + right[i];
    for (SampledSirenVoice& v : sampled_) {
        if (v.gain.value() < 1e-5f && v.gain.target() < 1e-5f) {
            v.gain.advance(n);
            continue;
        }
        v.tone_filter.set_freq(v.cutoff.advance(n));
        PanLaw law;
        for (std::uint32_t i = 0; i < n; ++i) {
            const float p = v.pitch.advance(1);
            const float y = v.tone_filter.process(v.player.next(p));
            const float g = v.gain.advance(1);
            add_panned(left, right, i, v.pan.advance(1), g * y, law);
        }
    }
    for (SynthSirenVoice& v : synth_) {
        if (v.gain.value() < 1e-5f && v.gain.target() < 1e-5f) {
            v.gain.advance(n);
            continue;
        }
        PanLaw law;
        for (std::uint32_t i = 0; i < n; ++i) {
            const float f = v.freq.advance(1);
            const float dt1 = std::clamp(f / rate_, 0.0f, 0.49f);
            const float dt2 = std::clamp(f * 1.003f / rate_, 0.0f, 0.49f);
            const float saw = (2.0f * v.saw_phase - 1.0f) - blep(v.saw_phase, dt1);
            const float half = v.square_phase + 0.5f;
            const float square = (v.square_phase < 0.5f ? 1.0f : -1.0f) + blep(v.square_phase, dt2) -
                                 blep(half - std::floor(half), dt2);
            v.saw_phase += dt1;
            if (v.saw_phase >= 1.0f) v.saw_phase -= 1.0f;
            v.square_phase += dt2;
            if (v.square_phase >= 1.0f) v.square_phase -= 1.0f;
            const float y = v.tone_filter.process(square * 0.35f + saw);
            const float g = v.gain.advance(1);
            add_panned(left, right, i, v.pan.advance(1), g * y, law);
        }
    }
    if (n >= 1 && n <= 128) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const float e = echo_level_.advance(1);
            const float a = echo_line_[echo_pos_];
            echo_line_[echo_pos_] = (left[i] + right[i] - pre[i]) * 0.5f;
            left[i] += e * a * 0.9f;
            right[i] += e * a;
            echo_pos_ = (echo_pos_ + 1) % echo_line_.size();
        }
    }
}

}  // namespace dv::audio
