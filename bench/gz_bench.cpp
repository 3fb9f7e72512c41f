// Whole-buffer inflate of content-sized gzip files: zlib against libdeflate (maybe_gunzip uses
// the faster), maybe_gunzip against raw libdeflate (`vs_libdeflate`: our time over its, both
// timed in the same iteration), and the level-1 writer.
#include "dv-data/gz.hpp"
#include "testkit/raw_inflate.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// About 4 MB: a JSON header with building records followed by float and index arrays.
const Bytes& content() {
    static const Bytes c = [] {
        Bytes b;
        std::mt19937 rng(9);
        std::string json = "{\"doc\":{\"buildings\":[";
        for (int i = 0; i < 6000; ++i)
            json += "{\"id\":" + std::to_string(100000 + i) + ",\"h\":" + std::to_string(3 + rng() % 30) +
                    ".5,\"k\":\"house\",\"p\":[" + std::to_string(rng() % 1000) + "," +
                    std::to_string(rng() % 1000) + "]},";
        json += "{}]}}";
        b.assign(json.begin(), json.end());
        for (int i = 0; i < 700000; ++i) {
            const float v = std::sin(float(i) * 0.001f) * 250.0f + float(rng() % 8) * 0.125f;
            const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
            b.insert(b.end(), p, p + 4);
        }
        for (std::uint32_t i = 0; i < 300000; ++i) {
            const std::uint32_t idx = i / 2 + (rng() % 4);
            const auto* p = reinterpret_cast<const std::uint8_t*>(&idx);
            b.insert(b.end(), p, p + 4);
        }
        return b;
    }();
    return c;
}

const Bytes& compressed() {
    static const Bytes z = dv::data::gzip_to_vec(content(), 6);
    return z;
}

void BM_gunzip_zlib(benchmark::State& state) {
    for (auto _ : state) {
        auto r = dv::data::detail::gunzip_zlib(compressed(), dv::data::kInflateLimit);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * content().size()));
}
BENCHMARK(BM_gunzip_zlib);

void BM_gunzip_libdeflate(benchmark::State& state) {
    for (auto _ : state) {
        auto r = dv::data::detail::gunzip_libdeflate(compressed(), dv::data::kInflateLimit);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * content().size()));
}
BENCHMARK(BM_gunzip_libdeflate);

// Map data JSON alone compresses well past the first reservation of 4 × the input, so the
// whole-buffer inflaters grow their output with the data a few times.
const Bytes& json_content() {
    static const Bytes c = [] {
        std::mt19937 rng(5);
        std::string json = "{\"roads\":[";
        for (int i = 0; i < 60000; ++i)
            json += "{\"c\":\"residential\",\"n\":[" + std::to_string(i) + "," + std::to_string(i + 1) +
                    "],\"w\":" + std::to_string(4 + rng() % 3) + ",\"blocked\":[]},";
        json += "{}]}";
        return Bytes(json.begin(), json.end());
    }();
    return c;
}

void BM_gunzip_json(benchmark::State& state) {
    static const Bytes z = dv::data::gzip_to_vec(json_content(), 6);
    const bool zlib = state.range(0) == 0;
    for (auto _ : state) {
        auto r = zlib ? dv::data::detail::gunzip_zlib(z, dv::data::kInflateLimit)
                      : dv::data::detail::gunzip_libdeflate(z, dv::data::kInflateLimit);
        benchmark::DoNotOptimize(r);
    }
    state.counters["ratio"] = double(json_content().size()) / double(z.size());
    state.SetBytesProcessed(std::int64_t(state.iterations() * json_content().size()));
}
BENCHMARK(BM_gunzip_json)->Arg(0)->Arg(1);

// maybe_gunzip, each iteration followed by raw libdeflate on the same file.
void against_raw(benchmark::State& state, const Bytes& plain) {
    using Clock = std::chrono::steady_clock;
    const Bytes z = dv::data::gzip_to_vec(plain, 6);
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(libdeflate_alloc_decompressor(),
                                                                                   libdeflate_free_decompressor);
    double ours = 0, raw = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto r = dv::data::maybe_gunzip(z);
        if (!r || r->size() != plain.size()) state.SkipWithError("maybe_gunzip failed");
        benchmark::DoNotOptimize(r);
        const auto t1 = Clock::now();
        auto ref = dv::testkit::raw_libdeflate_gunzip(d.get(), z);
        benchmark::DoNotOptimize(ref);
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        raw += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ours_ms"] = ours * 1e3 / double(state.iterations());
    state.counters["libdeflate_ms"] = raw * 1e3 / double(state.iterations());
    state.counters["vs_libdeflate"] = ours / raw;
}

void BM_maybe_gunzip_content(benchmark::State& state) { against_raw(state, content()); }
BENCHMARK(BM_maybe_gunzip_content)->Unit(benchmark::kMillisecond);

void BM_maybe_gunzip_json(benchmark::State& state) { against_raw(state, json_content()); }
BENCHMARK(BM_maybe_gunzip_json)->Unit(benchmark::kMillisecond);

void BM_gzip_level1(benchmark::State& state) {
    for (auto _ : state) {
        auto r = dv::data::gzip_to_vec(content(), 1);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * content().size()));
}
BENCHMARK(BM_gzip_level1);

}  // namespace
