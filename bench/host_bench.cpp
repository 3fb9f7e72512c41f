// The host side of the C interface: message dispatch against the bare JSON parse it starts with,
// an idle host frame, and the perf summary over a full sample history.
#include "dv-core/json_read.hpp"
#include "dv-core/log.hpp"
#include "dv-native/capi_access.hpp"
#include "dv-native/dvn.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::string>& messages() {
    static const std::vector<std::string> m = {
        R"({"type":"controls","throttle":0.5,"brake":0,"steer":-0.25,"flags":3})",
        R"({"type":"tilt-angle","rad":0.12})",
        R"({"type":"pause","on":false})",
        R"({"type":"power","thermal":1,"lowPower":false})",
        R"({"type":"profile","desktop":true,"maxFps":60})",
        R"({"type":"net-cmd","json":"{\"op\":\"ping\"}"})",
        R"({"type":"quality","name":"hoog"})",
        R"({"type":"showroom-pos","nx":0.25})",
    };
    return m;
}

DvnEngine* engine() {
    static DvnEngine* e = [] {
        dv::core::set_log_sink([](std::string_view) {});
        dvn_set_host_kind(2);
        return dvn_create(nullptr, 1280, 720, 1.0f, nullptr);
    }();
    return e;
}

void BM_JsonParseOnly(benchmark::State& state) {
    const auto& m = messages();
    std::size_t i = 0;
    for (auto _ : state) {
        auto j = dv::core::parse_json(m[i++ % m.size()]);
        benchmark::DoNotOptimize(j);
    }
}
BENCHMARK(BM_JsonParseOnly);

void BM_DispatchThroughCInterface(benchmark::State& state) {
    DvnEngine* e = engine();
    const auto& m = messages();
    std::size_t i = 0;
    for (auto _ : state) {
        dvn_message(e, m[i++ % m.size()].c_str());
        if ((i & 255) == 0) dv::native::engine_host(e).net_commands.clear();
    }
}
BENCHMARK(BM_DispatchThroughCInterface);

void BM_IdleHostFrame(benchmark::State& state) {
    DvnEngine* e = engine();
    double now = 0;
    for (auto _ : state) {
        dvn_frame(e, now += 16.0);
        while (char* t = dvn_poll_message(e)) dvn_free_string(t);
    }
}
BENCHMARK(BM_IdleHostFrame);

void BM_PerfSummary20k(benchmark::State& state) {
    auto& h = dv::native::engine_host(engine());
    h.frame_ms.clear();
    h.cpu_ms.clear();
    h.acquire_ms.clear();
    for (int i = 0; i < 20000; ++i) {
        h.frame_ms.push_back(16.0f + static_cast<float>(i % 97) * 0.1f);
        h.cpu_ms.push_back(4.0f + static_cast<float>(i % 13) * 0.1f);
        h.acquire_ms.push_back(0.5f);
    }
    for (auto _ : state) benchmark::DoNotOptimize(h.perf_summary());
}
BENCHMARK(BM_PerfSummary20k);

}  // namespace
