#pragma once
// The frame phase timer: splits each host frame's wall time into nine phases, keeps the last 256
// frames, classifies the pacing of presented frames, records the last hitch and smooths the time
// spent outside budgeted jobs for the job driver. One timer per thread; only the engine thread
// begins frames, so on every other thread it stays inactive.
#include "dv-core/clock.hpp"
#include "dv-core/fsm.hpp"
#include "dv-core/json_write.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace dv::core {

enum class FramePhase : std::uint8_t { Input, Jobs, Sim, Interpolate, Cull, Record, Submit, Present, Host };
inline constexpr std::size_t kFramePhaseCount = 9;

enum class FramePace : std::uint8_t { OnTime, Late, Hitch };

const char* frame_phase_display_name(FramePhase phase);  // "Interpolate"
const char* frame_phase_name(unsigned index);             // "interpolate"; above 8 "host"
const char* fsm_state_name(FramePace pace);

struct FrameRecord {
    double start = 0.0;
    std::array<float, kFramePhaseCount> phase_ms{};
    float frame_ms = 0.0f;
    float interval_ms = 0.0f;
    std::array<std::uint16_t, kFramePhaseCount> phase_allocs{};
    std::uint8_t sim_steps = 0;
    bool drawn = false;
};

struct HitchRecord {
    const char* job = "";  // empty unless the worst phase was Jobs
    double frame_start = 0.0;
    std::uint64_t frame = 0;
    float worst_ms = 0.0f;
    float frame_ms = 0.0f;
    float interval_ms = 0.0f;
    float job_ms = 0.0f;
    FramePhase worst = FramePhase::Input;
    bool idle = false;  // the frame itself was within its target
};

struct FrameBudgetInfo {
    float target = 0.0f;
    float smoothed_non_job = 0.0f;
    float last_non_job = 0.0f;
    bool over = false;
};

struct FrameTimer {
    ClockSource clock = nullptr;
    Fsm<FramePace> pace_machine{"frame", FramePace::OnTime};
    bool active = false;
    FramePhase current = FramePhase::Input;
    double frame_start = 0.0;
    double phase_start = 0.0;
    std::uint64_t alloc_mark = 0;
    std::array<float, kFramePhaseCount> phase_ms{};
    std::array<std::uint16_t, kFramePhaseCount> phase_allocs{};
    std::uint8_t sim_steps = 0;
    float target = 1000.0f / 60.0f;
    float interval = 0.0f;
    bool drawn = false;
    FramePace pace = FramePace::OnTime;
    bool previous_over = false;
    float gpu_ms = 0.0f;
    bool gpu_sampled = false;
    const char* slowest_job = "";
    float slowest_job_ms = 0.0f;
    std::array<FrameRecord, 256> history{};
    std::uint8_t write_index = 0;
    std::uint16_t fill = 0;
    std::uint64_t frames = 0;
    std::uint32_t hitches = 0;
    std::optional<HitchRecord> last_hitch;
    float smoothed_non_job = 0.0f;
    float last_frame = 0.0f;
    float last_jobs = 0.0f;
    float last_non_job = 0.0f;
};

// All of these act on the calling thread's timer. None of them may be called from the clock or
// from the transition listener.
void frame_install_clock(ClockSource clock);
void frame_begin(float target_ms);
FramePhase frame_phase_enter(FramePhase phase);
float frame_end();
void frame_abort();
bool frame_active();
void frame_update_pace(float interval_ms);
void frame_add_sim_steps(std::uint32_t steps);
void frame_set_gpu_time(float ms, bool sampled);
// `name` is a static text (a job kind's name); it is kept by reference.
void frame_note_job(const char* name, float ms);
FrameBudgetInfo frame_budget_info();
std::optional<HitchRecord> frame_last_hitch();
// The last second of frames as a JSON object.
Json frame_timer_report();

// Switches the phase while alive and restores the outer phase when it ends.
class PhaseScope {
public:
    explicit PhaseScope(FramePhase phase) : previous_(frame_phase_enter(phase)) {}
    ~PhaseScope() { frame_phase_enter(previous_); }
    PhaseScope(const PhaseScope&) = delete;
    PhaseScope& operator=(const PhaseScope&) = delete;

private:
    FramePhase previous_;
};

}  // namespace dv::core
