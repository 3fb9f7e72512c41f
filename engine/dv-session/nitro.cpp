#include "dv-session/nitro.hpp"

#include <algorithm>

namespace dv::session {

namespace {

constexpr float kFullStart = 0.25f;          // charge a full burst needs
constexpr float kTapStart = 1.0f / 6.0f;     // charge a per-tap burst needs
constexpr float kTapShare = 1.0f / 3.0f;     // most of the charge one tap may use
constexpr float kTolerance = 0.0001f;        // lifts a charge read back from single precision
constexpr float kEmpty = 0.01f;
constexpr float kBrakeGrace = 0.25f;         // a brake tap right after the start is forgiven
constexpr float kBrakeCancel = 0.15f;
constexpr float kOffGrace = 0.05f;           // the game needs a frame or two to light the nitro
constexpr float kTimeout = 1.5f;
constexpr float kFreshPhase = 0.1f;
constexpr float kMinDuration = 0.1f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

NitroStep idle(NitroStep r) {
    r.phase = 2;
    r.active = false;
    r.spent = false;
    return r;
}

}  // namespace

std::uint8_t nitro_signal_byte(std::optional<NitroSignal> signal) {
    return signal ? static_cast<std::uint8_t>(*signal) : std::uint8_t{2};
}

void NitroController::reset() {
    const bool mode = per_tap;
    *this = NitroController{};
    per_tap = mode;
}

NitroStep NitroController::step(bool button, float charge, bool nitro_on, bool braking, bool handbrake, float dt) {
    NitroStep r;
    if (!button) {
        pressed = false;
    } else if (!pressed) {
        pressed = true;
        const float threshold = per_tap ? kTapStart : kFullStart;
        if (handbrake || active) {
            // a tap during a burst or with the handbrake on does nothing
        } else if (charge + kTolerance < threshold) {
            r.refused = true;
        } else {
            share = per_tap ? std::min(charge, kTapShare) : charge;
            if (per_tap) {
                duration = 0.8f * std::max(share / kTapShare, 0.5f);
            } else {
                const float k = clamp01((std::min(charge, 0.5f) - 0.25f) * 4.0f);
                duration = 1.2f + (1.8f - 1.2f) * k;
            }
            strength = 0.75f + 0.45f * clamp01(charge);
            floor = std::max(charge - share, 0.0f);
            off_time = 0.0f;
            elapsed = 0.0f;
            brake_time = 0.0f;
            engaged = false;
            active = true;
            r.started = true;
        }
    }

    if (!active) {
        brake_time = 0.0f;
        return idle(r);
    }

    const float d = dt > 0.0f ? dt : 0.0f;
    brake_time = braking ? brake_time + d : 0.0f;
    if (handbrake || charge <= kEmpty || (elapsed >= kBrakeGrace && brake_time >= kBrakeCancel) ||
        charge <= floor + kTolerance) {
        active = false;
        r.started = false;
        return idle(r);
    }
    engaged = engaged || nitro_on;
    if (nitro_on || elapsed < kOffGrace) off_time = 0.0f;
    else off_time += d;
    if (off_time > kTimeout || elapsed > duration + kTimeout) {
        active = false;
        r = idle(r);
        r.spent = !per_tap && engaged;
        return r;
    }
    r.rate = share / std::max(duration, kMinDuration);
    r.strength = strength;
    r.constant = 0.8f;
    r.phase = elapsed < kFreshPhase ? 1 : 0;
    elapsed += d;
    r.active = true;
    return r;
}

float NitroController::burst_progress() const {
    if (!active) return 0.0f;
    return clamp01(elapsed / std::max(duration, kMinDuration));
}

std::optional<NitroSignal> NitroController::charge_signal(float charge) {
    const std::optional<float> previous = has_last_charge ? std::optional<float>(last_charge) : std::nullopt;
    last_charge = charge;
    has_last_charge = true;
    if (!previous || active) return std::nullopt;
    if (charge >= 0.99f && *previous < 0.99f) return NitroSignal::Full;
    const float ready = per_tap ? kTapShare : kFullStart;
    if (*previous < ready && charge >= ready) return NitroSignal::Ready;
    return std::nullopt;
}

}  // namespace dv::session
