#pragma once
// Police radio chatter: transmissions put together from prerecorded clips named by script tokens,
// a small priority queue, clip requests to the host, and a radio chain with squelch and hiss.
#include "dv-audio/dsp.hpp"
#include "dv-audio/request.hpp"
#include "dv-core/fsm.hpp"
#include "dv-audio/wav.hpp"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace dv::audio {

struct RadioPause {
    float seconds = 0.1f;
};
using RadioPart = std::variant<std::string, RadioPause>;

struct RadioMessage {
    std::vector<RadioPart> parts;
    double time = 0.0;
    float level = 0.3f;
    std::uint32_t group = 0;
    bool chained = false;
    bool phone = false;
    std::uint8_t priority = 1;
};

struct RadioClip {
    Pcm16 pcm;
    float rate = 0.0f;
};

struct RadioStats {
    std::uint32_t started = 0;
    std::uint32_t clips_started = 0;
    std::uint32_t dropped = 0;
    std::uint32_t cut_short = 0;
    double last_latency_ms = 0.0;
    double max_latency_ms = 0.0;
    double sum_latency_ms = 0.0;
    std::uint32_t latency_count = 0;
    double max_continuing_latency_ms = 0.0;
};

std::optional<RadioMessage> parse_radio_script(std::string_view text, double clock);
// File key of a spoken line: base-36 FNV-1a over the UTF-16 units of "voice|kind|text".
std::string radio_clip_key(std::string_view voice, std::string_view kind, std::string_view text);
// One sample of the squelch sound `t` seconds into the burst.
float squelch_burst(bool opening, float t, core::Pcg32& rng);

class PoliceRadio {
public:
    enum State : std::uint32_t { Opening = 0, Speaking = 1, Pausing = 2, Closing = 3 };
    // Clips kept at most; the oldest one no transmission needs goes first.
    static constexpr std::size_t kMaxClips = 12;

    explicit PoliceRadio(float rate);

    void play(std::string_view script);
    void prefetch(const std::vector<std::string>& scripts);
    void clip_loaded(const std::string& key, float rate, const std::vector<float>& samples);
    // The trimming and quantising of a decoded clip, done by the caller before it takes the
    // engine lock, and its installation under it; none is an empty delivery (a failure).
    static std::optional<RadioClip> prepare_clip(float rate, const std::vector<float>& samples);
    void install_clip(const std::string& key, std::optional<RadioClip>&& clip);
    void clip_failed(const std::string& key);
    std::vector<std::string> take_urgent_wanted();
    std::vector<std::string> take_prefetch_wanted();
    std::size_t pending_count() const { return queue_.size() + (current_ ? 1 : 0); }
    std::size_t clip_count() const { return clips_.size(); }
    bool talking() const { return current_.has_value(); }
    void render(float* out, std::uint32_t n);

    double max_age = 1.5;
    const RadioStats& stats() const { return stats_; }
    const std::deque<RadioMessage>& queue() const { return queue_; }
    const std::optional<RadioMessage>& current() const { return current_; }
    State state() const { return state_; }
    double clock() const { return clock_; }
    const AudioFileRequests& requests() const { return requests_; }
    bool has_clip(const std::string& key) const { return clips_.contains(key); }

private:
    void request_clips(const RadioMessage& m, bool urgent);
    bool ready(const RadioMessage& m) const;
    bool failed_recently(const std::string& key) const;
    void evict_clips();

    AudioFileRequests requests_{20.0, 60.0};
    std::vector<std::string> urgent_wanted_;
    std::vector<std::string> prefetch_wanted_;
    std::deque<RadioMessage> queue_;
    std::optional<RadioMessage> current_;
    State state_ = Opening;
    float state_time_ = 0.0f;
    std::size_t part_index_ = 0;
    double clip_pos_ = 0.0;
    float pause_len_ = 0.0f;
    float tail_len_ = 0.24f;
    Biquad highpass_, lowpass_, presence_, noise_band_;
    std::unordered_map<std::string, RadioClip> clips_;
    std::vector<std::string> clip_order_;  // oldest delivery first
    std::unordered_set<std::string> prefetching_;
    SoftKnee compressor_;
    core::Pcg32 rng_;
    double clock_ = 0.0;
    double last_play_time_ = -1.0;
    RadioStats stats_;
    float rate_;
    std::uint32_t group_counter_ = 0;
    std::uint32_t last_group_ = 0;
};

}  // namespace dv::audio
