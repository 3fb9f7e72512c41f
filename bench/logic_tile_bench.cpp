// Decoding a large logic tile: in one call, and as the budgeted task, both run whole and stepped
// in 2 ms slices on the profiler clock, to show what the record-by-record stepping costs.
#include "dv-core/clock.hpp"
#include "dv-core/prof.hpp"
#include "dv-data/logic_tile.hpp"
#include "testkit/heights_writer.hpp"
#include "testkit/logic_tile_writer.hpp"
#include "testkit/typed_doc.hpp"

#include <benchmark/benchmark.h>

namespace {

const std::shared_ptr<const std::vector<std::uint8_t>>& tile_bytes() {
    static const auto bytes = [] {
        const std::string header = R"({"v":1,"key":"0_0","prov":1,"rect":[0,0,1000,1000],"core":)" +
                                   dv::testkit::map_document_text(5000) + R"(,"ids":{}})";
        const auto heights = dv::testkit::write_thgf({.cols = 2, .rows = 2, .cell = 1000.0f}, {0, 0, 0, 0});
        return std::make_shared<const std::vector<std::uint8_t>>(dv::testkit::write_logic_tile(header, heights));
    }();
    return bytes;
}

void BM_LogicTileOneCall(benchmark::State& state) {
    const auto& bytes = tile_bytes();
    for (auto _ : state) {
        auto tile = dv::data::read_logic_tile(*bytes);
        if (!tile) state.SkipWithError(tile.error().display().c_str());
        benchmark::DoNotOptimize(tile);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes->size()));
}
BENCHMARK(BM_LogicTileOneCall)->Unit(benchmark::kMillisecond);

void BM_LogicTileBudgeted(benchmark::State& state) {
    const auto& bytes = tile_bytes();
    const bool sliced = state.range(0) != 0;
    dv::core::prof_install_clock(&dv::core::host_now_ms);
    std::int64_t steps = 0;
    for (auto _ : state) {
        auto budget = dv::core::make_budget();
        auto task = dv::data::read_logic_tile_budgeted(bytes, budget);
        do {
            if (sliced) budget->start(2.0);
            ++steps;
        } while (!task.poll());
        auto tile = task.take();
        if (!tile) state.SkipWithError(tile.error().display().c_str());
        benchmark::DoNotOptimize(tile);
    }
    dv::core::prof_install_clock(nullptr);
    state.counters["steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes->size()));
}
BENCHMARK(BM_LogicTileBudgeted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A core of 160,000 members (500 names, each repeated): the budgeted decoder's member scan
// against the one-call reader on the same bytes.
const std::vector<std::uint8_t>& many_member_tile() {
    static const auto bytes = [] {
        std::string core = R"({"bounds":[0,0,1,1],"nodes":[],"roads":[])";
        for (int i = 0; i < 160000; ++i) core += ",\"m" + std::to_string(i % 500) + "\":" + std::to_string(i);
        core += "}";
        const std::string header = R"({"v":1,"key":"0_0","prov":1,"rect":[0,0,1000,1000],"core":)" + core + R"(,"ids":{}})";
        const auto heights = dv::testkit::write_thgf({.cols = 2, .rows = 2, .cell = 1000.0f}, {0, 0, 0, 0});
        return dv::testkit::write_logic_tile(header, heights);
    }();
    return bytes;
}

void BM_ManyMembersOneCall(benchmark::State& state) {
    const auto& bytes = many_member_tile();
    for (auto _ : state) {
        auto tile = dv::data::read_logic_tile(bytes);
        if (!tile) state.SkipWithError(tile.error().display().c_str());
        benchmark::DoNotOptimize(tile);
    }
}
BENCHMARK(BM_ManyMembersOneCall)->Unit(benchmark::kMillisecond);

void BM_ManyMembersBudgeted(benchmark::State& state) {
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(many_member_tile());
    for (auto _ : state) {
        auto task = dv::data::read_logic_tile_budgeted(bytes, dv::core::make_budget());
        while (!task.poll()) {
        }
        auto tile = task.take();
        if (!tile) state.SkipWithError(tile.error().display().c_str());
        benchmark::DoNotOptimize(tile);
    }
}
BENCHMARK(BM_ManyMembersBudgeted)->Unit(benchmark::kMillisecond);

}  // namespace
