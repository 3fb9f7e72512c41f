#pragma once
// The mix compressor: 6 ms look-ahead, soft knee, attack speed by distance to go and release speed
// by depth; coefficients refresh every 32 samples of the stream.
#include "dv-audio/dsp.hpp"

#include <array>
#include <cstdint>

namespace dv::audio {

struct Compressor {
    std::array<float, 1024> delay_left{};
    std::array<float, 1024> delay_right{};
    std::uint32_t write_pos = 0;
    std::uint32_t read_pos = 0;
    std::uint32_t tick = 0;
    KneeCurve curve;
    float makeup = 1.0f;
    float attack_samples = 1.0f;
    std::array<float, 5> release_poly{};
    float ramp_samples = 1.0f;
    float follower = 1.0f;
    float applied = 1.0f;
    float attack_depth = -1.0f;
    float step = 1.0f;
    float target = 1.0f;

    static Compressor make(float rate, float threshold_db, float knee_db, float ratio, float attack_s, float release_s);
    // In place; `right` null for mono.
    void process(float* left, float* right, std::uint32_t n);
    float release_time(float j) const;
};

}  // namespace dv::audio
