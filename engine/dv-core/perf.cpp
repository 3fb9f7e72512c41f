#include "dv-core/perf.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>

namespace dv::core {

namespace {

constexpr std::size_t kMaxSamples = 8192;
constexpr double kWindowMs = 30000.0;
constexpr float kDefaultSlot = 16.666666f;

float fps_slot(std::int64_t fps) { return fps >= 1 && fps <= 1000 ? 1000.0f / static_cast<float>(fps) : kDefaultSlot; }

// IEEE total order, so that a stray NaN sorts to a fixed place instead of breaking the sort.
bool total_less(float a, float b) {
    auto key = [](float v) {
        const auto bits = std::bit_cast<std::int32_t>(v);
        return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
    };
    return key(a) < key(b);
}

std::size_t rank(double q, std::size_t n) {
    const double r = std::ceil(q * static_cast<double>(n)) - 1.0;
    if (r <= 0.0) return 0;
    return std::min(static_cast<std::size_t>(r), n - 1);
}

template <class T>
T at_rank(const std::vector<T>& sorted, double q) {
    return sorted.empty() ? T{} : sorted[rank(q, sorted.size())];
}

std::vector<float> sorted_floats(std::vector<float> v) {
    std::sort(v.begin(), v.end(), total_less);
    return v;
}

const char* activity_name(std::uint8_t a) {
    switch (a) {
        case 1: return "race";
        case 2: return "chase";
        case 3: return "menu";
        default: return "free";
    }
}

const char* gpu_source_name(std::uint8_t s) {
    switch (s) {
        case 0: return "ts";
        case 1: return "done";
        default: return "none";
    }
}

constexpr float kRates[] = {30, 48, 50, 60, 72, 90, 100, 120, 144, 165};

}  // namespace

PerfMonitor::PerfMonitor() = default;

void PerfMonitor::set_context(std::string_view quality, std::string_view region, const PerfContext& context) {
    context_.mem = context.mem;
    context_.scale = context.scale;
    context_.target_fps = context.target_fps;
    context_.low_power = context.low_power;
    context_.gpu_source = context.gpu_source;
    context_.activity = context.activity;
    context_.thermal = context.thermal;
    if (context_.quality != quality) context_.quality.assign(quality);
    if (context_.region != region) context_.region.assign(region);
    thermal_max_ = std::max(thermal_max_, std::min<std::uint8_t>(context.thermal, 3));
    if (context.low_power) low_power_seen_ = true;
}

void PerfMonitor::sample(const FrameSample& f, double now_ms) {
    if (!window_start_) window_start_ = now_ms;
    if (!std::isfinite(f.frame_ms) || !(f.frame_ms > 0.0f)) return;
    if (f.frame_ms > 250.0f) {
        ++gaps_;
        return;
    }
    ++frames_;
    const float slot = fps_slot(context_.target_fps);
    slot_ms_ = slot_ms_ == 0.0f ? slot : std::min(slot_ms_, slot);
    if (f.frame_ms > 1.5f * slot) ++missed_;
    if (f.frame_ms > 33.3f) ++over33_;
    ++frames_by_activity_[std::min<std::uint8_t>(context_.activity, 3)];
    thermal_max_ = std::max(thermal_max_, std::min<std::uint8_t>(context_.thermal, 3));
    if (context_.low_power) low_power_seen_ = true;
    if (frame_ms_.size() >= kMaxSamples) return;
    frame_ms_.push_back(f.frame_ms);
    sim_ms_.push_back(std::fmax(f.sim_ms, 0.0f));
    render_ms_.push_back(std::fmax(f.render_ms, 0.0f));
    draws_.push_back(f.draws);
    triangles_.push_back(f.triangles);
    if (f.gpu_ms && std::isfinite(*f.gpu_ms) && *f.gpu_ms > 0.0f) gpu_ms_.push_back(*f.gpu_ms);
}

std::optional<PerfSummary> PerfMonitor::close_window(double now_ms) {
    if (!window_start_ || now_ms - *window_start_ < kWindowMs) return std::nullopt;
    if (frames_ <= 59) {
        reset();
        window_start_ = now_ms;
        return std::nullopt;
    }
    PerfSummary s;
    const auto ft = sorted_floats(frame_ms_);
    s.ft_p50 = at_rank(ft, 0.5);
    s.ft_p95 = at_rank(ft, 0.95);
    s.ft_p99 = at_rank(ft, 0.99);
    s.ft_max = ft.empty() ? 0.0f : ft.back();
    const double frames = static_cast<double>(std::max<std::uint32_t>(frames_, 1));
    s.missed = static_cast<double>(missed_) / frames;
    s.over33 = static_cast<double>(over33_) / frames;
    std::tie(s.sim_p50, s.sim_p95) = p50_p95(sim_ms_);
    std::tie(s.render_p50, s.render_p95) = p50_p95(render_ms_);
    if (!gpu_ms_.empty()) {
        std::tie(s.gpu_p50, s.gpu_p95) = p50_p95(gpu_ms_);
        s.gpu_source = context_.gpu_source;
    }
    auto draws = draws_;
    std::sort(draws.begin(), draws.end());
    s.draws_p50 = at_rank(draws, 0.5);
    s.draws_max = draws.empty() ? 0 : draws.back();
    auto tris = triangles_;
    std::sort(tris.begin(), tris.end());
    s.tris_p50 = at_rank(tris, 0.5);
    s.tris_max = tris.empty() ? 0 : tris.back();
    std::uint8_t activity = 0;
    for (std::uint8_t a = 1; a < 4; ++a) {
        if (frames_by_activity_[a] > frames_by_activity_[activity]) activity = a;
    }
    s.activity = activity;
    s.frames = frames_;
    s.gaps = gaps_;
    s.window_s = saturating_cast<std::uint32_t>(std::round((now_ms - *window_start_) / 1000.0));
    s.slot_ms = slot_ms_ > 0.0f ? slot_ms_ : fps_slot(context_.target_fps);
    s.scale = context_.scale;
    s.mem = context_.mem;
    s.quality = context_.quality;
    s.region = context_.region;
    s.thermal_last = std::min<std::uint8_t>(context_.thermal, 3);
    s.thermal_max = thermal_max_;
    s.low_power = low_power_seen_;
    s.tier_up = tier_up_;
    s.tier_down = tier_down_;
    tier_up_ = tier_down_ = 0;
    reset();
    window_start_ = now_ms;
    return s;
}

void PerfMonitor::reset() {
    window_start_.reset();
    for (auto* list : {&frame_ms_, &sim_ms_, &render_ms_, &gpu_ms_}) list->clear();
    draws_.clear();
    triangles_.clear();
    frames_by_activity_.fill(0);
    frames_ = gaps_ = missed_ = over33_ = 0;
    slot_ms_ = 0.0f;
    low_power_seen_ = context_.low_power;
    thermal_max_ = std::min<std::uint8_t>(context_.thermal, 3);
}

void PerfMonitor::count_tier_change(bool up) {
    std::uint16_t& counter = up ? tier_up_ : tier_down_;
    counter = sat_add<std::uint16_t>(counter, 1);
}

std::pair<float, float> p50_p95(const std::vector<float>& values) {
    if (values.empty()) return {0.0f, 0.0f};
    const auto sorted = sorted_floats(values);
    return {at_rank(sorted, 0.5), at_rank(sorted, 0.95)};
}

Json perf_report(const PerfSummary& s) {
    Json out = Json::object();
    out["activity"] = activity_name(s.activity);
    out["draws"] = {{"max", s.draws_max}, {"p50", s.draws_p50}};
    out["frames"] = s.frames;
    out["ft"] = {{"max", json_dp(s.ft_max, 1)}, {"p50", json_dp(s.ft_p50, 1)}, {"p95", json_dp(s.ft_p95, 1)},
                 {"p99", json_dp(s.ft_p99, 1)}};
    out["gaps"] = s.gaps;
    if (s.gpu_source == 255) {
        out["gpu"] = nullptr;
    } else {
        out["gpu"] = {{"p50", json_dp(s.gpu_p50, 1)}, {"p95", json_dp(s.gpu_p95, 1)}, {"src", gpu_source_name(s.gpu_source)}};
    }
    out["lowPower"] = s.low_power;
    out["mem"] = s.mem ? Json{{"bytes", *s.mem}} : Json(nullptr);
    out["missed"] = json_dp(s.missed, 3);
    out["over33"] = json_dp(s.over33, 3);
    out["quality"] = s.quality;
    out["region"] = s.region;
    out["render"] = {{"p50", json_dp(s.render_p50, 1)}, {"p95", json_dp(s.render_p95, 1)}};
    out["scale"] = json_dp(s.scale, 2);
    out["sim"] = {{"p50", json_dp(s.sim_p50, 1)}, {"p95", json_dp(s.sim_p95, 1)}};
    out["slotMs"] = json_dp(s.slot_ms, 1);
    out["thermal"] = {{"last", s.thermal_last}, {"max", s.thermal_max}};
    out["tier"] = {{"down", s.tier_down}, {"up", s.tier_up}};
    out["tris"] = {{"max", s.tris_max}, {"p50", s.tris_p50}};
    out["windowS"] = s.window_s;
    return out;
}

float snap_frame_period(float p) {
    if (!std::isfinite(p) || p < 2.0f || p > 100.0f) return 0.0f;
    const float d = 1000.0f / p;
    float best = kRates[0];
    for (const float e : kRates) {
        if (std::fabs(e - d) < std::fabs(best - d)) best = e;
    }
    return std::fabs(best - d) <= 0.06f * best ? 1000.0f / best : p;
}

float target_frame_interval(std::uint32_t fps, float period_ms) {
    const float base = fps_slot(fps);
    const float s = snap_frame_period(period_ms);
    if (s <= 0.0f) return base;
    if (s >= base) return s;
    return s * std::max(std::ceil(base / s - 0.03f), 1.0f);
}

std::uint32_t count_dropped_frames(const std::vector<float>& intervals, float target_ms) {
    std::uint32_t dropped = 0;
    for (const float i : intervals) {
        if (i > 1.5f * target_ms) {
            const std::uint32_t frames = saturating_cast<std::uint32_t>(std::round(i / target_ms));
            dropped += std::max<std::uint32_t>(frames > 0 ? frames - 1 : 0, 1);  // wraps, as counted
        }
    }
    return dropped;
}

bool background_threads_enabled() { return true; }

QualityGovernor::QualityGovernor(std::uint8_t start_tier, std::uint8_t ceiling)
    : last_change_(-std::numeric_limits<double>::infinity()),
      last_forced_(-std::numeric_limits<double>::infinity()),
      ceiling_(std::min<std::uint8_t>(ceiling, 3)) {
    tier_ = std::min(start_tier, ceiling_);
    intervals_.reserve(160);
    busy_.reserve(160);
}

bool QualityGovernor::set_tier(std::uint8_t tier, double now_ms) {
    if (tier == tier_) return false;
    if (tier < tier_) {
        const bool fell_back = up_memory_ && now_ms - up_time_ <= kWindowMs && up_from_ == tier;
        up_memory_ = false;
        if (fell_back) hold_[tier & 3] = std::min<std::uint32_t>(2 * hold_[tier & 3], 600);
    } else {
        up_memory_ = true;
        up_time_ = now_ms;
        up_from_ = tier_;
    }
    tier_ = tier;
    last_change_ = now_ms;
    bad_windows_ = good_windows_ = 0;
    return true;
}

void QualityGovernor::restart(double now_ms) {
    window_start_ = now_ms;
    intervals_.clear();
    busy_.clear();
    bad_windows_ = good_windows_ = 0;
}

bool QualityGovernor::step_down_capped(double now_ms) {
    const std::uint8_t target = tier_ > 0 ? tier_ - 1 : 0;
    ceiling_ = std::min(ceiling_, target);
    return set_tier(target, now_ms);
}

GovernorStep QualityGovernor::update(const GovernorInput& in, double now_ms) {
    if (in.thermal >= 2 && tier_ > 0 && now_ms - last_forced_ >= 5000.0) {
        last_forced_ = now_ms;
        const bool changed = set_tier(tier_ - 1, now_ms);
        return {changed, tier_};
    }
    const std::uint32_t fps = in.target_fps == 0 ? 60 : in.target_fps;
    const float s = snap_frame_period(in.display_period_ms);
    const std::uint32_t key = saturating_cast<std::uint32_t>(std::round(10.0f * s));
    if (fps != fps_seen_ || key != period_key_seen_) {
        fps_seen_ = fps;
        period_key_seen_ = key;
        restart(now_ms);
    } else if (!window_start_) {
        window_start_ = now_ms;
    }
    const float target = target_frame_interval(fps, in.display_period_ms);

    if (std::isfinite(in.interval_ms) && in.interval_ms > 0.0f && in.interval_ms <= 250.0f) {
        intervals_.push_back(in.interval_ms);
        if (in.busy_ms && std::isfinite(*in.busy_ms) && *in.busy_ms >= 0.0f) busy_.push_back(*in.busy_ms);
    }
    if (now_ms - *window_start_ < 1000.0) return {false, tier_};
    window_start_ = now_ms;
    if (intervals_.empty()) {
        busy_.clear();
        return {false, tier_};
    }

    std::sort(intervals_.begin(), intervals_.end(), total_less);
    const float p95 = at_rank(intervals_, 0.95);
    std::optional<float> busy95;
    if (busy_.size() * 2 >= intervals_.size()) {
        std::sort(busy_.begin(), busy_.end(), total_less);
        busy95 = at_rank(busy_, 0.95);
    }
    const std::uint32_t dropped = count_dropped_frames(intervals_, target);
    intervals_.clear();
    busy_.clear();

    if (p95 > 1.2f * target) {
        ++bad_windows_;
        good_windows_ = 0;
        if (bad_windows_ > 9) {
            bad_windows_ = 0;
            if (tier_ > 0) {
                const bool changed = set_tier(tier_ - 1, now_ms);
                return {changed, tier_};
            }
        }
        return {false, tier_};
    }
    bad_windows_ = 0;
    const bool slow = !(p95 <= 1.08f * target + 0.8f);
    const bool heavy = busy95 && !(*busy95 <= 0.9f * std::max(s, fps_slot(fps)));
    const bool good = !slow && !heavy && dropped < 2 && !in.low_power && in.power_level < 2 && in.thermal < 2;
    good_windows_ = good ? good_windows_ + 1 : 0;

    if (in.power_level < 2 && !in.low_power && tier_ < ceiling_ && now_ms - last_change_ >= 20000.0 &&
        good_windows_ >= hold_[tier_]) {
        const bool changed = set_tier(tier_ + 1, now_ms);
        return {changed, tier_};
    }
    return {false, tier_};
}

}  // namespace dv::core
