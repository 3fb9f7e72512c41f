// A 1280x720 frame cleared and read back, per back end: the fixed cost of one submitted pass and
// its read-back before any drawing.
#include "dv-gpu/headless.hpp"
#include "dv-gpu/vulkan/vulkan.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace dv::gpu;

void clear_and_read(benchmark::State& state, Instance instance) {
    auto adapter = instance.request_adapter();
    if (!adapter) return state.SkipWithError("no adapter");
    auto dev = adapter->request_device({});
    if (!dev) return state.SkipWithError(dev.error().c_str());
    constexpr std::uint32_t w = 1280, h = 720, pitch = w * 4;
    auto target = dev->create_texture({"frame", {w, h, 1}, 1, 1, TextureDimension::D2, TextureFormat::Bgra8Unorm,
                                       texture_usage::RenderAttachment | texture_usage::CopySrc, {}});
    auto rb = dev->create_buffer({"rb", std::uint64_t{pitch} * h, buffer_usage::MapRead | buffer_usage::CopyDst});
    auto view = dev->create_view(target);
    double shade = 0;
    for (auto _ : state) {
        auto enc = dev->create_command_encoder();
        RenderPassDesc rp;
        shade = shade > 0.9 ? 0.0 : shade + 0.1;
        rp.color_attachments.push_back(RenderPassColorAttachment{view, nullptr, LoadOp::Clear, StoreOp::Store, {shade, 0.5, 0.2, 1.0}});
        enc.begin_render_pass(rp).end();
        enc.copy_texture_to_buffer({target}, rb, {0, pitch, h}, {w, h, 1});
        auto cb = enc.finish();
        dev->queue().submit(std::span(&cb, 1));
        dev->map_async(rb, MapMode::Read, 0, std::uint64_t{pitch} * h, nullptr);
        dev->poll();
        benchmark::DoNotOptimize(dev->mapped_range(rb, 0, 64).data());
        dev->unmap(rb);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ClearAndReadFrame_Headless(benchmark::State& state) { clear_and_read(state, create_headless_instance()); }

void BM_ClearAndReadFrame_Vulkan(benchmark::State& state) {
    auto inst = create_vulkan_instance();
    if (!inst) return state.SkipWithError(inst.error().c_str());
    clear_and_read(state, *inst);
}

BENCHMARK(BM_ClearAndReadFrame_Headless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearAndReadFrame_Vulkan)->Unit(benchmark::kMillisecond);

}  // namespace
