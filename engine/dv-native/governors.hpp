#pragma once
// The host's four feedback controllers: render scale, the 30 fps cap, MSAA for the next renderer,
// and the power level from the device's hints. Each is fed once per tick or per message.
#include <cstdint>

namespace dv::native {

struct RenderScaleGovernor {
    float scale = 0.6f;
    float min = 0.6f, max = 0.7f;
    float over = 0.0f;      // smoothed share of slow frames
    float gpu = 0.0f;       // smoothed GPU time, ms; 0 until one arrives
    float low_time = 0.0f;  // s of continuous light load
    float high_time = 0.0f; // s of slow frames under heavy load
    float hold = 2.0f;      // s during which the scale is left alone
    std::uint8_t level = 0;
    bool desktop = false;
    bool capped = false;

    void set_desktop(bool d);
    void set_level(std::uint8_t l);
    // True when the scale changed.
    bool update(float frame_ms, float budget_ms, float gpu_ms);
};

enum class GovernorVerdict : std::uint8_t { Off = 0, On = 1, NoChange = 2 };

struct FrameRateCapGovernor {
    std::uint32_t released = 0;
    float since_release = 0.0f;
    float slow_fast = 0.0f, slow_slow = 0.0f;
    float slow_time = 0.0f, heavy_time = 0.0f, calm_time = 0.0f;
    float hold = 10.0f;
    bool capped = false;

    // Off = lift the cap now, On = cap now.
    GovernorVerdict update(float frame_ms, bool at_min_scale, float cost_ms);
};

struct MsaaGovernor {
    float over_time = 0.0f, good_time = 0.0f, quiet_time = 0.0f;
    bool on = false;

    GovernorVerdict update(bool msaa_in_use, float frame_ms, float budget_ms, bool at_min_scale, float cost_ms);
};

// Up at once to what the hints call for; down one step per 30 s of calmer input.
struct PowerGovernor {
    bool pending = false;
    double pending_since = 0.0;
    bool low_power = false;
    bool desktop = false;
    std::uint8_t thermal = 0;
    std::uint8_t level = 0;
    std::uint8_t update(double now_ms);
};

}  // namespace dv::native
