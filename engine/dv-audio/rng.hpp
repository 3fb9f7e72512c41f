#pragma once
// The random generator every voice owns by value (PCG32: 64-bit LCG state, XSH-RR output).
// This is the audio engine's one seam to the runtime core's generator: when dv-core provides it,
// `Rng` becomes an alias of that type and this header's body goes away.
#include <cstdint>

namespace dv::audio {

struct Rng {
    std::uint64_t state = 0;
    std::uint64_t inc = 1;

    static Rng make(std::uint64_t seed, std::uint64_t stream);
    // The default stream of the published generator.
    static Rng from_seed(std::uint64_t seed);

    std::uint32_t next_u32();
    // Top 24 bits of the next output times 2^-24: [0, 1).
    float next_f32();
    // (n x output) >> 32: [0, n); n = 0 gives 0.
    std::uint32_t below(std::uint32_t n);
    bool chance(float p);
};

}  // namespace dv::audio
