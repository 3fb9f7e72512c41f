// Loading a large generated map chunk file through load_map_data: as plain JSON text and as a
// pack whose node and outline lists travel as binary buffers. Throughput is file bytes per second.
#include "dv-data/map.hpp"
#include "testkit/pack_writer.hpp"
#include "testkit/typed_doc.hpp"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr int kRoads = 20000;

const char* class_name(dv::data::ElemType t) {
    static constexpr const char* names[] = {"Float32Array", "Float64Array", "Int8Array",   "Int16Array",
                                            "Int32Array",   "Uint8Array",   "Uint16Array", "Uint32Array"};
    return names[static_cast<int>(t)];
}

// Replaces every {"$": n} by a buffer description of array n, appending its bytes to `data`.
void to_buffers(dv::core::Json& v, const dv::data::TypedArrayList& arrays, std::vector<std::uint8_t>& data) {
    if (v.is_object() && v.size() == 1 && v.contains("$")) {
        const auto& a = *arrays.at(v["$"].get<std::size_t>()).array;
        while (data.size() % 8) data.push_back(0);
        const std::size_t offset = data.size();
        std::visit(
            [&](const auto& vec) {
                const auto* p = reinterpret_cast<const std::uint8_t*>(vec.data());
                data.insert(data.end(), p, p + vec.size() * sizeof(vec[0]));
            },
            a.data);
        v = dv::core::Json{{"$buffer", offset}, {"type", class_name(a.type())}, {"length", a.size()}};
        return;
    }
    if (v.is_array() || v.is_object())
        for (auto& e : v) to_buffers(e, arrays, data);
}

const std::vector<std::uint8_t>& text_file() {
    static const std::vector<std::uint8_t> bytes = [] {
        const auto text = dv::testkit::map_document_text(kRoads);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }();
    return bytes;
}

const std::vector<std::uint8_t>& pack_file() {
    static const std::vector<std::uint8_t> bytes = [] {
        auto doc = dv::testkit::map_document_typed(kRoads);
        std::vector<std::uint8_t> data;
        to_buffers(doc.doc, *doc.arrays, data);
        return dv::testkit::pack_file(dv::core::json_text(doc.doc), data);
    }();
    return bytes;
}

void load(benchmark::State& state, const std::vector<std::uint8_t>& file) {
    for (auto _ : state) {
        auto map = dv::data::load_map_data(file);
        if (!map) state.SkipWithError(map.error().display().c_str());
        benchmark::DoNotOptimize(map);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}

void BM_LoadMapDataText(benchmark::State& state) { load(state, text_file()); }
BENCHMARK(BM_LoadMapDataText)->Unit(benchmark::kMillisecond);

void BM_LoadMapDataPack(benchmark::State& state) { load(state, pack_file()); }
BENCHMARK(BM_LoadMapDataPack)->Unit(benchmark::kMillisecond);

}  // namespace
