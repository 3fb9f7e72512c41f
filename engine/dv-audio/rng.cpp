#include "dv-audio/rng.hpp"

namespace dv::audio {

namespace {
constexpr std::uint64_t kMul = 6364136223846793005ULL;
}

Rng Rng::make(std::uint64_t seed, std::uint64_t stream) {
    Rng r;
    r.inc = stream * 2 + 1;
    r.state = (seed + r.inc) * kMul + r.inc;
    return r;
}

Rng Rng::from_seed(std::uint64_t seed) {
    Rng r;
    r.inc = 0xb47c73972972b7b7ULL;
    r.state = (seed + r.inc) * kMul + r.inc;
    return r;
}

std::uint32_t Rng::next_u32() {
    const std::uint64_t old = state;
    state = old * kMul + inc;
    const auto x = static_cast<std::uint32_t>(((old >> 18) ^ old) >> 27);
    const auto rot = static_cast<std::uint32_t>(old >> 59);
    return (x >> rot) | (x << ((32 - rot) & 31));
}

float Rng::next_f32() { return static_cast<float>(next_u32() >> 8) * (1.0f / 16777216.0f); }

std::uint32_t Rng::below(std::uint32_t n) {
    const std::uint64_t out = next_u32();
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * out) >> 32);
}

bool Rng::chance(float p) { return p > next_f32(); }

}  // namespace dv::audio
