#include "dv-core/frame.hpp"

#include "dv-core/memtrack.hpp"

#include <algorithm>
#include <cmath>

namespace dv::core {

namespace {

constexpr const char* kDisplayNames[kFramePhaseCount] = {"Input",  "Jobs",   "Sim",     "Interpolate", "Cull",
                                                         "Record", "Submit", "Present", "Host"};
constexpr const char* kKeyNames[kFramePhaseCount] = {"input",  "jobs",   "sim",     "interpolate", "cull",
                                                     "record", "submit", "present", "host"};

FrameTimer& timer() {
    thread_local FrameTimer t;
    return t;
}

std::size_t index_of(FramePhase p) { return static_cast<std::size_t>(p); }

// Closes the current phase; returns the clock value it closed at.
double close_phase(FrameTimer& t) {
    const double now = t.clock != nullptr ? t.clock() : 0.0;
    const std::size_t cur = index_of(t.current);
    t.phase_ms[cur] += static_cast<float>(now - t.phase_start);
    t.phase_start = now;
    const std::uint64_t allocs = memtrack_thread_allocs();
    const std::uint64_t d = std::min<std::uint64_t>(allocs - t.alloc_mark, 65535);
    t.phase_allocs[cur] = static_cast<std::uint16_t>(std::min<std::uint64_t>(t.phase_allocs[cur] + d, 65535));
    t.alloc_mark = allocs;
    return now;
}

// The phase with the largest value; ties go to the earlier phase and NaN never wins.
std::size_t worst_of(const std::array<float, kFramePhaseCount>& ms) {
    std::size_t worst = 0;
    float best = -1.0f;
    for (std::size_t i = 0; i < kFramePhaseCount; ++i) {
        if (ms[i] > best) {
            best = ms[i];
            worst = i;
        }
    }
    return worst;
}

}  // namespace

const char* frame_phase_display_name(FramePhase phase) {
    const std::size_t i = index_of(phase);
    return kDisplayNames[i < kFramePhaseCount ? i : kFramePhaseCount - 1];
}

const char* frame_phase_name(unsigned index) { return kKeyNames[index < kFramePhaseCount ? index : kFramePhaseCount - 1]; }

const char* fsm_state_name(FramePace pace) {
    switch (pace) {
        case FramePace::OnTime: return "OnTime";
        case FramePace::Late: return "Late";
        case FramePace::Hitch: return "Hitch";
    }
    return "OnTime";
}

void frame_install_clock(ClockSource clock) { timer().clock = clock; }

void frame_begin(float target_ms) {
    FrameTimer& t = timer();
    if (t.clock == nullptr) return;
    const double now = t.clock();
    t.active = true;
    t.current = FramePhase::Input;
    t.frame_start = t.phase_start = now;
    t.phase_ms.fill(0.0f);
    t.phase_allocs.fill(0);
    t.alloc_mark = memtrack_thread_allocs();
    t.sim_steps = 0;
    t.interval = 0.0f;
    t.drawn = false;
    t.target = std::isnan(target_ms) ? 1.0f : std::max(target_ms, 1.0f);
    t.slowest_job = "";
    t.slowest_job_ms = 0.0f;
}

FramePhase frame_phase_enter(FramePhase phase) {
    FrameTimer& t = timer();
    if (!t.active) return phase;
    close_phase(t);
    return std::exchange(t.current, phase);
}

float frame_end() {
    FrameTimer& t = timer();
    if (!t.active) return 0.0f;
    const double now = close_phase(t);
    t.active = false;

    const float frame_ms = static_cast<float>(now - t.frame_start);
    FrameRecord& rec = t.history[t.write_index];
    rec.start = t.frame_start;
    rec.phase_ms = t.phase_ms;
    rec.frame_ms = frame_ms;
    rec.interval_ms = t.interval;
    rec.phase_allocs = t.phase_allocs;
    rec.sim_steps = t.sim_steps;
    rec.drawn = t.drawn;
    ++t.write_index;  // wraps at 256
    t.fill = static_cast<std::uint16_t>(std::min<unsigned>(t.fill + 1u, 256u));
    ++t.frames;

    const float jobs = t.phase_ms[index_of(FramePhase::Jobs)];
    const float non_job = frame_ms - jobs - t.phase_ms[index_of(FramePhase::Present)];
    t.smoothed_non_job = t.smoothed_non_job == 0.0f ? non_job : t.smoothed_non_job + (non_job - t.smoothed_non_job) * 0.1f;
    t.last_frame = frame_ms;
    t.last_jobs = jobs;
    t.last_non_job = non_job;

    const bool late_interval = t.interval > 1.5f * t.target && !t.previous_over;
    const bool over = frame_ms > t.target;
    t.previous_over = over;
    if (t.drawn && (over || late_interval)) {
        const std::size_t worst = worst_of(t.phase_ms);
        const bool jobs_worst = worst == index_of(FramePhase::Jobs);
        ++t.hitches;
        t.last_hitch = HitchRecord{
            .job = jobs_worst ? t.slowest_job : "",
            .frame_start = t.frame_start,
            .frame = t.frames,
            .worst_ms = t.phase_ms[worst],
            .frame_ms = frame_ms,
            .interval_ms = t.interval,
            .job_ms = jobs_worst ? t.slowest_job_ms : 0.0f,
            .worst = static_cast<FramePhase>(worst),
            .idle = !over,
        };
    }
    return frame_ms;
}

void frame_abort() { timer().active = false; }

bool frame_active() { return timer().active; }

void frame_update_pace(float interval_ms) {
    FrameTimer& t = timer();
    if (!t.active) return;
    t.interval = interval_ms;
    t.drawn = true;
    FramePace next = FramePace::OnTime;
    if (interval_ms > 2.0f * t.target + 0.5f) {
        next = FramePace::Hitch;
    } else if (interval_ms > 1.5f * t.target) {
        next = FramePace::Late;
    }
    if (next != t.pace) {
        t.pace_machine.go(next, frame_phase_display_name(t.current), t.frame_start / 1000.0);
        t.pace = next;
    }
}

void frame_add_sim_steps(std::uint32_t steps) {
    FrameTimer& t = timer();
    if (!t.active) return;
    t.sim_steps = static_cast<std::uint8_t>(std::min<std::uint32_t>(t.sim_steps + std::min<std::uint32_t>(steps, 255), 255));
}

void frame_set_gpu_time(float ms, bool sampled) {
    FrameTimer& t = timer();
    t.gpu_ms = ms;
    t.gpu_sampled = sampled;
}

void frame_note_job(const char* name, float ms) {
    FrameTimer& t = timer();
    if (t.active && ms > t.slowest_job_ms) {
        t.slowest_job = name;
        t.slowest_job_ms = ms;
    }
}

FrameBudgetInfo frame_budget_info() {
    const FrameTimer& t = timer();
    return {t.target, t.smoothed_non_job, t.last_non_job, (t.last_jobs + t.last_non_job) > t.target};
}

std::optional<HitchRecord> frame_last_hitch() { return timer().last_hitch; }

Json frame_timer_report() {
    const FrameTimer& t = timer();
    std::array<float, kFramePhaseCount> sum{};
    std::array<float, kFramePhaseCount> max{};
    std::array<std::uint64_t, kFramePhaseCount> alloc_sum{};
    float frame_sum = 0.0f;
    float frame_max = 0.0f;
    float interval_max = 0.0f;
    std::uint64_t alloc_total = 0;
    std::uint32_t alloc_max = 0;
    std::uint64_t drawn = 0;
    std::array<std::uint64_t, 4> steps{};
    std::uint64_t n = 0;

    if (t.fill > 0) {
        const double newest = t.history[static_cast<std::uint8_t>(t.write_index - 1)].start;
        for (unsigned k = 0; k < t.fill; ++k) {
            const FrameRecord& r = t.history[static_cast<std::uint8_t>(t.write_index - 1 - k)];
            if (newest - r.start > 1000.0) break;
            ++n;
            std::uint32_t frame_allocs = 0;
            for (std::size_t p = 0; p < kFramePhaseCount; ++p) {
                sum[p] += r.phase_ms[p];
                if (r.phase_ms[p] > max[p]) max[p] = r.phase_ms[p];
                alloc_sum[p] += r.phase_allocs[p];
                frame_allocs += r.phase_allocs[p];
            }
            frame_sum += r.frame_ms;
            if (r.frame_ms > frame_max) frame_max = r.frame_ms;
            if (r.interval_ms > interval_max) interval_max = r.interval_ms;
            alloc_total += frame_allocs;
            alloc_max = std::max(alloc_max, frame_allocs);
            if (r.drawn) ++drawn;
            ++steps[std::min<std::size_t>(r.sim_steps, 3)];
        }
    }

    const float g = static_cast<float>(std::max<std::uint64_t>(n, 1));
    Json avg = Json::object();
    Json maxima = Json::object();
    Json by_phase = Json::object();
    for (std::size_t p = 0; p < kFramePhaseCount; ++p) {
        avg[kKeyNames[p]] = json_dp(sum[p] / g, 2);
        maxima[kKeyNames[p]] = json_dp(max[p], 2);
        by_phase[kKeyNames[p]] = json_dp(static_cast<double>(alloc_sum[p]) / g, 1);
    }
    avg["total"] = json_dp(frame_sum / g, 2);
    maxima["total"] = json_dp(frame_max, 2);
    const std::size_t worst = worst_of(max);

    Json out = Json::object();
    out["allocsPerFrame"] = {{"avg", json_dp(static_cast<double>(alloc_total) / g, 1)},
                             {"byPhase", std::move(by_phase)},
                             {"max", alloc_max}};
    out["avgMs"] = std::move(avg);
    out["drawn"] = drawn;
    out["frames"] = t.frames;
    out["gpuMs"] = json_dp(t.gpu_ms, 2);
    out["gpuSrc"] = t.gpu_sampled ? "timestamp" : "done";
    out["hitches"] = t.hitches;
    out["intervalMaxMs"] = json_dp(interval_max, 2);
    if (t.last_hitch) {
        const HitchRecord& h = *t.last_hitch;
        out["lastHitch"] = {
            {"at", json_f64(std::round(h.frame_start))},
            {"frame", h.frame},
            {"frameMs", json_dp(h.frame_ms, 2)},
            {"intervalMs", json_dp(h.interval_ms, 2)},
            {"job", h.job},
            {"jobMs", json_dp(h.job_ms, 2)},
            {"ms", json_dp(h.worst_ms, 2)},
            {"phase", h.idle ? "Idle" : frame_phase_display_name(h.worst)},
        };
    } else {
        out["lastHitch"] = nullptr;
    }
    out["machine"] = t.pace_machine.status_json();
    out["maxMs"] = std::move(maxima);
    out["simSteps"] = steps;
    out["targetMs"] = json_dp(t.target, 2);
    out["window"] = n;
    out["worst"] = {{"ms", json_dp(std::max(max[worst], 0.0f), 2)}, {"phase", kDisplayNames[worst]}};
    return out;
}

}  // namespace dv::core
