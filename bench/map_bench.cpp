// Loading a large generated map chunk file through load_map_data: as plain JSON text and as a
// pack whose node and outline lists travel as binary buffers. Throughput is file bytes per second.
// The pack runs also report `vs_text`: their time over the text form's, both timed in the same
// iteration; the tree run reads the pack through a value tree, as loaders did before.
#include "dv-data/map.hpp"
#include "dv-data/pack.hpp"
#include "dv-data/typed_map.hpp"
#include "testkit/pack_writer.hpp"
#include "testkit/typed_doc.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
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

// The pack read by `read`, each iteration followed by the text form for the ratio.
template <class Read>
void against_text(benchmark::State& state, Read read) {
    using Clock = std::chrono::steady_clock;
    const auto& pack = pack_file();
    const auto& text = text_file();
    double pack_s = 0, text_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto map = read(pack);
        if (!map) state.SkipWithError("pack load failed");
        benchmark::DoNotOptimize(map);
        const auto t1 = Clock::now();
        auto plain = dv::data::load_map_data(text);
        benchmark::DoNotOptimize(plain);
        const auto t2 = Clock::now();
        pack_s += std::chrono::duration<double>(t1 - t0).count();
        text_s += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["pack_ms"] = pack_s * 1e3 / double(state.iterations());
    state.counters["text_ms"] = text_s * 1e3 / double(state.iterations());
    state.counters["vs_text"] = pack_s / text_s;
    state.counters["file_MB"] = static_cast<double>(pack.size()) / 1e6;
}

void BM_LoadMapDataPack(benchmark::State& state) {
    against_text(state, [](std::span<const std::uint8_t> b) { return dv::data::load_map_data(b); });
}
BENCHMARK(BM_LoadMapDataPack)->Unit(benchmark::kMillisecond);

void BM_LoadMapDataPackTree(benchmark::State& state) {
    against_text(state, [](std::span<const std::uint8_t> b) -> dv::data::AssetResult<dv::data::MapData> {
        auto doc = dv::data::read_pack(b);
        if (!doc) return std::unexpected(std::move(doc.error()));
        auto map = dv::data::read_map_data_doc(std::move(*doc));
        if (!map) return dv::data::asset_fail(dv::data::AssetError::json(std::move(map.error())));
        return std::move(*map);
    });
}
BENCHMARK(BM_LoadMapDataPackTree)->Unit(benchmark::kMillisecond);

}  // namespace
