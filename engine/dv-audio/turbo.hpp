#pragma once
// The player car's turbo and exhaust: spool whistle and nitro loops from one shared recording,
// and blow-off, flutter, pop and bang shots driven by a small boost model.
#include "dv-audio/dsp.hpp"
#include "dv-core/fsm.hpp"
#include "dv-audio/shots.hpp"
#include "dv-audio/wav.hpp"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dv::audio {

struct ClipRange {
    float start = 0.0f;
    float duration = 0.0f;
};

struct TurboBank {
    SharedPcm sample;
    std::map<std::string, ClipRange, std::less<>> clips;

    static Result<TurboBank> load(Pcm16&& recording, std::span<const std::uint8_t> json);
};

using SharedTurboBank = std::shared_ptr<const TurboBank>;

struct TurboLayer {
    std::string name;
    LoopPlayer player;
    SmoothedParam gain;
    SmoothedParam pitch;
};

// Turbo strength by vehicle id and engine kind; none for cars without a turbo.
std::optional<float> turbo_amount(std::string_view vehicle_id, std::string_view engine_kind);

class TurboVoice {
public:
    TurboVoice(float rate, bool phone, core::Pcg32 rng);

    void install_bank(SharedTurboBank bank);
    void set_vehicle(std::string_view vehicle_id, std::string_view engine_kind, double now);
    void update(float dt, float throttle, float rpm_fraction, std::int32_t gear, bool nitro, double now);
    void reset(double now);
    void trigger(std::string_view kind, float gain, double now, float delay);
    void set_layer(std::string_view name, float gain, float pitch);
    void render(float* out, std::uint32_t n);

    float boost() const { return boost_; }
    float amount() const { return amount_; }
    bool armed() const { return armed_; }
    const std::vector<ShotSlot>& slots() const { return slots_; }
    const std::vector<TurboLayer>& layers() const { return layers_; }
    const SharedTurboBank& bank() const { return bank_; }

private:
    std::vector<ShotSlot> slots_;
    std::vector<TurboLayer> layers_;
    std::string vehicle_key_;
    std::vector<float> scratch_;
    SmoothedParam master_gain_;
    Biquad shelf_;
    Biquad lowpass_;
    core::Pcg32 rng_;
    double next_blowoff_ = 0.0, next_pop_ = 0.0, next_bang_ = 0.0;
    double pop_window_end_ = 0.0;
    std::array<std::uint32_t, 4> last_variant_{};
    SoftKnee compressor_;
    SharedTurboBank bank_;
    float rate_;
    float boost_ = 0.0f;
    float spool_rate_ = 0.0f;
    float amount_ = 0.0f;
    float last_rpm_fraction_ = 0.0f;
    bool phone_;
    bool started_ = false;
    bool armed_ = false;
    std::int32_t last_gear_ = 0;
};

}  // namespace dv::audio
