// The player's road, tyre and weather layers, landing thumps, squeal, horn, crashes and named
// one-shots.
#include "dv-audio/car.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::audio {

namespace {

enum class Surface { Smooth, Brick, Gravel, Soft };

struct SurfaceInfo {
    bool paved;
    bool brick;
    float band;
    float noise;
};

Surface surface_of(std::uint8_t ground) {
    switch (ground) {
    case 0: case 8: case 9: return Surface::Smooth;
    case 1: case 2: return Surface::Brick;
    case 3: return Surface::Gravel;
    default: return Surface::Soft;
    }
}

SurfaceInfo info_of(Surface s) {
    switch (s) {
    case Surface::Smooth: return {true, false, 420.0f, 0.07f};
    case Surface::Brick: return {true, true, 650.0f, 0.035f};
    case Surface::Gravel: return {false, false, 1800.0f, 0.1f};
    default: return {false, false, 1200.0f, 0.1f};
    }
}

}  // namespace

void CarSound::update_layers(float dt, const NearbyVehicle& entry, const PlayerInput& in, float throttle, float near) {
    const float speed = std::fabs(in.speed);
    const bool airborne = in.airborne != 0;
    bool in_water = true;
    float road = 0.0f;
    if (!(in.submersion > 0.0f)) {
        in_water = in.ground_kind == 7;
        if (!in_water && !airborne) road = std::min(std::pow(speed / 38.0f, 1.15f), 1.65f);
    }
    const float rough = 0.8f + 0.6f * road;
    const float quiet = (1.0f - 0.28f * throttle) * (1.0f - 0.22f * near);
    const float k = quiet * road;
    const Surface surf = surface_of(in.ground_kind);
    const SurfaceInfo si = info_of(surf);

    road_band_.set(si.band * rough, 0.1f);
    gravel_gain_.set(surf == Surface::Gravel && tyres_gravel_ ? 0.1f * k : 0.0f, 0.15f);
    grass_gain_.set(surf == Surface::Soft && tyres_grass_ ? 0.1f * k : 0.0f, 0.15f);

    const bool surface_loop = (surf == Surface::Gravel && tyres_gravel_) || (surf == Surface::Soft && tyres_grass_);
    const bool covered = surface_loop || (tyres_ && si.paved);
    if (covered) {
        tyre_gain_.set((si.brick ? 0.035f : 0.07f) * k, 0.15f);
        tread_depth_.set(0.03f, 0.2f);
    } else {
        tyre_gain_.set(0.0f, 0.15f);
        tread_depth_.set(!tyres_ && si.paved ? 0.03f : 0.2f, 0.2f);
    }
    tyre_rate_.set(0.85f + 0.3f * std::min(speed / 35.0f, 1.0f), 0.2f);
    tyre_tone_.set(900.0f + 2600.0f * std::min(speed / 40.0f, 1.0f), 0.2f);
    road_gain_.set(covered ? 0.0f : si.noise * k, 0.15f);
    tread_rate_.set(std::clamp(speed / 0.21f, 5.0f, 220.0f), 0.05f);

    if (!klinkers_.bank()) {
        if (const auto it = grain_banks_.find("klinkers"); it != grain_banks_.end()) klinkers_.set_bank(it->second);
    }
    klinkers_.target_rpm = 0.75f + 0.5f * std::min(speed / 20.0f, 1.0f);
    klinkers_.load_class = 1;
    klinkers_.gain.set(si.brick && !airborne && !in_water ? quiet * 0.09f * std::min(speed / 24.0f, 1.4f) : 0.0f, 0.15f);

    float slide = 0.0f, lock = 0.0f, spin = 0.0f;
    if (!airborne && !in_water) {
        const float side = std::fabs(entry.velocity.x * in.forward.z - entry.velocity.z * in.forward.x);
        slide = std::pow(std::clamp((side - 3.0f) / 7.0f, 0.0f, 1.0f), 1.3f);
        spin = in.wheel_spin * 0.85f;
    }
    if (speed > 12.0f && in.brake > 0.8f && in.no_lock_squeal == 0 && !in_water) lock = 0.35f;
    const float squeal = si.paved ? std::max({slide, lock, spin}) : 0.0f;
    if (!squeal_.bank()) {
        if (const auto it = grain_banks_.find("squeal"); it != grain_banks_.end()) squeal_.set_bank(it->second);
    }
    squeal_.target_rpm = 0.92f + 0.16f * squeal;
    squeal_.load_class = 1;
    squeal_.gain.set(0.45f * squeal, 0.07f);

    const float w = std::min((speed / 40.0f) * (speed / 40.0f), 1.6f);
    wind_tone_.set(300.0f + 1300.0f * w, 0.2f);
    wind_gain_.set(quiet * 0.16f * w, 0.2f);

    float rain_level = 0.0f;
    if (in.vehicle_kind == 0 && !in_water) {
        const float a = std::clamp((speed - 15.0f) / 20.0f, 0.0f, 1.0f);
        rain_level = std::pow(std::min(std::max(frame_.rain, 0.0f), 1.0f), 0.8f) * 0.1f *
                     (1.0f - 0.3f * a * a * (3.0f - 2.0f * a));
    }
    rain_gain_.set(rain_level, 0.4f);

    const float j = std::max(frame_.jolt, 0.0f);
    jolt_level_ = std::max(jolt_level_ - 2.5f * dt, j);
    rumble_gain_.set(jolt_level_ * std::max(j, std::min(speed / 10.0f, 1.0f)) * 0.16f, 0.06f);
    rumble_band_.set(1400.0f + 700.0f * std::min(speed / 30.0f, 1.0f), 0.2f);
    float splash = 0.0f;
    if (in.submersion > 0.02f) {
        splash = ((in.boost ? 0.35f : 0.0f) + std::min(speed * 0.0625f, 1.3f) * (0.45f * submersion_ + 0.28f)) * 0.2f;
    }
    splash_gain_.set(splash, 0.1f);
    splash_band_.set(380.0f + 22.0f * speed, 0.12f);

    const float height = entry.position.y;
    const float change = height - last_height_;
    if (was_airborne_ && !airborne && fall_speed_ > 2.0f) {
        LandingThump t;
        t.freq = SmoothedParam(70.0f, rate_);
        t.freq.ramp_to(32.0f, 0.2f, SmoothedParam::Exponential);
        t.gain = SmoothedParam(std::clamp(fall_speed_ * 0.125f, 0.1f, 0.9f), rate_);
        t.gain.ramp_to(0.001f, 0.28f, SmoothedParam::Exponential);
        t.left = saturating_cast<std::uint32_t>(rate_ * 0.3f);
        if (thumps_.size() >= 4) thumps_.erase(thumps_.begin());
        thumps_.push_back(std::move(t));
        fall_speed_ = 0.0f;
    } else if (airborne) {
        const float q = -change / std::max(dt, 0.001f);
        if (q == q) fall_speed_ = std::max(fall_speed_, q);
    } else {
        fall_speed_ = 0.0f;
    }
    was_airborne_ = airborne;
    last_height_ = height;
}

void CarSound::update_horn(std::uint16_t profile, const PlayerInput& in) {
    const auto it = grain_banks_.find("horn");
    const bool has_bank = it != grain_banks_.end();
    if (has_bank) horn_.set_bank(it->second);
    const std::string_view name = ENGINE_PROFILES[std::min<std::uint16_t>(profile, 10)].name;
    horn_.target_rpm = name == "van" ? 0.88f : name == "polo" ? 1.05f : name == "tractor" ? 0.7f : 1.0f;
    horn_.load_class = 1;
    horn_on_ = horn_held_ || in.horn != 0;
    horn_.gain.set(horn_on_ && has_bank ? 0.55f : 0.0f, 0.012f);
}

void CarSound::render_road(std::uint32_t n, float* car) {
    road_filter_.set_freq(road_band_.advance(n));
    tyre_filter_.set_freq(tyre_tone_.advance(n));
    const bool tyres_audible = tyres_ && tyre_gain_.audible();
    const auto [gravel_audible, grass_audible] = layer_pair_audible(tyres_gravel_, tyres_grass_, gravel_gain_, grass_gain_);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float x = road_filter_.process(road_noise_.next(1.0f));
        const float r = tread_rate_.advance(1);
        const float p = tread_phase_;
        tread_phase_ = p + std::clamp(r / rate_, 0.0f, 0.49f);
        if (tread_phase_ >= 1.0f) tread_phase_ -= 1.0f;
        const float m = tread_depth_.advance(1);
        const float mod = (p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p) * m + 1.0f;
        float sum = x * mod * road_gain_.advance(1);
        const float rate = tyre_rate_.advance(1);
        const float tg = tyre_gain_.advance(1);
        if (tyres_audible) sum += tg * mod * tyre_filter_.process(tyres_->next(rate));
        const float gg = gravel_gain_.advance(1);
        if (gravel_audible) sum += gg * tyres_gravel_->next(rate);
        const float sg = grass_gain_.advance(1);
        if (grass_audible) sum += sg * tyres_grass_->next(rate);
        car[i] += sum;
    }
}

Shot CarSound::clip_shot(const SharedPcm& clip, float gain, float pitch) const {
    Shot s;
    const double len = static_cast<double>(clip->length());
    s.position = 0.0;
    s.end = len;
    s.step = static_cast<double>(pitch) * static_cast<double>(clip->rate) / static_cast<double>(rate_);
    s.rate = rate_;
    s.gain = gain;
    s.duration = clip->rate == 0 ? 0.0f : static_cast<float>(len / static_cast<double>(clip->rate)) / pitch;
    s.state = Shot::Playing;
    s.sample = clip;
    return s;
}

void CarSound::push_one_shot(Shot shot, float gain_left, float gain_right) {
    shot.gain_left = gain_left;
    shot.gain_right = gain_right;
    if (one_shots_.size() >= 24) one_shots_.erase(one_shots_.begin());
    one_shots_.push_back(std::move(shot));
}

void CarSound::crash(Vec3 position, float a, const PlayerContact& contact) {
    if (!contact.present || a < 2.5f) return;
    const float dx = position.x - contact.position.x, dy = position.y - contact.position.y,
                dz = position.z - contact.position.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > 6.0f) return;
    if (a < 9.0f && std::fabs(contact.speed) > 6.0f) jolt_level_ = std::min(jolt_level_ + 0.35f, 1.0f);
    if (crash_cooldown_ > clock_) return;
    crash_cooldown_ = clock_ + 0.12;
    if (clips_.empty()) return;
    const char* name = a <= 8.0f ? "crash_fast" : a <= 16.0f ? "crash_hit" : "crash_clank";
    const auto it = clips_.find(name);
    if (it == clips_.end()) return;
    const float pitch = 0.85f + 0.3f * rng_.next_f32();
    push_one_shot(clip_shot(it->second, std::clamp(a / 26.0f, 0.12f, 0.7f), pitch), 1.0f, 1.0f);
    if (a > 14.0f) {
        if (const auto glass = clips_.find("crash_glass"); glass != clips_.end()) {
            const float gp = 0.92f + 0.16f * rng_.next_f32();
            push_one_shot(clip_shot(glass->second, std::clamp(a / 40.0f, 0.25f, 0.7f), gp), 1.0f, 1.0f);
        } else {
            glass_burst(a);
        }
    }
}

bool CarSound::play_named(const Listener& listener, std::string_view name, const std::optional<Vec3>& position,
                          float g, float pitch) {
    const auto it = clips_.find(std::string(name));
    if (it == clips_.end()) return false;
    float gl = g, gr = g;
    if (position) {
        const float d = std::clamp(listener_distance(listener, *position), 5.0f, 400.0f);
        const float att = 5.0f / ((d - 5.0f) * 1.6f + 5.0f);
        const auto [pl, pr] = pan_gains(listener_pan(listener, *position));
        gl = pl * g * att * std::numbers::sqrt2_v<float>;
        gr = pr * g * att * std::numbers::sqrt2_v<float>;
    }
    push_one_shot(clip_shot(it->second, 1.0f, pitch), gl, gr);
    return true;
}

void CarSound::glass_burst(float a) {
    GlassBurst b;
    b.gain = SmoothedParam(std::clamp(a / 70.0f, 0.05f, 0.22f), rate_);
    b.gain.ramp_to(0.001f, 0.4f, SmoothedParam::Exponential);
    for (GlassPartial& p : b.partials) {
        const float u1 = rng_.next_f32();
        const float u2 = rng_.next_f32();
        p = {0.0f, 2500.0f + 2500.0f * u1, 0.35f * u2};
    }
    if (bursts_.size() > 3) bursts_.erase(bursts_.begin());
    const double len = static_cast<double>(noise_->length());
    const double end = std::max(1.0, std::min(std::floor(2.0 * noise_->rate), len));
    b.noise.sample = noise_;
    b.noise.start = 0.0;
    b.noise.end = end;
    b.noise.pos = static_cast<double>(rng_.next_f32()) * end;
    b.noise.step = static_cast<double>(noise_->rate) / static_cast<double>(rate_);
    b.highpass = Biquad::make(BiquadKind::Highpass, rate_, 2600.0f, 1.0f, 0.0f);
    b.age = 0.0f;
    bursts_.push_back(std::move(b));
}

}  // namespace dv::audio
