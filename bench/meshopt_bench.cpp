// Our buffer decoders against libmeshoptimizer's on the same buffers. Each *_ratio benchmark times
// both in the same iteration and reports ours / theirs (below 1 is faster).
#include "dv-data/meshopt.hpp"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr unsigned kGrid = 300;  // 90,601 vertices, 180,000 triangles: a large chunk mesh

struct Fixture {
    std::size_t vertex_count = 0;
    std::size_t stride = 0;
    Bytes vertices;
    std::vector<std::uint32_t> indices;
    Bytes vertex_enc, index_enc, sequence_enc;
};

// A terrain-like grid: f32 positions, an oct-packed normal, f32 uv, a colour.
const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture f;
        f.stride = 28;
        f.vertex_count = (kGrid + 1) * (kGrid + 1);
        f.vertices.resize(f.vertex_count * f.stride);
        for (unsigned z = 0; z <= kGrid; ++z)
            for (unsigned x = 0; x <= kGrid; ++x) {
                std::uint8_t* v = f.vertices.data() + (z * (kGrid + 1) + x) * f.stride;
                const float p[3] = {float(x) * 2.0f, std::sin(float(x) * 0.1f) * std::cos(float(z) * 0.07f) * 5.0f,
                                    float(z) * 2.0f};
                std::memcpy(v, p, 12);
                const std::int16_t n[2] = {std::int16_t(x * 37), std::int16_t(z * 11)};
                std::memcpy(v + 12, n, 4);
                const float uv[2] = {float(x) / kGrid, float(z) / kGrid};
                std::memcpy(v + 16, uv, 8);
                const std::uint32_t colour = 0xff406080u + ((x ^ z) & 15);
                std::memcpy(v + 24, &colour, 4);
            }
        for (unsigned z = 0; z < kGrid; ++z)
            for (unsigned x = 0; x < kGrid; ++x) {
                const std::uint32_t a = z * (kGrid + 1) + x, b = a + 1, c = a + kGrid + 1, d = c + 1;
                f.indices.insert(f.indices.end(), {a, b, c, b, d, c});
            }
        meshopt_optimizeVertexCache(f.indices.data(), f.indices.data(), f.indices.size(), f.vertex_count);

        meshopt_encodeVertexVersion(0);
        f.vertex_enc.resize(meshopt_encodeVertexBufferBound(f.vertex_count, f.stride));
        f.vertex_enc.resize(meshopt_encodeVertexBuffer(f.vertex_enc.data(), f.vertex_enc.size(),
                                                       f.vertices.data(), f.vertex_count, f.stride));
        meshopt_encodeIndexVersion(1);
        f.index_enc.resize(meshopt_encodeIndexBufferBound(f.indices.size(), f.vertex_count));
        f.index_enc.resize(meshopt_encodeIndexBuffer(f.index_enc.data(), f.index_enc.size(), f.indices.data(),
                                                     f.indices.size()));
        f.sequence_enc.resize(meshopt_encodeIndexSequenceBound(f.indices.size(), f.vertex_count));
        f.sequence_enc.resize(meshopt_encodeIndexSequence(f.sequence_enc.data(), f.sequence_enc.size(),
                                                          f.indices.data(), f.indices.size()));
        return f;
    }();
    return f;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <class Ours, class Theirs>
void ratio(benchmark::State& state, std::size_t out_bytes, Ours ours, Theirs theirs) {
    double t_ours = 0, t_theirs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours();
        auto t1 = Clock::now();
        theirs();
        auto t2 = Clock::now();
        t_ours += seconds(t1 - t0);
        t_theirs += seconds(t2 - t1);
    }
    state.counters["ours_MBps"] = benchmark::Counter(double(out_bytes) * state.iterations() / t_ours / 1e6);
    state.counters["lib_MBps"] = benchmark::Counter(double(out_bytes) * state.iterations() / t_theirs / 1e6);
    state.counters["ours/lib"] = t_ours / t_theirs;
}

void BM_vertex_buffer_ratio(benchmark::State& state) {
    const Fixture& f = fixture();
    ratio(
        state, f.vertices.size(),
        [&] {
            auto r = dv::data::decode_vertex_buffer(f.vertex_enc, f.vertex_count, f.stride);
            benchmark::DoNotOptimize(r);
        },
        [&] {
            Bytes out(f.vertex_count * f.stride);
            benchmark::DoNotOptimize(meshopt_decodeVertexBuffer(out.data(), f.vertex_count, f.stride,
                                                                f.vertex_enc.data(), f.vertex_enc.size()));
            benchmark::DoNotOptimize(out);
        });
}
BENCHMARK(BM_vertex_buffer_ratio);

void BM_index_buffer_ratio(benchmark::State& state) {
    const Fixture& f = fixture();
    ratio(
        state, f.indices.size() * 4,
        [&] {
            auto r = dv::data::decode_index_buffer(f.index_enc, f.indices.size());
            benchmark::DoNotOptimize(r);
        },
        [&] {
            std::vector<std::uint32_t> out(f.indices.size());
            benchmark::DoNotOptimize(meshopt_decodeIndexBuffer(out.data(), out.size(), 4, f.index_enc.data(),
                                                               f.index_enc.size()));
            benchmark::DoNotOptimize(out);
        });
}
BENCHMARK(BM_index_buffer_ratio);

void BM_index_sequence_ratio(benchmark::State& state) {
    const Fixture& f = fixture();
    ratio(
        state, f.indices.size() * 4,
        [&] {
            auto r = dv::data::decode_index_sequence(f.sequence_enc, f.indices.size());
            benchmark::DoNotOptimize(r);
        },
        [&] {
            std::vector<std::uint32_t> out(f.indices.size());
            benchmark::DoNotOptimize(meshopt_decodeIndexSequence(out.data(), out.size(), 4, f.sequence_enc.data(),
                                                                 f.sequence_enc.size()));
            benchmark::DoNotOptimize(out);
        });
}
BENCHMARK(BM_index_sequence_ratio);

}  // namespace
