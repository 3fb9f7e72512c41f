// The frame-pacing summary of the "perf" reply and of the performance report, the host status
// document, and the small figures beside them.
#include "dv-core/json_write.hpp"
#include "dv-core/num.hpp"
#include "dv-native/host.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <string_view>

#include "dv-core/json_read.hpp"

namespace dv::native {

namespace {

using core::Json;

// IEEE total order of f32: negative NaN first, then -inf .. +inf, then positive NaN.
std::int32_t total_order_key(float f) {
    auto bits = std::bit_cast<std::int32_t>(f);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

float sum_f32(const std::vector<float>& v) {
    float s = -0.0f;
    for (float x : v) s += x;
    return s;
}

}  // namespace

float percentile(std::vector<float> values, double q) {
    if (values.empty()) return 0.0f;
    std::sort(values.begin(), values.end(),
              [](float a, float b) { return total_order_key(a) < total_order_key(b); });
    const double product = q * static_cast<double>(values.size());
    std::size_t i = product > 0 ? dv::saturating_cast<std::size_t>(product) : 0;
    i = std::min(i, values.size() - 1);
    return values[i];
}

std::pair<std::uint32_t, std::uint32_t> render_extent(std::uint32_t width, std::uint32_t height, float scale) {
    const float s = std::isfinite(scale) ? std::min(std::max(scale, 0.25f), 1.0f) : 1.0f;
    auto side = [s](std::uint32_t v) {
        const float product = static_cast<float>(v) * s;
        auto r = dv::saturating_cast<std::uint32_t>(std::round(product));
        return r == 0 ? 1u : r;
    };
    return {side(width), side(height)};
}

Json Host::perf_summary() {
    const auto& f = frame_ms;
    const std::size_t n = f.size();
    const float s = sum_f32(f);
    const float nf = static_cast<float>(n);
    const float p = static_cast<float>(presented);
    Json j;
    j["presented"] = presented;
    j["presentedFps"] = core::json_f32(s > 0 ? p * 1000.0f / s : 0.0f);
    j["frames"] = n;
    j["seconds"] = core::json_f32(s / 1000.0f);
    j["fps"] = core::json_f32(s > 0 ? nf * 1000.0f / s : 0.0f);
    j["frameMsAvg"] = core::json_f32(n > 0 ? s / nf : 0.0f);
    j["frameMsP50"] = core::json_f32(percentile(f, 0.5));
    j["frameMsP95"] = core::json_f32(percentile(f, 0.95));
    j["frameMsP99"] = core::json_f32(percentile(f, 0.99));
    float mx = 0.0f;
    std::uint64_t over33 = 0, over50 = 0;
    for (float x : f) {
        mx = std::max(mx, x);
        if (x > 33.4f) ++over33;
        if (x > 50.0f) ++over50;
    }
    j["frameMsMax"] = core::json_f32(mx);
    j["over33"] = over33;
    j["over50"] = over50;
    j["cpuMsAvg"] = core::json_f32(n > 0 ? sum_f32(cpu_ms) / nf : 0.0f);
    j["cpuMsP50"] = core::json_f32(percentile(cpu_ms, 0.5));
    j["cpuMsP95"] = core::json_f32(percentile(cpu_ms, 0.95));
    j["acquireMsAvg"] = core::json_f32(n > 0 ? sum_f32(acquire_ms) / nf : 0.0f);
    j["decoded"] = decoded;
    j["decodeMsAvg"] = core::json_f64(decoded != 0 ? decode_ms_total / decoded : 0.0);
    j["applyMsMax"] = core::json_f64(apply_ms_max);
    j["audioUnderruns"] = audio->ring->underruns();
    j["profile"] = nullptr;  // the profiler report is taken through the session
    return j;
}

namespace {

// Multiply in f32, round half away from zero, divide in f32.
float round_to(float x, float scale) { return std::round(x * scale) / scale; }

double number_or_zero(const Json& obj, std::string_view key) {
    const Json* v = core::member(obj, key);
    return v && v->is_number() ? v->get<double>() : 0.0;
}

std::uint64_t wall_ms() {
    const auto d = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

Json player_sample(const Json& doc, std::uint64_t http_failures) {
    const Json empty = Json::object();
    const Json* input = core::member(doc, "input");
    const Json* smoke = core::member(doc, "playerSmoke");
    const Json& in = input ? *input : empty;
    const Json& sm = smoke ? *smoke : empty;
    std::int64_t gear = 0;
    if (const Json* g = core::member(doc, "gear")) {
        if (g->is_number_integer()) gear = g->get<std::int64_t>();
        else if (g->is_number_unsigned() && g->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
            gear = static_cast<std::int64_t>(g->get<std::uint64_t>());
    }
    bool wall = false;
    if (const Json* w = core::member(sm, "wallContact"); w && !w->is_null()) wall = true;
    else if (const Json* l = core::member(sm, "wallLatched"); l && l->is_boolean()) wall = l->get<bool>();
    auto flag = [&](std::string_view key) {
        const Json* v = core::member(doc, key);
        return v && v->is_boolean() && v->get<bool>();
    };
    Json j;
    j["epochMs"] = wall_ms();
    j["kmh"] = core::json_f64(number_or_zero(doc, "kmh"));
    j["speed"] = core::json_f64(number_or_zero(doc, "speed"));
    j["heading"] = core::json_f64(number_or_zero(doc, "heading"));
    j["gear"] = gear;
    j["steer"] = core::json_f64(number_or_zero(in, "steer"));
    j["brake"] = core::json_f64(number_or_zero(in, "brake"));
    j["throttle"] = core::json_f64(number_or_zero(in, "throttle"));
    j["wallContact"] = wall;
    j["x"] = core::json_f64(number_or_zero(doc, "x"));
    j["z"] = core::json_f64(number_or_zero(doc, "z"));
    j["groundCoverage"] = flag("groundCoverage");
    j["vehicleTextured"] = flag("vehicleTextured");
    j["assetHttpFailures"] = http_failures;
    return j;
}

}  // namespace

Json Host::status_document(Json doc, const SessionFacts& s) {
    if (!doc.is_object()) doc = Json::object();
    NetStats& st = net->stats();
    const std::uint64_t fetched = st.downloads.load(), hits = st.cache_hits.load(), failed = st.failures.load(),
                        received = st.body_bytes_read.load();
    doc["loadedBake"] = content_source ? content_source->status_json() : Json(nullptr);
    if (!doc["machines"].is_object()) doc["machines"] = Json::object();
    doc["machines"]["host"] = stage.status_json();
    std::uint64_t own_work = 0;
    if (const Json* w = core::member(doc, "work"); w && w->is_number_unsigned()) own_work = w->get<std::uint64_t>();
    else if (w && w->is_number_integer() && w->get<std::int64_t>() >= 0) own_work = static_cast<std::uint64_t>(w->get<std::int64_t>());
    doc["work"] = own_work + fetched + hits + failed + received / 65536;
    doc["streamWork"] = Json{{"page", page_in_flight},      {"decode", decode_pending},        {"results", ready_chunks},
                             {"logic", logic_pending},      {"render", s.stream_pending},      {"game", s.game_work_pending}};
    if (player_samples.size() >= kPlayerSampleLimit) player_samples.pop_front();
    if (!private_location) {
        // The download statistics keep the failed addresses with their status, not a running count.
        std::uint64_t http_failures = 0;
        for (const auto& [url, status] : st.failed_urls()) http_failures += status != 0;
        player_samples.push_back(player_sample(doc, http_failures));
    }
    doc.erase("assetTop");
    doc.erase("mem");
    float interval_sum = 0.0f, cpu_sum = 0.0f;
    for (const auto& t : tick_window) {
        interval_sum += t.interval_ms;
        cpu_sum += t.cpu_ms;
    }
    const float n = static_cast<float>(tick_window.size());
    doc["fps"] = presented_last_second;
    doc["tickFps"] = core::json_f32(tick_window.empty() ? 0.0f : round_to(n * 1000.0f / std::max(interval_sum, 1.0f), 10.0f));
    doc["cpuMs"] = core::json_f32(round_to(cpu_sum / std::max(n, 1.0f), 100.0f));
    doc["net"] = Json{{"fetched", fetched},
                      {"fetchedMB", core::json_f64(static_cast<double>(st.downloaded_bytes.load()) / 1048576.0)},
                      {"cacheHits", hits},
                      {"failed", failed}};
    doc["decoded"] = decoded;
    doc["audioUnderruns"] = audio->ring->underruns();
    doc["adapter"] = gpu.adapter_desc;
    doc["tilt"] = Json{{"live", s.tilt_live},
                       {"deg", core::json_f32(round_to(s.tilt_deg, 10.0f))},
                       {"neutral", core::json_f32(0.0f)},
                       {"raw", s.tilt_raw ? core::json_f32(round_to(*s.tilt_raw, 10.0f)) : Json(nullptr)},
                       {"steer", core::json_f32(round_to(s.tilt_steer, 1000.0f))}};
    const auto [ew, eh] = render_extent(width, height, s.render_scale);
    doc["power"] = Json{{"level", power.level},
                        {"thermal", power.thermal},
                        {"lowPower", power.low_power},
                        {"fps", target_fps()},
                        {"scale", core::json_f32(round_to(s.render_scale, 100.0f))},
                        {"world", Json::array({ew, eh})},
                        {"surface", Json::array({width, height})},
                        {"gpuMs", core::json_f32(round_to(s.gpu_frame_ms, 10.0f))},
                        {"fpsCap", fps_cap.capped},
                        {"msaa", s.msaa_enabled},
                        {"msaaNext", msaa_override.value_or(msaa_verdict)}};
    return doc;
}

}  // namespace dv::native
