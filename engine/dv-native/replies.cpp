// The frame-pacing summary of the "perf" reply and of the performance report, the host status
// document, and the small figures beside them.
#include "dv-core/json_write.hpp"
#include "dv-core/num.hpp"
#include "dv-native/host.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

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

void Host::status_json() {
    // The document is the session's own status with the host's facts added: none without one.
    if (!has_session()) return;
}

}  // namespace dv::native
