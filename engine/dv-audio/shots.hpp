#pragma once
// One-shot plays of a region of a recording: delay, fixed speed, flat or pulse-train envelope,
// and an early fade-out; owners keep them in slot pools claimed by time.
#include "dv-audio/wav.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace dv::audio {

struct ShotPulse {
    float start = 0.0f;
    float length = 0.0f;
    float gain = 0.0f;
};

struct Shot {
    enum State : std::uint32_t { Playing = 0, Fading = 1, Free = 2 };

    double position = 0.0;
    double end = 0.0;
    double step = 1.0;
    float gain_left = 1.0f;
    float gain_right = 1.0f;
    SharedPcm sample;
    bool has_pulses = false;
    bool tail_fade = false;
    std::array<ShotPulse, 6> pulses{};
    std::uint32_t pulse_count = 0;
    std::uint32_t delay = 0;
    std::uint32_t elapsed = 0;
    float rate = 48000.0f;
    float gain = 1.0f;
    float duration = 0.0f;
    std::uint32_t state = Free;
    std::uint32_t fade_left = 0;
    std::uint32_t fade_total = 0;

    // The whole clip at its own rate through `output_rate`, flat envelope.
    static Shot whole(SharedPcm clip, float output_rate, float gain);

    bool render(float* out, std::uint32_t n);
    bool render_stereo(float* left, float* right, float* scratch, std::uint32_t n);
    // Fades out over `samples`; a shot still waiting out its delay is cancelled.
    void release(std::uint32_t samples);
    // As `release`, whatever the state.
    void fade_out(std::uint32_t samples);
};

struct ShotSlot {
    double busy_until = 0.0;
    Shot shot;
};

void render_slots(std::span<ShotSlot> slots, float* out, std::uint32_t n);

}  // namespace dv::audio
