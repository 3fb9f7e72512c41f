#pragma once
// Sirens of the nearest police units: a recorded loop once delivered, a synthesised two-tone
// siren until then, placed by distance, bearing and Doppler, with a short slap-back echo.
#include "dv-audio/dsp.hpp"
#include "dv-audio/request.hpp"
#include "dv-audio/wav.hpp"

#include <cmath>
#include <span>
#include <vector>

namespace dv::audio {

struct SynthSirenVoice {
    Biquad tone_filter;
    SmoothedParam freq, gain, pan;
    float cycle_offset = 0.0f;
    float saw_phase = 0.0f;
    float square_phase = 0.0f;
};

struct SampledSirenVoice {
    Biquad tone_filter;
    LoopPlayer player;
    SmoothedParam cutoff, gain, pan, pitch;
};

// Polynomial band-limited step.
float blep(float t, float dt);
// Listener heading (x, z) normalised; (0, -1) when it has no length.
std::pair<float, float> listener_heading(const Listener& l);
// The equal-power pan law, recomputed only when the pan value changes (it mostly holds still).
struct PanLaw {
    float pan = NAN;
    float left = 0.0f;
    float right = 0.0f;
    void at(float p);
};
// Adds v at frame i with the equal-power pan law.
void add_panned(float* left, float* right, std::uint32_t i, float pan, float v, PanLaw& law);

class Sirens {
public:
    explicit Sirens(float rate);

    void update(double clock, const Listener& listener, std::span<const AudioSource> sources);
    void install_sample(SharedPcm recording);
    void render(float* left, float* right, std::uint32_t n);

    const std::vector<SampledSirenVoice>& sampled() const { return sampled_; }
    const std::vector<SynthSirenVoice>& synth() const { return synth_; }
    const SmoothedParam& echo_level() const { return echo_level_; }

private:
    std::vector<SampledSirenVoice> sampled_;
    std::vector<SynthSirenVoice> synth_;
    std::vector<float> echo_line_;
    SmoothedParam echo_level_;
    SharedPcm recording_;
    double clock_ = 0.0;
    std::size_t echo_pos_ = 0;
    float rate_;
};

}  // namespace dv::audio
