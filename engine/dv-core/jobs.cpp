#include "dv-core/jobs.hpp"

#include "dv-core/frame.hpp"

#include <algorithm>
#include <cmath>

namespace dv::core {

namespace {

struct KindRow {
    const char* name;
    double min_slice;
};
constexpr KindRow kKinds[kJobKindCount] = {
    {"chunk_install", 0.5}, {"chunk_handover", 0.5}, {"water_tiles", 0.25},     {"tile_roads", 0.25},
    {"render_stream", 0.5}, {"late_data", 0.25},     {"police_warm", 0.25},     {"national_window", 0.25},
    {"race_graph", 0.25},   {"dock_search", 0.25},
};

constexpr double kFloorMs = 0.5;

JobDriver& driver() {
    thread_local JobDriver d;
    return d;
}

std::size_t index_of(JobKind k) { return static_cast<std::size_t>(k) < kJobKindCount ? static_cast<std::size_t>(k) : 0; }

// max/min that ignore a NaN operand.
float max_ignoring_nan(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }
float min_ignoring_nan(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }

}  // namespace

const char* job_kind_name(JobKind kind) { return kKinds[index_of(kind)].name; }
double job_min_slice_ms(JobKind kind) { return kKinds[index_of(kind)].min_slice; }

void jobs_begin_frame(bool loading) {
    JobDriver& d = driver();
    d.driven = true;
    d.loading = loading;
    ++d.frames;
    const FrameBudgetInfo info = frame_budget_info();
    if (info.over) {
        d.budget = kFloorMs;
        ++d.floor_frames;
    } else {
        const float m = max_ignoring_nan(info.smoothed_non_job, info.last_non_job);
        float budget = min_ignoring_nan(0.7f * info.target - m, 0.35f * info.target);
        budget = std::isnan(budget) ? 0.5f : std::max(budget, 0.5f);
        d.budget = budget;
        if (!(d.budget > kFloorMs)) ++d.floor_frames;
    }
    d.spent = 0.0;
    d.budget_total += d.budget;
    for (auto& k : d.kinds) {
        if (k.pending && !k.ran_this_frame) k.starve_streak = static_cast<std::uint8_t>(std::min(k.starve_streak + 1, 255));
        k.ran_this_frame = false;
    }
}

JobGrant jobs_request_budget(JobKind kind, double wanted_ms) {
    JobDriver& d = driver();
    if (!d.driven || !frame_active() || d.loading) return {true, wanted_ms};
    const std::size_t i = index_of(kind);
    double reserve = 0.0;
    for (std::size_t k = 0; k < i; ++k) {
        if (d.kinds[k].pending && !d.kinds[k].ran_this_frame) reserve += kKinds[k].min_slice;
    }
    const double remaining = d.budget - d.spent - reserve;
    const double need = std::isnan(wanted_ms) ? kKinds[i].min_slice : std::min(kKinds[i].min_slice, wanted_ms);
    if (remaining >= need) return {true, std::isnan(wanted_ms) ? remaining : std::min(remaining, wanted_ms)};
    JobKindStats& s = d.kinds[i];
    if (s.starve_streak > 5) return {true, need};
    ++s.skipped;
    s.pending = true;
    return {false, wanted_ms};
}

void jobs_set_pending(JobKind kind, bool pending) { driver().kinds[index_of(kind)].pending = pending; }

void jobs_record_run(JobKind kind, double granted_ms, double spent_ms, bool more) {
    JobDriver& d = driver();
    JobKindStats& s = d.kinds[index_of(kind)];
    d.spent += spent_ms;
    ++s.steps;
    s.total_ms += spent_ms;
    s.worst_ms = max_ignoring_nan(s.worst_ms, static_cast<float>(spent_ms));
    s.pending = more;
    s.ran_this_frame = true;
    s.starve_streak = 0;
    if (std::isfinite(granted_ms) && spent_ms > granted_ms + 0.5) {
        ++s.overruns;
        if (spent_ms - granted_ms > static_cast<double>(s.worst_overrun_spent - s.worst_overrun_granted)) {
            s.worst_overrun_granted = static_cast<float>(granted_ms);
            s.worst_overrun_spent = static_cast<float>(spent_ms);
        }
        d.last_overrun = LastOverrun{kind, static_cast<float>(granted_ms), static_cast<float>(spent_ms), d.frames};
    }
    frame_note_job(job_kind_name(kind), static_cast<float>(spent_ms));
}

Json jobs_status() {
    const JobDriver& d = driver();
    Json jobs = Json::object();
    bool any_pending = false;
    for (std::size_t i = 0; i < kJobKindCount; ++i) {
        const JobKindStats& s = d.kinds[i];
        if (s.steps == 0 && s.skipped == 0) continue;
        any_pending = any_pending || s.pending;
        Json worst = nullptr;
        if (s.overruns != 0) worst = Json::array({json_dp(s.worst_overrun_granted, 2), json_dp(s.worst_overrun_spent, 2)});
        jobs[kKinds[i].name] = {
            {"ms", json_dp(s.total_ms, 2)}, {"overruns", s.overruns}, {"pending", s.pending},        {"skipped", s.skipped},
            {"steps", s.steps},             {"worstMs", json_dp(s.worst_ms, 2)}, {"worstOverrun", std::move(worst)},
        };
    }
    const char* state = !d.driven   ? "Undriven"
                        : d.loading ? "Loading"
                        : any_pending ? (d.budget <= kFloorMs ? "Starved" : "Working")
                                      : "Idle";
    Json out = Json::object();
    out["avgBudgetMs"] = d.frames == 0 ? json_dp(0.0, 2) : json_dp(d.budget_total / static_cast<double>(d.frames), 2);
    out["budgetMs"] = json_dp(d.budget, 2);
    out["floorFrames"] = d.floor_frames;
    out["frames"] = d.frames;
    out["jobs"] = std::move(jobs);
    if (d.last_overrun) {
        out["lastOverrun"] = {{"frame", d.last_overrun->frame},
                              {"job", job_kind_name(d.last_overrun->kind)},
                              {"ms", json_dp(d.last_overrun->spent, 2)},
                              {"sliceMs", json_dp(d.last_overrun->granted, 2)}};
    } else {
        out["lastOverrun"] = nullptr;
    }
    out["spentMs"] = json_dp(d.spent, 2);
    out["state"] = state;
    return out;
}

}  // namespace dv::core
