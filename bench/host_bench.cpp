// The host side of the C interface: message dispatch against the bare JSON parse it starts with,
// an idle host frame, and the perf summary over a full sample history; then a live engine on the
// sample world: the host and session tick without the game and render steps, the state document,
// dispatch into the session, and the time from "init" to Live with a cold and a warm cache.
#include "dv-core/json_read.hpp"
#include "dv-core/log.hpp"
#include "dv-native/capi_access.hpp"
#include "dv-native/dvn.h"
#include "dv-native/host.hpp"
#include "dv-session/session.hpp"
#include "../app-headless/sample_server.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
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

dv::headless::SampleServer& sample() {
    static auto s = std::make_unique<dv::headless::SampleServer>(9);
    return *s;
}

// A new engine, "init" on the sample world, frames until Live; the time it took in ms (negative
// when it never got there).
double init_to_live(DvnEngine* e, double& now) {
    const std::string init =
        std::string(R"({"type":"init","phone":false,"gen":1,"baseUrl":")") + sample().origin() + "\"}";
    const auto start = std::chrono::steady_clock::now();
    dvn_message(e, init.c_str());
    auto& host = dv::native::engine_host(e);
    for (int i = 0; i < 20000 && !host.has_session(); ++i) {
        dvn_frame(e, now += 1.0);
        while (char* t = dvn_poll_message(e)) dvn_free_string(t);
        if (!host.load_in_progress && !host.pending_world && !host.has_session()) return -1.0;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (!host.has_session()) return -1.0;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct LiveEngine {
    DvnEngine* e = nullptr;
    double now = 0.0;
};

LiveEngine& live() {
    static LiveEngine l = [] {
        dv::core::set_log_sink([](std::string_view) {});
        dvn_set_host_kind(2);
        LiveEngine made;
        const auto cache = std::filesystem::temp_directory_path() / "dv-host-bench-live";
        made.e = dvn_create(nullptr, 1280, 720, 1.0f, cache.string().c_str());
        init_to_live(made.e, made.now);
        dvn_message(made.e, R"({"type":"start"})");
        return made;
    }();
    return l;
}

// One host frame of the live engine at 60 fps, timed without the session's game and render steps
// (the session measures both itself each frame).
void BM_LiveHostTickWithoutGameAndRender(benchmark::State& state) {
    LiveEngine& l = live();
    auto& host = dv::native::engine_host(l.e);
    if (!host.has_session()) {
        state.SkipWithError("the sample world did not go Live");
        return;
    }
    double game = 0, render = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        dvn_frame(l.e, l.now += 1000.0 / 60.0);
        const auto t1 = std::chrono::steady_clock::now();
        while (char* t = dvn_poll_message(l.e)) dvn_free_string(t);
        const double excluded = host.session->game_ms + host.session->render_ms;
        game += host.session->game_ms;
        render += host.session->render_ms;
        const double total = std::chrono::duration<double, std::milli>(t1 - t0).count();
        state.SetIterationTime(std::max(total - excluded, 0.0) / 1000.0);
    }
    state.counters["game_ms"] = benchmark::Counter(game, benchmark::Counter::kAvgIterations);
    state.counters["render_ms"] = benchmark::Counter(render, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LiveHostTickWithoutGameAndRender)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LiveStateDocument(benchmark::State& state) {
    LiveEngine& l = live();
    auto& host = dv::native::engine_host(l.e);
    if (!host.has_session()) {
        state.SkipWithError("the sample world did not go Live");
        return;
    }
    for (auto _ : state) {
        host.status_json();
        host.outbox.clear();
    }
}
BENCHMARK(BM_LiveStateDocument)->Unit(benchmark::kMicrosecond);

void BM_LiveDispatch(benchmark::State& state) {
    LiveEngine& l = live();
    auto& host = dv::native::engine_host(l.e);
    static const std::vector<std::string> session_rows = {
        R"({"type":"tilt","v":0.25})",          R"({"type":"autospeed","v":30})",
        R"({"type":"controls","throttle":1,"flags":3})", R"({"type":"showroom-pos","nx":0.1})",
        R"({"type":"timescale","scale":1})",    R"({"type":"quality","name":"hoog"})",
    };
    std::size_t i = 0;
    for (auto _ : state) {
        dvn_message(l.e, session_rows[i++ % session_rows.size()].c_str());
        if ((i & 255) == 0) host.outbox.clear();
    }
}
BENCHMARK(BM_LiveDispatch);

// "init" to Live on a new engine: cold with an empty cache folder each time, warm on a cache
// folder an earlier run filled.
void BM_InitToLive(benchmark::State& state) {
    const bool warm = state.range(0) != 0;
    const auto base = std::filesystem::temp_directory_path() / "dv-host-bench-init";
    const auto warm_cache = base / "warm";
    if (warm) {
        DvnEngine* e = dvn_create(nullptr, 1280, 720, 1.0f, warm_cache.string().c_str());
        double now = 0;
        init_to_live(e, now);
        dvn_destroy(e);
    }
    int run = 0;
    for (auto _ : state) {
        const auto cache = warm ? warm_cache : base / ("cold-" + std::to_string(run++));
        if (!warm) std::filesystem::remove_all(cache);
        dvn_set_host_kind(2);
        DvnEngine* e = dvn_create(nullptr, 1280, 720, 1.0f, cache.string().c_str());
        double now = 0;
        const double ms = init_to_live(e, now);
        dvn_destroy(e);
        if (ms < 0) {
            state.SkipWithError("the sample world did not go Live");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    std::filesystem::remove_all(base);
}
BENCHMARK(BM_InitToLive)->Arg(0)->Arg(1)->ArgName("warm")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
