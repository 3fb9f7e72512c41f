#include "dv-audio/mixer.hpp"

#include "dv-core/log.hpp"
#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>

namespace dv::audio {

std::string MixSettings::to_json() const {
    // Fixed key order, so written by hand rather than through a sorted object.
    auto num = [](float v) { return core::json_text(core::json_f32(v)); };
    std::string s = "{";
    s += "\"master\":" + num(master) + ",\"motor\":" + num(motor) + ",\"fx\":" + num(fx) + ",\"radio\":" + num(radio) +
         ",\"music\":" + num(music) + ",\"mute\":" + (mute ? "true" : "false") + ",\"muteVersion\":2" +
         ",\"ambience\":" + num(ambience) + ",\"ambienceEnabled\":" + (ambience_enabled ? "true" : "false") +
         ",\"reverb\":" + (reverb ? "true" : "false") + ",\"engineSound\":" + (loops ? "\"loops\"" : "\"granular\"") +
         ",\"delta\":" + num(delta) + ",\"deltaOn\":" + (delta_on ? "true" : "false") +
         ",\"deltaStation\":" + std::to_string(delta_station) + "}";
    return s;
}

namespace {

Compressor mix_compressor(float rate) { return Compressor::make(rate, -9.0f, 8.0f, 10.0f, 0.003f, 0.25f); }

}  // namespace

Mixer::Mixer(float rate, const MixSettings& settings) : galm(rate), settings_(settings), rate_(rate) {
    for (int c = 0; c < 2; ++c) {
        eq_[c][0] = Biquad::make(BiquadKind::Highpass, rate, 28.0f, 0.6f, 0.0f);
        eq_[c][1] = Biquad::make(BiquadKind::Peaking, rate, 3100.0f, 0.9f, -2.5f);
        eq_[c][2] = Biquad::make(BiquadKind::HighShelf, rate, 7000.0f, 0.0f, -3.0f);
        speaker_[c][0] = Biquad::make(BiquadKind::Highpass, rate, 160.0f, -3.0f, 0.0f);
        speaker_[c][1] = Biquad::make(BiquadKind::Highpass, rate, 160.0f, -3.0f, 0.0f);
        speaker_[c][2] = Biquad::make(BiquadKind::Peaking, rate, 2500.0f, 0.8f, 3.5f);
        route_pre_[c] = Biquad::make(BiquadKind::Lowpass, rate, 420.0f, -3.0f, 0.0f);
        route_post_[c] = Biquad::make(BiquadKind::Highpass, rate, 220.0f, -3.0f, 0.0f);
    }
    comp_ = mix_compressor(rate);
    for (std::size_t b = 0; b < kBusCount; ++b) {
        level_[b] = SmoothedParam(0.0f, rate);
        scene_[b] = SmoothedParam(1.0f, rate);
    }
    master_ = SmoothedParam(0.0f, rate);
    ramp_step_ = 1.0f / std::max(0.02f * rate, 1.0f);
    galm.enabled = settings_.reverb;
    apply_levels(0.0f);
    for (auto& l : level_) l.advance(1);
    master_.advance(1);
}

float Mixer::bus_level(std::size_t bus) const {
    const MixSettings& s = settings_;
    switch (bus) {
    case bus::Engine: return 2.6f * s.motor;
    case bus::Traffic: return 1.2f * s.motor;
    case bus::Fx: return 0.9f * s.fx;
    case bus::Sirens: return 0.5f * s.fx;
    case bus::Ui: return 0.55f * s.fx;
    case bus::Radio: return 0.7f * s.radio;
    case bus::Music: return 0.6f * s.music;
    case bus::Delta: return s.delta_on ? 0.6f * s.delta : 0.0f;
    default: return s.ambience_enabled ? 1.0f * s.ambience : 0.0f;
    }
}

void Mixer::apply_levels(float time) {
    for (std::size_t b = 0; b < kBusCount; ++b) level_[b].set(bus_level(b), time);
    master_.set(settings_.mute ? 0.0f : settings_.master, time);
    galm.enabled = settings_.reverb;
}

void Mixer::apply_patch(const MixSettingsPatch& p, const SettingsStore* store) {
    auto level = [](const std::optional<float>& v, float& dst) {
        if (v && !std::isnan(*v)) dst = std::clamp(*v, 0.0f, 1.0f);
    };
    level(p.master, settings_.master);
    level(p.motor, settings_.motor);
    level(p.fx, settings_.fx);
    level(p.radio, settings_.radio);
    level(p.music, settings_.music);
    level(p.ambience, settings_.ambience);
    level(p.delta, settings_.delta);
    if (p.delta_station) settings_.delta_station = *p.delta_station & 3;
    if (p.mute) settings_.mute = *p.mute;
    if (p.ambience_enabled) settings_.ambience_enabled = *p.ambience_enabled;
    if (p.reverb) settings_.reverb = *p.reverb;
    if (p.loops) settings_.loops = *p.loops;
    if (p.delta_on) settings_.delta_on = *p.delta_on;
    apply_levels(0.05f);
    if (store && *store) (*store)("velmar.mix", settings_.to_json());
}

void Mixer::set_scene(std::size_t bus, float target, float time) {
    SmoothedParam& p = scene_[bus];
    if (std::fabs(p.value() - target) <= 0.002f && p.target() == target) return;
    p.set(target, time);
}

void Mixer::set_scene_gains(const SceneInputs& in) {
    const bool talk = in.voice || in.chatter;
    const float talk_time = talk ? (route_ ? 0.06f : 0.08f) : 0.4f;
    set_scene(bus::Engine, talk ? (route_ ? 0.4f : 0.56f) : (in.in_chase ? 0.8f : 1.0f), talk_time);
    set_scene(bus::Traffic, talk ? (route_ ? 0.35f : 0.5f) : (in.in_chase ? 0.7f : 1.0f), talk_time);
    set_scene(bus::Fx, in.chatter ? 0.8f : 1.0f, 0.12f);
    set_scene(bus::Sirens, in.chatter ? 0.6f : 1.0f, 0.2f);
    set_scene(bus::Ambience, talk ? 0.5f : (in.in_chase ? 0.7f : 1.0f), 0.3f);
    if (in.chatter) {
        set_scene(bus::Delta, 0.12f, 0.05f);
    } else {
        const float d = in.nearest_loop;
        float s = 1.0f;
        if (d < 60.0f) {
            s = 0.35f;
        } else if (d < 250.0f) {
            s = 0.35f + (d - 60.0f) * 0.5f / 190.0f;
        }
        float t = std::min(s, in.in_chase ? 0.7f : 1.0f);
        if (in.voice) t *= 0.6f;
        set_scene(bus::Delta, t, 0.4f);
    }
    float music;
    // A station that is audible but all but silent neither ducks the bed nor dips it for chatter.
    const bool delta_loud = in.delta_audible && in.delta_level > 0.01f;
    if (in.paused || in.boat_music) {
        music = 1.0f;
    } else if (delta_loud && (in.delta_music_clip || in.delta_bed_clip)) {
        music = 0.0f;
    } else if (in.chatter && (delta_loud || !in.delta_audible)) {
        music = 0.06f;
    } else if (in.in_chase) {
        music = in.voice ? 0.09f : 0.18f;
    } else {
        music = in.voice ? 0.16f : 0.32f;
    }
    set_scene(bus::Music, music, 0.25f);
}

void Mixer::set_route(bool on) {
    if (on == route_) return;
    if (on && ramp_ == 0.0f) {
        for (int c = 0; c < 2; ++c) {
            for (auto& f : speaker_[c]) f.clear();
            route_pre_[c].clear();
            route_post_[c].clear();
        }
    }
    if (!on && ramp_ == 1.0f) {
        for (int c = 0; c < 2; ++c) {
            for (auto& f : eq_[c]) f.clear();
        }
    }
    route_ = on;
}

void Mixer::clear_buses() {
    for (auto& b : buses) {
        b.left.fill(0.0f);
        b.right.fill(0.0f);
    }
}

void Mixer::heal_state(bool block_finite) {
    // Finite samples can still overflow a sum; the compressor's look-ahead then holds the result.
    bool bad = !block_finite;
    for (int c = 0; c < 2; ++c) {
        for (Biquad* f : {&eq_[c][0], &eq_[c][1], &eq_[c][2], &speaker_[c][0], &speaker_[c][1], &speaker_[c][2],
                          &route_pre_[c], &route_post_[c]}) {
            bad = f->heal() || bad;
        }
    }
    bad = galm.heal() || bad;
    if (!block_finite || !std::isfinite(comp_.follower) || !std::isfinite(comp_.applied) ||
        !std::isfinite(comp_.step) || !std::isfinite(comp_.target) || !std::isfinite(comp_.attack_depth)) {
        comp_ = mix_compressor(rate_);
        bad = true;
    }
    if (!bad) return;
    if (heals_ == 0) core::log_line("audio: a mix filter or the reverb held a value that is not finite; reset");
    heals_ = sat_add<std::uint32_t>(heals_, 1);
}

void Mixer::mix(std::uint32_t n, float* out) {
    // A sample that is not finite enters no filter, reverb or compressor: it would stay in their
    // state and silence everything after it.
    for (StereoBus& b : buses) {
        for (std::uint32_t j = 0; j < n; ++j) {
            if (!std::isfinite(b.left[j])) b.left[j] = 0.0f;
            if (!std::isfinite(b.right[j])) b.right[j] = 0.0f;
        }
    }
    const float v0 = ramp_;
    const float goal = route_ ? 1.0f : 0.0f;
    for (std::uint32_t j = 0; j < n; ++j) {
        ramp_ = ramp_ < goal ? std::min(ramp_ + ramp_step_, goal) : std::max(ramp_ - ramp_step_, goal);
        ramp_values_[j] = ramp_;
    }
    const float v1 = ramp_;
    if (v0 > 0.0f || v1 > 0.0f) {
        float* chans[2] = {buses[bus::Engine].left.data(), buses[bus::Engine].right.data()};
        for (std::uint32_t j = 0; j < n; ++j) {
            for (int c = 0; c < 2; ++c) {
                const float x = chans[c][j];
                const float p = route_pre_[c].process(x);
                const float e = 0.25f * std::tanh(4.0f * p) - p;
                const float q = route_post_[c].process(e);
                chans[c][j] = x + 1.6f * ramp_values_[j] * q;
            }
        }
    }
    for (std::uint32_t j = 0; j < n; ++j) {
        float l = 0.0f, r = 0.0f, send = 0.0f;
        for (std::size_t k = 0; k < kBusCount; ++k) {
            const float lv = level_[k].advance(1);
            const float sc = scene_[k].advance(1);
            const float g = lv * sc;
            const float bl = g * buses[k].left[j];
            const float br = g * buses[k].right[j];
            l += bl;
            r += br;
            send += (bl + br) * 0.5f * kSendWeights[k];
        }
        sum_l_[j] = l;
        sum_r_[j] = r;
        send_[j] = send;
    }
    galm.process(n, send_.data(), sum_l_.data(), sum_r_.data());
    float* sums[2] = {sum_l_.data(), sum_r_.data()};
    const bool ordinary_only = !route_ && v0 == 0.0f && v1 == 0.0f;
    const bool speaker_only = route_ && v0 == 1.0f && v1 == 1.0f;
    for (int c = 0; c < 2; ++c) {
        for (std::uint32_t j = 0; j < n; ++j) {
            const float x = sums[c][j];
            if (ordinary_only) {
                sums[c][j] = eq_[c][2].process(eq_[c][1].process(eq_[c][0].process(x)));
            } else if (speaker_only) {
                sums[c][j] = 1.58f * speaker_[c][2].process(speaker_[c][1].process(speaker_[c][0].process(x)));
            } else {
                const float o = eq_[c][2].process(eq_[c][1].process(eq_[c][0].process(x)));
                const float s = speaker_[c][2].process(speaker_[c][1].process(speaker_[c][0].process(x)));
                sums[c][j] = (1.58f * s - o) * ramp_values_[j] + o;
            }
        }
    }
    comp_.process(sum_l_.data(), sum_r_.data(), n);
    bool finite = true;
    for (std::uint32_t j = 0; j < n; ++j) finite = finite && std::isfinite(sum_l_[j] + sum_r_[j]);
    heal_state(finite);
    for (std::uint32_t j = 0; j < n; ++j) {
        const float m = master_.advance(1);
        // A NaN that got this far would reach the speakers: it leaves as silence.
        const float l = sum_l_[j] == sum_l_[j] ? std::clamp(sum_l_[j], -1.0f, 1.0f) : 0.0f;
        const float r = sum_r_[j] == sum_r_[j] ? std::clamp(sum_r_[j], -1.0f, 1.0f) : 0.0f;
        out[2 * j] = 0.89f * std::tanh(l / 0.89f) * m;
        out[2 * j + 1] = 0.89f * std::tanh(r / 0.89f) * m;
    }
}

}  // namespace dv::audio
