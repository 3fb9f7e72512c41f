// The session's interface texts: reading a command and the touch settings, against nlohmann
// parsing the same text into a tree (what reading it leniently would cost at least).
#include "dv-session/touch_settings.hpp"
#include "dv-session/ui.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

const std::string kTravel = R"({"type":"travelTo","x":1234.5,"z":-987.25,"heading":1.5707964,"approach":true})";
const std::string kSetting =
    R"({"type":"setSetting","key":"traffic.answer","value":{"choice":2,"lines":["ja","nee","misschien"]}})";
const std::string kTouch =
    R"({"scheme":"buttons","steer_feel":"high","steer_sensitivity":1.4,"speed_damping":0.3,"auto_centre":9,)"
    R"("left_handed":false,"swipe_nitro":true,"swipe_handbrake":false,"tap_handbrake":true,"tilt":true,)"
    R"("tilt_sensitivity":1.2,"tilt_lock_deg":20,"auto_throttle":false,"haptics":true,"haptic_strength":0.6,)"
    R"("nitro_per_tap":true,"show_controls":false,"camera_view":"chase"})";

void BM_UiCommandParse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(dv::session::UiCommand::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_TouchSettingsParse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(dv::session::TouchSettings::parse(kTouch));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTouch.size()));
}

void BM_NlohmannParse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text, nullptr, false));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_UiCommandParse, travel, kTravel);
BENCHMARK_CAPTURE(BM_NlohmannParse, travel, kTravel);
BENCHMARK_CAPTURE(BM_UiCommandParse, setting, kSetting);
BENCHMARK_CAPTURE(BM_NlohmannParse, setting, kSetting);
BENCHMARK(BM_TouchSettingsParse);
BENCHMARK_CAPTURE(BM_NlohmannParse, touch, kTouch);
