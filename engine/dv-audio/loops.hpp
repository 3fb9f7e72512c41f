#pragma once
// The "loops" engine model: a bank of five steady-rpm loops cut from one recording, and the voice
// that crossfades them by rpm and blends an on-load and a low-passed off-load mix.
#include "dv-audio/dsp.hpp"
#include "dv-audio/wav.hpp"
#include "dv-data/typed_read.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dv::audio {

struct LoopSpan {
    float start = 0.0f;
    float end = 0.0f;
    float rpm = 0.0f;
};

struct LoopBank {
    std::optional<std::string> source_car;
    SharedPcm sample;
    SharedPcm start_clip;  // null when the bank has none
    SharedPcm stop_clip;
    std::array<LoopSpan, 5> loops{};
    float idle = 0.0f;
    float redline = 0.0f;

    static Result<LoopBank> load(std::span<const std::uint8_t> wav, std::span<const std::uint8_t> json);
};

using SharedLoopBank = std::shared_ptr<const LoopBank>;

// The start-up or shut-down event of a bank document, in seconds of the recording.
struct EventJson {
    float start = 0.0f;
    float duration = 0.0f;
};

// The "events" member of the loop and granular bank documents; absent or null means none.
struct EventsJson {
    std::optional<EventJson> start;
    std::optional<EventJson> stop;
};

struct EventClips {
    SharedPcm start;  // null when the document has none or it spans nothing
    SharedPcm stop;
};

// The events of a bank document cut from its recording.
EventClips cut_events(const SharedPcm& recording, const std::optional<EventsJson>& events);

struct LoopLayer {
    LoopPlayer player;
    SmoothedParam pitch;
    SmoothedParam gain;
    float rpm = 0.0f;
};

std::array<float, 5> loop_weights(const std::array<LoopSpan, 5>& loops, float rpm);

class LoopVoice {
public:
    explicit LoopVoice(float rate);

    void set_bank(SharedLoopBank bank);
    void update(float rpm, float load);
    // Adds n samples to `out`.
    void render(float* out, std::uint32_t n);
    // A fading tail, or layers with a master level or target above 1e-5.
    bool audible() const;

    SmoothedParam master_gain;
    const std::vector<LoopLayer>& layers() const { return layers_; }
    const SharedLoopBank& bank() const { return bank_; }
    bool has_tail() const { return !tail_.empty(); }
    const SmoothedParam& dry_gain() const { return dry_gain_; }
    const SmoothedParam& filtered_gain() const { return filtered_gain_; }

private:
    std::vector<LoopLayer> layers_;
    std::vector<LoopLayer> tail_;
    std::uint32_t tail_left_ = 0;
    std::uint32_t tail_length_ = 0;
    float tail_dry_ = 0.0f;
    float tail_filtered_ = 0.0f;
    SmoothedParam dry_gain_;
    SmoothedParam filtered_gain_;
    Biquad tone_;
    SharedLoopBank bank_;
    float rate_;
};

}  // namespace dv::audio

namespace dv::data {

template <>
struct RecordDecl<audio::EventJson> {
    static constexpr std::string_view name = "EventJson";
    static constexpr auto fields = std::tuple{field("start", &audio::EventJson::start, Required),
                                              field("duration", &audio::EventJson::duration, Required)};
};

template <>
struct RecordDecl<audio::EventsJson> {
    static constexpr std::string_view name = "EventsJson";
    static constexpr auto fields =
        std::tuple{field("start", &audio::EventsJson::start), field("stop", &audio::EventsJson::stop)};
};

}  // namespace dv::data
