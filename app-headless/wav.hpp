#pragma once
// A 32-bit float stereo WAV file of the audio the host pulled.
#include <cstdint>
#include <string>
#include <vector>

namespace dv::headless {
bool write_wav_f32(const std::string& path, const std::vector<float>& interleaved, std::uint32_t rate);
}
