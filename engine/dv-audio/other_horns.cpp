#include "dv-audio/other_horns.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace dv::audio {

namespace {

// Alternating sound, silence, sound ... spans in seconds.
const std::vector<float>& pattern_spans(std::uint8_t p) {
    static const std::array<std::vector<float>, 4> spans = {{
        {0.14f, 0.10f, 0.14f},
        {1.30f},
        {0.22f},
        {1.10f, 0.20f, 0.18f, 0.10f, 0.18f, 0.10f, 0.25f},
    }};
    return spans[std::min<std::uint8_t>(p, 3)];
}

}  // namespace

float horn_gate(std::uint8_t pattern, float t) {
    float s = 0.0f;
    bool sounding = true;
    for (float span : pattern_spans(pattern)) {
        if (sounding && t >= s && t < s + span) return 0.6f;
        s += span;
        sounding = !sounding;
    }
    return 0.0f;
}

float horn_pattern_total(std::uint8_t pattern) {
    float s = 0.0f;
    for (float span : pattern_spans(pattern)) s += span;
    return s;
}

OtherHorns::OtherHorns(float rate) : rng_(core::Pcg32::make(7, 41)), rate_(rate) {}

void OtherHorns::play(const Listener& listener, Vec3 position, std::uint8_t pattern, float pitch) {
    const float d = listener_distance(listener, position);
    std::size_t slot = 2;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!slots_[i]) {
            slot = i;
            break;
        }
    }
    if (slot == 2) {
        std::size_t far = 0;
        float far_d = listener_distance(listener, slots_[0]->position);
        const float d1 = listener_distance(listener, slots_[1]->position);
        if (d1 > far_d) {
            far = 1;
            far_d = d1;
        }
        if (!(d < far_d)) return;
        slot = far;
        ++taken_over_;
    }
    GrainVoice voice(rate_, 0.08f, core::Pcg32::make(rng_.next_u32(), 43));
    voice.set_bank(bank_);
    slots_[slot].emplace(HornSlot{std::move(voice), position, std::clamp(pitch, 0.6f, 1.5f), 0.0f,
                                  std::min<std::uint8_t>(pattern, 3)});
    ++started_;
}

void OtherHorns::update(const Listener& listener) {
    for (std::size_t i = 0; i < 2; ++i) {
        if (!slots_[i]) {
            gains_[i] = {0.0f, 0.0f};
            continue;
        }
        const float d = std::max(6.0f, listener_distance(listener, slots_[i]->position));
        const float g = 6.0f / ((std::min(d, 300.0f) - 6.0f) * 1.4f + 6.0f) * 0.5f;
        const auto [pl, pr] = pan_gains(listener_pan(listener, slots_[i]->position));
        gains_[i] = {pl * g * std::numbers::sqrt2_v<float>, pr * g * std::numbers::sqrt2_v<float>};
    }
}

void OtherHorns::render(std::uint32_t n, float* left, float* right) {
    for (std::size_t i = 0; i < 2; ++i) {
        if (!slots_[i]) continue;
        HornSlot& s = *slots_[i];
        s.voice.target_rpm = s.key;
        s.voice.load_class = 1;
        s.voice.gain.set(horn_gate(s.pattern, s.elapsed), 0.008f);
        float m[128] = {};
        const std::uint32_t count = std::min<std::uint32_t>(n, 128);
        s.voice.render(m, count);
        for (std::uint32_t j = 0; j < count; ++j) {
            left[j] += gains_[i].first * m[j];
            right[j] += gains_[i].second * m[j];
        }
        s.elapsed += static_cast<float>(n) / rate_;
        if (s.elapsed > horn_pattern_total(s.pattern) + 0.1f) slots_[i].reset();
    }
}

}  // namespace dv::audio
