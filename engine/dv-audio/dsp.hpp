#pragma once
// The small building blocks every voice, the mixer and the reverb run per sample: a gliding
// parameter, the cookbook biquad (double precision) and a soft-knee compressor.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace dv::audio {

// A value that glides towards targets: one-pole smoothing, or queued linear/exponential ramps.
class SmoothedParam {
public:
    enum Mode : std::uint8_t { Linear = 0, Exponential = 1, OnePole = 2 };

    SmoothedParam() = default;
    SmoothedParam(float value, float rate);

    // One-pole glide towards `target` with time constant `time` s (0: jump on the next step).
    // A target that is not finite is ignored: one bad input must not stick in a voice.
    void set(float target, float time);
    // A ramp of `seconds` (at least one sample); starts now when no ramp runs, else queues.
    // A target that is not finite is ignored.
    void ramp_to(float target, float seconds, std::uint8_t mode);
    // Holds the value where it is: ramps dropped, target = value, coefficient 1.
    void snap();
    // Jumps to `v` at once, as `snap` there (to 0 when `v` is not finite).
    void reset(float v);
    // The value after n more samples.
    float advance(std::uint32_t n) {
        // The per-sample step of a settled or gliding value, without a power (x^1 is exact).
        if (n == 1 && mode_ == OnePole) {
            if (coef_ >= 1.0f) return value_ = target_;
            return value_ = target_ + (1.0f - coef_) * (value_ - target_);
        }
        return advance_slow(n);
    }

    float value() const { return value_; }
    float target() const { return target_; }
    std::uint8_t mode() const { return mode_; }
    float coef() const { return coef_; }
    std::size_t pending() const { return pending_.size(); }
    // Value or target above `eps`: used to skip silent layers.
    bool audible(float eps = 1e-5f) const { return value_ > eps || target_ > eps; }

private:
    struct Ramp {
        float target;
        float length;
        std::uint8_t mode;
    };
    void start_next_ramp();
    float advance_slow(std::uint32_t n);

    std::vector<Ramp> pending_;
    float value_ = 0.0f;
    float target_ = 0.0f;
    float time_ = 0.0f;
    float coef_ = 1.0f;
    float rate_ = 48000.0f;
    float ramp_start_ = 0.0f;
    float ramp_end_ = 0.0f;
    float ramp_len_ = 1.0f;
    float ramp_pos_ = 0.0f;
    std::uint8_t mode_ = OnePole;
};

enum class BiquadKind : std::uint8_t { Lowpass = 0, Highpass = 1, Bandpass = 2, Peaking = 3, LowShelf = 4, HighShelf = 5 };

// Audio EQ Cookbook biquad, transposed direct form II in double precision. Low- and high-pass
// take their Q in decibels (Q = 10^(q/20)).
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;
    double rate = 48000.0;
    float freq = -1.0f, q = 0.0f, gain_db = -1.0f;
    BiquadKind kind = BiquadKind::Lowpass;

    Biquad() = default;
    Biquad(BiquadKind k, double sample_rate) : rate(sample_rate), kind(k) {}
    static Biquad make(BiquadKind k, double sample_rate, float f, float q, float gain_db);

    // Redesigns only when one of the three changed; the state is kept. Values that are not
    // finite leave the design as it is.
    void set(float f, float q_value, float gain);
    void set_freq(float f) { set(f, q, gain_db); }
    void clear() { z1 = z2 = 0.0; }
    // Clears a state that is no longer finite (it would never recover); true when it did.
    bool heal() {
        if (std::isfinite(z1) && std::isfinite(z2)) return false;
        clear();
        return true;
    }

    double process_f64(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
    float process(float x) { return static_cast<float>(process_f64(x)); }
};

// The static curve of the soft-knee compressors: linear below the threshold, an exponential knee
// whose constant is found so that its dB slope at the knee top meets 1 / ratio, then the ratio.
struct KneeCurve {
    float threshold = 1.0f;     // g, linear
    float knee_top = 1.0f;      // h, linear
    float knee_top_db = 0.0f;
    float knee_out_db = 0.0f;
    float slope = 1.0f;
    float knee_shape = 5.0f;    // k

    static KneeCurve make(float threshold_db, float knee_top_db, float slope);
    float knee(float x) const;
    // Output level for an input level x (absolute, linear).
    float curve(float x) const;
    // Output for a full-scale input.
    float full_scale() const;
};

// Feed-forward compressor with an exponential soft knee.
struct SoftKnee {
    KneeCurve curve;
    float makeup = 1.0f;
    float attack = 1.0f;
    float release = 1.0f;
    float state_db = 0.0f;

    static SoftKnee make(float rate, float threshold_db, float knee_db, float ratio, float attack_s, float release_s);
    // In place; `right` may be null for mono.
    void process(float* left, float* right, std::uint32_t n);
};

// 20 log10 with the argument held at 1e-9 or more.
float db_of(float x);

// The cubic ease 3x^2 - 2x^3 of x in 0..1 (callers clamp).
inline float smoothstep(float x) { return x * x * (3.0f - 2.0f * x); }

// Equal-power gains (left, right) of a pan value: angle (pan + 1) pi / 4, cos and sin. The pan is
// held to -1..1; one that is not finite is the centre.
std::pair<float, float> pan_gains(float pan);

}  // namespace dv::audio
