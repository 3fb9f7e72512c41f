#pragma once
// Horns of other vehicles: at most two at once, each a granular voice on the horn bank, keyed by
// a horn pattern and placed by distance and pan into the traffic bus.
#include "dv-audio/bank.hpp"
#include "dv-audio/request.hpp"

#include <array>
#include <optional>

namespace dv::audio {

struct HornSlot {
    GrainVoice voice;
    Vec3 position;
    float key = 1.0f;
    float elapsed = 0.0f;
    std::uint8_t pattern = 0;
};

class OtherHorns {
public:
    explicit OtherHorns(float rate);

    void set_bank(SharedGranularBank bank) { bank_ = std::move(bank); }
    void play(const Listener& listener, Vec3 position, std::uint8_t pattern, float pitch);
    void update(const Listener& listener);
    void render(std::uint32_t n, float* left, float* right);

    const std::array<std::optional<HornSlot>, 2>& slots() const { return slots_; }
    std::uint32_t started() const { return started_; }
    std::uint32_t taken_over() const { return taken_over_; }

private:
    std::array<std::optional<HornSlot>, 2> slots_;
    SharedGranularBank bank_;
    std::array<std::pair<float, float>, 2> gains_{};
    core::Pcg32 rng_;
    float rate_;
    std::uint32_t started_ = 0;
    std::uint32_t taken_over_ = 0;
};

// Sound and silence spans of a horn pattern, and the gate at time t.
float horn_gate(std::uint8_t pattern, float t);
float horn_pattern_total(std::uint8_t pattern);

}  // namespace dv::audio
