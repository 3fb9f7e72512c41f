#include "dv-audio/ui_sfx.hpp"

#include "dv-core/num.hpp"

#include <cmath>
#include <numbers>

namespace dv::audio {

namespace {
constexpr std::uint8_t kSquare = 0, kTriangle = 1, kSine = 2, kSaw = 3;
SfxRequest tone(std::uint8_t w, float f, float sweep = 0.0f) { return {false, w, f, sweep}; }
SfxRequest noise(float f) { return {true, 0, f, 0.0f}; }
}  // namespace

UiSfx::UiSfx(float rate, std::uint64_t seed) : rng_(core::Pcg32::make(seed, 41)), rate_(rate) { voices_.reserve(kMaxVoices); }

void UiSfx::add_voice(const SfxRequest& req, float duration_s, float gain, float delay_s) {
    if (voices_.size() >= kMaxVoices) voices_.erase(voices_.begin());
    SfxVoice v;
    if (req.noise) {
        Biquad b(BiquadKind::Highpass, rate_);
        b.set(req.frequency, -3.0f, 0.0f);
        v.filter = b;
    }
    v.delay = saturating_cast<std::uint32_t>(delay_s * rate_);
    v.duration = saturating_cast<std::uint32_t>(std::max(duration_s * rate_, 1.0f));
    v.gain = gain;
    v.noise = req.noise;
    v.waveform = req.waveform;
    v.frequency = req.frequency;
    v.sweep = req.sweep;
    voices_.push_back(std::move(v));
}

void UiSfx::play(std::string_view name, float x) {
    if (name == "pop") {
        add_voice(noise(300), 0.08f, 0.2f, 0.0f);
        add_voice(noise(300), 0.06f, 0.2f, 0.09f);
    } else if (name == "stamp") {
        add_voice(tone(kSine, 70, 0.5f), 0.22f, 0.3f, 0.0f);
        add_voice(noise(400), 0.1f, 0.12f, 0.0f);
    } else if (name == "error") {
        add_voice(tone(kSaw, 140, 0.6f), 0.2f, 0.06f, 0.0f);
    } else if (name == "spool") {
        add_voice(tone(kSaw, 300.0f + 1500.0f * x), 0.08f, 0.02f, 0.0f);
    } else if (name == "ui_tap") {
        add_voice(tone(kSquare, 900), 0.03f, 0.03f, 0.0f);
    } else if (name == "torque") {
        add_voice(tone(kTriangle, 900), 0.25f, 0.12f, 0.0f);
        add_voice(noise(3000), 0.06f, 0.15f, 0.0f);
    } else if (name == "ratchet") {
        for (float d : {0.0f, 0.045f, 0.09f}) add_voice(tone(kSquare, 1800.0f * (1.0f + 0.05f * x)), 0.025f, 0.04f, d);
    } else if (name == "whistle") {
        add_voice(tone(kSine, 2600.0f + 1800.0f * x), 0.09f, 0.035f, 0.0f);
    } else if (name == "blowoff") {
        add_voice(noise(2500), 0.55f, 0.18f, 0.0f);
    } else if (name == "fit_snap") {
        add_voice(tone(kSine, 110, 0.5f), 0.14f, 0.2f, 0.0f);
        add_voice(noise(800), 0.06f, 0.1f, 0.0f);
    } else if (name == "num_tick") {
        add_voice(tone(kSquare, x > 0.0f ? 900.0f * x : 900.0f), 0.025f, 0.025f, 0.0f);
    } else if (name == "fit_done") {
        add_voice(tone(kTriangle, 880), 0.14f, 0.1f, 0.0f);
        add_voice(tone(kTriangle, 1320), 0.3f, 0.1f, 0.11f);
    } else if (name == "fit_whoosh") {
        add_voice(noise(900), 0.35f, 0.1f, 0.0f);
        add_voice(tone(kSaw, 300, 3.0f), 0.3f, 0.03f, 0.0f);
    } else if (name == "card_select") {
        add_voice(tone(kTriangle, 440), 0.06f, 0.07f, 0.0f);
        add_voice(tone(kTriangle, 660), 0.08f, 0.07f, 0.06f);
    } else if (name == "slot_select") {
        add_voice(tone(kSquare, 520), 0.05f, 0.04f, 0.0f);
        add_voice(tone(kSquare, 780), 0.06f, 0.04f, 0.05f);
    }
}

void UiSfx::render(std::uint32_t frames, float* left, float* right) {
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    for (SfxVoice& v : voices_) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            if (v.delay > 0) {
                --v.delay;
                continue;
            }
            if (v.elapsed >= v.duration) break;
            const float t = static_cast<float>(v.elapsed) / static_cast<float>(v.duration);
            float s;
            if (v.noise) {
                float x = 2.0f * rng_.next_f32() - 1.0f;
                if (v.filter) x = v.filter->process(x);
                s = (1.0f - t) * x * v.gain;
            } else {
                float f = v.frequency;
                if (v.sweep > 0.0f) f = v.frequency * std::pow(v.sweep, t);
                v.phase += f / rate_;
                v.phase -= std::floor(v.phase);
                float w;
                switch (v.waveform) {
                case kSquare: w = v.phase < 0.5f ? 1.0f : -1.0f; break;
                case kTriangle: w = std::fabs(v.phase - 0.5f) * 4.0f - 1.0f; break;
                case kSine: w = std::sin(kTwoPi * v.phase); break;
                default: w = 2.0f * v.phase - 1.0f; break;
                }
                s = std::pow(0.0001f, t) * v.gain * w;
            }
            left[i] += s;
            right[i] += s;
            ++v.elapsed;
        }
    }
    std::erase_if(voices_, [](const SfxVoice& v) { return v.elapsed >= v.duration; });
}

}  // namespace dv::audio
