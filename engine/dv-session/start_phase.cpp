#include "dv-session/start_phase.hpp"

#include "dv-core/num.hpp"

namespace dv::session {

namespace {
// Start-up counts as long enough after about four seconds, by frames or by time.
constexpr std::uint32_t kWaitLongFrames = 241;
constexpr float kWaitLongMs = 4000.0f;
// A warm-up run never takes longer than this many frames, whatever its time.
constexpr std::uint32_t kRunMaxFrames = 75;
constexpr float kRunMinMs = 750.0f;

struct RunFrames {
    std::uint32_t min, lo, mid, hi;
};
constexpr RunFrames kFastRun{10, 3, 5, 7};
constexpr RunFrames kNormalRun{30, 20, 22, 24};
}  // namespace

const char* fsm_state_name(StartPhase phase) {
    switch (phase) {
        case StartPhase::Paused:
        case StartPhase::Studio: return "Paused";
        case StartPhase::Loading: return "Loading";
        case StartPhase::WarmWait: return "WarmWait";
        case StartPhase::WarmRun: return "WarmRun";
        case StartPhase::Ready: return "Ready";
        case StartPhase::Driving: return "Driving";
    }
    return "Loading";
}

bool StartMachine::starting_up() const {
    const StartPhase p = phase();
    return p == StartPhase::Loading || p == StartPhase::WarmWait || p == StartPhase::WarmRun;
}

void StartMachine::enter(StartPhase next, const char* why) { fsm.go(next, why, clock); }

StartStep StartMachine::update(const StartInput& in) {
    if (!starting_up()) return {};
    wait_frames = sat_add(wait_frames, 1u);
    wait_ms += in.frame_ms;
    const bool waited_long = wait_frames >= kWaitLongFrames || wait_ms > kWaitLongMs;
    const bool running = phase() == StartPhase::WarmRun;

    if (!in.world_in) {
        if (!running) enter(StartPhase::Loading, "loading");
        return {};
    }
    if (!in.models_ready || !(waited_long || in.content_idle || in.fast)) {
        if (!running) enter(StartPhase::WarmWait, "world in");
        return {};
    }
    if (!running) {
        enter(StartPhase::WarmRun, "prepared");
        game_paused = false;
        return {.began = true};
    }

    run_frames = sat_add(run_frames, 1u);
    const std::uint32_t f = run_frames;
    run_ms += in.frame_ms;
    const RunFrames& t = in.fast ? kFastRun : kNormalRun;
    const std::uint8_t g = in.base_level;

    std::uint8_t probe = kNoLevel;
    if (f == t.lo) {
        if (g >= 2) probe = 1;
        restore_level = g;
    } else if (f == t.mid) {
        if (g >= 1) probe = 0;
    } else if (f == t.hi) {
        probe = g;
    }
    warm_lo = t.lo;
    warm_hi = t.hi;

    const bool finished = f >= kRunMaxFrames ||
                          (f != t.lo && f >= t.min && run_ms >= kRunMinMs && (!in.fast || waited_long || in.content_idle));
    if (!finished) return {.probe = probe};

    game_paused = true;
    enter(!started ? StartPhase::Ready : paused ? StartPhase::Paused : StartPhase::Driving, "warmed up");
    return {.finished = true, .probe = probe};
}

StartResume StartMachine::set_paused(bool on) {
    paused = on;
    game_paused = on;
    if (on) {
        StartPhase next = phase();
        if (next == StartPhase::Ready || next == StartPhase::Driving) next = started ? StartPhase::Paused : StartPhase::Ready;
        enter(next, "pause");
        return {};
    }
    StartResume out;
    out.during_start_up = starting_up();
    if (phase() == StartPhase::WarmRun && warm_lo <= run_frames && run_frames < warm_hi) out.restore = restore_level;
    enter(StartPhase::Driving, "resume");
    return out;
}

void StartMachine::set_studio(bool open) {
    if (phase() == StartPhase::Paused || phase() == StartPhase::Studio)
        enter(open ? StartPhase::Studio : StartPhase::Paused, "studio");
}

core::Json StartMachine::status_json() const {
    core::Json out = fsm.status_json();
    const StartPhase p = phase();
    if (p == StartPhase::Paused || p == StartPhase::Studio) {
        out["studio"] = p == StartPhase::Studio;
    } else if (starting_up()) {
        out["warm"] = core::Json{{"runFrames", run_frames}, {"waitFrames", wait_frames}};
    }
    return out;
}

}  // namespace dv::session
