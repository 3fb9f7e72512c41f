#pragma once
// The boating game's sound: engines of the boats near the listener, the water around the player's
// boat, splashes, effect tones and clips, and the layered race and menu music with result cues.
#include "dv-audio/dsp.hpp"
#include "dv-audio/mixer.hpp"
#include "dv-audio/request.hpp"
#include "dv-core/fsm.hpp"
#include "dv-audio/wav.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dv::audio {

struct BoatKind {
    std::string_view low;
    std::string_view high;
    float pitch;
};

inline constexpr std::array<BoatKind, 6> BOAT_KINDS = {{
    {"kobbel_lo", "kobbel_hi", 1.0f},
    {"outboard_lo", "outboard_hi", 0.88f},
    {"outboard_lo", "outboard_hi", 1.1f},
    {"jetski", "jetski", 1.0f},
    {"diesel_lo", "diesel_hi", 0.82f},
    {"diesel_lo", "diesel_hi", 1.05f},
}};

struct BoatVoice {
    core::Pcg32 rng;
    Biquad lowpass;
    SmoothedParam throttle, load, gain, fade, pan, doppler;
    std::optional<LoopPlayer> lo, hi;
    double seen_at = 0.0;
    std::uint8_t kind = 0;
    bool loaded = false;

    BoatVoice(std::uint32_t id, std::uint8_t kind, float rate, std::uint64_t seed);
};

struct Tone {
    float left = 0.0f, right = 0.0f;
    float f0 = 0.0f, f1 = 0.0f;
    float duration = 0.0f;
    float elapsed = 0.0f;
    float gain = 0.0f;
    float phase = 0.0f;
    std::uint8_t wave = 0;
};

struct ClipPlay {
    SharedPcm clip;
    double pos = 0.0;
    double step = 1.0;
    float left = 0.0f, right = 0.0f, gain = 0.0f;
};

// A music clip: interleaved 16-bit samples scaled by 2^-15.
struct StereoClip {
    std::vector<std::int16_t> samples;
    std::uint32_t channels = 2;
    double rate = 44100.0;

    std::pair<float, float> frame_at(double t, double loop) const;
};

struct BoatStem {
    std::string_view name;
    float gain;
};

inline constexpr std::array<BoatStem, 5> STEMS = {{
    {"boat-race", 1.0f}, {"boat-leading", 0.3f}, {"boat-turbo", 0.25f}, {"boat-chase", 0.3f}, {"boat-final", 0.3f},
}};

class BoatAudio {
public:
    BoatAudio(float rate, std::uint64_t seed);

    void update(float dt, const Listener& listener, const BoatsInput* input, bool audible);
    void render(std::uint32_t n, std::array<StereoBus, kBusCount>& buses);
    std::vector<std::pair<std::string, std::string>> wanted_files();
    void load_clip(const std::string& name, SharedPcm sample);
    void load_music(const std::string& name, StereoClip clip);
    void file_failed(const std::string& name) { requests_.mark_failed(name, clock_); }

    void play_effect(const std::string& name, const std::optional<Vec3>& position, float gain);
    void play_splash(float gain, const std::optional<Vec3>& position);
    void push_tone(const Tone& t);
    void play_clip(std::string_view name, float left, float right, float gain);
    void update_music(const BoatMusicInput& in);

    // Music state or a pending cue: the mixer keeps the music bus up.
    bool music_active() const { return music_state_ != 0 || cue_.has_value(); }
    const std::map<std::uint32_t, BoatVoice>& voices() const { return voices_; }
    const std::vector<Tone>& tones() const { return tones_; }
    const std::vector<ClipPlay>& plays() const { return plays_; }
    std::uint8_t music_state() const { return music_state_; }
    const std::optional<std::string>& cue() const { return cue_; }
    std::array<bool, 4> latched_layers() const { return layers_; }
    double clock() const { return clock_; }
    bool water_on() const { return water_on_; }

private:
    void place(const std::optional<Vec3>& position, float& left, float& right) const;

    std::vector<Tone> tones_;
    std::vector<ClipPlay> plays_;
    AudioFileRequests requests_{60.0, 60.0};
    std::array<float, 128> scratch_{};
    SmoothedParam low_band_, high_band_, mid_band_, lap_gain_, wash_gain_;
    Biquad band260_, band2400_, band800_;
    std::map<std::string, SharedPcm, std::less<>> clips_;
    std::map<std::uint32_t, BoatVoice> voices_;
    std::map<std::string, StereoClip, std::less<>> music_;
    std::uint64_t seed_;
    double clock_ = 0.0;
    core::Pcg32 rng_;
    std::optional<LoopPlayer> lap_, wash_;
    float rate_;
    Listener listener_;
    float splash_strength_ = 0.0f, splash_timer_ = 0.0f, wash_speed_ = 0.0f;
    bool water_on_ = false, was_airborne_ = false, paused_ = false;

    std::uint8_t music_state_ = 0;
    double music_time_ = 0.0;
    std::int64_t bar_ = -1;
    std::array<bool, 4> layers_{};
    std::uint32_t last_event_ = 0;
    BoatMusicInput input_;
    std::optional<std::string> cue_;
    double cue_time_ = 0.0;
    std::array<SmoothedParam, 5> stems_;
    SmoothedParam menu_gain_, master_, cue_gain_;
};

}  // namespace dv::audio
