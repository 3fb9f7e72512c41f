#pragma once
// Device tilt steering: raw tilt samples from the host are smoothed with a One Euro filter once per
// frame and mapped to a steering value with a soft dead zone and a cubic response curve.
#include <optional>
#include <vector>

namespace dv::input {

// One Euro low-pass filter: little lag while the angle moves fast, strong smoothing while it rests.
struct OneEuroFilter {
    bool initialized = false;
    float previous = 0.0f;
    float min_cutoff = 1.6f;  // Hz
    float beta = 0.09f;
    float d_cutoff = 1.0f;  // Hz
    float previous_derivative = 0.0f;

    // Filters x over a time step of e seconds and returns the smoothed value.
    float step(float x, float e);
};

struct TiltInput {
    static constexpr std::size_t kMaxSamples = 16;
    // A reading older than this many seconds counts as no reading.
    static constexpr float kStaleAfter = 0.5f;

    std::vector<float> samples;  // degrees, oldest first
    bool has_reading = false;
    float last_raw = 0.0f;  // degrees
    OneEuroFilter filter;
    float min_cutoff = 1.6f;
    float beta = 0.09f;
    float d_cutoff = 1.0f;
    float curve = 0.12f;
    float angle_weight = 1.0f;
    float filtered = 0.0f;  // degrees, -180..180
    float age;              // seconds since the last sample

    TiltInput();

    // Queues one raw sample given in radians; keeps the newest 16.
    void push_sample(float radians);
    // Drains the queue through the filter; the filtered angle in degrees, or none without a fresh reading.
    std::optional<float> update(float dt);
    // Steering value in -1..1 for a full-tilt angle, gain angle g, gain fraction h and sensitivity s.
    float steer(float full, float g, float h, float s) const;
};

// Gain of the tilt steering for a gain angle g (degrees), gain fraction h and weight w: 0.35..1.35.
float tilt_gain(float g, float h, float w);
// Response curve: steering value in -1..1 for an angle (degrees) with its full-tilt angle, gain and
// cubic weight c.
float tilt_curve(float angle, float full, float gain, float c);
// A steering value as the controls accept it: clamped to -1..1, 0 when not finite.
float clamp_steer(float v);

}  // namespace dv::input
