#pragma once
// The "diag" snapshot of frame pacing and output state: frames in flight and held back, GPU time,
// simulation steps per frame, quality, output format and device errors.
#include <array>
#include <cstdint>
#include <string>

namespace dv::session {

// What the session gathers for the snapshot.
struct DiagFigures {
    std::uint32_t frames_submitted = 0;
    std::uint32_t frames_acked = 0;    // what the throttle counts finished after it gave up waiting
    std::uint32_t gpu_completion = 0;  // frames the GPU reported done
    std::uint32_t max_in_flight = 0;   // 0: no limit
    std::uint32_t throttled_frames = 0;
    float gpu_ms = 0.0f;               // GPU time of the last measured frame
    float sim_leftover_s = 0.0f;       // time left after the game's fixed steps of the last frame
    std::array<std::uint32_t, 6> steps_hist{};  // frames that ran 0, 1, .., 5 or more steps
    std::string quality;      // the quality machine's stored name, not its effective level
    std::string device_lost;  // empty when the device reported no error
    std::string format;       // output texture format by the renderer's naming
    std::string display;      // "Srgb", "P3", "HdrLinear" or "HdrEncoded"
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

std::string diag_json(const DiagFigures& figures);

}  // namespace dv::session
