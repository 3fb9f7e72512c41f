// One session frame on the generated town once its chunks are in: the update (with the game step)
// and the render phase into a shared frame, and the update with a skipped render.
#include "dv-session/tests/frame_fixture.hpp"
#include "dv-session/tests/session_fixture.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace dv::session;

struct LiveSession {
    dv::session::testing::Gpu gpu = dv::session::testing::headless_gpu();
    std::shared_ptr<Session> session;
    double now = 1000.0;

    LiveSession() {
        auto s = dv::session::testing::make_session(gpu, dv::session::testing::core_world_store());
        if (!s) return;
        session = *s;
        dv::session::testing::deliver_every_chunk(*session);
        // Past loading and the warm-up, into the held start.
        for (int i = 0; i < 600 && session->start_machine.starting_up(); ++i) frame(false, {});
    }
    void frame(bool draw, const FrameTarget& target) {
        now += 1000.0 / 60.0;
        session->update(1.0f / 60.0f, now);
        if (draw) {
            session->render(target);
        } else {
            session->skip_render();
        }
    }
};

void BM_SessionUpdateSkip(benchmark::State& state) {
    LiveSession live;
    if (!live.session) {
        state.SkipWithError("session");
        return;
    }
    for (auto _ : state) live.frame(false, {});
}

void BM_SessionUpdateRender(benchmark::State& state) {
    LiveSession live;
    if (!live.session) {
        state.SkipWithError("session");
        return;
    }
    dv::gpu::TextureDesc d;
    d.size = {1280, 720, 1};
    d.format = dv::gpu::TextureFormat::Bgra8Unorm;
    d.usage = dv::gpu::texture_usage::RenderAttachment;
    const auto texture = live.gpu.device.create_texture(d);
    FrameTarget target;
    target.kind = FrameTarget::Kind::Shared;
    target.view = live.gpu.device.create_view(texture);
    target.width = 1280;
    target.height = 720;
    for (auto _ : state) live.frame(true, target);
}

}  // namespace

BENCHMARK(BM_SessionUpdateSkip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SessionUpdateRender)->Unit(benchmark::kMicrosecond);
