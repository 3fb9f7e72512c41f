#pragma once
// The soundscape around the listener: a looping bed chosen by place and time of day, three rain
// layers, occasional one-shots, and the game's spoken voice lines; all files come through a
// delivered manifest and a small clip cache.
#include "dv-audio/dsp.hpp"
#include "dv-audio/request.hpp"
#include "dv-core/fsm.hpp"
#include "dv-audio/shots.hpp"
#include "dv-audio/wav.hpp"

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dv::audio {

struct AmbientEntry {
    std::string file;
    std::optional<float> duration;
    bool loop = true;
    float gain = 1.0f;
    std::vector<std::string> places;
    std::string time;
};

struct AmbientManifest {
    std::uint64_t version = 0;
    std::map<std::string, AmbientEntry> loops;  // byte-wise ascending keys
    std::map<std::string, AmbientEntry> shots;

    static Result<AmbientManifest> parse(std::span<const std::uint8_t> json);
};

struct BedPlayer {
    bool fading = false;
    double fade_end = 0.0;
    SmoothedParam gain;
    LoopPlayer player;
};

std::array<float, 3> rain_weights(float rain);

struct PendingVoice {
    std::string name;
    float gain = 1.0f;
    double deadline = 0.0;
};

class Ambience {
public:
    static constexpr std::size_t kMaxClips = 12;

    Ambience(float rate, std::uint64_t seed);

    bool load_manifest(std::span<const std::uint8_t> json);
    void load_file(const std::string& name, Pcm16&& sample);
    void load_file(const std::string& name, SharedPcm sample);
    bool request_file(const std::string& name, double clock);
    void file_failed(const std::string& name, double clock) { requests_.mark_failed(name, clock); }
    SharedPcm clip(std::string_view name) const;
    bool has_clip(std::string_view name) const { return clip(name) != nullptr; }
    std::optional<std::string> manifest_file(std::string_view name) const;
    std::vector<std::string> take_wanted() { return std::exchange(wanted_, {}); }

    void update(double clock, bool active, const AmbientScene& scene);
    void deactivate(double clock);
    bool play_shot(std::string_view name, double clock);
    void play_voice(const std::string& name, float gain, double clock);
    void update_voices(double clock);
    void render(std::uint32_t n, double clock, float* left, float* right);

    bool has_manifest() const { return manifest_.has_value(); }
    bool active() const { return active_; }
    double next_update() const { return next_update_; }
    bool voice_active() const { return !voices_playing_.empty() || !pending_voices_.empty(); }
    const std::optional<std::string>& current_bed() const { return current_bed_; }
    const SmoothedParam& level() const { return level_; }
    const std::array<SmoothedParam, 3>& rain_gain() const { return rain_gain_; }
    const SmoothedParam& rain_cutoff() const { return rain_cutoff_; }
    const std::vector<BedPlayer>& beds() const { return beds_; }
    const std::vector<Shot>& shots_playing() const { return shots_playing_; }
    const std::vector<Shot>& voices_playing() const { return voices_playing_; }
    const std::vector<PendingVoice>& pending_voices() const { return pending_voices_; }
    std::size_t clip_count() const { return clips_.size(); }

private:
    const AmbientEntry* loop_entry(std::string_view name) const;
    const AmbientEntry* shot_entry(std::string_view name) const;
    Shot whole_clip(const SharedPcm& clip, float gain) const;

    std::vector<std::pair<std::string, SharedPcm>> clips_;
    AudioFileRequests requests_{60.0, 60.0};
    std::vector<std::string> wanted_;
    std::vector<BedPlayer> beds_;
    std::vector<Shot> shots_playing_;
    std::vector<Shot> voices_playing_;
    std::vector<PendingVoice> pending_voices_;
    std::optional<std::string> current_bed_;
    SmoothedParam level_;
    std::array<SmoothedParam, 3> rain_gain_;
    SmoothedParam rain_cutoff_;
    Biquad rain_filter_;
    double tram_bell_at_ = 0.0, tram_pass_at_ = 0.0, bike_bell_at_ = 0.0;
    core::Pcg32 rng_;
    std::optional<AmbientManifest> manifest_;
    double next_update_ = 0.0, next_bed_at_ = 0.0, gull_at_ = 0.0, fish_at_ = 0.0, duck_at_ = 0.0, pigeon_at_ = 0.0;
    std::array<std::optional<LoopPlayer>, 3> rain_players_;
    float rate_;
    float last_level_ = -1.0f;
    bool active_ = false;
    bool was_fast_ = false;
};

}  // namespace dv::audio
