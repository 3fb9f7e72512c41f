#pragma once
// The audio engine: every voice, the mixer and the sample clock behind one record. The session
// feeds it frames, requests and delivered files; the mixer thread asks it for interleaved float
// stereo. Both go through one lock around the whole record, held by the caller.
#include "dv-audio/ambient.hpp"
#include "dv-audio/bank.hpp"
#include "dv-audio/boats.hpp"
#include "dv-audio/delta/mod.hpp"
#include "dv-audio/car.hpp"
#include "dv-audio/loops.hpp"
#include "dv-audio/mixer.hpp"
#include "dv-audio/nitro.hpp"
#include "dv-audio/heli.hpp"
#include "dv-audio/other_horns.hpp"
#include "dv-audio/radio.hpp"
#include "dv-audio/request.hpp"
#include "dv-audio/siren.hpp"
#include "dv-audio/turbo.hpp"
#include "dv-audio/ui_sfx.hpp"
#include "dv-audio/wav.hpp"

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dv::audio {

struct AudioConfig {
    std::uint64_t seed = 7;
    std::uint32_t sample_rate = 48000;
    bool phone = false;
};

// Delivered files are parsed by the free loaders (LoopBank::load, GranularBank::load, parse_wav,
// TurboBank::load) without the engine lock, and handed over with the install_* operations under
// it, so that parsing never holds up the mixer thread. The load_* operations do both in one call.
class AudioEngine {
public:
    explicit AudioEngine(const AudioConfig& config);

    // Interleaved left, right; an odd last float is left untouched.
    void render(std::span<float> out);
    void update(float dt, const AudioFrame& frame);
    void request(const AudioRequest& req);

    Result<void> load_siren(std::span<const std::uint8_t> wav);
    Result<void> load_clip(const std::string& name, std::span<const std::uint8_t> wav);
    Result<void> load_bank(const std::string& name, std::span<const std::uint8_t> wav, std::span<const std::uint8_t> json);
    Result<void> load_loop_bank(const std::string& name, std::span<const std::uint8_t> wav,
                                std::span<const std::uint8_t> json);
    Result<void> load_turbo_bank(Pcm16&& samples, std::span<const std::uint8_t> json);

    void install_siren(SharedPcm clip);
    void install_clip(const std::string& name, SharedPcm clip);
    void install_bank(const std::string& name, SharedGranularBank bank);
    void install_loop_bank(const std::string& name, SharedLoopBank bank);
    void install_turbo_bank(SharedTurboBank bank);

    Result<void> load_boat_clip(const std::string& name, std::span<const std::uint8_t> wav);
    void deliver_ambient_clip(const std::string& name, SharedPcm clip);
    bool load_ambient_manifest(std::span<const std::uint8_t> json);
    void ambient_file_failed(const std::string& name);
    // Wanted ambience files with their manifest paths; names the manifest lost are dropped.
    std::vector<std::pair<std::string, std::string>> take_wanted();
    std::vector<std::pair<std::string, std::string>> take_boat_wanted() { return boats_.wanted_files(); }
    bool ambient_scene_due() const;

    void apply_settings(const MixSettingsPatch& patch, const SettingsStore* store = nullptr);
    void set_reverb(bool on);
    void set_engine_model(bool loops);
    void set_speaker_route(bool on);
    void set_delta(bool on, float level, std::uint8_t station);
    void set_hour(float hour) {
        if (std::isfinite(hour)) hour_ = hour;
    }

    bool echo_probe_due() const;
    // Engine clock in seconds: frames rendered over the requested rate.
    double clock() const;
    // Nearest switched-on looping source to the listener; +infinity without one.
    float nearest_active_loop_source(const AudioFrame& frame) const;

    const Mixer& mixer() const { return mixer_; }
    Mixer& mixer() { return mixer_; }
    const CarSound& car() const { return car_; }
    const TurboVoice& turbo() const { return turbo_; }
    const Nitro& nitro() const { return nitro_; }
    const OtherHorns& other_horns() const { return other_horns_; }
    const Sirens& sirens() const { return siren_; }
    const Helicopter& helicopter() const { return heli_; }
    PoliceRadio& police_radio() { return police_radio_; }
    const PoliceRadio& police_radio() const { return police_radio_; }
    Ambience& ambience() { return ambient_; }
    const Ambience& ambience() const { return ambient_; }
    BoatAudio& boats() { return boats_; }
    const BoatAudio& boats() const { return boats_; }
    UiSfx& ui_sfx() { return ui_sfx_; }
    delta::DeltaFm& delta_fm() { return delta_fm_; }
    const delta::DeltaFm& delta_fm() const { return delta_fm_; }
    bool ambient_active() const { return ambient_active_; }
    const std::vector<std::uint32_t>& active_loops() const { return active_loops_; }
    const PlayerContact& player_contact() const { return player_contact_; }
    const Listener& listener() const { return listener_; }
    std::uint64_t samples_rendered() const { return samples_rendered_; }
    float rate() const { return rate_; }
    std::uint32_t missed_one_shots() const { return missed_one_shots_; }

private:
    void update_finite(float dt, const AudioFrame& frame);

    float rate_;
    Mixer mixer_;
    CarSound car_;
    TurboVoice turbo_;
    Nitro nitro_;
    Sirens siren_;
    PoliceRadio police_radio_;
    Ambience ambient_;
    BoatAudio boats_;
    UiSfx ui_sfx_;
    delta::DeltaFm delta_fm_;
    std::vector<std::uint32_t> active_loops_;
    std::vector<AudioSource> sounding_;  // kept so that a frame allocates nothing once warm
    OtherHorns other_horns_;
    std::optional<AmbientScene> ambient_scene_;
    Helicopter heli_;
    std::uint64_t samples_rendered_ = 0;
    PlayerContact player_contact_;
    std::uint32_t sample_rate_;
    float hour_ = 12.0f;
    Listener listener_;
    bool ambient_active_ = false;
    bool phone_;
    std::uint32_t missed_one_shots_ = 0;
    std::array<float, kBlock> turbo_scratch_{};
    std::array<float, kBlock> nitro_scratch_{};
    std::array<float, kBlock> radio_scratch_{};
};

}  // namespace dv::audio
