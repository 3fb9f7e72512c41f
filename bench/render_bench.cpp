// Renderer construction per phase, WGSL assembly of the full variant plan, and image decoding of
// 2048 x 2048 pictures against libspng's and libwebp's own decode of the same files.
#include "dv-gpu/headless.hpp"
#include "dv-render/gpu.hpp"
#include "dv-render/images.hpp"
#include "dv-render/renderer.hpp"
#include "dv-render/shaders.hpp"
#include "testkit/render_content.hpp"
#include "testkit/texture_files.hpp"
#include "testkit/webp_images.hpp"

#include <benchmark/benchmark.h>
#include <spng.h>
#include <webp/decode.h>
#include <webp/encode.h>

namespace {

using namespace dv;

void BM_RendererNew(benchmark::State& state) {
    gpu::Instance inst = gpu::create_headless_instance();
    gpu::DeviceDesc want;
    want.required_features = render::compression_features(inst.request_adapter()->features());
    gpu::Device dev = *inst.request_adapter()->request_device(want);
    render::AssetStore store;
    for (const auto& [path, bytes] : testkit::render_content()) store.put(path, bytes);
    auto source = std::make_shared<render::StoreAssetSource>(store);
    std::map<std::string, double> totals;
    for (auto _ : state) {
        render::RenderSettings s;
        auto r = render::Renderer::create(dev, dev.queue(), {}, 1280, 720, source, s);
        if (!r) state.SkipWithError(r.error().c_str());
        else
            for (const auto& [phase, ms] : (*r)->phase_ms) totals[phase] += ms;
        benchmark::DoNotOptimize(r);
    }
    for (const auto& [phase, ms] : totals)
        state.counters[phase] = benchmark::Counter(ms / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RendererNew)->Unit(benchmark::kMillisecond);

void BM_WgslVariantPlan(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (bool phone : {false, true})
            for (std::uint32_t g = 0; g < 11; ++g) {
                auto text = render::variant_module_source(g, phone, false, false);
                bytes += text.size();
                benchmark::DoNotOptimize(text);
            }
    }
    state.counters["modules/s"] = benchmark::Counter(22, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WgslVariantPlan)->Unit(benchmark::kMillisecond);

const testkit::RgbaImage& picture() {
    static const testkit::RgbaImage img = testkit::make_image(2048, 2048, testkit::Pattern::GradientNoise, true, 7);
    return img;
}

const std::vector<std::uint8_t>& png_file() {
    static const std::vector<std::uint8_t> f = testkit::encode_png(2048, 2048, 6, 8, picture().rgba);
    return f;
}

const std::vector<std::uint8_t>& webp_file() {
    static const std::vector<std::uint8_t> f = [] {
        std::uint8_t* out = nullptr;
        const std::size_t n = WebPEncodeRGBA(picture().rgba.data(), 2048, 2048, 2048 * 4, 80, &out);
        std::vector<std::uint8_t> v(out, out + n);
        WebPFree(out);
        return v;
    }();
    return f;
}

void rate(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(2048.0 * 2048.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PngOurs(benchmark::State& state) {
    for (auto _ : state) {
        auto r = render::decode_image(png_file());
        benchmark::DoNotOptimize(r);
    }
    rate(state);
}
BENCHMARK(BM_PngOurs)->Unit(benchmark::kMillisecond);

void BM_PngLibspng(benchmark::State& state) {
    for (auto _ : state) {
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, png_file().data(), png_file().size());
        std::size_t size = 0;
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
        std::vector<std::uint8_t> out(size);
        spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
        spng_ctx_free(ctx);
        benchmark::DoNotOptimize(out);
    }
    rate(state);
}
BENCHMARK(BM_PngLibspng)->Unit(benchmark::kMillisecond);

void BM_WebpLossyOurs(benchmark::State& state) {
    for (auto _ : state) {
        auto r = render::decode_image(webp_file());
        benchmark::DoNotOptimize(r);
    }
    rate(state);
}
BENCHMARK(BM_WebpLossyOurs)->Unit(benchmark::kMillisecond);

void BM_WebpLossyLibwebp(benchmark::State& state) {
    for (auto _ : state) {
        int w = 0, h = 0;
        std::uint8_t* px = WebPDecodeRGBA(webp_file().data(), webp_file().size(), &w, &h);
        benchmark::DoNotOptimize(px);
        WebPFree(px);
    }
    rate(state);
}
BENCHMARK(BM_WebpLossyLibwebp)->Unit(benchmark::kMillisecond);

}  // namespace
