#include "dv-audio/heli.hpp"

#include "dv-audio/siren.hpp"

#include <algorithm>
#include <cmath>

namespace dv::audio {

Helicopter::Helicopter(float rate)
    : tone_filter_(Biquad::make(BiquadKind::Lowpass, rate, 6000.0f, 0.0f, 0.0f)), cutoff_(6000.0f, rate),
      gain_(0.0f, rate), pan_(0.0f, rate), pitch_(1.0f, rate), rate_(rate) {}

void Helicopter::install_sample(SharedPcm recording, core::Pcg32& rng) {
    player_ = LoopPlayer::with_random_phase(std::move(recording), rate_, rng);
}

void Helicopter::update(const Listener& l, const std::optional<HeliState>& heli) {
    if (!heli) {
        gain_.set(0.0f, 0.25f);
        return;
    }
    const float dx = heli->position.x - l.position.x, dy = heli->position.y - l.position.y,
                dz = heli->position.z - l.position.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(d <= 650.0f)) {
        gain_.set(0.0f, 0.25f);
        return;
    }
    const float e = std::clamp(1.0f - d / 650.0f, 0.0f, 1.0f);
    gain_.set((0.04f * e + 0.9f * std::pow(e, 1.6f)) * 0.5f, 0.12f);
    cutoff_.set(8500.0f / (d / 35.0f + 1.0f) + 700.0f, 0.12f);
    const auto [fx, fz] = listener_heading(l);
    const float len = std::max(std::sqrt(dx * dx + dz * dz), 0.001f);
    pan_.set(std::clamp((fx * dz - fz * dx) / len * 0.8f, -1.0f, 1.0f), 0.1f);
    const float v = (-dx / len) * (heli->velocity.x - l.velocity.x) - (dz / len) * (heli->velocity.z - l.velocity.z);
    const float r = 343.0f - v > 0.0f ? std::clamp(343.0f / (343.0f - v), 0.92f, 1.08f) : 1.08f;
    pitch_.set(r, 0.15f);
}

void Helicopter::render(float* left, float* right, std::uint32_t n) {
    if (!player_ || (gain_.value() <= 1e-4f && gain_.target() <= 1e-4f)) {
        gain_.advance(n);
        cutoff_.advance(n);
        pan_.advance(n);
        pitch_.advance(n);
        return;
    }
    tone_filter_.set_freq(cutoff_.advance(n));
    PanLaw law;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float p = pitch_.advance(1);
        const float g = gain_.advance(1);
        const float pan = pan_.advance(1);
        const float y = tone_filter_.process(player_->next(p));
        add_panned(left, right, i, pan, g * y, law);
    }
}

}  // namespace dv::audio
