#pragma once
// The bookkeeping every small named state machine shares (where it is, where it came from, why and
// when it moved, how often), one process-wide transition listener, and the game's deterministic
// random generator.
#include "dv-core/json_write.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

namespace dv::core {

// The part of a machine that does not depend on its state type; the listener sees this.
struct FsmRecord {
    const char* name = "";
    const char* from = "";
    const char* state = "";
    const char* why = "";
    double since = 0.0;
    std::uint32_t transitions = 0;

    // {"from","since","state","why"}; owners may add members of their own.
    Json status_json() const;
};

using TransitionHook = void (*)(const FsmRecord&);

// Installs the listener when none is installed yet; the first install wins.
void set_transition_hook(TransitionHook hook);
// The engine's listener: "[fsm] host: Idle -> Fetching (init) t=3.3" on the log.
void log_transition(const FsmRecord& machine);

namespace detail {
void notify_transition(const FsmRecord& machine);
}

// S supplies its display names through `fsm_state_name(S) -> const char*` (found by lookup in S's
// namespace); the name may depend on the variant only, never on data the value carries.
template <class S>
struct Fsm : FsmRecord {
    S current;

    Fsm(const char* machine_name, S initial) : current(std::move(initial)) {
        name = machine_name;
        from = state = fsm_state_name(current);
    }

    void go(S next, const char* reason, double now_s) {
        const char* next_name = fsm_state_name(next);
        if (std::string_view(next_name) != std::string_view(state)) {
            from = state;
            state = next_name;
            why = reason;
            since = now_s;
            ++transitions;
            detail::notify_transition(*this);
        }
        current = std::move(next);
    }
};

// PCG-XSH-RR 64/32 (pcg32). Every draw advances the state by exactly one step.
struct Pcg32 {
    static constexpr std::uint64_t kMultiplier = 0x5851f42d4c957f2dULL;
    static constexpr std::uint64_t kDefaultStream = 0xda3e39cb94b95bdbULL;

    std::uint64_t state = 0;
    std::uint64_t increment = 1;

    static constexpr Pcg32 make(std::uint64_t seed, std::uint64_t stream) {
        Pcg32 g;
        g.increment = (stream << 1) | 1u;
        g.state = (seed + g.increment) * kMultiplier + g.increment;
        return g;
    }
    static constexpr Pcg32 from_seed(std::uint64_t seed) { return make(seed, kDefaultStream); }

    constexpr std::uint32_t next_u32() {
        const std::uint64_t old = state;
        state = old * kMultiplier + increment;
        const auto x = static_cast<std::uint32_t>(((old >> 18) ^ old) >> 27);
        const auto r = static_cast<std::uint32_t>(old >> 59);
        return (x >> r) | (x << ((32 - r) & 31));
    }
    // 24 significant bits in [0, 1 - 2^-24].
    constexpr float next_f32() { return static_cast<float>(next_u32() >> 8) * 5.9604645e-8f; }
    // Multiply-shift without rejection; n = 0 gives 0.
    constexpr std::uint32_t below(std::uint32_t n) {
        return static_cast<std::uint32_t>((std::uint64_t{next_u32()} * n) >> 32);
    }
    constexpr float range_f32(float lo, float hi) {
        const float f = next_f32();
        const float span = hi - lo;
        const float scaled = f * span;
        return scaled + lo;
    }
    constexpr bool chance(float p) { return p > next_f32(); }
};

}  // namespace dv::core
