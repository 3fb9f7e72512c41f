#pragma once
// WAV fixtures for the audio tests: a writer of hand-laid RIFF files, and a front to sox (the
// reference writer) for files in every format it produces.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dv::testkit {

struct WavChunk {
    std::string id;  // four bytes
    std::vector<std::uint8_t> body;
    // Size written in the header; the body length when unset.
    std::optional<std::uint32_t> declared_size;
};

// The 16-byte body of a plain fmt chunk.
std::vector<std::uint8_t> fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
// RIFF/WAVE around the chunks in order (odd bodies padded).
std::vector<std::uint8_t> riff_wave(const std::vector<WavChunk>& chunks);
// Canonical mono or multi-channel PCM16 file of the given samples (interleaved).
std::vector<std::uint8_t> wav_pcm16(std::uint32_t rate, std::uint16_t channels, std::span<const std::int16_t> samples);

// Whether a sox program is on the PATH.
bool sox_available();
// Runs sox with `args`, with "OUT" in them replaced by a temporary .wav path, and returns the
// file's bytes; none when sox fails.
std::optional<std::vector<std::uint8_t>> sox_wav(const std::vector<std::string>& args);

}  // namespace dv::testkit
