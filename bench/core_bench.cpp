// The tracking allocator against the plain C heap on the same loop of small allocations, and the
// cost of a profiler scope.
#include "dv-core/clock.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-core/prof.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kSizes[] = {16, 24, 48, 64, 96, 128, 200, 256};

// Tracking on: every C++ allocation of the program goes through this path.
void BM_AllocTracked(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        void* p = ::operator new(kSizes[i++ & 7]);
        benchmark::DoNotOptimize(p);
        ::operator delete(p);
    }
    state.SetLabel(dv::core::memtrack_hook_installed() ? "operator new (tracked)" : "operator new (sanitizer)");
}
BENCHMARK(BM_AllocTracked);

// Tracking off: the same loop on the C heap the tracker sits on.
void BM_AllocUntracked(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        void* p = std::malloc(kSizes[i++ & 7]);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_AllocUntracked);

// Eight threads at once: shared counters would bounce one cache line between their cores.
BENCHMARK(BM_AllocTracked)->Name("BM_AllocTrackedEightThreads")->Threads(8)->UseRealTime();
BENCHMARK(BM_AllocUntracked)->Name("BM_AllocUntrackedEightThreads")->Threads(8)->UseRealTime();

// Container-like churn: 256 blocks of mixed sizes alive at once, then freed.
template <bool Tracked>
void BM_AllocBatch(benchmark::State& state) {
    void* blocks[256];
    for (auto _ : state) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::size_t size = kSizes[i & 7] + (i & 3) * 8;
            blocks[i] = Tracked ? ::operator new(size) : std::malloc(size);
        }
        benchmark::DoNotOptimize(blocks);
        for (void* p : blocks) {
            if (Tracked) {
                ::operator delete(p);
            } else {
                std::free(p);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_AllocBatch<true>)->Name("BM_AllocBatchTracked");
BENCHMARK(BM_AllocBatch<false>)->Name("BM_AllocBatchUntracked");

void BM_ProfScope(benchmark::State& state) {
    dv::core::prof_install_clock(&dv::core::host_now_ms);
    for (auto _ : state) {
        dv::core::ProfScope scope("b.scope");
        benchmark::ClobberMemory();
    }
    state.counters["report_bytes"] = static_cast<double>(dv::core::profiler_report().size());
}
BENCHMARK(BM_ProfScope);

}  // namespace
