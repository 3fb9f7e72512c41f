#pragma once
// Interface sounds synthesised per name from one to three short voices: tones with an optional
// pitch sweep, or high-passed white noise.
#include "dv-audio/dsp.hpp"
#include "dv-core/fsm.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace dv::audio {

struct SfxRequest {
    bool noise = false;
    std::uint8_t waveform = 0;  // 0 square, 1 triangle, 2 sine, 3 sawtooth
    float frequency = 0.0f;
    float sweep = 0.0f;
};

struct SfxVoice {
    std::optional<Biquad> filter;
    std::uint32_t delay = 0;
    std::uint32_t duration = 1;
    std::uint32_t elapsed = 0;
    float gain = 0.0f;
    float phase = 0.0f;
    bool noise = false;
    std::uint8_t waveform = 0;
    float frequency = 0.0f;
    float sweep = 0.0f;
};

class UiSfx {
public:
    static constexpr std::size_t kMaxVoices = 12;

    UiSfx(float rate, std::uint64_t seed);

    void play(std::string_view name, float arg);
    void add_voice(const SfxRequest& req, float duration_s, float gain, float delay_s);
    void render(std::uint32_t frames, float* left, float* right);

    const std::vector<SfxVoice>& voices() const { return voices_; }

private:
    std::vector<SfxVoice> voices_;
    core::Pcg32 rng_;
    float rate_;
};

}  // namespace dv::audio
