// Decoding a gzip-compressed chunk of a few MB (meshes in every codec and quantization) into
// ChunkData, for the game world and for the renderer. Each reports the compressed input rate,
// the inflated rate and the share of the time that inflating the file takes (measured in the
// same run by inflating it alone), and `inflate_vs_libdeflate`: that inflate's time over raw
// libdeflate's on the same whole buffer, timed in the same iteration.
#include "dv-data/chunk.hpp"
#include "dv-data/gz.hpp"
#include "testkit/chunk_fixture.hpp"
#include "testkit/raw_inflate.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

struct Input {
    std::vector<std::uint8_t> gz;
    std::size_t inflated = 0;
};

const Input& input() {
    static const Input in = [] {
        dv::testkit::ChunkFixtureOptions o;
        o.meshes = 16;
        o.grid = 90;
        o.buildings = 400;
        const auto plain = dv::testkit::dvb_chunk_file(o);
        return Input{dv::data::gzip_to_vec(plain, 6), plain.size()};
    }();
    return in;
}

template <class Decode>
void run(benchmark::State& state, Decode decode) {
    const Input& in = input();
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(libdeflate_alloc_decompressor(),
                                                                                   libdeflate_free_decompressor);
    double total = 0, inflate = 0, raw = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto chunk = decode(in.gz);
        if (!chunk) state.SkipWithError(chunk.error().text.c_str());
        benchmark::DoNotOptimize(chunk);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(dv::data::maybe_gunzip(in.gz));
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(dv::testkit::raw_libdeflate_gunzip(d.get(), in.gz));
        const auto t3 = Clock::now();
        total += std::chrono::duration<double>(t1 - t0).count();
        inflate += std::chrono::duration<double>(t2 - t1).count();
        raw += std::chrono::duration<double>(t3 - t2).count();
    }
    const double n = double(state.iterations());
    state.counters["input_MBps"] = double(in.gz.size()) * n / total / 1e6;
    state.counters["inflated_MBps"] = double(in.inflated) * n / total / 1e6;
    state.counters["inflate_share"] = inflate / total;
    state.counters["inflate_vs_libdeflate"] = inflate / raw;
    state.counters["input_MB"] = double(in.gz.size()) / 1e6;
    state.counters["inflated_MB"] = double(in.inflated) / 1e6;
}

void BM_chunk_world(benchmark::State& state) {
    run(state, [](std::span<const std::uint8_t> b) { return dv::data::read_world_chunk(b); });
}
BENCHMARK(BM_chunk_world)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_chunk_render(benchmark::State& state) {
    run(state, [](std::span<const std::uint8_t> b) { return dv::data::read_chunk_document(b); });
}
BENCHMARK(BM_chunk_render)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
