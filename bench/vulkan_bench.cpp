// Pipeline creation and a frame on the Vulkan back end. Pipelines for the engine's world pipelines: the six base world
// pipelines, the built-in ones and every variant group in both vertex layouts. Cold: a new
// instance and an empty pipeline cache, so every text goes through the translator and the driver
// compiles every pipeline. Warm: a new instance with the cache file the cold run saved, which
// holds the translations and the driver's cache. Mesa's own on-disk shader cache is turned off,
// or it would make the cold runs warm. The frame: the world-scene golden's ground and wall drawn
// at 1280x720 with the renderer's own world pipeline, submitted and waited for. Without a Vulkan
// 1.3 device each reports an error and skips.
#include "dv-gpu/vulkan/vulkan.hpp"
#include "dv-render/gpu.hpp"
#include "dv-render/shaders.hpp"
#include "testkit/render_content.hpp"
#include "testkit/world_scene.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace dv;

// Makes every pipeline of the plan on `dev` with `cache`; the number made, or none when one failed.
std::optional<int> make_plan(gpu::Device& dev, const gpu::PipelineCache& cache) {
    auto frame = dev.create_bind_group_layout(render::frame_layout_desc());
    auto material = dev.create_bind_group_layout(render::material_layout_desc());
    auto world = dev.create_bind_group_layout(render::world_layout_desc());
    auto motion = dev.create_bind_group_layout(render::motion_layout_desc());
    auto world_layout = dev.create_pipeline_layout({"world", {frame, material, world}});
    auto motion_layout = dev.create_pipeline_layout({"motion", {motion}});
    std::vector<gpu::RenderPipeline> made;
    auto m = dev.create_shader_module({"world", render::world_source_car(false)});
    const render::WorldPipelineContext ctx{world_layout, 1, cache};
    for (int layout = 0; layout < 2; ++layout)
        for (int kind = 0; kind < 3; ++kind) made.push_back(dev.create_render_pipeline(render::world_pipeline_desc(ctx, layout, kind, m)));
    for (const auto& b : render::builtin_pipelines())
        made.push_back(dev.create_render_pipeline(
            render::builtin_pipeline_desc(b, b.motion_layout ? motion_layout : world_layout, m, 1, cache)));
    for (std::uint32_t g = 0; g < 11; ++g) {
        auto v = dev.create_shader_module({"variant", render::variant_module_source(g, false, false, false)});
        made.push_back(dev.create_render_pipeline(render::variant_pipeline_desc(ctx, 0, v)));
        made.push_back(dev.create_render_pipeline(render::variant_pipeline_desc(ctx, 1, v)));
    }
    for (const auto& p : made)
        if (!p->valid) return std::nullopt;
    return static_cast<int>(made.size());
}

std::optional<gpu::Device> fresh_device(benchmark::State& state) {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    auto inst = gpu::create_vulkan_instance();
    if (!inst || inst->enumerate_adapters().empty()) {
        state.SkipWithError("no Vulkan 1.3 device");
        return std::nullopt;
    }
    gpu::Features f;
    f.insert(gpu::Feature::PipelineCache);
    auto dev = inst->request_adapter()->request_device({"bench", f, {}});
    if (!dev) {
        state.SkipWithError(dev.error().c_str());
        return std::nullopt;
    }
    return *dev;
}

// The cache file of one cold run, made once per process.
const std::vector<std::uint8_t>* saved_cache(benchmark::State& state) {
    static const std::vector<std::uint8_t> saved = [&] {
        auto dev = fresh_device(state);
        if (!dev) return std::vector<std::uint8_t>{};
        auto cache = dev->create_pipeline_cache({"cold", {}, true});
        if (!make_plan(*dev, cache)) return std::vector<std::uint8_t>{};
        return dev->pipeline_cache_data(cache);
    }();
    return saved.empty() ? nullptr : &saved;
}

void BM_VulkanPipelinePlanCold(benchmark::State& state) {
    int count = 0;
    for (auto _ : state) {
        auto dev = fresh_device(state);
        if (!dev) return;
        auto made = make_plan(*dev, dev->create_pipeline_cache({"cold", {}, true}));
        if (!made) return state.SkipWithError("a pipeline failed");
        count = *made;
    }
    state.counters["pipelines"] = count;
}

void BM_VulkanPipelinePlanWarm(benchmark::State& state) {
    const auto* saved = saved_cache(state);
    if (!saved) return state.SkipWithError("no cold run to warm from");
    int count = 0;
    for (auto _ : state) {
        auto dev = fresh_device(state);
        if (!dev) return;
        auto made = make_plan(*dev, dev->create_pipeline_cache({"warm", *saved, false}));
        if (!made) return state.SkipWithError("a pipeline failed");
        count = *made;
    }
    state.counters["pipelines"] = count;
}

void BM_VulkanWorldSceneFrame720p(benchmark::State& state) {
    auto dev = fresh_device(state);
    if (!dev) return;
    render::AssetStore store;
    for (const auto& [path, bytes] : testkit::render_content({})) store.put(path, bytes);
    render::RenderSettings settings;
    auto r = render::Renderer::create(*dev, dev->queue(), {}, 1280, 720, std::make_shared<render::StoreAssetSource>(store),
                                      settings);
    if (!r) return state.SkipWithError(r.error().c_str());
    const auto scene = testkit::make_world_scene(**r, 1280, 720);
    for (auto _ : state) {
        auto enc = dev->create_command_encoder();
        testkit::encode_world_scene(**r, scene, enc);
        auto cb = enc.finish();
        dev->queue().submit(std::span(&cb, 1));  // returns when the frame is done
    }
}

BENCHMARK(BM_VulkanPipelinePlanCold)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VulkanPipelinePlanWarm)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VulkanWorldSceneFrame720p)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
