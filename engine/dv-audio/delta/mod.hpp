#pragma once
// Zedov UR, the in-game radio: a programme of station idents, cross-faded tracks, DJ subtitle
// cues and ad breaks over four stations, with its own file requests, clip cache and players.
#include "dv-audio/delta/playlist.hpp"
#include "dv-audio/request.hpp"
#include "dv-core/fsm.hpp"
#include "dv-core/json_write.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dv::audio::delta {

struct DeltaClip {
    std::vector<std::int16_t> samples;
    std::uint32_t channels = 1;
    float rate = 8000.0f;
    std::size_t frames() const { return samples.size() / channels; }
};

using SharedDeltaClip = std::shared_ptr<const DeltaClip>;

struct TrackPlayer {
    SharedDeltaClip clip;
    double position = 0.0;
    double step = 1.0;
    float gain = 1.0f;
    float level = 0.0f;
    float target = 0.0f;
    float fade_rate = 0.0f;
    std::uint8_t plays = 0;
    bool looping = false;

    void start(SharedDeltaClip c, float output_rate, float gain, std::uint8_t plays, float fade_in);
    void stop() { clip.reset(); }
    void fade_out(float seconds, float output_rate);
    float remaining(float output_rate) const;
    void render(float* left, float* right, std::uint32_t frames, float block_gain);
};

struct DeltaEvent {
    std::optional<std::uint16_t> current;
    std::optional<std::uint16_t> previous;
    std::uint32_t ms = 0;
    std::uint8_t topic = 255;
    std::uint8_t variant = 0;
    std::uint8_t kind = 0;  // 0 track, 1 dj, 2 adBreak, 3 spot, 4 adEnd, 5 off
    std::uint8_t station = 0;
    std::uint8_t branche = 0;
    std::uint8_t spot = 0;
};

struct DjCue {
    double due = 0.0;
    std::optional<std::uint16_t> current;
    std::optional<std::uint16_t> previous;
    std::uint8_t topic = 255;
};

struct DjContext {
    float speed = 0.0f;
    float night = 0.0f, rain = 0.0f, fog = 0.0f, snow = 0.0f, clouds = 0.0f;
};

// "delta.dj." + topic name + "." + (variant mod line count + 1).
std::string dj_line_key(std::uint8_t topic, std::uint8_t variant);
// Largest absolute sample over both slices, NaN skipped.
float ui_peak(const float* left, const float* right, std::uint32_t n);

class DeltaFm {
public:
    enum Mode : std::uint8_t { Idle = 0, Music = 1, AdBreak = 2 };

    DeltaFm(float rate, std::uint64_t seed);

    void reseed(std::uint64_t seed);
    void set_station(bool on, std::uint8_t station);
    void set_ads(bool on);
    void skip();
    void set_province(std::optional<std::string> name);
    void update(double now, bool audible, bool hold, bool in_chase, const std::optional<DjContext>& context);
    void render(std::uint32_t frames, float* left, float* right, float ui_peak);
    std::optional<DeltaEvent> take_event();
    core::Json now_playing_json(const DeltaEvent& e) const;
    core::Json status_json() const;

    std::vector<std::pair<std::string, std::string>> take_wanted();
    void deliver_f32(const std::string& key, std::uint32_t rate, std::span<const float> samples);
    void deliver(const std::string& key, std::vector<std::int16_t>&& samples, std::uint32_t rate, std::uint32_t channels);
    // The conversion of a decoded file, done by the caller before it takes the engine lock, and
    // the delivery of its result under it; none is a file too short to play.
    static std::optional<DeltaClip> make_clip_f32(std::uint32_t rate, std::span<const float> samples);
    void deliver_clip(const std::string& key, std::optional<DeltaClip>&& clip);
    void file_failed(const std::string& key) { requests_.mark_failed(key, update_clock_); }
    void prune_clips();

    bool track_allowed(std::size_t t) const;
    std::array<std::optional<std::uint16_t>, 3> upcoming_tracks() const;

    Mode mode() const { return mode_; }
    std::uint8_t station() const { return station_; }
    bool on() const { return on_; }
    bool audible() const { return audible_; }
    float level() const { return level_; }
    bool holds_music() const { return players_[0].clip || players_[1].clip || players_[2].clip; }
    bool holds_bed() const { return players_[3].clip != nullptr; }
    std::optional<std::uint16_t> current() const { return current_; }
    const std::array<TrackPlayer, 4>& players() const { return players_; }
    std::size_t clip_count() const { return clips_.size(); }
    bool has_clip(const std::string& key) const { return clips_.contains(key); }
    double audio_clock() const { return audio_clock_; }
    const Manifest& playlist() const { return playlist_; }

private:
    void push_event(const DeltaEvent& e);
    void stop_players();
    void restart();
    bool start_next_track(float fade);
    void schedule_cues(std::uint16_t t, std::optional<std::uint16_t> before);
    void end_ad_break(bool with_jingle);
    enum Jingle : std::uint8_t { Ident = 0, AdIn = 1, AdOut = 2, AdBed = 3 };
    // The cached clip of a jingle of the playlist, if present and loaded.
    SharedDeltaClip jingle_clip(Jingle jingle) const;
    std::uint8_t choose_topic(double now);

    Manifest playlist_;
    // "jingle:" + path of each jingle, made once: the mixer thread looks clips up without
    // building text.
    std::array<std::optional<std::string>, 4> jingle_keys_;
    AudioFileRequests requests_{90.0, 60.0};
    std::optional<std::string> province_;
    std::vector<DeltaEvent> events_;
    std::array<std::optional<DjCue>, 2> cues_;
    std::array<TrackPlayer, 4> players_;  // music A, music B, jingle, bed
    Mode mode_ = Idle;
    std::uint8_t spots_ = 0;
    float ad_timer_ = 0.0f;
    std::unordered_map<std::string, SharedDeltaClip> clips_;
    std::size_t current_player_ = 0;
    double restart_time_ = 0.0;
    DjContext context_;
    double last_chase_ = -INFINITY;
    core::Pcg32 rng_;
    double audio_clock_ = 0.0;
    double update_clock_ = 0.0;
    std::optional<std::uint16_t> current_, previous_;
    float rate_;
    float level_ = 0.0f;
    float level_coef_;
    std::uint32_t cursor_ = 0;
    std::array<std::uint8_t, 4> recent_branches_{255, 255, 255, 255};
    float duck_ = 0.0f;
    float duck_attack_, duck_release_;
    bool on_ = true, audible_ = false, ads_enabled_ = false, after_ads_ = false, welcome_ = true,
         ident_pending_ = true, skip_requested_ = false;
    std::uint8_t last_topic_ = 255;
    std::uint8_t station_ = 2;
    std::uint8_t tracks_since_ads_ = 0;
};

}  // namespace dv::audio::delta
