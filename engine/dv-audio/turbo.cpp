#include "dv-audio/turbo.hpp"

#include "dv-core/num.hpp"
#include "dv-data/typed_read.hpp"

#include <algorithm>
#include <cmath>

namespace dv::audio {

namespace {

// The turbo bank's clip table.
struct TurboJson {
    std::map<std::string, ClipRange> clips;
};

}  // namespace

}  // namespace dv::audio

namespace dv::data {

template <>
struct RecordDecl<audio::ClipRange> {
    static constexpr std::string_view name = "ClipRange";
    static constexpr auto fields = std::tuple{field("start", &audio::ClipRange::start, Required),
                                              field("duration", &audio::ClipRange::duration, Required)};
};

template <>
struct RecordDecl<audio::TurboJson> {
    static constexpr std::string_view name = "TurboJson";
    static constexpr auto fields = std::tuple{field("clips", &audio::TurboJson::clips, Required)};
};

}  // namespace dv::data

namespace dv::audio {

Result<TurboBank> TurboBank::load(Pcm16&& recording, std::span<const std::uint8_t> json) {
    auto doc = data::read_json_text<TurboJson>(json);
    if (!doc) return fail(doc.error());
    TurboBank bank;
    bank.clips.insert(std::make_move_iterator(doc->clips.begin()), std::make_move_iterator(doc->clips.end()));
    bank.sample = share(std::move(recording));
    return bank;
}

std::optional<float> turbo_amount(std::string_view id, std::string_view kind) {
    if (kind == "ev" || kind == "moto" || kind == "tractor" || id.starts_with("tractor") || id.starts_with("harvester")) {
        return std::nullopt;
    }
    float a = 0.22f;
    if (kind == "gti") a = 1.0f;
    else if (kind == "v8") a = 0.95f;
    else if (kind == "v8gt") a = 0.6f;
    else if (kind == "six") a = 0.7f;
    else if (kind == "polo") a = 0.38f;
    else if (kind == "van") a = 0.25f;
    else if (kind == "diesel") a = 0.32f;
    if (id.starts_with("police")) a *= 0.6f;
    return a;
}

TurboVoice::TurboVoice(float rate, bool phone, core::Pcg32 rng)
    : slots_(phone ? 3 : 6), master_gain_(0.0f, rate), shelf_(BiquadKind::LowShelf, rate),
      lowpass_(BiquadKind::Lowpass, rate), rng_(rng), compressor_(SoftKnee::make(rate, -16, 10, 3, 0.004f, 0.12f)),
      rate_(rate), phone_(phone) {
    shelf_.set(160.0f, 0.0f, 2.5f);
    lowpass_.set(7800.0f, 0.5f, 0.0f);
    scratch_.assign(128, 0.0f);
}

void TurboVoice::install_bank(SharedTurboBank bank) {
    if (bank_ || !bank) return;
    const double r = bank->sample->rate;
    const auto c = static_cast<double>(bank->sample->length());
    for (std::string_view name : {"spool", "nitro_hiss", "nitro_roar"}) {
        if (phone_ && name == "nitro_roar") continue;
        const auto it = bank->clips.find(name);
        if (it == bank->clips.end()) continue;
        TurboLayer l;
        l.name = std::string(name);
        const double s = std::max(std::floor(static_cast<double>(it->second.start) * r), 0.0);
        const double e = std::max(s + 1.0, std::min(std::floor(static_cast<double>(it->second.start + it->second.duration) * r), c));
        l.player.sample = bank->sample;
        l.player.pos = l.player.start = s;
        l.player.end = e;
        l.player.step = r / static_cast<double>(rate_);
        l.gain = SmoothedParam(0.0f, rate_);
        l.pitch = SmoothedParam(1.0f, rate_);
        layers_.push_back(std::move(l));
    }
    bank_ = std::move(bank);
}

void TurboVoice::set_vehicle(std::string_view id, std::string_view kind, double now) {
    std::string key = std::string(id) + ":" + std::string(kind);
    if (key == vehicle_key_) return;
    reset(now);
    vehicle_key_ = std::move(key);
    amount_ = turbo_amount(id, kind).value_or(0.0f);
}

void TurboVoice::set_layer(std::string_view name, float gain, float pitch) {
    for (TurboLayer& l : layers_) {
        if (l.name != name) continue;
        if (std::fabs(l.gain.target() - gain) >= 0.0005f) l.gain.set(gain, 0.055f);
        if (std::fabs(l.pitch.target() - pitch) >= 0.0005f) l.pitch.set(pitch, 0.075f);
        return;
    }
}

void TurboVoice::update(float dt, float throttle, float rpm_fraction, std::int32_t gear, bool nitro, double now) {
    if (!bank_ || amount_ == 0.0f) return;
    const float m = std::clamp(rpm_fraction, 0.0f, 1.0f);
    if (!started_) {
        started_ = true;
        last_gear_ = gear;
        last_rpm_fraction_ = m;
    }
    const float r = std::clamp(throttle, 0.0f, 1.0f);
    const float level = amount_ * (phone_ ? 0.8f : 0.92f);
    if (std::fabs(master_gain_.target() - level) >= 0.0005f) master_gain_.set(level, 0.045f);
    const float d = std::clamp(dt, 0.0f, 0.1f);
    const float b0 = boost_;
    float u = std::clamp((m - 0.12f) / 0.64f, 0.0f, 1.0f) * r;
    if (nitro) u *= 1.15f;
    const float tau = u > b0 ? 0.24f : 0.13f;
    boost_ = b0 + (1.0f - std::exp(-d / tau)) * (u - b0);
    if (r > 0.7f && boost_ > 0.28f) armed_ = true;
    const bool shift = gear != last_gear_ && gear > 0 && last_gear_ > 0;
    const bool downshift = shift && gear < last_gear_;
    const bool lift = armed_ && r < 0.12f;
    const bool ease = armed_ && r >= 0.12f && r < 0.6f && b0 > u + 0.1f;
    if (b0 > 0.22f && (lift || shift || ease) && now >= next_blowoff_) {
        const bool blow = lift;
        trigger(blow ? "blowoff" : "flutter", (b0 * 0.5f + 0.5f) * (blow ? 0.82f : 0.95f), now, 0.0f);
        next_blowoff_ = now + 0.32;
        boost_ *= shift ? 0.62f : 0.28f;
    }
    if (shift && b0 > 0.4f && std::max(m, last_rpm_fraction_) > 0.65f && now >= next_bang_) {
        trigger("bang", 1.12f, now, 0.025f);
        next_bang_ = now + 2.5;
    }
    if (lift || shift || ease) armed_ = false;
    const float peak = std::max(m, last_rpm_fraction_);
    if ((downshift || lift) && peak > 0.43f) {
        pop_window_end_ = now + (phone_ ? 0.5 : 1.05);
        if (now >= next_pop_) {
            if (lift && peak > 0.76f && now >= next_bang_) {
                const float g = rng_.next_f32();
                if (g < 0.45f) {
                    trigger("bang", 1.12f, now, 0.025f);
                    next_bang_ = now + 2.5;
                } else {
                    trigger("pop", 0.88f, now, 0.025f);
                }
            } else {
                trigger("pop", 0.88f, now, 0.025f);
            }
            next_pop_ = now + 0.13 + static_cast<double>(rng_.next_f32()) * 0.13;
        }
    }
    if (m > 0.32f && r < 0.15f && now < pop_window_end_ && now >= next_pop_) {
        trigger("pop", 0.38f + rng_.next_f32() * 0.3f, now, 0.0f);
        next_pop_ = now + (phone_ ? 0.28 : 0.12) + static_cast<double>(rng_.next_f32()) * 0.14;
    }
    if (r > 0.4f) pop_window_end_ = 0.0;
    const float rise = std::min(std::max((boost_ - b0) / std::max(d, 0.001f), 0.0f) / 0.9f, 1.0f);
    if (rise > spool_rate_) {
        spool_rate_ = rise;
    } else {
        spool_rate_ += (1.0f - std::exp(-d / 0.4f)) * (rise - spool_rate_);
    }
    set_layer("spool", spool_rate_ * std::pow(boost_, 1.25f) * 0.38f, boost_ * 0.4f + 0.34f * m + 0.6f);
    set_layer("nitro_hiss", nitro ? 0.4f : 0.0f, 0.14f * m + 0.9f);
    set_layer("nitro_roar", nitro ? 0.68f : 0.0f, 0.38f * m + 0.7f);
    last_gear_ = gear;
    last_rpm_fraction_ = m;
}

void TurboVoice::trigger(std::string_view kind, float gain, double now, float delay) {
    if (!bank_ || amount_ == 0.0f) return;
    const double t0 = now + static_cast<double>(delay);
    ShotSlot* slot = nullptr;
    for (ShotSlot& s : slots_) {
        if (s.busy_until <= t0) {
            slot = &s;
            break;
        }
    }
    if (!slot) return;
    std::uint32_t variants = 1;
    std::size_t entry = 3;
    if (kind == "blowoff") { variants = 3; entry = 0; }
    else if (kind == "flutter") { variants = 2; entry = 1; }
    else if (kind == "pop") { variants = 3; entry = 2; }
    std::uint32_t v = rng_.below(variants) + 1;
    if (variants >= 2 && v == last_variant_[entry]) v = (v % variants) + 1;
    last_variant_[entry] = v;
    const auto it = bank_->clips.find(std::string(kind) + "_" + std::to_string(v));
    if (it == bank_->clips.end()) return;
    const ClipRange clip = it->second;
    const float speed = 0.94f + rng_.next_f32() * 0.12f;
    const float duration = clip.duration / speed;
    Shot s;
    if (kind == "flutter") {
        const std::uint32_t max_pulses = phone_ ? 4 : 6;
        float start = 0.0f;
        for (std::uint32_t k = 0; k < max_pulses; ++k) {
            const float len = 0.075f + 0.017f * static_cast<float>(k);
            if (start + len > duration) break;
            s.pulses[k] = {start, len, (1.0f - 0.11f * static_cast<float>(k)) * gain};
            s.pulse_count = k + 1;
            start += len;
        }
        s.has_pulses = true;
    }
    const double r = bank_->sample->rate;
    s.position = static_cast<double>(clip.start) * r;
    s.end = std::min(static_cast<double>(clip.start + clip.duration) * r, static_cast<double>(bank_->sample->length()));
    s.step = static_cast<double>(speed) * r / static_cast<double>(rate_);
    s.sample = bank_->sample;
    s.tail_fade = true;
    s.delay = saturating_cast<std::uint32_t>(std::round(delay * rate_));
    s.rate = rate_;
    s.gain = gain;
    s.duration = duration;
    s.state = Shot::Playing;
    slot->shot = std::move(s);
    slot->busy_until = t0 + static_cast<double>(duration) + 0.025;
}

void TurboVoice::reset(double now) {
    if (started_) {
        master_gain_.set(0.0f, 0.015f);
        const auto fade = std::max<std::uint32_t>(1, saturating_cast<std::uint32_t>(rate_ * 0.025f));
        for (ShotSlot& s : slots_) {
            if (s.shot.state != Shot::Free) s.shot.fade_out(fade);
            s.busy_until = now + 0.03;
        }
        for (TurboLayer& l : layers_) l.gain.set(0.0f, 0.015f);
    }
    started_ = armed_ = false;
    boost_ = spool_rate_ = 0.0f;
    pop_window_end_ = 0.0;
    next_blowoff_ = next_pop_ = next_bang_ = now;
}

void TurboVoice::render(float* out, std::uint32_t n) {
    if (scratch_.size() < n) scratch_.resize(n, 0.0f);
    const bool all_free = std::all_of(slots_.begin(), slots_.end(), [](const ShotSlot& s) { return s.shot.state == Shot::Free; });
    if ((!bank_ || amount_ == 0.0f) && master_gain_.value() < 1e-5f && all_free) return;
    float* x = scratch_.data();
    std::fill_n(x, n, 0.0f);
    for (TurboLayer& l : layers_) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const float g = l.gain.advance(1);
            const float p = l.pitch.advance(1);
            x[i] += g * l.player.next(p);
        }
    }
    render_slots(slots_, x, n);
    for (std::uint32_t i = 0; i < n; ++i) x[i] = lowpass_.process(shelf_.process(x[i]));
    compressor_.process(x, nullptr, n);
    for (std::uint32_t i = 0; i < n; ++i) out[i] += master_gain_.advance(1) * x[i];
}

}  // namespace dv::audio
