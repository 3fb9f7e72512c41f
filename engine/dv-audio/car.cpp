#include "dv-audio/car.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::audio {

namespace {

Biquad filter(BiquadKind k, float rate, float f, float q, float g) { return Biquad::make(k, rate, f, q, g); }

GrainVoice grain_voice(float rate, float seconds, core::Pcg32& rng) {
    const std::uint32_t seed = rng.next_u32();
    const std::uint32_t stream = rng.next_u32();
    return GrainVoice(rate, seconds, core::Pcg32::make(seed, stream));
}

SharedPcm smoothed_noise(float rate, core::Pcg32& rng) {
    std::vector<float> v(saturating_cast<std::size_t>(2.0f * rate));
    float s = 0.0f;
    for (float& x : v) {
        s = (2.0f * rng.next_f32() - 1.0f) * 0.4f + s * 0.6f;
        x = s;
    }
    return share(Pcm16::from_f32(saturating_cast<std::uint32_t>(rate), std::move(v)));
}

}  // namespace

CarSound::CarSound(float rate, bool phone, core::Pcg32 rng)
    : rate_(rate), phone_(phone), rng_(rng), noise_(smoothed_noise(rate, rng_)),
      engine_on_(grain_voice(rate, 0.12f, rng_)), engine_off_(grain_voice(rate, 0.12f, rng_)),
      squeal_(grain_voice(rate, 0.09f, rng_)), klinkers_(grain_voice(rate, 0.10f, rng_)),
      horn_(grain_voice(rate, 0.08f, rng_)), ev_voice_(rate), engine_loop_(rate) {
    squeal_.stretch = 1.3f;
    klinkers_.stretch = 1.5f;
    road_noise_ = LoopPlayer::with_random_phase(noise_, rate, rng_);
    splash_noise_ = LoopPlayer::with_random_phase(noise_, rate, rng_);
    rumble_noise_ = LoopPlayer::with_random_phase(noise_, rate, rng_);
    one_shots_.reserve(24);

    auto p = [rate](float v) { return SmoothedParam(v, rate); };
    car_gain_ = p(0); traffic_gain_ = p(0); fx_gain_ = p(0); engine_gain_ = p(0);
    road_band_ = p(500); road_gain_ = p(0); gravel_gain_ = p(0); grass_gain_ = p(0); rain_gain_ = p(0);
    ev_gain_ = p(0); ev_tone_ = p(6000); ev_notch_ = p(2000); tyre_tone_ = p(1200); tyre_rate_ = p(1.0f);
    tyre_gain_ = p(0); tread_rate_ = p(40); tread_depth_ = p(0); wind_tone_ = p(600); wind_gain_ = p(0);
    rumble_band_ = p(1700); rumble_gain_ = p(0); shift_gain_ = p(1.0f); intake_band_ = p(450); intake_gain_ = p(0);
    darken_ = p(0); loop_tone_ = p(11000); splash_band_ = p(480); splash_gain_ = p(0);

    using K = BiquadKind;
    body_shelf_ = filter(K::LowShelf, rate, 180, 0, 0);
    top_shelf_ = filter(K::HighShelf, rate, 2500, 0, 0);
    road_filter_ = filter(K::Bandpass, rate, 500, 0.7f, 0);
    ev_lowpass_a_ = filter(K::Lowpass, rate, 6000, 0.7f, 0);
    ev_lowpass_b_ = filter(K::Lowpass, rate, 6000, 0.7f, 0);
    ev_notch_filter_ = filter(K::Peaking, rate, 2000, 3, -24);
    tyre_filter_ = filter(K::Lowpass, rate, 1200, 0.7f, 0);
    wind_filter_ = filter(K::Lowpass, rate, 600, 1, 0);
    rumble_filter_ = filter(K::Bandpass, rate, 1700, 2.2f, 0);
    intake_filter_ = filter(K::Bandpass, rate, 450, 0.65f, 0);
    rasp_peak_ = filter(K::Peaking, rate, 3300, 0.9f, 0);
    rasp_lowpass_ = filter(K::Lowpass, rate, 16000, -3, 0);
    loop_lowpass_ = filter(K::Lowpass, rate, 11000, -6, 0);
    water_lowpass_ = filter(K::Lowpass, rate, 11000, 0.7f, 0);
    water_shelf_ = filter(K::LowShelf, rate, 180, 0.7f, 2.5f);
    splash_filter_ = filter(K::Bandpass, rate, 480, 0.6f, 0);
}

void CarSound::install_loop_bank(const std::string& name, SharedLoopBank bank) {
    loop_banks_[name] = std::move(bank);
    profile_applied_ = false;
}

void CarSound::install_grain_bank(const std::string& name, SharedGranularBank bank) {
    grain_banks_[name] = std::move(bank);
    profile_applied_ = false;
}

void CarSound::install_clip(const std::string& name, SharedPcm clip) {
    std::optional<LoopPlayer>* slot = nullptr;
    if (name == "tyres") slot = &tyres_;
    else if (name == "tyres_gravel") slot = &tyres_gravel_;
    else if (name == "tyres_grass") slot = &tyres_grass_;
    else if (name == "rain_roof") slot = &rain_roof_;
    else if (name == "wind") slot = &wind_;
    if (slot && !*slot) *slot = LoopPlayer::with_random_phase(clip, rate_, rng_);
    clips_[name] = std::move(clip);
}

void CarSound::update(float dt, double now, bool audible, const Listener& listener,
                      std::span<const NearbyVehicle> vehicles, const PlayerInput* player, TurboVoice& turbo) {
    clock_ = now;
    submersion_ = player ? std::clamp(player->submersion, 0.0f, 1.0f) : 0.0f;
    const float on = audible ? 1.0f : 0.0f;
    car_gain_.set(on, 0.08f);
    traffic_gain_.set(on, 0.08f);
    fx_gain_.set(on, 0.08f);
    update_traffic(dt, listener, vehicles);
    const NearbyVehicle* entry = nullptr;
    for (const NearbyVehicle& v : vehicles) {
        if (v.is_player == 1) {
            entry = &v;
            break;
        }
    }
    const bool present =
        entry && player && (player->vehicle_kind == 0 || std::min<std::uint16_t>(entry->profile, 10) == kProfileMoto);
    if (!present) {
        silence(now, turbo);
        return;
    }
    update_player(dt, now, listener, *entry, *player, turbo);
}

void CarSound::release_engine_shot() {
    if (!engine_shot_ || engine_shot_->state != Shot::Playing) return;
    engine_shot_->release(std::max<std::uint32_t>(1, saturating_cast<std::uint32_t>(rate_ * 0.01f)));
}

void CarSound::silence(double now, TurboVoice& turbo) {
    engine_loop_.master_gain.set(0.0f, 0.015f);
    ev_voice_.master_gain.set(0.0f, 0.015f);
    ev_gain_.set(0.0f, 0.05f);
    loop_tone_.set(11000.0f, 0.02f);
    if (!frame_.paused) {
        if (start_played_) {
            play_engine_shot(false, start_profile_);
            start_played_ = false;
        }
    } else {
        release_engine_shot();
    }
    turbo.reset(now);
    rpm_fraction_ = 0.0f;
    rpm_fraction_set_ = false;
    load_ = 0.0f;
    last_speed_ = 0.0f;
    last_speed_set_ = false;
    last_gear_ = 0;
    was_shifting_ = false;
    shift_gain_.set(1.0f, 0.02f);
    shift_cooldown_ = limiter_cooldown_ = now;
    intake_gain_.set(0.0f, 0.08f);
    for (GrainVoice* g : {&engine_on_, &engine_off_, &squeal_, &klinkers_, &horn_}) g->gain.set(0.0f, 0.05f);
    gravel_gain_.set(0.0f, 0.08f);
    grass_gain_.set(0.0f, 0.08f);
    rain_gain_.set(0.0f, 0.3f);
    for (SmoothedParam* p : {&engine_gain_, &road_gain_, &tyre_gain_, &wind_gain_, &rumble_gain_}) p->set(0.0f, 0.08f);
}

void CarSound::render(std::uint32_t n, std::array<StereoBus, kBusCount>& buses, const float* turbo, const float* nitro) {
    float car[kBlock] = {};
    float fx[kBlock] = {};
    float shots_l[kBlock] = {};
    float shots_r[kBlock] = {};

    render_engine(n);
    for (std::uint32_t i = 0; i < n; ++i) car[i] += engine_scratch_[i];
    for (GrainVoice* g : {&squeal_, &klinkers_}) {
        std::fill_n(engine_scratch_.begin(), n, 0.0f);
        g->render(engine_scratch_.data(), n);
        for (std::uint32_t i = 0; i < n; ++i) car[i] += engine_scratch_[i];
    }
    for (std::uint32_t i = 0; i < n; ++i) car[i] += turbo[i];
    if (engine_shot_ && !engine_shot_->render(car, n)) engine_shot_.reset();

    render_road(n, car);
    // Rain on the roof.
    if (rain_roof_ && rain_gain_.audible()) {
        for (std::uint32_t i = 0; i < n; ++i) car[i] += rain_roof_->next(1.0f) * rain_gain_.advance(1);
    } else {
        rain_gain_.advance(n);
    }
    render_whine(n, car);
    if (submersion_ > 0.001f) {
        splash_filter_.set_freq(splash_band_.advance(n));
        for (std::uint32_t i = 0; i < n; ++i) {
            car[i] += splash_filter_.process(splash_noise_.next(1.0f)) * splash_gain_.advance(1);
        }
    } else {
        splash_band_.advance(n);
        splash_gain_.advance(n);
    }
    if (wind_) {
        wind_filter_.set_freq(wind_tone_.advance(n));
        for (std::uint32_t i = 0; i < n; ++i) car[i] += wind_filter_.process(wind_->next(1.0f)) * wind_gain_.advance(1);
    } else {
        wind_tone_.advance(n);
        wind_gain_.advance(n);
    }
    for (LandingThump& t : thumps_) {
        for (std::uint32_t i = 0; i < n && t.left > 0; ++i) {
            const float f = t.freq.advance(1);
            car[i] += std::sin(2.0f * std::numbers::pi_v<float> * t.phase) * t.gain.advance(1);
            t.phase += std::clamp(f / rate_, 0.0f, 0.49f);
            if (t.phase >= 1.0f) t.phase -= 1.0f;
            --t.left;
        }
    }
    std::erase_if(thumps_, [](const LandingThump& t) { return t.left == 0; });

    StereoBus& engine_bus = buses[bus::Engine];
    for (std::uint32_t i = 0; i < n; ++i) {
        const float v = car[i] * car_gain_.advance(1);
        engine_bus.left[i] += v;
        engine_bus.right[i] += v;
    }

    render_traffic(n, buses[bus::Traffic]);

    rumble_filter_.set_freq(rumble_band_.advance(n));
    for (std::uint32_t i = 0; i < n; ++i) fx[i] += rumble_filter_.process(rumble_noise_.next(1.0f)) * rumble_gain_.advance(1);
    std::fill_n(horn_scratch_.begin(), n, 0.0f);
    horn_.render(horn_scratch_.data(), n);
    for (std::uint32_t i = 0; i < n; ++i) fx[i] += horn_scratch_[i];
    for (GlassBurst& b : bursts_) {
        for (std::uint32_t i = 0; i < n; ++i) {
            float y = b.highpass.process(b.noise.next(1.0f)) * b.gain.advance(1);
            for (GlassPartial& p : b.partials) {
                const float a = b.age - p.start;
                if (a >= 0.0f && a < 0.15f) {
                    y += std::sin(2.0f * std::numbers::pi_v<float> * p.phase) * 0.015f *
                         std::pow(1.0f / 30.0f, std::min(a / 0.1f, 1.0f));
                    p.phase += std::clamp(p.freq / rate_, 0.0f, 0.49f);
                    if (p.phase >= 1.0f) p.phase -= 1.0f;
                }
            }
            b.age += 1.0f / rate_;
            fx[i] += y;
        }
    }
    std::erase_if(bursts_, [](const GlassBurst& b) { return b.age >= 0.55f; });

    float scratch[kBlock];
    std::erase_if(one_shots_, [&](Shot& s) { return !s.render_stereo(shots_l, shots_r, scratch, n); });

    StereoBus& fx_bus = buses[bus::Fx];
    for (std::uint32_t i = 0; i < n; ++i) {
        const float g = fx_gain_.advance(1);
        fx_bus.left[i] += (shots_l[i] + fx[i] + nitro[i]) * g;
        fx_bus.right[i] += (fx[i] + nitro[i] + shots_r[i]) * g;
    }
}

}  // namespace dv::audio
