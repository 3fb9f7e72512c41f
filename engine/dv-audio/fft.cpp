#include "dv-audio/fft.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace dv::audio {

Result<Fft> Fft::create(std::uint32_t n) {
    if (n == 0 || (n & (n - 1)) != 0 || n > (1u << 15)) {
        return fail("assertion failed: n.is_power_of_two() && n <= 1 << 15");
    }
    Fft f;
    f.n = n;
    std::uint32_t bits = 0;
    while ((1u << bits) < n) ++bits;
    f.bitrev.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t r = 0;
        for (std::uint32_t b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
        f.bitrev[i] = static_cast<std::uint16_t>(r);
    }
    f.cos_table.resize(n / 2);
    f.sin_table.resize(n / 2);
    for (std::uint32_t i = 0; i < n / 2; ++i) {
        const double a = 2.0 * std::numbers::pi * i / n;
        f.cos_table[i] = static_cast<float>(std::cos(a));
        f.sin_table[i] = static_cast<float>(std::sin(-a));
    }
    return f;
}

void Fft::transform(float* re, float* im, bool inverse) const {
    for (std::uint32_t b = 0; b < n; ++b) {
        const std::uint32_t r = bitrev[b];
        if (b < r) {
            std::swap(re[b], re[r]);
            std::swap(im[b], im[r]);
        }
    }
    for (std::uint32_t size = 2; size <= n; size <<= 1) {
        const std::uint32_t half = size / 2;
        const std::uint32_t stride = n / size;
        for (std::uint32_t g = 0; g < n; g += size) {
            for (std::uint32_t k = 0; k < half; ++k) {
                const float wr = cos_table[k * stride];
                const float wi = inverse ? -sin_table[k * stride] : sin_table[k * stride];
                const std::uint32_t lo = g + k;
                const std::uint32_t up = lo + half;
                const float tr = wr * re[up] - wi * im[up];
                const float ti = wr * im[up] + wi * re[up];
                re[up] = re[lo] - tr;
                im[up] = im[lo] - ti;
                re[lo] += tr;
                im[lo] += ti;
            }
        }
    }
    if (inverse) {
        const float s = 1.0f / static_cast<float>(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            re[i] *= s;
            im[i] *= s;
        }
    }
}

Convolver::Convolver(std::span<const float> left_impulse, std::span<const float> right_impulse)
    : fft_(*Fft::create(2 * kBlock)) {
    const std::size_t longest = std::max(left_impulse.size(), right_impulse.size());
    parts_ = std::max<std::uint32_t>(1, static_cast<std::uint32_t>((longest + kBlock - 1) / kBlock));
    const std::span<const float> impulses[2] = {left_impulse, right_impulse};
    std::vector<float> re(2 * kBlock), im(2 * kBlock);
    for (int c = 0; c < 2; ++c) {
        h_re_[c].assign(static_cast<std::size_t>(parts_) * kBins, 0.0f);
        h_im_[c].assign(static_cast<std::size_t>(parts_) * kBins, 0.0f);
        for (std::uint32_t m = 0; m < parts_; ++m) {
            std::fill(re.begin(), re.end(), 0.0f);
            std::fill(im.begin(), im.end(), 0.0f);
            for (std::uint32_t i = 0; i < kBlock; ++i) {
                const std::size_t at = static_cast<std::size_t>(m) * kBlock + i;
                if (at < impulses[c].size()) re[i] = impulses[c][at];
            }
            fft_.transform(re.data(), im.data(), false);
            std::copy_n(re.begin(), kBins, h_re_[c].begin() + m * kBins);
            std::copy_n(im.begin(), kBins, h_im_[c].begin() + m * kBins);
        }
    }
    x_re_.assign(static_cast<std::size_t>(parts_) * kBins, 0.0f);
    x_im_.assign(static_cast<std::size_t>(parts_) * kBins, 0.0f);
    prev_.assign(kBlock, 0.0f);
    work_re_.assign(2 * kBlock, 0.0f);
    work_im_.assign(2 * kBlock, 0.0f);
}

void Convolver::process(const float* input, float* left, float* right) {
    std::copy_n(prev_.begin(), kBlock, work_re_.begin());
    std::copy_n(input, kBlock, work_re_.begin() + kBlock);
    std::copy_n(input, kBlock, prev_.begin());
    std::fill(work_im_.begin(), work_im_.end(), 0.0f);
    fft_.transform(work_re_.data(), work_im_.data(), false);
    ring_ = (ring_ + parts_ - 1) % parts_;
    std::copy_n(work_re_.begin(), kBins, x_re_.begin() + ring_ * kBins);
    std::copy_n(work_im_.begin(), kBins, x_im_.begin() + ring_ * kBins);

    float yr[2][kBins] = {};
    float yi[2][kBins] = {};
    for (std::uint32_t m = 0; m < parts_; ++m) {
        const std::uint32_t slot = (ring_ + m) % parts_;
        const float* xr = x_re_.data() + slot * kBins;
        const float* xi = x_im_.data() + slot * kBins;
        for (int c = 0; c < 2; ++c) {
            const float* hr = h_re_[c].data() + m * kBins;
            const float* hi = h_im_[c].data() + m * kBins;
            float* ar = yr[c];
            float* ai = yi[c];
            for (std::uint32_t i = 0; i < kBins; ++i) {
                ar[i] += xr[i] * hr[i] - xi[i] * hi[i];
                ai[i] += xr[i] * hi[i] + xi[i] * hr[i];
            }
        }
    }
    // Both channels share one inverse transform: Z = Yl + j Yr, with the mirrored half conjugated.
    for (std::uint32_t i = 0; i < kBins; ++i) {
        work_re_[i] = yr[0][i] - yi[1][i];
        work_im_[i] = yi[0][i] + yr[1][i];
    }
    for (std::uint32_t i = 1; i < kBlock; ++i) {
        work_re_[2 * kBlock - i] = yr[0][i] + yi[1][i];
        work_im_[2 * kBlock - i] = -yi[0][i] + yr[1][i];
    }
    fft_.transform(work_re_.data(), work_im_.data(), true);
    std::copy_n(work_re_.begin() + kBlock, kBlock, left);
    std::copy_n(work_im_.begin() + kBlock, kBlock, right);
}

void Convolver::clear() {
    std::fill(x_re_.begin(), x_re_.end(), 0.0f);
    std::fill(x_im_.begin(), x_im_.end(), 0.0f);
    std::fill(prev_.begin(), prev_.end(), 0.0f);
    ring_ = 0;
}

}  // namespace dv::audio
