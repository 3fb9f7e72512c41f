#pragma once

#include <array>
#include <cstdint>

namespace dv::scene {

// One control record for the host's hardware input, the touch controls, the merged controls of a
// frame and what the game step reads: three axes and nine one-byte flags passed on by position.
struct Controls {
    float throttle = 0.0f;  // 0..1
    float brake = 0.0f;     // 0..1
    float steer = 0.0f;     // positive steers left
    std::array<uint8_t, 9> flags{};

    static constexpr std::size_t kHandbrake = 0;
    static constexpr std::size_t kNitro = 1;
    // The host sets only flags 0..6; 7 and 8 are the session's own marks.
    static constexpr std::size_t kHostFlags = 7;

    bool handbrake() const { return flags[kHandbrake] != 0; }
    bool nitro() const { return flags[kNitro] != 0; }

    friend bool operator==(const Controls&, const Controls&) = default;
};

}  // namespace dv::scene
