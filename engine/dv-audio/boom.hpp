#pragma once
// One-shot clips synthesised when the engine is built: explosions, a tyre burst, a siren blip.
#include "dv-audio/wav.hpp"

#include <cstdint>

namespace dv::audio {

Pcm16 synth_boom(float rate, float duration, float size, std::uint32_t seed);
Pcm16 synth_tyre_pop(float rate, float duration, std::uint32_t seed);
Pcm16 synth_siren_tick(float rate);

}  // namespace dv::audio
