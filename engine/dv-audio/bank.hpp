#pragma once
// The "granular" engine model: a recording analysed into sites of known rpm and load class, and
// the voice that overlap-adds short grains read from sites near the wanted rpm.
#include "dv-audio/dsp.hpp"
#include "dv-core/fsm.hpp"
#include "dv-audio/wav.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace dv::audio {

struct GrainSite {
    std::optional<std::pair<float, float>> window;
    float time = 0.0f;
    float rpm = 0.0f;
    std::int32_t klass = 0;  // 1 on load, 0 off load
    float level = 0.0f;
};

struct GranularBank {
    SharedPcm sample;
    std::vector<GrainSite> off_load_sites;
    std::vector<GrainSite> on_load_sites;
    std::vector<GrainSite> sites_by_time;
    SharedPcm start_clip;
    SharedPcm stop_clip;
    float min_rpm = 0.0f;
    float max_rpm = 0.0f;
    float duration = 0.0f;
    bool both_classes = false;
    bool has_windows = false;

    static Result<GranularBank> load(std::span<const std::uint8_t> wav, std::span<const std::uint8_t> json);
    std::optional<GrainSite> site_near_time(float t) const;
    const GrainSite& pick_site(float rpm, std::int32_t klass, core::Pcg32& rng) const;
    const GrainSite& pick_site_nearest(float rpm, std::int32_t klass, core::Pcg32& rng) const;
};

using SharedGranularBank = std::shared_ptr<const GranularBank>;

struct Grain {
    double pos = 0.0;
    double step = 1.0;
    std::uint32_t counter = 0;
    std::uint32_t length = 2;
    float gain = 0.0f;
};

class GrainVoice {
public:
    GrainVoice(float rate, float grain_seconds, core::Pcg32 rng);

    void set_bank(SharedGranularBank bank);
    void render(float* out, std::uint32_t n);

    SmoothedParam gain;
    float stretch = 1.6f;
    float pitch = 1.0f;
    float target_rpm = 1.0f;
    std::uint32_t load_class = 1;

    const SharedGranularBank& bank() const { return bank_; }
    float continue_at() const { return continue_at_; }
    const std::vector<Grain>& grains() const { return grains_; }

private:
    void start_grain();

    std::vector<Grain> grains_;
    SharedGranularBank bank_;
    double countdown_ = 0.0;
    core::Pcg32 rng_;
    std::optional<GrainSite> prev_site_;
    float rate_;
    float grain_seconds_;
    float continue_at_ = -1.0f;
};

}  // namespace dv::audio
