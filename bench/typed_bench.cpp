// Reading a large map chunk document into records: from plain JSON text, and from a typed document
// whose number lists travel as binary arrays; nlohmann's DOM parse of the same text alongside.
#include "dv-data/typed_map.hpp"
#include "testkit/typed_doc.hpp"

#include <benchmark/benchmark.h>

namespace {

constexpr int kRoads = 20000;

const std::string& map_text() {
    static const std::string text = dv::testkit::map_document_text(kRoads);
    return text;
}

void BM_MapDataFromText(benchmark::State& state) {
    const auto& text = map_text();
    for (auto _ : state) {
        auto map = dv::data::read_map_data_text(text);
        if (!map) state.SkipWithError(map.error().c_str());
        benchmark::DoNotOptimize(map);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MapDataFromText)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseText(benchmark::State& state) {
    const auto& text = map_text();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseText)->Unit(benchmark::kMillisecond);

// The typed document's tree is parsed once; each iteration reads the records out of it, sharing
// the arrays (the pack path).
void BM_MapDataFromTypedDocument(benchmark::State& state) {
    const auto doc = dv::testkit::map_document_typed(kRoads);
    for (auto _ : state) {
        auto map = dv::data::read_map_data_shared(doc);
        if (!map) state.SkipWithError(map.error().c_str());
        benchmark::DoNotOptimize(map);
    }
    // Throughput counted against the text the typed header would have been read from.
    const auto header = dv::core::json_text(doc.doc);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * header.size()));
}
BENCHMARK(BM_MapDataFromTypedDocument)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseTypedHeader(benchmark::State& state) {
    const auto header = dv::core::json_text(dv::testkit::map_document_typed(kRoads).doc);
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(header));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * header.size()));
}
BENCHMARK(BM_NlohmannParseTypedHeader)->Unit(benchmark::kMillisecond);

}  // namespace
