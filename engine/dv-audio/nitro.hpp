#pragma once
// The nitro boost: a brightening hiss, a rising whine, an ignition burst and thump, and recorded
// flutter and pops on release.
#include "dv-audio/dsp.hpp"
#include "dv-core/fsm.hpp"
#include "dv-audio/shots.hpp"
#include "dv-audio/turbo.hpp"

#include <string_view>
#include <vector>

namespace dv::audio {

class Nitro {
public:
    Nitro(float rate, bool phone, core::Pcg32 rng);

    void install_bank(SharedTurboBank bank) { bank_ = std::move(bank); }
    void update(float dt, bool on, bool half_level, double clock);
    void silence();
    void render(float* out, std::uint32_t n);
    void schedule_clip(std::string_view name, float gain, double clock, float delay);

    const SharedTurboBank& bank() const { return bank_; }
    bool active() const { return active_; }
    bool silenced() const { return silenced_; }
    std::uint32_t starts() const { return starts_; }
    std::uint32_t releases() const { return releases_; }
    const std::vector<ShotSlot>& slots() const { return slots_; }
    const SmoothedParam& tone_freq() const { return tone_freq_; }
    const SmoothedParam& hiss_freq() const { return hiss_freq_; }
    const SmoothedParam& burst_level() const { return burst_level_; }

private:
    std::vector<ShotSlot> slots_;
    SmoothedParam hiss_freq_, hiss_level_, sweep_freq_, burst_level_, tone_freq_, tone_level_, thump_freq_,
        thump_level_, click_level_;
    Biquad hiss_filter_, burst_filter_, click_filter_;
    LoopPlayer noise_;
    SoftKnee limiter_;
    SharedTurboBank bank_;
    float rate_;
    std::uint32_t starts_ = 0;
    std::uint32_t releases_ = 0;
    float elapsed_ = 0.0f;
    float phase1_ = 0.0f;
    float phase2_ = 0.0f;
    bool active_ = false;
    bool silenced_ = true;
    bool phone_;
};

}  // namespace dv::audio
