#pragma once
// The mixer: nine stereo buses with levels and scene gains, the reverb send, output equalisers
// (ordinary or phone speaker), the compressor, master gain and soft clip; and the mix settings.
#include "dv-audio/compressor.hpp"
#include "dv-audio/dsp.hpp"
#include "dv-audio/galm.hpp"
#include "dv-core/json_write.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace dv::audio {

inline constexpr std::uint32_t kBlock = 128;
inline constexpr std::size_t kBusCount = 9;

// The nine buses, in mixing order.
namespace bus {
enum : std::uint8_t { Engine = 0, Traffic = 1, Fx = 2, Sirens = 3, Ui = 4, Radio = 5, Music = 6, Delta = 7, Ambience = 8 };
}

struct StereoBus {
    std::array<float, kBlock> left{};
    std::array<float, kBlock> right{};
};

struct MixSettings {
    float master = 0.8f;
    float motor = 0.8f;
    float fx = 0.8f;
    float radio = 0.85f;
    float music = 0.7f;
    float ambience = 0.7f;
    float delta = 0.45f;
    std::uint8_t delta_station = 2;
    bool mute = false;
    bool ambience_enabled = true;
    bool reverb = true;
    bool loops = true;
    bool delta_on = true;

    // The stored settings document, keys in their fixed order.
    std::string to_json() const;
};

struct MixSettingsPatch {
    std::optional<float> master, motor, fx, radio, music, ambience, delta;
    std::optional<std::uint8_t> delta_station;
    std::optional<bool> mute, ambience_enabled, reverb, loops, delta_on;
};

// Where saved settings go ("velmar.mix").
using SettingsStore = std::function<void(const std::string& key, const std::string& value)>;

// What the scene gains follow, gathered by the engine once per frame.
struct SceneInputs {
    bool voice = false;
    bool chatter = false;
    bool in_chase = false;
    bool paused = false;
    float nearest_loop = INFINITY;
    bool boat_music = false;
    bool delta_audible = false;
    float delta_level = 0.0f;
    bool delta_music_clip = false;
    bool delta_bed_clip = false;
};

class Mixer {
public:
    Mixer(float rate, const MixSettings& settings);

    void apply_levels(float time);
    void apply_patch(const MixSettingsPatch& patch, const SettingsStore* store);
    void set_scene_gains(const SceneInputs& in);
    // Mixes the buses' first n frames into 2n interleaved floats.
    void mix(std::uint32_t n, float* out);
    // Returns whether the flag changed; `phone` gates turning on.
    void set_route(bool on);

    std::array<StereoBus, kBusCount> buses;
    Galm galm;

    const MixSettings& settings() const { return settings_; }
    bool route() const { return route_; }
    float route_ramp() const { return ramp_; }
    const SmoothedParam& level(std::size_t bus) const { return level_[bus]; }
    const SmoothedParam& scene(std::size_t bus) const { return scene_[bus]; }
    const SmoothedParam& master() const { return master_; }
    const Compressor& compressor() const { return comp_; }
    void clear_buses();

    // Filter and reverb states reset because they were no longer finite.
    std::uint32_t heals() const { return heals_; }

private:
    float bus_level(std::size_t bus) const;
    void heal_state(bool block_finite);
    void set_scene(std::size_t bus, float target, float time);

    MixSettings settings_;
    std::array<SmoothedParam, kBusCount> level_;
    std::array<SmoothedParam, kBusCount> scene_;
    SmoothedParam master_;
    std::array<Biquad, 3> eq_[2];        // ordinary, per channel
    std::array<Biquad, 3> speaker_[2];   // speaker, per channel
    Biquad route_pre_[2], route_post_[2];
    Compressor comp_;
    std::array<float, kBlock> sum_l_{}, sum_r_{}, send_{}, ramp_values_{};
    float ramp_ = 0.0f;
    float ramp_step_ = 0.0f;
    float rate_;
    std::uint32_t heals_ = 0;
    bool route_ = false;
};

inline constexpr std::array<float, kBusCount> kSendWeights = {0.65f, 0.65f, 0.7f, 0.65f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace dv::audio
