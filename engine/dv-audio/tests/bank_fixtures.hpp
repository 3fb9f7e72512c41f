#pragma once
// Small recordings and bank documents for the engine-model tests.
#include "testkit/wav.hpp"

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dv::audio::fixtures {

// A tone of `seconds` at `rate` whose pitch sweeps upwards, as a mono PCM16 WAV.
inline std::vector<std::uint8_t> sweep_wav(std::uint32_t rate, float seconds) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * static_cast<float>(rate)));
    double phase = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2.0 * 3.141592653589793 * (80.0 + 120.0 * t) / rate;
        s[i] = static_cast<std::int16_t>(12000.0 * std::sin(phase));
    }
    return testkit::wav_pcm16(rate, 1, s);
}

inline std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Five loops of 0.2 s at 1000..4500 rpm, with start and stop events.
inline std::string loop_bank_json() {
    return R"({"format": 3, "idle": 800, "redline": 6000, "comment": "x",
      "loops": [{"start": 0.0, "end": 0.2, "rpm": 1000}, {"start": 0.2, "end": 0.4, "rpm": 1500},
                {"start": 0.4, "end": 0.6, "rpm": 2200}, {"start": 0.6, "end": 0.8, "rpm": 3200},
                {"start": 0.8, "end": 1.0, "rpm": 4500}],
      "events": {"start": {"start": 1.0, "duration": 0.3}, "stop": {"start": 1.3, "duration": 0.2}},
      "source_car": "polo"})";
}

// Sites every 50 ms, alternating load class, rpm rising with time.
inline std::string granular_bank_json(int format = 1, bool windows = false) {
    std::string s = "{\"format\": ";
    s += std::to_string(format);
    s += ", \"sites\": [";
    for (int i = 0; i < 30; ++i) {
        if (i) s += ",";
        const double t = 0.05 * i;
        s += "[";
        s += std::to_string(t);
        s += ",";
        s += std::to_string(900 + 200 * i);
        s += ",";
        s += std::to_string(i % 2);
        s += ",0.8";
        if (windows) {
            s += ",";
            s += std::to_string(std::max(0.0, t - 0.2));
            s += ",";
            s += std::to_string(t + 0.3);
        }
        s += "]";
    }
    s += R"(], "events": {"start": {"start": 0.1, "duration": 0.2}, "stop": null}})";
    return s;
}

}  // namespace dv::audio::fixtures
