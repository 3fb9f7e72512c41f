#pragma once
// The police helicopter's rotor: a recorded loop placed by distance, bearing and Doppler.
#include "dv-audio/dsp.hpp"
#include "dv-audio/request.hpp"
#include "dv-core/fsm.hpp"
#include "dv-audio/wav.hpp"

#include <optional>

namespace dv::audio {

// The police helicopter's rotor, silent until its recording arrives.
class Helicopter {
public:
    explicit Helicopter(float rate);

    void update(const Listener& listener, const std::optional<HeliState>& heli);
    void install_sample(SharedPcm recording, core::Pcg32& rng);
    void render(float* left, float* right, std::uint32_t n);

    const SmoothedParam& gain() const { return gain_; }
    const SmoothedParam& pitch() const { return pitch_; }

private:
    Biquad tone_filter_;
    std::optional<LoopPlayer> player_;
    SmoothedParam cutoff_, gain_, pan_, pitch_;
    float rate_;
};

}  // namespace dv::audio
