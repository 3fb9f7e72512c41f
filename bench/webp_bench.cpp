// Our lossless WebP decoder against libwebp's on the same files, in megapixels per second.
#include "dv-webp/lib.hpp"
#include "testkit/webp_images.hpp"

#include <benchmark/benchmark.h>
#include <webp/decode.h>

#include <cstdlib>
#include <vector>

namespace {

using dv::testkit::Pattern;

struct Sample {
    const char* name;
    std::uint32_t width, height;
    Pattern pattern;
    bool alpha;
    dv::testkit::LosslessSettings settings;
};

// Texture-like content: a photo-ish gradient with noise, flat blocks, and a palette image.
const Sample kSamples[] = {
    {"gradient_noise_1024", 1024, 1024, Pattern::GradientNoise, true, {4, 75.f, false}},
    {"gradient_1024", 1024, 1024, Pattern::Gradient, false, {4, 75.f, false}},
    {"blocks_1024", 1024, 1024, Pattern::Blocks, true, {4, 75.f, false}},
    {"palette_1024", 1024, 1024, Pattern::FewColours, true, {4, 75.f, false}},
    {"noise_512", 512, 512, Pattern::Noise, true, {4, 75.f, false}},
};

const std::vector<std::uint8_t>& file_of(int i) {
    static std::vector<std::vector<std::uint8_t>> files = [] {
        std::vector<std::vector<std::uint8_t>> f;
        for (const Sample& s : kSamples) {
            f.push_back(dv::testkit::encode_lossless(dv::testkit::make_image(s.width, s.height, s.pattern, s.alpha, 9),
                                                     s.settings));
        }
        return f;
    }();
    return files[i];
}

void set_rate(benchmark::State& state, int i) {
    const double pixels = double(kSamples[i].width) * kSamples[i].height;
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(kSamples[i].name);
}

void BM_WebpLosslessOurs(benchmark::State& state) {
    const int i = static_cast<int>(state.range(0));
    const auto& file = file_of(i);
    const auto chunk = dv::webp::webp_find_vp8l(file);
    if (!chunk) {
        state.SkipWithError("no lossless chunk");
        return;
    }
    for (auto _ : state) {
        auto img = dv::webp::webp_decode_lossless(*chunk, 0);
        if (!img) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(img->pixels.data());
    }
    set_rate(state, i);
}

void BM_WebpLosslessLibwebp(benchmark::State& state) {
    const int i = static_cast<int>(state.range(0));
    const auto& file = file_of(i);
    for (auto _ : state) {
        int w = 0, h = 0;
        std::uint8_t* px = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
        benchmark::DoNotOptimize(px);
        WebPFree(px);
    }
    set_rate(state, i);
}

// Texture loading at reduced size: two halvings while the rows stream.
void BM_WebpLosslessOursHalved2(benchmark::State& state) {
    const int i = static_cast<int>(state.range(0));
    const auto chunk = dv::webp::webp_find_vp8l(file_of(i));
    for (auto _ : state) {
        auto img = dv::webp::webp_decode_lossless(*chunk, 2);
        benchmark::DoNotOptimize(img->pixels.data());
    }
    set_rate(state, i);
}

BENCHMARK(BM_WebpLosslessOurs)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebpLosslessLibwebp)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebpLosslessOursHalved2)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
