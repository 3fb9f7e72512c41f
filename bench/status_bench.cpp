// The session's status document: building it from gathered figures (every 250 ms in the short form,
// every 5 s in the full form) and writing it as text, against nlohmann's own writer on the same
// tree. And the quick test that keeps ordinary commands away from the plain-command reader.
#include "dv-core/json_write.hpp"
#include "dv-session/commands.hpp"
#include "dv-session/status_document.hpp"
#include "dv-session/tests/session_fixture.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using dv::session::StatusFigures;

// Figures of a session in play: a HUD with its touch zones, a ranked store, machine reports.
StatusFigures playing_figures() {
    StatusFigures f;
    f.x = 1523.25;
    f.y = 2.5;
    f.z = -845.125;
    f.speed = 13.9;
    f.heading = 1.2;
    f.running = f.ready = f.ring_ready = true;
    for (const char* a : {"Left", "Right", "Brake", "Gas", "Nitro", "Handbrake", "Pause", "Camera", "Map"})
        f.buttons.push_back({a, 10.0f, 20.0f, 80.0f, 80.0f});
    std::vector<dv::session::AssetFile> files;
    for (int i = 0; i < 400; ++i) files.emplace_back(1000 + (i * 7919) % 100000, "chunks/c" + std::to_string(i) + ".dvb");
    f.asset_top = dv::session::rank_asset_files(files);
    f.heap_owners = R"({"other":{"live":100,"peak":200},"index":{"live":5,"peak":9},"world":{"live":7,"peak":8}})";
    f.mem_scopes = R"({"net":{"g.step":12,"r.frame":-4},"marks":[["start",1000]]})";
    const dv::core::Json machine = {{"state", "Driving"}, {"since", 12.5}, {"from", "Ready"}, {"why", "start"}};
    f.start_machine = f.quality_machine = f.sound_machine = f.view_machine = machine;
    f.frame_report = {{"machine", machine}, {"fps", 60}, {"ms", {{"p50", 16.6}, {"p95", 18.0}}}};
    f.jobs_status = {{"state", "Working"}, {"frames", 900}, {"budget", 2.0}};
    return f;
}

void BM_StatusDocument(benchmark::State& state) {
    const StatusFigures f = playing_figures();
    const bool full = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(dv::session::status_document(f, full));
}
BENCHMARK(BM_StatusDocument)->Arg(0)->Arg(1);

void BM_StatusText(benchmark::State& state) {
    const dv::core::Json doc = dv::session::status_document(playing_figures(), true);
    for (auto _ : state) benchmark::DoNotOptimize(dv::core::json_text(doc));
}
BENCHMARK(BM_StatusText);

void BM_StatusTextNlohmann(benchmark::State& state) {
    const dv::core::Json doc = dv::session::status_document(playing_figures(), true);
    for (auto _ : state) benchmark::DoNotOptimize(doc.dump());
}
BENCHMARK(BM_StatusTextNlohmann);

void BM_PlainCommandQuickTest(benchmark::State& state) {
    const std::string text = R"({"type":"travelTo","x":1234.5,"z":-987.25,"heading":1.5707964,"approach":true})";
    for (auto _ : state) benchmark::DoNotOptimize(dv::session::read_plain_command(text));
}
BENCHMARK(BM_PlainCommandQuickTest);

// The whole document of a session on the generated town, gathering included: the short form as the
// host takes it every 250 ms, the full form as text as the play record takes it every 5 s.
void BM_SessionStatus(benchmark::State& state) {
    namespace t = dv::session::testing;
    const t::Gpu gpu = t::headless_gpu();
    auto session = t::make_session(gpu, t::core_world_store());
    if (!session) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    dv::session::Session& s = **session;
    const bool full = state.range(0) != 0;
    for (auto _ : state) {
        if (full) benchmark::DoNotOptimize(s.status_text());
        else benchmark::DoNotOptimize(s.status_value());
    }
}
BENCHMARK(BM_SessionStatus)->Arg(0)->Arg(1);

}  // namespace
