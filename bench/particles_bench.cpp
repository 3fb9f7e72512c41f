// The particle pool's frame: one motion step over a full pool of mixed kinds, and the emission of
// a frame's bursts into it.
#include "dv-render/particles.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace dv;

scene::ParticleBurst burst(std::uint8_t kind, std::uint16_t count) {
    scene::ParticleBurst b;
    b.position = {10.0f, 1.0f, -4.0f};
    b.velocity = {1.0f, 3.0f, 0.5f};
    b.position_spread = 0.4f;
    b.velocity_spread = 2.0f;
    b.size = 0.6f;
    b.growth = 0.5f;
    b.life = 1e6f;  // nothing expires while timing the step
    b.drag = 0.8f;
    b.gravity = kind == render::particle_kind::Smoke || kind == render::particle_kind::Dust ? -0.3f : 9.81f;
    b.tone = kind == render::particle_kind::Smoke ? 0.7f : 0.3f;
    b.alpha = 0.8f;
    b.ground = 0.0f;
    b.count = count;
    b.kind = kind;
    return b;
}

render::ParticlePool full_pool() {
    render::ParticlePool pool;
    pool.wind_x = 2.0f;
    pool.wind_z = -1.0f;
    pool.clod_limit = 1u << 20;
    for (std::uint8_t k = 0; k < 12; ++k) pool.emit(burst(k, 427));  // 5124: a full pool, a few overwritten
    return pool;
}

void BM_ParticleStep(benchmark::State& state) {
    render::ParticlePool pool = full_pool();
    for (auto _ : state) {
        pool.step(1.0f / 60.0f);
        benchmark::DoNotOptimize(pool.particles.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pool.particles.size()));
}
BENCHMARK(BM_ParticleStep);

void BM_ParticleEmit(benchmark::State& state) {
    render::ParticlePool pool = full_pool();
    const auto b = burst(render::particle_kind::Spark, 64);
    for (auto _ : state) {
        pool.emit(b);
        benchmark::DoNotOptimize(pool.particles.data());
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_ParticleEmit);

}  // namespace
