#include "dv-session/update_steps.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>

namespace dv::session {

namespace {

// The longest time step a frame hands the game, so a stall never becomes one huge step.
constexpr float kMaxStep = 0.1f;

// Haptic thresholds of the car's changes.
constexpr float kNitroBoostBelow = 0.05f;
constexpr float kGripAbove = 0.5f;
constexpr double kSlideSpeed = 8.0;                       // m/s; slower never slides
constexpr double kSlideOn = static_cast<double>(0.23f);   // side drift that starts a slide
constexpr double kSlideOff = 0.12;                        // and that ends it
constexpr float kSlideHold = 0.8f;                        // s between two slide pulses
constexpr float kImpactAbove = 2.5f;
constexpr float kImpactHold = 0.18f;                      // s between two impact pulses

// Frames drawn during the fast-start warm-up are at least this far apart.
constexpr double kWarmDrawMs = 200.0;

}  // namespace

bool throttle_frame(FrameThrottle& t, std::uint32_t gpu_completed, std::uint64_t frame_count, float dt) {
    const std::uint32_t done = std::max(gpu_completed, t.frames_acked);
    const std::uint32_t in_flight = t.frames_submitted > done ? t.frames_submitted - done : 0;
    const bool at_limit = t.max_in_flight != 0 && in_flight >= t.max_in_flight && frame_count != 0;
    if (!at_limit) {
        t.throttle_streak = 0;
        return true;
    }
    t.throttle_streak = sat_add<std::uint32_t>(t.throttle_streak, 1);
    if (t.throttle_streak >= kThrottleGiveUp) {
        t.frames_acked = t.frames_submitted;
        t.throttle_streak = 0;
        return true;
    }
    t.throttled_frames = sat_add<std::uint32_t>(t.throttled_frames, 1);
    if (std::isfinite(dt)) t.held_dt += dt;
    return false;
}

float take_frame_step(float dt, float& held_dt) {
    float step = dt + held_dt;
    held_dt = 0.0f;
    if (!(step > 0.0f)) return 0.0f;  // negative or not a number
    return std::min(step, kMaxStep);
}

scene::Controls merge_controls(const scene::Controls& hw, const scene::Controls& touch, bool nitro) {
    scene::Controls out;
    const auto larger = [](float h, float t) { return std::isnan(t) ? h : std::max(h, t); };
    out.throttle = larger(hw.throttle, touch.throttle);
    out.brake = larger(hw.brake, touch.brake);
    const bool touch_steers = std::abs(touch.steer) > std::abs(hw.steer);
    out.steer = touch_steers ? touch.steer : hw.steer;
    out.flags[0] = (hw.flags[0] != 0 || touch.flags[0] != 0) ? 1 : 0;
    out.flags[1] = hw.flags[1] != 0 ? 1 : (nitro ? 1 : 0);
    for (std::size_t i = 2; i <= 6; ++i) out.flags[i] = hw.flags[i] != 0 ? 1 : touch.flags[i];
    // The session's two marks follow whichever side steers.
    const bool touch_marks = std::abs(touch.steer) >= std::abs(hw.steer);
    for (std::size_t i = 7; i <= 8; ++i) out.flags[i] = touch_marks ? touch.flags[i] : hw.flags[i];
    return out;
}

scene::Controls warm_run_controls() {
    scene::Controls c;
    c.brake = 1.0f;
    c.flags[scene::Controls::kHandbrake] = 1;
    return c;
}

std::array<float, 3> forward_of(const std::array<float, 4>& q) {
    // v' = v + 2w (u x v) + 2 u x (u x v), with v = (0, 0, -1) and u the vector part.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const std::array<float, 3> v{0.0f, 0.0f, -1.0f};
    const std::array<float, 3> c1{y * v[2] - z * v[1], z * v[0] - x * v[2], x * v[1] - y * v[0]};
    const std::array<float, 3> c2{y * c1[2] - z * c1[1], z * c1[0] - x * c1[2], x * c1[1] - y * c1[0]};
    return {v[0] + 2.0f * (w * c1[0] + c2[0]), v[1] + 2.0f * (w * c1[1] + c2[1]), v[2] + 2.0f * (w * c1[2] + c2[2])};
}

void count_sim_steps(std::uint64_t counter, std::uint64_t& last, std::array<std::uint32_t, 6>& histogram) {
    const std::uint64_t delta = counter >= last ? counter - last : 0;
    last = counter;
    auto& bucket = histogram[std::min<std::uint64_t>(delta, 5)];
    bucket = sat_add<std::uint32_t>(bucket, 1);
}

void haptic_pulses(HapticMemory& l, const HapticInput& in, float dt, std::vector<Haptic>& out) {
    l.impact_timer = std::max(0.0f, l.impact_timer - dt);
    if (l.initialised) {
        if (in.tyre_damage && !l.tyre_damage) out.push_back({"spike", 1.0f});
        if (in.nitro_on && !l.nitro_on && in.boost_level < kNitroBoostBelow) out.push_back({"nitro", 0.9f});
        if (in.gear != l.gear && in.gear >= 1 && l.gear >= 1 && !in.water_return) out.push_back({"shift", 0.35f});
    }
    l.gear = in.gear;
    l.nitro_on = in.nitro_on;
    l.tyre_damage = in.tyre_damage;
    l.initialised = true;

    const bool grip = in.grip.has_value() && *in.grip > kGripAbove;
    if (grip && !l.grip) out.push_back({"grip", 0.75f});
    l.grip = grip;

    l.slide_timer = std::max(0.0f, l.slide_timer - dt);
    if (in.speed > kSlideSpeed) {
        const double d = std::abs(in.drift);
        bool latched_now = false;
        if (d > kSlideOn && !in.water_return && !l.slide) {
            l.slide = true;
            latched_now = true;
            if (l.slide_timer <= 0.0f) {
                out.push_back({"grip", std::clamp(static_cast<float>(d / 0.6), 0.4f, 0.9f)});
                l.slide_timer = kSlideHold;
            }
        }
        if (!latched_now && (in.water_return || d < kSlideOff)) l.slide = false;
    } else {
        l.slide = false;
    }

    for (const float s : in.crash_strengths) {
        if (l.impact_timer > 0.0f) break;
        if (s > kImpactAbove) {
            out.push_back({"impact", std::clamp(s / 22.0f, 0.3f, 1.0f)});
            l.impact_timer = kImpactHold;
        }
    }
}

core::Json haptic_event(const Haptic& h) {
    return core::Json{{"type", "haptic"}, {"kind", h.kind}, {"strength", core::json_f32(h.strength)}};
}

double chunk_budget(bool unbudgeted, double budget_ms, bool phone) {
    if (unbudgeted) return kUnlimitedMs;
    if (budget_ms >= 0.0) return budget_ms;
    return phone ? 1.5 : 3.0;
}

double late_data_budget(double chunk_budget_ms, double install_ms) {
    if (std::isinf(chunk_budget_ms)) return kUnlimitedMs;
    const double left = chunk_budget_ms - install_ms;
    return left >= 0.25 ? left : 0.25;
}

StreamBudget stream_budget(const core::JobGrant& grant) {
    if (!grant.granted) return {};
    return {std::max(grant.ms * 0.5, 0.1), grant.ms};
}

void ring_check(bool& ready, std::optional<double>& wait_since, double now_ms, bool near_focus, bool near_player) {
    if (ready) return;
    if (!wait_since) wait_since = now_ms;
    ready = (near_focus && near_player) || now_ms - *wait_since >= kRingTimeoutMs;
}

bool frame_due(double& last_ms, bool& set, bool fast_start, StartPhase phase, bool ring_ready, double now_ms) {
    const bool warming = phase == StartPhase::Loading || phase == StartPhase::WarmWait;
    if (fast_start && warming && !ring_ready && set && std::abs(now_ms - last_ms) < kWarmDrawMs) return false;
    last_ms = now_ms;
    set = true;
    return true;
}

void count_drive_frame(bool clean, std::uint32_t n, std::uint64_t& first, std::uint32_t& frames) {
    if (!clean) {
        first = 0;
        frames = 0;
        return;
    }
    if (frames == 0) first = n;
    frames = sat_add<std::uint32_t>(frames, 1);
}

std::optional<core::Json> hud_event(std::uint8_t touch) {
    if (touch == 255 || touch == kHudCameraButton) return std::nullopt;
    const char* action = touch == 0 ? "pause" : touch == 1 ? "map" : "controls";
    return core::Json{{"type", "hud"}, {"action", action}};
}

void raise_completion(std::atomic<std::uint32_t>& counter, std::uint32_t n) {
    std::uint32_t seen = counter.load(std::memory_order_relaxed);
    while (seen < n && !counter.compare_exchange_weak(seen, n, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

std::function<void()> completion_callback(std::shared_ptr<std::atomic<std::uint32_t>> completion,
                                          std::shared_ptr<std::atomic<float>> timing, std::uint32_t n, double t1,
                                          std::function<double()> clock) {
    return [completion = std::move(completion), timing = std::move(timing), n, t1, clock = std::move(clock)] {
        raise_completion(*completion, n);
        const double now = clock ? clock() : 0.0;
        timing->store(static_cast<float>(now - t1), std::memory_order_relaxed);
    };
}

bool fill_ground_heights(std::size_t count, const std::function<std::array<double, 2>(std::size_t)>& position,
                         const std::function<double(double, double)>& ground, std::vector<float>& heights,
                         double grant_ms, const std::function<double()>& clock) {
    const double start = clock ? clock() : 0.0;
    if (heights.capacity() < count) heights.reserve(count);
    while (heights.size() < count) {
        const std::size_t end = std::min(count, heights.size() + kHeightBatch);
        for (std::size_t i = heights.size(); i < end; ++i) {
            const auto p = position(i);
            heights.push_back(static_cast<float>(ground(p[0], p[1])));
        }
        if (std::isfinite(grant_ms) && (clock ? clock() : 0.0) - start >= grant_ms) break;
    }
    return heights.size() >= count;
}

}  // namespace dv::session
