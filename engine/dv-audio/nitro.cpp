#include "dv-audio/nitro.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::audio {

namespace {
constexpr auto kLin = SmoothedParam::Linear;
constexpr auto kExp = SmoothedParam::Exponential;

void glide_if_new(SmoothedParam& p, float v, float t) {
    if (p.target() != v) p.set(v, t);
}
}  // namespace

Nitro::Nitro(float rate, bool phone, core::Pcg32 rng)
    : slots_(phone ? 3 : 4), hiss_freq_(1500.0f, rate), hiss_level_(0.0f, rate), sweep_freq_(350.0f, rate),
      burst_level_(0.0f, rate), tone_freq_(440.0f, rate), tone_level_(0.0f, rate), thump_freq_(440.0f, rate),
      thump_level_(0.0f, rate), click_level_(0.0f, rate),
      hiss_filter_(Biquad::make(BiquadKind::Bandpass, rate, 1500.0f, 0.6f, 0.0f)),
      burst_filter_(Biquad::make(BiquadKind::Lowpass, rate, 350.0f, 0.7f, 0.0f)),
      click_filter_(Biquad::make(BiquadKind::Bandpass, rate, 3000.0f, 1.1f, 0.0f)),
      limiter_(SoftKnee::make(rate, -12.0f, 8.0f, 5.0f, 0.003f, 0.12f)), rate_(rate), phone_(phone) {
    SharedPcm noise = share(white_noise_sample(saturating_cast<std::uint32_t>(rate), rng));
    noise_.start = 0.0;
    noise_.pos = 0.0;
    noise_.end = std::max(1.0, std::min(static_cast<double>(noise->rate), static_cast<double>(noise->length())));
    noise_.step = static_cast<double>(noise->rate) / static_cast<double>(rate);
    noise_.sample = std::move(noise);
}

void Nitro::update(float dt, bool on, bool half_level, double clock) {
    silenced_ = false;
    const float d = half_level ? 0.5f : 1.0f;
    if (on) {
        if (!active_) {
            elapsed_ = 0.0f;
            ++starts_;
            burst_level_.reset(0.0f);
            burst_level_.ramp_to(0.95f * d, 0.035f, kLin);
            burst_level_.ramp_to(0.001f, 0.615f, kExp);
            sweep_freq_.reset(280.0f);
            sweep_freq_.ramp_to(6200.0f, 0.16f, kExp);
            sweep_freq_.ramp_to(1800.0f, 0.49f, kExp);
            if (phone_) {
                thump_freq_.reset(220.0f);
                thump_freq_.ramp_to(110.0f, 0.22f, kExp);
                click_level_.reset(0.0f);
                click_level_.ramp_to(0.9f * d, 0.002f, kLin);
                click_level_.ramp_to(0.001f, 0.07f, kExp);
            } else {
                thump_freq_.reset(130.0f);
                thump_freq_.ramp_to(45.0f, 0.22f, kExp);
            }
            thump_level_.reset(0.0f);
            thump_level_.ramp_to(0.45f * d, 0.012f, kLin);
            thump_level_.ramp_to(0.001f, 0.238f, kExp);
            tone_freq_.reset(480.0f);
        }
        active_ = true;
        elapsed_ += dt;
        const float r = std::min(elapsed_ / 3.2f, 1.0f);
        tone_freq_.set(850.0f + 950.0f * r, 0.15f);
        hiss_freq_.set(1800.0f + 2000.0f * r, 0.1f);
        glide_if_new(hiss_level_, 0.48f * d, 0.07f);
        glide_if_new(tone_level_, 0.085f * d, 0.1f);
        return;
    }
    if (active_) {
        ++releases_;
        schedule_clip("flutter_1", 0.7f * d, clock, 0.0f);
        schedule_clip("pop_1", 0.7f * d, clock, 0.035f);
        schedule_clip("pop_2", 0.45f * d, clock, 0.18f);
        burst_level_.reset(0.35f * d);
        burst_level_.ramp_to(0.001f, 0.3f, kExp);
        tone_freq_.set(320.0f, 0.06f);
    }
    active_ = false;
    glide_if_new(hiss_level_, 0.0f, 0.07f);
    glide_if_new(tone_level_, 0.0f, 0.1f);
}

void Nitro::silence() {
    if (silenced_) return;
    silenced_ = true;
    for (SmoothedParam* p : {&hiss_level_, &tone_level_, &burst_level_, &thump_level_, &click_level_}) p->set(0.0f, 0.015f);
    const auto fade = std::max<std::uint32_t>(1, saturating_cast<std::uint32_t>(std::floor(rate_ * 0.01f)));
    for (ShotSlot& s : slots_) {
        if (s.shot.state != Shot::Free) s.shot.fade_out(fade);
        s.busy_until = 0.0;
    }
    active_ = false;
}

void Nitro::schedule_clip(std::string_view name, float gain, double clock, float delay) {
    if (!bank_) return;
    const auto it = bank_->clips.find(name);
    if (it == bank_->clips.end()) return;
    ShotSlot* slot = nullptr;
    for (ShotSlot& s : slots_) {
        if (s.busy_until <= clock) {
            slot = &s;
            break;
        }
    }
    if (!slot) return;
    const double r = bank_->sample->rate;
    Shot s;
    s.position = static_cast<double>(it->second.start) * r;
    s.end = std::min(static_cast<double>(it->second.start + it->second.duration) * r,
                     static_cast<double>(bank_->sample->length()));
    s.step = r / static_cast<double>(rate_);
    s.sample = bank_->sample;
    s.delay = saturating_cast<std::uint32_t>(std::round(delay * rate_));
    s.rate = rate_;
    s.gain = gain;
    s.duration = it->second.duration;
    s.state = Shot::Playing;
    slot->shot = std::move(s);
    slot->busy_until = clock + static_cast<double>(delay) + static_cast<double>(it->second.duration) + 0.03;
}

void Nitro::render(float* out, std::uint32_t n) {
    auto quiet = [](const SmoothedParam& p) { return p.value() < 1e-4f && p.target() < 0.001f; };
    const bool all_free = std::all_of(slots_.begin(), slots_.end(), [](const ShotSlot& s) { return s.shot.state == Shot::Free; });
    if (silenced_ && quiet(hiss_level_) && quiet(tone_level_) && quiet(burst_level_) && quiet(thump_level_) &&
        quiet(click_level_) && all_free) {
        return;
    }
    hiss_filter_.set_freq(hiss_freq_.advance(n));
    burst_filter_.set_freq(sweep_freq_.advance(n));
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    float buf[128];
    for (std::uint32_t i = 0; i < n; ++i) {
        const float x = noise_.next(1.0f);
        const float hn = hiss_filter_.process(x);
        const float bo = burst_filter_.process(x);
        const float g = hiss_level_.advance(1);
        const float b = burst_level_.advance(1);
        const float f1 = tone_freq_.advance(1);
        const float a1 = tone_level_.advance(1);
        const float f2 = thump_freq_.advance(1);
        const float a2 = thump_level_.advance(1);
        const float s1 = std::sin(kTwoPi * phase1_);
        phase1_ += std::clamp(f1 / rate_, 0.0f, 0.49f);
        if (phase1_ >= 1.0f) phase1_ -= 1.0f;
        const float s2 = std::sin(kTwoPi * phase2_);
        phase2_ += std::clamp(f2 / rate_, 0.0f, 0.49f);
        if (phase2_ >= 1.0f) phase2_ -= 1.0f;
        float k = 0.0f;
        float w = 0.32f;
        if (phone_) {
            k = click_filter_.process(x) * click_level_.advance(1);
            w = 0.45f;
        }
        buf[i] = (g * hn + b * bo + a1 * s1 + a2 * s2 + k) * w;
    }
    float clips[128] = {};
    render_slots(slots_, clips, n);
    for (std::uint32_t i = 0; i < n; ++i) buf[i] += 0.32f * clips[i];
    limiter_.process(buf, nullptr, n);
    for (std::uint32_t i = 0; i < n; ++i) out[i] += buf[i];
}

}  // namespace dv::audio
