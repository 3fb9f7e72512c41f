// Building a play session on the sample world (renderer, world, game, the rest of the record), and
// the per-frame host operations that move events and chunk plans out of it.
#include "dv-data/gz.hpp"
#include "dv-gpu/headless.hpp"
#include "dv-session/session.hpp"
#include "testkit/sample_world.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using dv::render::AssetStore;

// The sample world's files as the start-up loader stores them.
AssetStore sample_store() {
    const std::uint64_t seed = 3;  // content version "00000003"
    AssetStore store;
    for (const auto& [url, bytes] : dv::testkit::sample_world_tree(seed).files) {
        std::string path = url;
        for (const std::string& prefix : {std::string("/data/baked/velmar/v/00000003/"), std::string("/data/baked/shared/v/5a5a0001/"),
                                         std::string("/data/regions/velmar/"), std::string("/data/"), std::string("/engine/")})
            if (path.starts_with(prefix)) {
                path = path.substr(prefix.size());
                break;
            }
        if (!path.starts_with("/")) store.put(path, bytes);
    }
    return store;
}

struct Gpu {
    dv::gpu::Instance instance = dv::gpu::create_headless_instance();
    dv::gpu::Device device = *instance.request_adapter()->request_device({});
};

dv::session::CreateParams params() {
    dv::session::CreateParams p;
    p.quality = "hoog";
    p.width = 1280;
    p.height = 720;
    return p;
}

void BM_CreateSessionSampleWorld(benchmark::State& state) {
    Gpu gpu;
    const AssetStore files = sample_store();
    for (auto _ : state) {
        state.PauseTiming();
        AssetStore store;  // creation sweeps the store: each run starts from a full copy
        for (const auto& [path, size] : files.file_sizes()) store.put(path, files.read(path));
        state.ResumeTiming();
        auto s = dv::session::create_session(gpu.device, gpu.device.queue(), dv::gpu::TextureFormat::Bgra8Unorm, store,
                                             params());
        if (!s) state.SkipWithError(s.error().c_str());
        benchmark::DoNotOptimize(s);
    }
}

void BM_TakeEventsJson(benchmark::State& state) {
    Gpu gpu;
    auto s = dv::session::create_session(gpu.device, gpu.device.queue(), dv::gpu::TextureFormat::Bgra8Unorm,
                                         sample_store(), params());
    if (!s) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i)
            (*s)->ui_events.push_back(dv::core::Json{{"type", "hud"}, {"action", "camera"}, {"view", "camera.follow"}});
        benchmark::DoNotOptimize((*s)->take_events_json());
    }
}

}  // namespace

BENCHMARK(BM_CreateSessionSampleWorld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TakeEventsJson);
