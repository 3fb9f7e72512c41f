#include "dv-native/governors.hpp"

#include <algorithm>
#include <cmath>

namespace dv::native {

namespace {

struct Range {
    float min, max;
};

Range scale_range(bool desktop, std::uint8_t level) {
    static constexpr Range kPhone[4] = {{0.6f, 0.7f}, {0.55f, 0.65f}, {0.5f, 0.6f}, {0.45f, 0.5f}};
    static constexpr Range kDesktop[4] = {{0.75f, 1.0f}, {0.75f, 1.0f}, {0.75f, 1.0f}, {0.45f, 0.5f}};
    return desktop ? kDesktop[std::min<std::uint8_t>(level, 3)] : kPhone[std::min<std::uint8_t>(level, 3)];
}

bool usable_frame(float frame_ms) { return std::isfinite(frame_ms) && frame_ms > 0.0f && frame_ms <= 250.0f; }

float frame_dt(float frame_ms) { return std::min(frame_ms / 1000.0f, 0.1f); }

}  // namespace

void RenderScaleGovernor::set_desktop(bool d) {
    if (d == desktop) return;
    desktop = d;
    const Range r = scale_range(desktop, level);
    min = r.min;
    max = r.max;
    scale = desktop ? max : min;
    over = low_time = high_time = 0.0f;
    hold = 2.0f;
}

void RenderScaleGovernor::set_level(std::uint8_t l) {
    level = l;
    const Range r = scale_range(desktop, level);
    if (r.min == min && r.max == max) return;
    min = r.min;
    max = r.max;
    scale = std::clamp(scale, min, max);
    hold = 2.0f;
    low_time = 0.0f;
}

bool RenderScaleGovernor::update(float frame_ms, float budget_ms, float gpu_ms) {
    if (!usable_frame(frame_ms) || !(budget_ms > 0.0f)) return false;
    if (desktop) budget_ms = std::max(budget_ms, 16.666666f);
    const float dt = frame_dt(frame_ms);
    const float slow = frame_ms > 1.3f * budget_ms ? 1.0f : 0.0f;
    over = over + (slow - over) * dt;
    if (std::isfinite(gpu_ms) && gpu_ms > 0.0f) gpu = gpu + (gpu_ms - gpu) * dt;
    hold = std::max(hold - dt, 0.0f);
    const bool light = gpu == 0.0f ? over < 0.02f : (over < 0.02f && gpu < budget_ms * (desktop ? 0.7f : 0.45f));
    bool raise = false;
    if (light) {
        low_time += dt;
        raise = low_time > 4.0f;
    } else {
        low_time = 0.0f;
    }
    if (over > (desktop ? 0.3f : 0.12f)) high_time += dt * slow;
    else high_time = 0.0f;
    if (hold > 0.0f) return false;
    float floor = min;
    if (capped) floor = std::max(min - (desktop ? 0.1f : 0.2f), 0.4f);
    const float before = scale;
    if (high_time >= 2.5f && scale > floor + 0.0001f) {
        scale = std::max(scale - 0.05f, floor);
        over = over / 2.0f;
        high_time = 0.0f;
        hold = 1.5f;
    } else if (raise && scale < max - 0.0001f) {
        scale = std::min(scale + 0.05f, max);
        hold = 3.0f;
        low_time = 0.0f;
    }
    return scale != before;
}

GovernorVerdict FrameRateCapGovernor::update(float frame_ms, bool at_min_scale, float cost_ms) {
    if (!usable_frame(frame_ms)) return GovernorVerdict::NoChange;
    const float dt = frame_dt(frame_ms);
    const float slow = frame_ms > (capped ? 43.333332f : 21.666664f) ? 1.0f : 0.0f;
    slow_fast += (slow - slow_fast) * dt;
    slow_slow += (slow - slow_slow) * std::min(dt / 3.0f, 1.0f);
    if (released == 1) since_release += dt;
    if (capped) {
        if (std::isfinite(cost_ms) && cost_ms > 0.0f && cost_ms < 10.0f && slow == 0.0f) calm_time += dt;
        else calm_time = 0.0f;
        if (calm_time >= hold) {
            capped = false;
            released = 1;
            since_release = slow_fast = slow_slow = slow_time = heavy_time = calm_time = 0.0f;
            return GovernorVerdict::Off;
        }
        return GovernorVerdict::NoChange;
    }
    if (slow_fast > 0.25f && at_min_scale) heavy_time += slow * dt;
    else heavy_time = 0.0f;
    if (!at_min_scale) slow_time = 0.0f;
    else if (slow_slow > 0.15f) slow_time += dt;
    else slow_time = std::max(slow_time - dt, 0.0f);
    if (heavy_time >= 2.0f || slow_time >= 4.0f) {
        // Capped again soon after a release: wait longer before the next try.
        if (released == 1 && since_release < 20.0f) hold = std::min(hold * 2.0f, 300.0f);
        capped = true;
        released = 0;
        slow_fast = slow_slow = slow_time = heavy_time = calm_time = 0.0f;
        return GovernorVerdict::On;
    }
    return GovernorVerdict::NoChange;
}

GovernorVerdict MsaaGovernor::update(bool msaa_in_use, float frame_ms, float budget_ms, bool at_min_scale,
                                     float cost_ms) {
    if (!usable_frame(frame_ms) || !(budget_ms > 0.0f)) return GovernorVerdict::NoChange;
    const float dt = frame_dt(frame_ms);
    const bool slow = frame_ms > 1.3f * budget_ms;
    if (msaa_in_use) {
        if (!on) return GovernorVerdict::NoChange;
        if (slow) {
            if (at_min_scale) {
                over_time += dt;
                good_time = 0.0f;
            }
        } else {
            good_time += dt;
            if (good_time >= 10.0f) {
                over_time = 0.0f;
                return GovernorVerdict::NoChange;
            }
        }
        if (over_time >= 4.0f) {
            over_time = good_time = quiet_time = 0.0f;
            on = false;
            return GovernorVerdict::Off;
        }
        return GovernorVerdict::NoChange;
    }
    if (on) return GovernorVerdict::NoChange;
    if (slow) {
        quiet_time = 0.0f;
        return GovernorVerdict::NoChange;
    }
    if (budget_ms < 20.0f && std::isfinite(cost_ms) && cost_ms > 0.0f && cost_ms < 0.55f * budget_ms) quiet_time += dt;
    if (quiet_time >= 120.0f) {
        over_time = good_time = quiet_time = 0.0f;
        on = true;
        return GovernorVerdict::On;
    }
    return GovernorVerdict::NoChange;
}

std::uint8_t PowerGovernor::update(double now_ms) {
    std::uint8_t target;
    if (desktop) target = thermal >= 3 ? 3 : 0;
    else target = std::max<std::uint8_t>(thermal, low_power ? 2 : 0);
    if (target >= level) {
        level = target;
        pending = false;
        return level;
    }
    if (!pending) {
        pending = true;
        pending_since = now_ms;
    }
    if (now_ms - pending_since >= 30000.0) {
        level = static_cast<std::uint8_t>(level - 1);
        pending = level > target;
        pending_since = now_ms;
    }
    return level;
}

}  // namespace dv::native
