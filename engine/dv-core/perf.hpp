#pragma once
// Performance and pacing: the session's monitor that folds rendered frames into 30-second windows
// and summarises them as "perf" reports, the host's automatic quality governor that steps the
// quality tier by 1-second pacing windows, and the frame-period helpers both use.
#include "dv-core/json_write.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::core {

enum class GpuTimeSource : std::uint8_t { Timestamp = 0, Done = 1, None = 2 };
enum class PerfActivity : std::uint8_t { Free = 0, Race = 1, Chase = 2, Menu = 3 };

struct PerfContext {
    std::optional<std::uint64_t> mem;
    std::string quality;
    std::string region;
    float scale = 0.0f;
    std::int32_t target_fps = 0;
    bool low_power = false;
    std::uint8_t gpu_source = static_cast<std::uint8_t>(GpuTimeSource::None);
    std::uint8_t activity = static_cast<std::uint8_t>(PerfActivity::Free);
    std::uint8_t thermal = 0;
};

struct FrameSample {
    std::optional<float> gpu_ms;
    std::uint64_t triangles = 0;
    float frame_ms = 0.0f;
    float sim_ms = 0.0f;
    float render_ms = 0.0f;
    std::uint32_t draws = 0;
};

struct PerfSummary {
    std::optional<std::uint64_t> mem;
    std::string quality;
    std::string region;
    float ft_p50 = 0, ft_p95 = 0, ft_p99 = 0, ft_max = 0;
    double missed = 0, over33 = 0;
    float sim_p50 = 0, sim_p95 = 0, render_p50 = 0, render_p95 = 0;
    std::uint32_t draws_p50 = 0, draws_max = 0;
    std::uint64_t tris_p50 = 0, tris_max = 0;
    float gpu_p50 = 0, gpu_p95 = 0;
    std::uint8_t gpu_source = 255;  // 255: no GPU samples in the window
    std::uint32_t frames = 0, gaps = 0, window_s = 0;
    float slot_ms = 0, scale = 0;
    std::uint16_t tier_up = 0, tier_down = 0;
    bool low_power = false;
    std::uint8_t activity = 0;
    std::uint8_t thermal_max = 0, thermal_last = 0;
};

class PerfMonitor {
public:
    PerfMonitor();

    void set_context(std::string_view quality, std::string_view region, const PerfContext& context);
    void sample(const FrameSample& frame, double now_ms);
    std::optional<PerfSummary> close_window(double now_ms);
    void reset();
    void count_tier_change(bool up);

    const PerfContext& context() const { return context_; }

private:
    std::optional<double> window_start_;
    PerfContext context_;
    std::vector<float> frame_ms_, sim_ms_, render_ms_, gpu_ms_;
    std::vector<std::uint32_t> draws_;
    std::vector<std::uint64_t> triangles_;
    std::array<std::uint32_t, 4> frames_by_activity_{};
    std::uint32_t frames_ = 0, gaps_ = 0, missed_ = 0, over33_ = 0;
    float slot_ms_ = 0.0f;
    std::uint16_t tier_up_ = 0, tier_down_ = 0;
    bool low_power_seen_ = false;
    std::uint8_t thermal_max_ = 0;
};

// The "report" of a "perf" event.
Json perf_report(const PerfSummary& summary);
// Nearest-rank p50 and p95 of a sorted copy; (0, 0) for an empty list.
std::pair<float, float> p50_p95(const std::vector<float>& values);

struct GovernorInput {
    std::optional<float> busy_ms;
    float interval_ms = 0.0f;
    std::uint32_t target_fps = 0;  // 0 means 60
    float display_period_ms = 0.0f;  // 0 when unknown
    bool low_power = false;
    std::uint8_t thermal = 0;
    std::uint8_t power_level = 0;
};

struct GovernorStep {
    bool changed = false;
    std::uint8_t tier = 0;
};

class QualityGovernor {
public:
    QualityGovernor(std::uint8_t start_tier, std::uint8_t ceiling);

    GovernorStep update(const GovernorInput& input, double now_ms);
    void restart(double now_ms);
    // The memory-warning step: one tier down, and the ceiling with it.
    bool step_down_capped(double now_ms);
    bool set_tier(std::uint8_t tier, double now_ms);

    std::uint8_t tier() const { return tier_; }
    std::uint8_t ceiling() const { return ceiling_; }
    std::uint32_t hold(std::uint8_t tier) const { return hold_[tier & 3]; }

private:
    std::optional<double> window_start_;
    bool up_memory_ = false;
    double up_time_ = 0.0;
    std::uint8_t up_from_ = 0;
    std::vector<float> intervals_, busy_;
    std::array<std::uint32_t, 4> hold_{60, 60, 60, 60};
    double last_change_;
    double last_forced_;
    std::uint32_t fps_seen_ = 0, period_key_seen_ = 0;
    std::uint32_t bad_windows_ = 0, good_windows_ = 0;
    std::uint8_t tier_ = 0, ceiling_ = 3;
};

// A measured display period snapped to a common refresh rate; 0 outside 2..100 ms.
float snap_frame_period(float period_ms);
float target_frame_interval(std::uint32_t fps, float period_ms);
std::uint32_t count_dropped_frames(const std::vector<float>& intervals, float target_ms);

// Whether heavy drops and builds may move to worker threads; always true.
bool background_threads_enabled();

}  // namespace dv::core
