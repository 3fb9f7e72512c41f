#pragma once
// Touch nitro: a tap on the nitro button starts a burst that uses all of the charge (full mode) or
// at most a third of it (per-tap mode), and ends by itself.
#include <cstdint>
#include <optional>

namespace dv::session {

// What one controller step asks of the game and the touch controls.
struct NitroStep {
    float rate = 0.0f;      // charge used per second by the running burst
    float strength = 0.0f;  // thrust strength of the running burst
    float constant = 0.8f;  // always 0.8
    std::uint8_t phase = 2;  // 1 in the first 0.1 s of a burst, 0 after, 2 without a burst
    bool active = false;    // a burst ran in this step
    bool started = false;   // a burst started in this step
    bool refused = false;   // a new tap found the charge too low
    bool spent = false;     // a full burst timed out after burning nitro: the caller empties the charge
};

enum class NitroSignal : std::uint8_t { Ready = 0, Full = 1 };

// The one-byte form of a signal: its index, or 2 for none.
std::uint8_t nitro_signal_byte(std::optional<NitroSignal> signal);

struct NitroController {
    bool has_last_charge = false;
    float last_charge = 0.0f;  // charge seen by the previous charge_signal
    float off_time = 0.0f;     // seconds of the burst with the game's nitro off, after a short grace
    float elapsed = 0.0f;      // seconds since the burst started
    float duration = 0.0f;     // planned length of the burst
    float share = 0.0f;        // part of the charge the burst may use
    float strength = 0.0f;
    float floor = 0.0f;        // charge at which the burst has used its share
    float brake_time = 0.0f;   // seconds the brake has been held without a break during the burst
    bool per_tap = false;      // kept by reset
    bool active = false;
    bool pressed = false;      // the button was down in the previous step
    bool engaged = false;      // the game reported its nitro on during this burst

    // Clears everything but the mode.
    void reset();
    NitroStep step(bool button, float charge, bool nitro_on, bool braking, bool handbrake, float dt);
    // Share of the running burst's planned length gone by, 0..1; 0 without a burst.
    float burst_progress() const;
    // Ready when the charge crosses the level of one burst, full when it reaches 0.99; none on the
    // first call and while a burst runs.
    std::optional<NitroSignal> charge_signal(float charge);
};

}  // namespace dv::session
