#pragma once
// Radio tracks and other compressed sounds: an MP3 file in memory to one channel of float samples
// at the file's own rate. Runs on pool threads, never on the engine thread.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dv::native {

struct DecodedPcm {
    std::uint32_t rate = 0;
    std::vector<float> samples;  // mono, one per frame
};

// None when the bytes are not a playable MP3. Damaged frames are skipped; an unrecoverable error
// part-way keeps what was decoded before it.
std::optional<DecodedPcm> decode_mp3_pcm(std::span<const std::uint8_t> bytes);

}  // namespace dv::native
