#pragma once
// The small rules of the session's frame phases, kept apart from the session record so that each
// can be checked on its own: the frames-in-flight throttle, the time step, the control merge, the
// haptic pulses, the job budgets, the ring latch, the draw pacing and the GPU completion counter.
#include "dv-core/jobs.hpp"
#include "dv-core/json_write.hpp"
#include "dv-scene/controls.hpp"
#include "dv-session/start_phase.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace dv::session {

// ---- frames in flight and the time step ----

// The throttle's counters, as the session record holds them.
struct FrameThrottle {
    std::uint32_t frames_submitted = 0;
    std::uint32_t frames_acked = 0;
    std::uint32_t max_in_flight = 2;  // 0: no limit
    std::uint32_t throttled_frames = 0;
    std::uint32_t throttle_streak = 0;
    float held_dt = 0.0f;
};

// After this many held frames in a row the GPU is assumed done and the frame runs anyway.
inline constexpr std::uint32_t kThrottleGiveUp = 30;

// Whether this frame may run; a held frame keeps its time step for the next full frame.
bool throttle_frame(FrameThrottle& t, std::uint32_t gpu_completed, std::uint64_t frame_count, float dt);

// The frame's time step: `dt` plus the held time, within 0..0.1 s (not a number counts as 0); the
// held time is used up.
float take_frame_step(float dt, float& held_dt);

// ---- controls ----

// Hardware input `hw` and touch output `touch` into the frame's controls; `nitro` is the nitro flag
// the touch side contributes (the burst, or the raw button while nitro is locked out).
scene::Controls merge_controls(const scene::Controls& hw, const scene::Controls& touch, bool nitro);

// The fixed controls of the warm-up run: full brake with the handbrake.
scene::Controls warm_run_controls();

// ---- game step ----

// The camera's forward direction: the rotation (x, y, z, w) applied to (0, 0, -1).
std::array<float, 3> forward_of(const std::array<float, 4>& q);

// Counts the frame's simulation steps into the histogram (0 .. 5 and more); a counter that went
// backwards counts as 0 steps.
void count_sim_steps(std::uint64_t counter, std::uint64_t& last, std::array<std::uint32_t, 6>& histogram);

// ---- haptics ----

struct Haptic {
    std::string kind;
    float strength = 0.0f;
    friend bool operator==(const Haptic&, const Haptic&) = default;
};

// What the haptic rules saw last frame.
struct HapticMemory {
    std::int32_t gear = 0;
    float impact_timer = 0.0f;
    float slide_timer = 0.0f;
    bool nitro_on = false;
    bool tyre_damage = false;
    bool initialised = false;
    bool slide = false;
    bool grip = false;
};

// The player car's state the rules read this frame.
struct HapticInput {
    std::int32_t gear = 0;
    bool nitro_on = false;
    float boost_level = 0.0f;
    bool tyre_damage = false;
    bool water_return = false;
    std::optional<float> grip;  // the second drive state's grip value, when the car has one
    double speed = 0.0;         // magnitude, m/s
    double drift = 0.0;         // side drift
    std::vector<float> crash_strengths;  // the frame's crash sound requests, in order
};

// Appends the pulses of the car's changes to `out` and updates the latches.
void haptic_pulses(HapticMemory& latches, const HapticInput& in, float dt, std::vector<Haptic>& out);

core::Json haptic_event(const Haptic& h);

// ---- job budgets ----

inline constexpr double kUnlimitedMs = std::numeric_limits<double>::infinity();

// The chunk-install budget: unlimited while loading, else the set budget, else 1.5 ms on phones
// and 3 ms elsewhere.
double chunk_budget(bool unbudgeted, double budget_ms, bool phone);
// What late data may use of it after the chunk install: never less than 0.25 ms.
double late_data_budget(double chunk_budget_ms, double install_ms);

// The renderer's upload budget for a streaming grant, and the grant the run is recorded with.
struct StreamBudget {
    double upload_ms = 0.1;
    double recorded_ms = 0.2;
};
StreamBudget stream_budget(const core::JobGrant& grant);

// ---- readiness and pacing ----

inline constexpr double kRingTimeoutMs = 20000.0;

// The ring latch: ready when both rings are ready, or 20 s after the first check since it was
// last cleared. Never clears it.
void ring_check(bool& ready, std::optional<double>& wait_since, double now_ms, bool near_focus, bool near_player);

// Draw pacing during the fast-start warm-up: at most one frame per 200 ms until the ring is ready.
// `last_ms` and `set` are the time of the last allowed frame and whether there was one.
bool frame_due(double& last_ms, bool& set, bool fast_start, StartPhase phase, bool ring_ready, double now_ms);

// Drive-frame counting of frame number `n`: a clean frame extends the run (saturating), anything
// else ends it.
void count_drive_frame(bool clean, std::uint32_t n, std::uint64_t& first, std::uint32_t& frames);

// The heads-up display's button touch as an interface event: 255 none, 2 the camera button (no
// event; the caller cycles the camera), 0 "pause", 1 "map", anything else "controls".
inline constexpr std::uint8_t kHudCameraButton = 2;
std::optional<core::Json> hud_event(std::uint8_t touch);

// ---- GPU completion ----

// Raises the counter to `n` unless it is already higher.
void raise_completion(std::atomic<std::uint32_t>& counter, std::uint32_t n);

// The one-shot callback for frame `n` submitted at `t1` (ms); `clock` reads the engine clock when
// the work is done. It holds its own references to the completion counter and the timing value,
// so a callback that fires after the session is gone writes only into those.
std::function<void()> completion_callback(std::shared_ptr<std::atomic<std::uint32_t>> completion,
                                          std::shared_ptr<std::atomic<float>> timing, std::uint32_t n, double t1,
                                          std::function<double()> clock);

// ---- ground heights of late furniture ----

inline constexpr std::size_t kHeightBatch = 256;

// Fills `heights` from the front for `count` items, in batches of 256, reading the clock only
// after a batch; stops once `grant_ms` is used up. True when every item has its height.
bool fill_ground_heights(std::size_t count, const std::function<std::array<double, 2>(std::size_t)>& position,
                         const std::function<double(double, double)>& ground, std::vector<float>& heights,
                         double grant_ms, const std::function<double()>& clock);

}  // namespace dv::session
