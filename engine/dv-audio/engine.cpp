#include "dv-audio/engine.hpp"

#include "dv-audio/boom.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace dv::audio {

namespace {

float effective_rate(std::uint32_t requested) { return static_cast<float>(std::max<std::uint32_t>(requested, 8000)); }

}  // namespace

AudioEngine::AudioEngine(const AudioConfig& config)
    : rate_(effective_rate(config.sample_rate)),
      mixer_(rate_, MixSettings{}),
      car_(rate_, config.phone, core::Pcg32::make(config.seed, 12)),
      turbo_(rate_, config.phone, core::Pcg32::make(config.seed, 11)),
      nitro_(rate_, config.phone, core::Pcg32::from_seed(config.seed)),
      siren_(rate_),
      police_radio_(rate_),
      ambient_(rate_, config.seed),
      boats_(rate_, config.seed),
      ui_sfx_(rate_, config.seed),
      delta_fm_(rate_, config.seed),
      other_horns_(rate_),
      heli_(rate_),
      sample_rate_(config.sample_rate),
      phone_(config.phone) {
    const float clip_rate = std::min(rate_, 24000.0f);
    car_.install_clip("boom", share(synth_boom(clip_rate, 2.8f, 1.0f, 1)));
    car_.install_clip("boom_small", share(synth_boom(clip_rate, 1.4f, 0.5f, 2)));
    car_.install_clip("tyre_pop", share(synth_tyre_pop(clip_rate, 1.4f, 3)));
    car_.install_clip("siren_tick", share(synth_siren_tick(clip_rate)));
    if (phone_) {
        MixSettingsPatch p;
        p.radio = 1.0f;
        mixer_.apply_patch(p, nullptr);
        police_radio_.max_age = 2.5;
    }
}

namespace {

// Decaying filters and envelopes sink into denormal floats, which the FPU handles many times
// slower; the mixer's thread renders with them flushed to zero and gets its own mode back after.
class FlushDenormals {
public:
#if defined(__SSE__)
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
    ~FlushDenormals() { _mm_setcsr(saved_); }

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved_;
#endif
};

}  // namespace

double AudioEngine::clock() const {
    const double divisor = sample_rate_ > 0 ? static_cast<double>(sample_rate_) : static_cast<double>(rate_);
    return static_cast<double>(samples_rendered_) / divisor;
}

void AudioEngine::render(std::span<float> out) {
    const FlushDenormals flush;
    const std::size_t frames = out.size() / 2;
    std::size_t done = 0;
    while (done < frames) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kBlock, frames - done));
        mixer_.clear_buses();
        turbo_scratch_.fill(0.0f);
        nitro_scratch_.fill(0.0f);
        turbo_.render(turbo_scratch_.data(), n);
        nitro_.render(nitro_scratch_.data(), n);
        car_.render(n, mixer_.buses, turbo_scratch_.data(), nitro_scratch_.data());
        auto& b = mixer_.buses;
        other_horns_.render(n, b[bus::Traffic].left.data(), b[bus::Traffic].right.data());
        siren_.render(b[bus::Sirens].left.data(), b[bus::Sirens].right.data(), n);
        heli_.render(b[bus::Sirens].left.data(), b[bus::Sirens].right.data(), n);
        radio_scratch_.fill(0.0f);
        police_radio_.render(radio_scratch_.data(), n);
        for (std::uint32_t i = 0; i < n; ++i) {
            b[bus::Radio].left[i] += radio_scratch_[i];
            b[bus::Radio].right[i] += radio_scratch_[i];
        }
        ambient_.render(n, clock(), b[bus::Ambience].left.data(), b[bus::Ambience].right.data());
        boats_.render(n, b);
        ui_sfx_.render(n, b[bus::Ui].left.data(), b[bus::Ui].right.data());
        const float peak = delta::ui_peak(b[bus::Ui].left.data(), b[bus::Ui].right.data(), n);
        delta_fm_.render(n, b[bus::Delta].left.data(), b[bus::Delta].right.data(), peak);
        mixer_.mix(n, out.data() + 2 * done);
        samples_rendered_ += n;
        done += n;
    }
}

float AudioEngine::nearest_active_loop_source(const AudioFrame& frame) const {
    float best = INFINITY;
    for (const AudioSource& s : frame.sources) {
        if (std::find(active_loops_.begin(), active_loops_.end(), s.id) == active_loops_.end()) continue;
        const float d = listener_distance(listener_, s.position);
        if (d == d) best = std::min(best, d);
    }
    return best;
}

void AudioEngine::update(float dt, const AudioFrame& frame) {
    if (!std::isfinite(dt)) dt = 0.0f;
    if (has_non_finite(frame)) {
        AudioFrame finite = frame;
        make_finite(finite);
        update_finite(dt, finite);
    } else {
        update_finite(dt, frame);
    }
}

void AudioEngine::update_finite(float dt, const AudioFrame& frame) {
    const double t = clock();
    listener_ = frame.listener;
    const PlayerInput& pl = frame.player;
    player_contact_ = {};
    for (const NearbyVehicle& v : frame.vehicles) {
        if (v.is_player != 0) {
            player_contact_.present = pl.vehicle_kind == 0;
            player_contact_.position = v.position;
            break;
        }
    }
    player_contact_.speed = pl.speed;

    if (frame.paused) {
        nitro_.silence();
    } else {
        nitro_.update(dt, pl.vehicle_kind != 2 && pl.boost != 0, pl.vehicle_kind == 1, t);
    }
    CarFrameState cs;
    cs.vehicle_serial = frame.vehicle_serial;
    cs.jolt = frame.jolt;
    cs.rain = frame.rain;
    cs.target_gear = frame.target_gear;
    cs.paused = frame.paused;
    cs.shifting = frame.shifting != 0;
    cs.loops_setting = mixer_.settings().loops;
    car_.set_frame(cs);
    const PlayerInput* input = (pl.vehicle_kind == 2 || frame.paused) ? nullptr : &pl;
    car_.update(dt, t, !frame.paused, listener_, frame.vehicles, input, turbo_);

    mixer_.galm.set_active(!frame.paused);
    if (frame.echo) mixer_.galm.apply_echo(*frame.echo);

    if (frame.ambient_scene) ambient_scene_ = frame.ambient_scene;
    const MixSettings& ms = mixer_.settings();
    ambient_active_ = ms.ambience > 0.0f && ms.master > 0.0f && ms.ambience_enabled && !ms.mute && !frame.paused &&
                      ambient_scene_.has_value();
    ambient_.update_voices(t);
    if (ambient_active_) {
        AmbientScene scene = *ambient_scene_;
        if (pl.vehicle_kind != 2) scene.speed = pl.speed;
        scene.rain = frame.rain;
        scene.morning = scene.night <= 0.5f && hour_ >= 5.0f && hour_ < 10.0f;
        const EchoResult& echo = mixer_.galm.last();
        scene.enclosure = std::clamp((echo.blocked * 0.5f + 0.5f) * echo.covered, 0.0f, 1.0f);
        ambient_.update(t, true, scene);
    } else {
        ambient_.update(t, false, AmbientScene{});
    }

    boats_.update(dt, listener_, frame.boats ? &*frame.boats : nullptr, !frame.paused);
    other_horns_.update(listener_);

    SceneInputs scene;
    scene.voice = ambient_.voice_active();
    scene.chatter = police_radio_.talking();
    scene.in_chase = frame.in_chase;
    scene.paused = frame.paused;
    scene.nearest_loop = nearest_active_loop_source(frame);
    scene.boat_music = boats_.music_active();
    scene.delta_audible = delta_fm_.audible();
    scene.delta_level = delta_fm_.level();
    scene.delta_music_clip = delta_fm_.holds_music();
    scene.delta_bed_clip = delta_fm_.holds_bed();
    mixer_.set_scene_gains(scene);

    std::optional<delta::DjContext> context;
    if (frame.delta_context) {
        const DeltaContext& c = *frame.delta_context;
        context = delta::DjContext{c.speed_kmh, c.night, c.rain, c.fog, c.snow, c.clouds};
    }
    delta_fm_.update(t, !frame.paused && pl.vehicle_kind == 0 && mixer_.settings().delta_on, police_radio_.talking(),
                     frame.in_chase, context);

    sounding_.clear();
    for (const AudioSource& s : frame.sources) {
        if (std::find(active_loops_.begin(), active_loops_.end(), s.id) != active_loops_.end()) sounding_.push_back(s);
    }
    siren_.update(t, listener_, sounding_);
    heli_.update(listener_, frame.heli);
}

void AudioEngine::request(const AudioRequest& incoming) {
    AudioRequest req = incoming;
    make_finite(req);
    std::visit(
        [this](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, request::Crash>) {
                car_.crash(r.position, r.strength, player_contact_);
            } else if constexpr (std::is_same_v<T, request::HornHeld>) {
                car_.set_horn_held(r.on);
            } else if constexpr (std::is_same_v<T, request::LoopOn>) {
                std::erase(active_loops_, r.id);
                if (r.on) active_loops_.push_back(r.id);
            } else if constexpr (std::is_same_v<T, request::RadioPlay>) {
                police_radio_.play(r.script);
            } else if constexpr (std::is_same_v<T, request::RadioPrefetch>) {
                police_radio_.prefetch(r.scripts);
            } else if constexpr (std::is_same_v<T, request::OneShot>) {
                const std::string_view name = r.name;
                if (name.starts_with("voice:")) {
                    ambient_.play_voice(std::string(name.substr(6)), r.gain, clock());
                } else if (name.starts_with("voice-prefetch:")) {
                    ambient_.request_file(std::string(name.substr(15)), clock());
                } else if (!car_.play_named(listener_, name, r.position, r.gain, 1.0f)) {
                    ++missed_one_shots_;
                }
            } else if constexpr (std::is_same_v<T, request::Horn>) {
                other_horns_.play(listener_, r.position, r.kind, r.scale);
            }
        },
        req);
}

Result<void> AudioEngine::load_siren(std::span<const std::uint8_t> wav) {
    auto pcm = parse_wav(wav);
    if (!pcm) return fail(pcm.error());
    install_siren(share(std::move(*pcm)));
    return {};
}

Result<void> AudioEngine::load_clip(const std::string& name, std::span<const std::uint8_t> wav) {
    auto pcm = parse_wav(wav);
    if (!pcm) return fail(pcm.error());
    install_clip(name, share(std::move(*pcm)));
    return {};
}

Result<void> AudioEngine::load_bank(const std::string& name, std::span<const std::uint8_t> wav,
                                    std::span<const std::uint8_t> json) {
    auto bank = GranularBank::load(wav, json);
    if (!bank) return fail(bank.error());
    install_bank(name, std::make_shared<const GranularBank>(std::move(*bank)));
    return {};
}

Result<void> AudioEngine::load_loop_bank(const std::string& name, std::span<const std::uint8_t> wav,
                                         std::span<const std::uint8_t> json) {
    auto bank = LoopBank::load(wav, json);
    if (!bank) return fail(bank.error());
    install_loop_bank(name, std::make_shared<const LoopBank>(std::move(*bank)));
    return {};
}

Result<void> AudioEngine::load_turbo_bank(Pcm16&& samples, std::span<const std::uint8_t> json) {
    auto bank = TurboBank::load(std::move(samples), json);
    if (!bank) return fail(bank.error());
    install_turbo_bank(std::make_shared<const TurboBank>(std::move(*bank)));
    return {};
}

void AudioEngine::install_siren(SharedPcm clip) { siren_.install_sample(std::move(clip)); }

void AudioEngine::install_clip(const std::string& name, SharedPcm clip) {
    if (name == "heli") {
        core::Pcg32 rng = core::Pcg32::from_seed(samples_rendered_ ^ 0x4e11u);
        heli_.install_sample(clip, rng);
    }
    car_.install_clip(name, std::move(clip));
}

Result<void> AudioEngine::load_boat_clip(const std::string& name, std::span<const std::uint8_t> wav) {
    auto pcm = parse_wav(wav);
    if (!pcm) return fail(pcm.error());
    boats_.load_clip(name, share(std::move(*pcm)));
    return {};
}

void AudioEngine::deliver_ambient_clip(const std::string& name, SharedPcm clip) { ambient_.load_file(name, std::move(clip)); }

bool AudioEngine::load_ambient_manifest(std::span<const std::uint8_t> json) { return ambient_.load_manifest(json); }

void AudioEngine::ambient_file_failed(const std::string& name) { ambient_.file_failed(name, clock()); }

std::vector<std::pair<std::string, std::string>> AudioEngine::take_wanted() {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::string& name : ambient_.take_wanted()) {
        if (auto path = ambient_.manifest_file(name)) out.emplace_back(std::move(name), std::move(*path));
    }
    return out;
}

bool AudioEngine::ambient_scene_due() const {
    if (!ambient_.has_manifest()) return false;
    if (!ambient_.active()) return true;
    return clock() >= ambient_.next_update();
}

void AudioEngine::install_bank(const std::string& name, SharedGranularBank bank) {
    if (name == "horn") other_horns_.set_bank(bank);
    car_.install_grain_bank(name, std::move(bank));
}

void AudioEngine::install_loop_bank(const std::string& name, SharedLoopBank bank) {
    car_.install_loop_bank(name, std::move(bank));
}

void AudioEngine::install_turbo_bank(SharedTurboBank bank) {
    // The turbo keeps only its first bank; the nitro plays from whichever one the turbo holds.
    turbo_.install_bank(std::move(bank));
    nitro_.install_bank(turbo_.bank());
}

void AudioEngine::apply_settings(const MixSettingsPatch& patch, const SettingsStore* store) {
    mixer_.apply_patch(patch, store);
    if (patch.delta_on || patch.delta_station) {
        delta_fm_.set_station(mixer_.settings().delta_on, mixer_.settings().delta_station);
    }
}

void AudioEngine::set_reverb(bool on) {
    MixSettingsPatch p;
    p.reverb = on;
    mixer_.apply_patch(p, nullptr);
}

void AudioEngine::set_engine_model(bool loops) {
    MixSettingsPatch p;
    p.loops = loops;
    mixer_.apply_patch(p, nullptr);
}

void AudioEngine::set_speaker_route(bool on) { mixer_.set_route(on && phone_); }

void AudioEngine::set_delta(bool on, float level, std::uint8_t station) {
    MixSettingsPatch p;
    p.delta_on = on;
    p.delta = level;
    p.delta_station = station;
    apply_settings(p);
}

bool AudioEngine::echo_probe_due() const { return mixer_.galm.active() && mixer_.galm.clock() >= mixer_.galm.next_probe(); }

}  // namespace dv::audio
