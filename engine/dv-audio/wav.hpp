#pragma once
// Recorded sound: the shared 16-bit mono sample, its two readers (one-shot and looping) and the
// WAV reader that makes samples from delivered files.
#include "dv-audio/dsp.hpp"
#include "dv-core/fsm.hpp"
#include "dv-core/num.hpp"
#include "dv-core/result.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace dv::audio {

// Mono 16-bit recording with its own rate and one scale; immutable once built.
struct Pcm16 {
    std::vector<std::int16_t> samples;
    std::uint32_t rate = 0;
    float scale = 1.0f / 32768.0f;

    // Exact 2^-15 scale whenever every value is a 16-bit step; else scaled to the peak.
    static Pcm16 from_f32(std::uint32_t rate, std::vector<float>&& values);
    Pcm16 slice(std::size_t start, std::size_t end) const;
    std::size_t length() const { return samples.size(); }
    // Linear interpolation; 0 before the start and past the end, the last frame as it is.
    float sample_at(double pos) const;
};

using SharedPcm = std::shared_ptr<const Pcm16>;

SharedPcm share(Pcm16&& pcm);

// One second of uniform white noise.
Pcm16 white_noise_sample(std::uint32_t rate, core::Pcg32& rng);

// Loops a region of a shared sample; `step` is sample rate / output rate.
struct LoopPlayer {
    SharedPcm sample;
    double pos = 0.0;
    double start = 0.0;
    double end = 1.0;
    double step = 1.0;

    // The whole sample, from a random point.
    static LoopPlayer with_random_phase(SharedPcm sample, float output_rate, core::Pcg32& rng);
    float next(float pitch);
    // Advances as `next` would without reading.
    void skip(float pitch);
};

// Entry i: layer i has a player and its gain's value or target exceeds 1e-5.
std::pair<bool, bool> layer_pair_audible(const std::optional<LoopPlayer>& a, const std::optional<LoopPlayer>& b,
                                         const SmoothedParam& ga, const SmoothedParam& gb);

std::optional<std::uint16_t> read_u16_le(std::span<const std::uint8_t> bytes, std::size_t offset);
std::optional<std::uint32_t> read_u32_le(std::span<const std::uint8_t> bytes, std::size_t offset);

// RIFF/WAVE (integer PCM 8/16/24/32, float 32/64, any channel count averaged to mono) to a sample.
Result<Pcm16> parse_wav(std::span<const std::uint8_t> bytes);


// Read once per output sample by every player: kept inline.
inline float Pcm16::sample_at(double pos) const {
    if (!(pos >= 0.0)) return 0.0f;
    const double fl = std::floor(pos);
    if (fl >= static_cast<double>(samples.size())) return 0.0f;
    const auto i = static_cast<std::size_t>(fl);
    if (i + 2 <= samples.size()) {
        const float a = samples[i];
        const float b = samples[i + 1];
        const auto frac = static_cast<float>(pos - fl);
        return (a + frac * (b - a)) * scale;
    }
    return static_cast<float>(samples[i]) * scale;
}

inline float LoopPlayer::next(float pitch) {
    double p = pos;
    if (p >= end) p = std::fmod(p - start, end - start) + start;
    const Pcm16& pcm = *sample;
    const std::size_t len = pcm.samples.size();
    float value = 0.0f;
    // floor(p) as an unsigned index, saturating: a negative position reads from index 0.
    const double fl = p >= 0.0 ? std::floor(p) : 0.0;
    if (fl < static_cast<double>(len)) {
        const auto i = static_cast<std::size_t>(fl);
        const std::size_t j = fl + 1.0 >= end ? saturating_cast<std::size_t>(start) : i + 1;
        const float a = pcm.samples[i];
        const float b = j < len ? static_cast<float>(pcm.samples[j]) : a;
        value = (a + static_cast<float>(p - fl) * (b - a)) * pcm.scale;
    }
    pos = p + step * static_cast<double>(pitch);
    if (pos >= end) pos = std::fmod(pos - start, end - start) + start;
    // A pitch that is not finite would leave the position there for good.
    if (!std::isfinite(pos)) pos = start;
    return value;
}

}  // namespace dv::audio
