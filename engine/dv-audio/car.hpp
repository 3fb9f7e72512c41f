#pragma once
// Everything the player's vehicle sounds like, and the engines of the nearest traffic: the engine
// in either model, start/stop, tyres, road and weather layers, landing thumps, squeal, horn,
// crashes and named one-shots, and up to four traffic engines.
#include "dv-audio/bank.hpp"
#include "dv-audio/dsp.hpp"
#include "dv-audio/loops.hpp"
#include "dv-audio/mixer.hpp"
#include "dv-audio/profiles.hpp"
#include "dv-audio/request.hpp"
#include "dv-audio/shots.hpp"
#include "dv-audio/turbo.hpp"
#include "dv-audio/wav.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dv::audio {

// How the player's engine is voiced per profile.
struct EngineVoiceTuning {
    std::optional<float> redline_override;
    std::string_view bank;
    float rpm_scale;
    float body_db;
    float top_db;
    float intake;
    float darken_db;
    bool electric;
    bool has_loops;
};

inline const std::array<EngineVoiceTuning, 11> ENGINE_VOICE_TUNING = {{
    {6200.0f, "petrol4", 1.0f, 0.5f, 0.0f, 0.09f, 2.5f, false, true},
    {6800.0f, "turbo4", 1.0f, 2.0f, 0.5f, 0.12f, 8.0f, false, true},
    {6200.0f, "v6", 1.0f, 1.5f, -1.0f, 0.10f, 4.0f, false, true},
    {4600.0f, "diesel4", 1.0f, 1.0f, -1.0f, 0.09f, 2.0f, false, true},
    {4400.0f, "van", 1.0f, 2.0f, -1.5f, 0.08f, 1.5f, false, true},
    {2050.0f, "tractor", 1.0f, 2.0f, -5.0f, 0.04f, 0.0f, false, false},
    {6600.0f, "v8", 1.0f, 1.5f, -0.5f, 0.13f, 5.5f, false, true},
    {std::nullopt, "ev", 1.0f, -1.0f, -6.0f, 0.0f, 0.0f, true, false},
    {6800.0f, "v8", 1.0f, 2.0f, -1.0f, 0.11f, 7.0f, false, true},
    {7200.0f, "six", 1.0f, 1.5f, -0.5f, 0.11f, 3.5f, false, true},
    {7000.0f, "petrol4", 1.2f, -3.0f, 1.0f, 0.06f, 3.0f, false, false},
}};

// Whine level of an electric drive from speed, throttle and brake.
float ev_whine_level(float speed, float throttle, float brake);
// Guessed gear and rpm of a traffic car from its speed (five-speed box).
std::pair<std::uint64_t, float> traffic_gear(float speed, std::uint64_t gear, float shift_rpm, float idle);

struct PlayerContact {
    bool present = false;
    Vec3 position;
    float speed = 0.0f;
};

struct LandingThump {
    SmoothedParam freq;
    SmoothedParam gain;
    float phase = 0.0f;
    std::uint32_t left = 0;
};

struct GlassPartial {
    float phase = 0.0f;
    float freq = 0.0f;
    float start = 0.0f;
};

struct GlassBurst {
    std::array<GlassPartial, 5> partials{};
    LoopPlayer noise;
    Biquad highpass;
    SmoothedParam gain;
    float age = 0.0f;
};

struct TrafficEngineVoice {
    GrainVoice grain;
    LoopVoice engine_loop;
    bool active = false;
    std::uint32_t vehicle = 0;
    bool has_speed = false;
    float last_speed = 0.0f;
    SmoothedParam loop_gain;
    SmoothedParam tyre_gain;
    SmoothedParam tone;
    SmoothedParam gain;
    SmoothedParam pan;
    Biquad lowpass;
    std::optional<LoopPlayer> tyres;
    std::uint64_t gear = 1;
    float tyre_rate = 1.0f;
    float vehicle_pitch = 1.0f;
    float shift_rpm = 2400.0f;
    float rpm = 900.0f;
    float load = 0.0f;
    std::uint16_t profile = 0;
    bool uses_loop = false;
    bool electric = false;

    TrafficEngineVoice(float rate, core::Pcg32 rng);
};

// Among the active voices whose vehicle is not among the first n candidates, the one whose vehicle
// comes latest in the candidate list.
std::optional<std::size_t> pick_traffic_voice_to_steal(std::span<const TrafficEngineVoice> voices,
                                                       std::span<const std::pair<std::uint64_t, float>> candidates,
                                                       std::span<const NearbyVehicle> vehicles, std::size_t n);

// The frame values the car keeps between updates.
struct CarFrameState {
    std::uint32_t vehicle_serial = 0;
    float jolt = 0.0f;
    float rain = 0.0f;
    std::uint8_t target_gear = 0;
    bool paused = false;
    bool shifting = false;
    bool loops_setting = true;
};

class CarSound {
public:
    CarSound(float rate, bool phone, core::Pcg32 rng);

    void install_loop_bank(const std::string& name, SharedLoopBank bank);
    void install_grain_bank(const std::string& name, SharedGranularBank bank);
    void install_clip(const std::string& name, SharedPcm clip);

    void set_frame(const CarFrameState& s) { frame_ = s; }
    void set_horn_held(bool on) { horn_held_ = on; }
    void update(float dt, double now, bool audible, const Listener& listener, std::span<const NearbyVehicle> vehicles,
                const PlayerInput* player, TurboVoice& turbo);
    void render(std::uint32_t n, std::array<StereoBus, kBusCount>& buses, const float* turbo, const float* nitro);
    void silence(double now, TurboVoice& turbo);

    void crash(Vec3 position, float strength, const PlayerContact& contact);
    bool play_named(const Listener& listener, std::string_view name, const std::optional<Vec3>& position, float gain,
                    float pitch);
    void push_one_shot(Shot shot, float gain_left, float gain_right);
    void glass_burst(float strength);
    void play_engine_shot(bool start, std::uint16_t profile);

    // Inspection for tests and status.
    const SmoothedParam& engine_gain() const { return engine_gain_; }
    const SmoothedParam& shift_gain() const { return shift_gain_; }
    const SmoothedParam& loop_tone() const { return loop_tone_; }
    const SmoothedParam& car_gain() const { return car_gain_; }
    const SmoothedParam& road_gain() const { return road_gain_; }
    const SmoothedParam& tyre_gain() const { return tyre_gain_; }
    const SmoothedParam& tread_rate() const { return tread_rate_; }
    const GrainVoice& engine_on() const { return engine_on_; }
    const GrainVoice& engine_off() const { return engine_off_; }
    const GrainVoice& squeal() const { return squeal_; }
    const GrainVoice& horn() const { return horn_; }
    const LoopVoice& engine_loop() const { return engine_loop_; }
    const std::optional<Shot>& engine_shot() const { return engine_shot_; }
    const std::vector<Shot>& one_shots() const { return one_shots_; }
    const std::vector<GlassBurst>& bursts() const { return bursts_; }
    const std::vector<LandingThump>& thumps() const { return thumps_; }
    const std::vector<TrafficEngineVoice>& traffic() const { return traffic_; }
    const std::optional<LoopPlayer>& tyres_slot() const { return tyres_; }
    bool has_clip(std::string_view name) const { return clips_.contains(std::string(name)); }
    bool profile_applied() const { return profile_applied_; }
    bool use_loops() const { return use_loops_; }
    bool start_played() const { return start_played_; }
    float rpm_fraction() const { return rpm_fraction_; }
    float load() const { return load_; }
    float jolt_level() const { return jolt_level_; }
    const Biquad& body_shelf() const { return body_shelf_; }

private:
    void update_traffic(float dt, const Listener& listener, std::span<const NearbyVehicle> vehicles);
    void assign_traffic(TrafficEngineVoice& v, const NearbyVehicle& e);
    void update_player(float dt, double now, const Listener& listener, const NearbyVehicle& entry,
                       const PlayerInput& in, TurboVoice& turbo);
    void update_layers(float dt, const NearbyVehicle& entry, const PlayerInput& in, float throttle, float near);
    void update_horn(std::uint16_t profile, const PlayerInput& in);
    void release_engine_shot();
    void render_engine(std::uint32_t n);
    void render_road(std::uint32_t n, float* car);
    void render_whine(std::uint32_t n, float* car);
    void render_traffic(std::uint32_t n, StereoBus& bus);
    Shot clip_shot(const SharedPcm& clip, float gain, float pitch) const;

    float rate_;
    bool phone_;
    core::Pcg32 rng_;
    double clock_ = 0.0;
    CarFrameState frame_;

    SharedPcm noise_;  // made first: the voices' seeds are drawn after it
    GrainVoice engine_on_, engine_off_, squeal_, klinkers_, horn_;
    LoopVoice ev_voice_, engine_loop_;
    std::optional<Shot> engine_shot_;
    std::vector<Shot> one_shots_;
    std::vector<GlassBurst> bursts_;
    std::vector<LandingThump> thumps_;
    std::vector<TrafficEngineVoice> traffic_;
    std::vector<std::pair<std::uint64_t, float>> candidates_;
    LoopPlayer road_noise_, rumble_noise_, splash_noise_;
    std::optional<LoopPlayer> tyres_, tyres_gravel_, tyres_grass_, rain_roof_, wind_;

    std::unordered_map<std::string, SharedGranularBank> grain_banks_;
    std::unordered_map<std::string, SharedPcm> clips_;
    std::unordered_map<std::string, SharedLoopBank> loop_banks_;

    SmoothedParam car_gain_, traffic_gain_, fx_gain_, engine_gain_, road_band_, road_gain_, gravel_gain_, grass_gain_,
        rain_gain_, ev_gain_, ev_tone_, ev_notch_, tyre_tone_, tyre_rate_, tyre_gain_, tread_rate_, tread_depth_,
        wind_tone_, wind_gain_, rumble_band_, rumble_gain_, shift_gain_, intake_band_, intake_gain_, darken_,
        loop_tone_, splash_band_, splash_gain_;

    Biquad body_shelf_, top_shelf_, road_filter_, ev_lowpass_a_, ev_lowpass_b_, ev_notch_filter_, tyre_filter_,
        wind_filter_, rumble_filter_, intake_filter_, rasp_peak_, rasp_lowpass_, loop_lowpass_, water_lowpass_,
        water_shelf_, splash_filter_;

    float tread_phase_ = 0.0f;
    float darken_db_ = 0.0f;
    float submersion_ = 0.0f;

    bool profile_applied_ = false;
    std::uint16_t applied_profile_ = 0;
    bool applied_loops_ = false;
    bool use_loops_ = false;
    float rpm_fraction_ = 0.0f;
    bool rpm_fraction_set_ = false;
    float slow_fraction_ = 0.0f;
    float load_ = 0.0f;
    float last_speed_ = 0.0f;
    bool last_speed_set_ = false;
    std::uint8_t last_gear_ = 0;
    bool was_shifting_ = false;
    double shift_cooldown_ = 0.0;
    double limiter_cooldown_ = 0.0;
    double blip_until_ = 0.0;
    bool start_played_ = false;
    std::uint16_t start_profile_ = 0;
    std::uint32_t start_serial_ = 0;

    float jolt_level_ = 0.0f;
    float last_height_ = 0.0f;
    float fall_speed_ = 0.0f;
    bool was_airborne_ = false;
    bool horn_on_ = false;
    bool horn_held_ = false;
    double crash_cooldown_ = 0.0;

    std::array<float, kBlock> engine_scratch_{};
    std::array<float, kBlock> horn_scratch_{};
};

}  // namespace dv::audio
