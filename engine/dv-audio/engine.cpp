#include "dv-audio/engine.hpp"

#include "dv-audio/boom.hpp"

#include <algorithm>
#include <cmath>

namespace dv::audio {

namespace {

float effective_rate(std::uint32_t requested) { return static_cast<float>(std::max<std::uint32_t>(requested, 8000)); }

}  // namespace

AudioEngine::AudioEngine(const AudioConfig& config)
    : rate_(effective_rate(config.sample_rate)),
      mixer_(rate_, MixSettings{}),
      car_(rate_, config.phone, Rng::make(config.seed, 12)),
      turbo_(rate_, config.phone, Rng::make(config.seed, 11)),
      nitro_(rate_, config.phone, Rng::from_seed(config.seed)),
      other_horns_(rate_),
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
    }
}

double AudioEngine::clock() const {
    const double divisor = sample_rate_ > 0 ? static_cast<double>(sample_rate_) : static_cast<double>(rate_);
    return static_cast<double>(samples_rendered_) / divisor;
}

void AudioEngine::render(std::span<float> out) {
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
        other_horns_.render(n, mixer_.buses[Traffic].left.data(), mixer_.buses[Traffic].right.data());
        mixer_.mix(n, out.data() + 2 * done);
        samples_rendered_ += n;
        done += n;
    }
}

float AudioEngine::nearest_active_loop_source(const AudioFrame& frame) const {
    float best = INFINITY;
    for (const AudioSource& s : frame.sources) {
        if (std::find(active_loops_.begin(), active_loops_.end(), s.id) == active_loops_.end()) continue;
        const float dx = s.position.x - listener_.position.x, dy = s.position.y - listener_.position.y,
                    dz = s.position.z - listener_.position.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d == d) best = std::min(best, d);
    }
    return best;
}

void AudioEngine::update(float dt, const AudioFrame& frame) {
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

    other_horns_.update(listener_);

    SceneInputs scene;
    scene.in_chase = frame.in_chase;
    scene.paused = frame.paused;
    scene.nearest_loop = nearest_active_loop_source(frame);
    mixer_.set_scene_gains(scene);
}

void AudioEngine::request(const AudioRequest& req) {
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
            } else if constexpr (std::is_same_v<T, request::OneShot>) {
                if (!car_.play_named(listener_, r.name, r.position, r.gain, 1.0f)) ++missed_one_shots_;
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

void AudioEngine::install_siren(SharedPcm) {}

void AudioEngine::install_clip(const std::string& name, SharedPcm clip) { car_.install_clip(name, std::move(clip)); }

void AudioEngine::install_bank(const std::string& name, SharedGranularBank bank) {
    if (name == "horn") other_horns_.set_bank(bank);
    car_.install_grain_bank(name, std::move(bank));
}

void AudioEngine::install_loop_bank(const std::string& name, SharedLoopBank bank) {
    car_.install_loop_bank(name, std::move(bank));
}

void AudioEngine::install_turbo_bank(SharedTurboBank bank) {
    nitro_.install_bank(bank);
    turbo_.install_bank(std::move(bank));
}

void AudioEngine::apply_settings(const MixSettingsPatch& patch, const SettingsStore* store) {
    mixer_.apply_patch(patch, store);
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
