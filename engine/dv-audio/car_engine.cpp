// The player's engine: model choice, profile application, rpm, load, shifts, limiter, turbo drive
// and the per-block engine chain.
#include "dv-audio/car.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::audio {

namespace {

template <class Map>
auto find_or_null(const Map& m, std::string_view key) -> typename Map::mapped_type {
    const auto it = m.find(std::string(key));
    return it == m.end() ? nullptr : it->second;
}

}  // namespace

float ev_whine_level(float v, float t, float b) {
    float c = 0.15f;
    if (t > 0.05f) {
        c = std::pow(std::min(t, 1.0f), 1.5f) * 0.75f + 0.25f;
    } else if (std::fabs(v) > 3.0f) {
        c = std::clamp(b, 0.0f, 1.0f) * 0.35f + 0.3f;
    }
    const float h = smoothstep(std::clamp((std::fabs(v) - 16.0f) / 18.0f, 0.0f, 1.0f));
    const float l = smoothstep(std::clamp((std::fabs(v) - 0.8f) / 2.2f, 0.0f, 1.0f));
    return (1.0f - 0.45f * h) * l * c;
}

void CarSound::play_engine_shot(bool start, std::uint16_t profile) {
    const std::uint16_t q = std::min<std::uint16_t>(profile, 10);
    SharedPcm clip;
    if (use_loops_) {
        const auto bank = find_or_null(loop_banks_, ENGINE_PROFILES[q].name);
        if (bank) clip = start ? bank->start_clip : bank->stop_clip;
    } else {
        const auto bank = find_or_null(grain_banks_, ENGINE_VOICE_TUNING[q].bank);
        if (bank) clip = start ? bank->start_clip : bank->stop_clip;
    }
    if (!clip) return;
    engine_shot_ = Shot::whole(std::move(clip), rate_, start ? 0.28f : 0.2f);
}

void CarSound::update_player(float dt, double now, const Listener& listener, const NearbyVehicle& entry,
                             const PlayerInput& in, TurboVoice& turbo) {
    const std::uint16_t p = std::min<std::uint16_t>(entry.profile, 10);
    const EngineProfile& prof = ENGINE_PROFILES[p];
    const EngineVoiceTuning& row = ENGINE_VOICE_TUNING[p];

    // Model choice and profile application.
    const bool want_loops = frame_.loops_setting && row.has_loops && loop_banks_.contains(std::string(prof.name));
    const bool same = profile_applied_ && applied_profile_ == p && applied_loops_ == want_loops;
    if (!same) {
        profile_applied_ = true;
        applied_profile_ = p;
        applied_loops_ = want_loops;
        release_engine_shot();
        rpm_fraction_ = slow_fraction_ = load_ = last_speed_ = 0.0f;
        rpm_fraction_set_ = last_speed_set_ = false;
        last_gear_ = 0;
        was_shifting_ = false;
        shift_cooldown_ = limiter_cooldown_ = blip_until_ = 0.0;
        shift_gain_.set(1.0f, 0.025f);
        loop_tone_.set(11000.0f, 0.025f);
        engine_on_.gain.set(0.0f, 0.05f);
        engine_off_.gain.set(0.0f, 0.05f);
        body_shelf_.set(180.0f, 0.0f, row.body_db);
        top_shelf_.set(2500.0f, 0.0f, row.top_db);
        darken_db_ = row.darken_db;
        darken_.reset(0.0f);
    }
    if (!same || !(engine_on_.bank() || use_loops_)) {
        use_loops_ = want_loops;
        engine_loop_.set_bank(use_loops_ ? find_or_null(loop_banks_, prof.name) : nullptr);
        const auto grain = find_or_null(grain_banks_, row.bank);
        engine_on_.set_bank(grain);
        engine_off_.set_bank(grain);
    }

    turbo.set_vehicle(in.model_id, prof.name, now);

    if ((engine_on_.bank() || use_loops_) &&
        (!start_played_ || start_profile_ != p || start_serial_ != frame_.vehicle_serial)) {
        play_engine_shot(true, p);
        start_played_ = true;
        start_profile_ = p;
        start_serial_ = frame_.vehicle_serial;
    }

    // Rpm fraction.
    const float throttle = std::clamp(entry.throttle, 0.0f, 1.0f);
    const float speed = std::fabs(in.speed);
    float f;
    if (p == kProfileTractor) {
        f = throttle * 0.82f + std::min(speed / 80.0f, 0.12f);
    } else {
        f = entry.rpm > 0.0f ? std::clamp((entry.rpm - 900.0f) / 6100.0f, 0.0f, 1.0f) : 0.0f;
    }
    slow_fraction_ += (f - slow_fraction_) * std::min(1.8f * dt, 1.0f);
    const float value = p == kProfileTractor ? slow_fraction_ : f;
    float r = value;
    if (rpm_fraction_set_) {
        const float tau = use_loops_ ? 0.026f : 0.045f;
        r = rpm_fraction_ + (value - rpm_fraction_) * (1.0f - std::exp(-dt / tau));
    }
    rpm_fraction_ = r;
    rpm_fraction_set_ = true;

    const float idle = prof.idle;
    const float top = (!engine_on_.bank() && !use_loops_) ? prof.redline : row.redline_override.value_or(prof.redline);
    const float rpm = idle + (top - idle) * r;

    // Load from throttle, speed and acceleration.
    const float previous = last_speed_set_ ? last_speed_ : speed;
    last_speed_ = speed;
    last_speed_set_ = true;
    const float accel = std::clamp((speed - previous) / std::max(dt, 0.001f) / 15.0f, -0.15f, 0.2f);
    const float target_load = std::clamp(throttle * (std::min(speed / 280.0f, 0.22f) + 0.68f + accel), 0.0f, 1.0f);
    load_ += (target_load - load_) * std::min(8.0f * dt, 1.0f);

    // Gears, shift dips and the limiter.
    const std::uint8_t g = in.gear;
    const bool shifting = frame_.shifting;
    if (use_loops_ && g >= 1 && g < last_gear_) blip_until_ = now + 0.1;
    const bool limiter = p != kProfileTractor && !row.electric && throttle > 0.85f && f > 0.975f && !shifting;
    if (p != kProfileTractor && !row.electric) {
        const bool clutch_event = shifting && !was_shifting_ &&
                                  !(use_loops_ && frame_.target_gear >= 1 && frame_.target_gear < g);
        const bool gear_event = !was_shifting_ && last_gear_ >= 1 && last_gear_ < g && now >= shift_cooldown_;
        if (clutch_event || gear_event) {
            shift_gain_.snap();
            shift_gain_.ramp_to(0.12f, 0.008f, SmoothedParam::Linear);
            shift_gain_.ramp_to(0.12f, 0.057f, SmoothedParam::Linear);
            shift_gain_.ramp_to(1.0f, 0.05f, SmoothedParam::Linear);
            if (use_loops_) {
                loop_tone_.snap();
                loop_tone_.ramp_to(2200.0f, 0.008f, SmoothedParam::Linear);
                loop_tone_.ramp_to(2200.0f, 0.057f, SmoothedParam::Linear);
                loop_tone_.ramp_to(11000.0f, 0.05f, SmoothedParam::Linear);
            }
            shift_cooldown_ = limiter_cooldown_ = now + 0.18;
        } else if (limiter && now >= limiter_cooldown_ && now >= shift_cooldown_) {
            shift_gain_.snap();
            shift_gain_.ramp_to(0.18f, 0.004f, SmoothedParam::Linear);
            shift_gain_.ramp_to(0.18f, 0.028f, SmoothedParam::Linear);
            shift_gain_.ramp_to(1.0f, 0.009f, SmoothedParam::Linear);
            limiter_cooldown_ = now + 1.0 / 11.0;
        }
        was_shifting_ = shifting;
        last_gear_ = g;
    }

    // Turbo drive.
    if (p == kProfileTractor) {
        turbo.reset(now);
    } else {
        float t = throttle;
        std::uint8_t gear = g;
        if (use_loops_ && shifting) {
            t = 0.0f;
            if (frame_.target_gear >= 1) gear = frame_.target_gear;
        }
        turbo.update(dt, t, r, gear, in.boost != 0, now);
    }

    // Engine voice.
    if (use_loops_) {
        float l = load_;
        if (now < blip_until_) l = std::max(l, 0.7f);
        engine_loop_.update(rpm, l);
        engine_on_.gain.set(0.0f, 0.05f);
        engine_off_.gain.set(0.0f, 0.05f);
    } else if (engine_on_.bank()) {
        const GranularBank& bank = *engine_on_.bank();
        const float t = row.electric ? 850.0f + 4750.0f * std::min(speed / 75.0f, 1.0f) : rpm * row.rpm_scale;
        const float o = bank.off_load_sites.empty() ? 0.0f : bank.off_load_sites.front().rpm;
        float w = 1.0f;
        if (!bank.has_windows) {
            const float x = std::clamp((t - 0.85f * o) / (1.05f * o - 0.85f * o), 0.0f, 1.0f);
            w = smoothstep(x);
        }
        const float angle = (1.0f - w * (1.0f - std::min(std::max(1.18f * load_, 0.0f), 1.0f))) *
                            std::numbers::pi_v<float> / 2.0f;
        const float e = row.electric ? 0.0f : 1.0f;
        engine_on_.target_rpm = t;
        engine_on_.load_class = 1;
        engine_on_.gain.set(e * std::sin(angle), 0.06f);
        engine_off_.target_rpm = t;
        engine_off_.load_class = 0;
        engine_off_.gain.set(bank.both_classes ? e * std::cos(angle) : 0.0f, 0.06f);
    }
    if (row.electric) {
        const auto ev = find_or_null(loop_banks_, "ev");
        float level = 0.0f;
        ev_voice_.set_bank(ev);
        if (ev) {
            float s = speed * 101.0f;
            if (s > 1500.0f) s = 1500.0f + (s - 1500.0f) * 0.25f;
            s = std::clamp(s, 380.0f, 1950.0f);
            ev_voice_.update(s, 1.0f);
            ev_notch_.set(2.0f * s, 0.03f);
            level = ev_whine_level(speed, throttle, in.brake) * prof.gain * 0.2f;
        }
        ev_gain_.set(level, 0.08f);
        ev_tone_.set(throttle <= 0.05f && speed > 3.0f ? 1000.0f : 1400.0f, 0.15f);
    } else {
        ev_voice_.master_gain.set(0.0f, 0.015f);
        ev_gain_.set(0.0f, 0.05f);
    }
    const float dx = entry.position.x - listener.position.x;
    const float dy = entry.position.y - listener.position.y;
    const float dz = entry.position.z - listener.position.z;
    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float near = 1.0f - smoothstep(std::clamp((dist - 2.0f) / 7.0f, 0.0f, 1.0f));
    const float loudness = (load_ * 0.38f + 0.38f + r * 0.62f) * prof.gain * (1.0f + 0.12f * near);
    intake_band_.set(450.0f + r * (1800.0f - 70.0f * darken_db_), 0.08f);
    darken_.set(smoothstep(std::clamp((r - 0.45f) / 0.55f, 0.0f, 1.0f)) * (0.75f + 0.25f * load_), 0.05f);
    intake_gain_.set(r * throttle * row.intake * (1.0f + 0.2f * near), 0.06f);
    engine_gain_.set(0.42f * loudness, 0.06f);

    update_layers(dt, entry, in, throttle, near);
    update_horn(p, in);
}

void CarSound::render_engine(std::uint32_t n) {
    std::fill_n(engine_scratch_.begin(), n, 0.0f);
    if (engine_loop_.audible()) {
        float tmp[kBlock] = {};
        engine_loop_.render(tmp, n);
        loop_lowpass_.set_freq(loop_tone_.advance(n));
        for (std::uint32_t i = 0; i < n; ++i) engine_scratch_[i] += loop_lowpass_.process(tmp[i]);
    } else {
        loop_tone_.advance(n);
    }
    engine_on_.render(engine_scratch_.data(), n);
    engine_off_.render(engine_scratch_.data(), n);
    intake_filter_.set_freq(intake_band_.advance(n));
    const float d = darken_db_;
    const float c = darken_.advance(n);
    if (d > 0.0f) {
        rasp_peak_.set(3300.0f, 0.9f, -d * c);
        rasp_lowpass_.set_freq(16000.0f + c * ((9000.0f - 400.0f * d) - 16000.0f));
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const float x = engine_scratch_[i];
        float y = top_shelf_.process(body_shelf_.process(x)) + intake_filter_.process(x) * intake_gain_.advance(1);
        if (d > 0.0f) y = rasp_lowpass_.process(rasp_peak_.process(y));
        y = y * shift_gain_.advance(1) * engine_gain_.advance(1);
        engine_scratch_[i] = y;
    }
    if (submersion_ > 0.001f) {
        water_lowpass_.set_freq((1.0f - submersion_) * 8800.0f + 2200.0f);
        for (std::uint32_t i = 0; i < n; ++i) {
            engine_scratch_[i] = water_shelf_.process(water_lowpass_.process(engine_scratch_[i]));
        }
    }
}

void CarSound::render_whine(std::uint32_t n, float* car) {
    if (!ev_voice_.audible()) {
        ev_gain_.advance(n);
        ev_tone_.advance(n);
        ev_notch_.advance(n);
        return;
    }
    float tmp[kBlock] = {};
    ev_voice_.render(tmp, n);
    const float tone = ev_tone_.advance(n);
    ev_lowpass_a_.set_freq(tone);
    ev_lowpass_b_.set_freq(tone);
    ev_notch_filter_.set(ev_notch_.advance(n), 3.0f, -24.0f);
    for (std::uint32_t i = 0; i < n; ++i) {
        car[i] += ev_notch_filter_.process(ev_lowpass_b_.process(ev_lowpass_a_.process(tmp[i]))) * ev_gain_.advance(1);
    }
}

}  // namespace dv::audio
