// The engine's JSON writer against nlohmann's own dump on the same status-sized document.
#include "dv-core/json_write.hpp"

#include <benchmark/benchmark.h>

namespace {

dv::core::Json sample_document() {
    dv::core::Json doc;
    for (int i = 0; i < 64; ++i) {
        doc["stats"]["scope" + std::to_string(i)] = {{"calls", i}, {"ms", i * 0.37}, {"peak", i * 1.25f}};
    }
    return doc;
}

void BM_JsonText(benchmark::State& state) {
    const auto doc = sample_document();
    for (auto _ : state) benchmark::DoNotOptimize(dv::core::json_text(doc));
}
BENCHMARK(BM_JsonText);

void BM_NlohmannDump(benchmark::State& state) {
    const auto doc = sample_document();
    for (auto _ : state) benchmark::DoNotOptimize(doc.dump());
}
BENCHMARK(BM_NlohmannDump);

}  // namespace
