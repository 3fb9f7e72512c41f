// Our inflaters side by side with raw libdeflate on the same gzip file, in one process: the
// whole-buffer path (maybe_gunzip) and the streamed path a compressed world chunk is read with.
#include "dv-data/dvb_container.hpp"
#include "dv-data/gz.hpp"
#include "testkit/dvb_writer.hpp"

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// About 4 MB shaped like a chunk: a JSON header with building records, then float and index arrays.
Bytes chunk_like_payload() {
    Bytes b;
    std::mt19937 rng(9);
    std::string json = "{\"doc\":{\"buildings\":[";
    for (int i = 0; i < 6000; ++i)
        json += "{\"id\":" + std::to_string(100000 + i) + ",\"h\":" + std::to_string(3 + rng() % 30) +
                ".5,\"k\":\"house\",\"p\":[" + std::to_string(rng() % 1000) + "," + std::to_string(rng() % 1000) +
                "]},";
    json += "{}]},\"buffers\":[]}";
    dv::testkit::DvbBinary binary;
    Bytes floats, indices;
    for (int i = 0; i < 700000; ++i) {
        const float v = std::sin(float(i) * 0.001f) * 250.0f + float(rng() % 8) * 0.125f;
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        floats.insert(floats.end(), p, p + 4);
    }
    for (std::uint32_t i = 0; i < 300000; ++i) {
        const std::uint32_t idx = i / 2 + (rng() % 4);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&idx);
        indices.insert(indices.end(), p, p + 4);
    }
    binary.add(floats);
    binary.add(indices);
    return dv::testkit::dvb_file("DVB2", json, binary.bytes);
}

struct Fixture {
    Bytes plain;
    Bytes gz;
};

const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture x;
        x.plain = chunk_like_payload();
        x.gz = dv::data::gzip_to_vec(x.plain, 6);
        return x;
    }();
    return f;
}

// The reference: libdeflate told the exact size, into a buffer it does not have to grow.
void BM_InflateRawLibdeflate(benchmark::State& state) {
    const Fixture& f = fixture();
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        Bytes out(f.plain.size());
        std::size_t got = 0;
        const auto r = libdeflate_gzip_decompress(d, f.gz.data(), f.gz.size(), out.data(), out.size(), &got);
        if (r != LIBDEFLATE_SUCCESS || got != f.plain.size()) state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(std::int64_t(state.iterations() * f.plain.size()));
}
BENCHMARK(BM_InflateRawLibdeflate)->Unit(benchmark::kMillisecond);

void BM_InflateMaybeGunzip(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto r = dv::data::maybe_gunzip(f.gz);
        if (!r || r->size() != f.plain.size()) state.SkipWithError("maybe_gunzip failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * f.plain.size()));
}
BENCHMARK(BM_InflateMaybeGunzip)->Unit(benchmark::kMillisecond);

// What the chunk decode spends inflating: the header block, then the stream read to its end.
void BM_InflateChunkStream(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        dv::data::DvbStream stream(f.gz);
        auto header = dv::data::dvb_header_limit_check(stream);
        if (!header) state.SkipWithError("header failed");
        auto done = dv::data::drain_dvb_stream(stream);
        if (!done) state.SkipWithError("drain failed");
        benchmark::DoNotOptimize(header);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * f.plain.size()));
}
BENCHMARK(BM_InflateChunkStream)->Unit(benchmark::kMillisecond);

}  // namespace
