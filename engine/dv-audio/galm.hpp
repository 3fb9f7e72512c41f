#pragma once
// The reverb driven by the listener's surroundings: six early echoes timed by the nearest walls,
// a short decaying-noise diffusion and four stereo feedback combs for the tail.
#include "dv-audio/dsp.hpp"
#include "dv-audio/fft.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace dv::audio {

struct EchoResult {
    std::array<float, 8> distances{60, 60, 60, 60, 60, 60, 60, 60};
    float blocked = 0.0f;
    float closeness = 0.0f;
    float covered = 0.0f;
    float overhead = 60.0f;
    std::uint32_t walls = 0;
};

// Free distance along eight horizontal rays around the listener, and whether something is overhead.
struct EchoProbe {
    double x = 0, y = 0, z = 0;
    std::array<std::array<double, 2>, 8> rays{};
    std::array<float, 8> distances{60, 60, 60, 60, 60, 60, 60, 60};
    std::uint32_t walls = 0;
    float overhead = 60.0f;
    bool covered = false;

    static EchoProbe make(double px, double py, double pz, double forward_x, double forward_z);
    void add_wall(double x0, double z0, double x1, double z1, double height, double ground);
    void add_overhead(double surface);
    EchoResult result() const;
};

struct GalmTap {
    Biquad lowpass;
    std::uint64_t ray = 0;
    std::uint64_t delay = 1;
    float left = 0.0f;
    float right = 0.0f;
    SmoothedParam gain;
};

struct GalmLine {
    std::vector<float> left, right;
    Biquad lp_left, lp_right;
    SmoothedParam feedback;
    SmoothedParam damping;
    std::size_t write = 0;
    std::size_t delay = 0;
    float time = 0.0f;
    float pan = 0.0f;
};

// The 75 ms stereo diffusion impulse: low-passed xorshift noise under a decaying envelope.
std::array<std::vector<float>, 2> galm_impulse(float rate);

class Galm {
public:
    explicit Galm(float rate);

    void set_active(bool on);
    void apply_echo(const EchoResult& r);
    // Adds the wet signal of the mono send into the two sums.
    void process(std::uint32_t n, const float* send, float* left, float* right);
    // Silences every delay line, filter and the diffusion when any of them holds a value that is
    // not finite (it would ring for the rest of the session); true when it did.
    bool heal();

    bool enabled = true;
    bool active() const { return active_; }
    double next_probe() const { return next_probe_; }
    double clock() const { return clock_; }
    const EchoResult& last() const { return last_; }
    bool sleeping() const;
    const SmoothedParam& wet() const { return wet_; }
    const SmoothedParam& gate() const { return gate_; }
    const std::array<GalmTap, 6>& taps(int set) const { return taps_[set]; }
    int current_set() const { return current_; }

private:
    float rate_;
    std::vector<float> ring_;
    std::size_t ring_pos_ = 0;
    std::array<std::array<GalmTap, 6>, 2> taps_;
    int current_ = 0;
    Biquad send_hp_;
    std::unique_ptr<Convolver> conv_;
    std::array<float, 128> conv_in_{};
    std::array<std::array<float, 128>, 2> conv_out_left_{};
    std::array<std::array<float, 128>, 2> conv_out_right_{};
    int conv_current_ = 0;
    std::size_t conv_pos_ = 0;
    std::array<GalmLine, 4> lines_;
    SmoothedParam wet_, gate_, late_;
    double clock_ = 0.0;
    double next_probe_ = 0.0;
    EchoResult last_;
    bool active_ = false;
    bool wet_finite_ = true;  // the last block's wet signal
    std::uint32_t silent_blocks_ = 0;
};

}  // namespace dv::audio
