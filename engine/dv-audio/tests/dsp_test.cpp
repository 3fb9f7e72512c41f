#include "dv-audio/compressor.hpp"
#include "dv-audio/dsp.hpp"
#include "dv-audio/fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace dv::audio {
namespace {

TEST(SmoothedParam, JumpsAndRamps) {
    SmoothedParam p(0.0f, 48000.0f);
    p.set(0.7f, 0.0f);
    EXPECT_EQ(p.advance(1), 0.7f);

    SmoothedParam lin(0.0f, 48000.0f);
    lin.ramp_to(1.0f, 0.08f, SmoothedParam::Linear);
    EXPECT_NEAR(lin.advance(1920), 0.5f, 1e-5f);
    EXPECT_LT(lin.advance(1919), 1.0f);
    EXPECT_EQ(lin.advance(1), 1.0f);

    SmoothedParam tiny(0.0f, 48000.0f);
    tiny.ramp_to(2.0f, 1e-9f, SmoothedParam::Linear);
    EXPECT_EQ(tiny.advance(1), 2.0f);

    SmoothedParam ex(0.0f, 100.0f);
    ex.ramp_to(1.0f, 0.04f, SmoothedParam::Exponential);
    EXPECT_NEAR(ex.advance(1), 1e-4f * std::pow(1e4f, 0.25f), 1e-6f);
}

TEST(SmoothedParam, QueuedRampsPlayInOrder) {
    SmoothedParam p(0.0f, 1000.0f);
    p.ramp_to(1.0f, 0.01f, SmoothedParam::Linear);
    for (float t : {2.0f, 3.0f, 4.0f, 5.0f}) p.ramp_to(t, 0.01f, SmoothedParam::Linear);
    EXPECT_EQ(p.pending(), 4u);
    for (float t : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) EXPECT_EQ(p.advance(10), t);
    EXPECT_EQ(p.mode(), SmoothedParam::OnePole);
}

TEST(SmoothedParam, OnePoleMatchesClosedForm) {
    SmoothedParam p(1.0f, 1000.0f);
    p.set(0.0f, 0.01f);
    const float coef = 1.0f - std::exp(-1.0f / 10.0f);
    EXPECT_NEAR(p.advance(10), std::pow(1.0f - coef, 10.0f), 1e-6f);
}

// Steady-state gain of a filter at frequency f, measured by running a sine through it.
double measured_gain(Biquad b, double f) {
    const double rate = b.rate;
    double peak = 0.0;
    const int n = static_cast<int>(rate);
    for (int i = 0; i < n; ++i) {
        const double y = b.process_f64(std::sin(2.0 * std::numbers::pi * f * i / rate));
        if (i > n / 2) peak = std::max(peak, std::fabs(y));
    }
    return peak;
}

TEST(Biquad, CookbookResponses) {
    constexpr double rate = 48000.0;
    auto db = [](double g) { return 20.0 * std::log10(g); };
    // A low-pass with q = 0 dB is Q = 1: unity gain at DC, gain Q at the corner.
    auto lp = Biquad::make(BiquadKind::Lowpass, rate, 1000.0f, 0.0f, 0.0f);
    EXPECT_NEAR(measured_gain(lp, 1000.0), 1.0, 5e-3);
    EXPECT_NEAR(measured_gain(lp, 50.0), 1.0, 5e-3);
    EXPECT_LT(measured_gain(lp, 10000.0), 0.02);
    // q = -3 dB is the Butterworth corner, -3 dB.
    auto hp = Biquad::make(BiquadKind::Highpass, rate, 1000.0f, -3.0f, 0.0f);
    EXPECT_NEAR(db(measured_gain(hp, 1000.0)), -3.0, 0.05);
    auto peak = Biquad::make(BiquadKind::Peaking, rate, 3100.0f, 0.9f, -2.5f);
    EXPECT_NEAR(db(measured_gain(peak, 3100.0)), -2.5, 0.02);
    auto low_shelf = Biquad::make(BiquadKind::LowShelf, rate, 180.0f, 0.0f, 6.0f);
    EXPECT_NEAR(db(measured_gain(low_shelf, 10.0)), 6.0, 0.05);
    EXPECT_NEAR(db(measured_gain(low_shelf, 10000.0)), 0.0, 0.05);
    auto high_shelf = Biquad::make(BiquadKind::HighShelf, rate, 7000.0f, 0.0f, -3.0f);
    EXPECT_NEAR(db(measured_gain(high_shelf, 20000.0)), -3.0, 0.1);
    auto band = Biquad::make(BiquadKind::Bandpass, rate, 500.0f, 0.7f, 0.0f);
    EXPECT_NEAR(measured_gain(band, 500.0), 1.0, 5e-3);
}

TEST(Biquad, FrequencyIsClampedAndUnchangedSetsKeepDesign) {
    auto hi = Biquad::make(BiquadKind::Lowpass, 48000.0, 30000.0f, 0.0f, 0.0f);
    auto ref = Biquad::make(BiquadKind::Lowpass, 48000.0, 23952.0f, 0.0f, 0.0f);
    EXPECT_DOUBLE_EQ(hi.b0, ref.b0);
    auto lo = Biquad::make(BiquadKind::Lowpass, 48000.0, 2.0f, 0.0f, 0.0f);
    auto ten = Biquad::make(BiquadKind::Lowpass, 48000.0, 10.0f, 0.0f, 0.0f);
    EXPECT_DOUBLE_EQ(lo.a1, ten.a1);

    Biquad fresh;
    EXPECT_EQ(fresh.process(0.25f), 0.25f);
}

TEST(SoftKnee, RatioBelowOneDoesNotCompress) {
    auto k = SoftKnee::make(48000.0f, -20.0f, 0.001f, 0.5f, 0.001f, 0.1f);
    EXPECT_EQ(k.curve.slope, 1.0f);
    std::vector<float> loud(4800, 0.9f);
    k.process(loud.data(), nullptr, 4800);
    EXPECT_NEAR(loud.back(), 0.9f * k.makeup, 0.02f);
}

TEST(Compressor, KneeConstantsOfTheMix) {
    auto c = Compressor::make(48000.0f, -9.0f, 8.0f, 10.0f, 0.003f, 0.25f);
    EXPECT_NEAR(c.curve.knee_shape, 5.24f, 0.01f);
    EXPECT_NEAR(c.curve.full_scale(), 0.540f, 0.001f);
    EXPECT_NEAR(c.makeup, 1.447f, 0.001f);
    EXPECT_NEAR(c.release_time(3.0f), 0.98f * 0.25f * 48000.0f, 1.0f);
}

TEST(Compressor, QuietSignalPassesDelayedTimesMakeup) {
    auto c = Compressor::make(48000.0f, -9.0f, 8.0f, 10.0f, 0.003f, 0.25f);
    std::vector<float> l(2000), r(2000);
    for (int i = 0; i < 2000; ++i) l[i] = r[i] = 0.01f * std::sin(0.05f * static_cast<float>(i));
    const auto in = l;
    c.process(l.data(), r.data(), 2000);
    for (int i = 288; i < 2000; i += 101) EXPECT_NEAR(l[i], in[i - 288] * c.makeup, 1e-6f) << i;
    for (int i = 0; i < 288; ++i) EXPECT_EQ(l[i], 0.0f);

    auto slow = Compressor::make(200000.0f, -9.0f, 8.0f, 10.0f, 0.003f, 0.25f);
    EXPECT_EQ(slow.read_pos, 1u);  // 1200 samples of look-ahead are capped at 1023
}

TEST(Compressor, TickRunsAcrossCallsAndNanResetsTheFollower) {
    auto c = Compressor::make(48000.0f, -9.0f, 8.0f, 10.0f, 0.003f, 0.25f);
    float l[20] = {}, r[20] = {};
    c.process(l, r, 20);
    c.process(l, r, 20);
    EXPECT_EQ(c.tick, 8u);
    float loud[64];
    std::fill_n(loud, 64, 1.0f);
    c.process(loud, nullptr, 64);
    EXPECT_LT(c.follower, 1.0f);
    float bad[1] = {NAN};
    c.process(bad, nullptr, 1);
    EXPECT_EQ(c.follower, 1.0f);
}

TEST(Fft, RejectsBadSizes) {
    for (std::uint32_t n : {384u, 65536u, 0u}) {
        auto f = Fft::create(n);
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error(), "assertion failed: n.is_power_of_two() && n <= 1 << 15");
    }
    EXPECT_TRUE(Fft::create(1));
}

TEST(Fft, MatchesDirectDft) {
    auto f = *Fft::create(64);
    std::vector<float> re(64), im(64);
    for (int i = 0; i < 64; ++i) {
        re[i] = std::sin(0.3f * i) + 0.1f * static_cast<float>(i % 5);
        im[i] = std::cos(0.7f * i);
    }
    const auto re0 = re, im0 = im;
    f.transform(re.data(), im.data(), false);
    for (int k = 0; k < 64; k += 7) {
        std::complex<double> sum;
        for (int n = 0; n < 64; ++n) {
            sum += std::complex<double>(re0[n], im0[n]) * std::polar(1.0, -2.0 * std::numbers::pi * k * n / 64.0);
        }
        EXPECT_NEAR(re[k], sum.real(), 1e-3);
        EXPECT_NEAR(im[k], sum.imag(), 1e-3);
    }
    f.transform(re.data(), im.data(), true);
    for (int i = 0; i < 64; ++i) {
        EXPECT_NEAR(re[i], re0[i], 1e-5);
        EXPECT_NEAR(im[i], im0[i], 1e-5);
    }
}

TEST(Convolver, MatchesDirectConvolution) {
    std::vector<float> hl(300), hr(170);
    for (std::size_t i = 0; i < hl.size(); ++i) hl[i] = std::sin(0.1f * static_cast<float>(i)) / (1.0f + 0.01f * i);
    for (std::size_t i = 0; i < hr.size(); ++i) hr[i] = (i % 3 == 0 ? 0.5f : -0.25f);
    Convolver c(hl, hr);
    EXPECT_EQ(c.partitions(), 3u);
    std::vector<float> x(128 * 6);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::cos(0.37f * static_cast<float>(i)) * (i < 200 ? 1.0f : 0.3f);
    std::vector<float> yl(x.size()), yr(x.size());
    for (std::size_t b = 0; b < 6; ++b) c.process(&x[128 * b], &yl[128 * b], &yr[128 * b]);
    for (std::size_t n = 0; n < x.size(); n += 13) {
        double dl = 0.0, dr = 0.0;
        for (std::size_t k = 0; k <= n; ++k) {
            if (k < hl.size()) dl += static_cast<double>(hl[k]) * x[n - k];
            if (k < hr.size()) dr += static_cast<double>(hr[k]) * x[n - k];
        }
        EXPECT_NEAR(yl[n], dl, 1e-3) << n;
        EXPECT_NEAR(yr[n], dr, 1e-3) << n;
    }
}

TEST(Convolver, UnitImpulseIsIdentity) {
    std::vector<float> h = {1.0f};
    Convolver c(h, h);
    std::vector<float> x(128), l(128), r(128);
    for (int i = 0; i < 128; ++i) x[i] = static_cast<float>(i % 7) - 3.0f;
    c.process(x.data(), l.data(), r.data());
    for (int i = 0; i < 128; ++i) {
        EXPECT_NEAR(l[i], x[i], 1e-4f);
        EXPECT_NEAR(r[i], x[i], 1e-4f);
    }
}

}  // namespace
}  // namespace dv::audio
