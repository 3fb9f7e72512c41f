#pragma once
// In-place radix-2 complex FFT with precomputed tables, and the uniformly partitioned overlap-save
// convolver of one mono input with a stereo impulse, in blocks of 128 samples.
#include "dv-core/result.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace dv::audio {

struct Fft {
    std::uint32_t n = 1;
    std::vector<std::uint16_t> bitrev;
    std::vector<float> cos_table;
    std::vector<float> sin_table;  // sin(-2 pi i / n)

    // n must be a power of two no larger than 32768.
    static Result<Fft> create(std::uint32_t n);
    void transform(float* re, float* im, bool inverse) const;
};

class Convolver {
public:
    static constexpr std::uint32_t kBlock = 128;
    static constexpr std::uint32_t kBins = kBlock + 1;

    Convolver(std::span<const float> left_impulse, std::span<const float> right_impulse);
    // 128 new input samples in; 128 samples out per channel.
    void process(const float* input, float* left, float* right);
    // Forgets the input history and the overlap, as if freshly made.
    void clear();
    std::uint32_t partitions() const { return parts_; }

private:
    Fft fft_;
    std::uint32_t parts_ = 1;
    std::vector<float> h_re_[2], h_im_[2];
    std::vector<float> x_re_, x_im_;
    std::uint32_t ring_ = 0;
    std::vector<float> prev_;
    std::vector<float> work_re_, work_im_;
};

}  // namespace dv::audio
