#include "dv-audio/boats.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace dv::audio {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr const char* kClipNames[] = {"kobbel_lo", "kobbel_hi", "outboard_lo", "outboard_hi", "jetski",
                                      "diesel_lo", "diesel_hi", "lap", "wash", "harbour",
                                      "splash0", "splash1", "splash2", "horn", "whistle"};
constexpr const char* kCues[] = {"boat-win", "boat-lose", "boat-arrest"};

LoopPlayer whole_loop(const SharedPcm& clip, float rate, double pos_fraction) {
    LoopPlayer p;
    const double len = static_cast<double>(clip->length());
    const float dur = clip->rate == 0 ? 0.0f : static_cast<float>(len) / static_cast<float>(clip->rate);
    p.end = std::max(std::min(std::floor(static_cast<double>(dur) * clip->rate), len), 1.0);
    p.start = 0.0;
    p.pos = pos_fraction * p.end;
    p.step = static_cast<double>(clip->rate) / static_cast<double>(rate);
    p.sample = clip;
    return p;
}

}  // namespace

BoatVoice::BoatVoice(std::uint32_t id, std::uint8_t k, float rate, std::uint64_t seed)
    : rng(core::Pcg32::make((static_cast<std::uint64_t>(id) * 7919u) ^ seed, 71)),
      lowpass(Biquad::make(BiquadKind::Lowpass, rate, 8000.0f, 0.0f, 0.0f)), throttle(0.0f, rate), load(0.0f, rate),
      gain(0.0f, rate), fade(0.0f, rate), pan(0.0f, rate), doppler(1.0f, rate), kind(k) {}

std::pair<float, float> StereoClip::frame_at(double t, double loop) const {
    const std::size_t ch = std::max<std::uint32_t>(channels, 1);
    const std::size_t frames = samples.size() / ch;
    if (frames <= 1) return {0.0f, 0.0f};
    if (loop > 0.0) {
        t = std::fmod(t, loop);
        if (t < 0.0) t += loop;
    }
    const double f = rate * t;
    if (!(f >= 0.0)) return {0.0f, 0.0f};
    const double jf = std::floor(f);
    if (jf + 1.0 >= static_cast<double>(frames)) return {0.0f, 0.0f};
    const auto j = static_cast<std::size_t>(jf);
    const auto a = static_cast<float>(f - jf);
    auto at = [&](std::size_t frame, std::size_t c) { return static_cast<float>(samples[frame * ch + c]) / 32768.0f; };
    const std::size_t rc = ch > 1 ? 1 : 0;
    return {at(j, 0) + a * (at(j + 1, 0) - at(j, 0)), at(j, rc) + a * (at(j + 1, rc) - at(j, rc))};
}

BoatAudio::BoatAudio(float rate, std::uint64_t seed)
    : low_band_(0.0f, rate), high_band_(0.0f, rate), mid_band_(0.0f, rate), lap_gain_(0.0f, rate),
      wash_gain_(0.0f, rate), band260_(Biquad::make(BiquadKind::Bandpass, rate, 260.0f, 0.6f, 0.0f)),
      band2400_(Biquad::make(BiquadKind::Bandpass, rate, 2400.0f, 0.5f, 0.0f)),
      band800_(Biquad::make(BiquadKind::Bandpass, rate, 800.0f, 0.8f, 0.0f)), seed_(seed), rng_(core::Pcg32::make(seed, 83)),
      rate_(rate), stems_{SmoothedParam(0, rate), SmoothedParam(0, rate), SmoothedParam(0, rate),
                          SmoothedParam(0, rate), SmoothedParam(0, rate)},
      menu_gain_(0.0f, rate), master_(0.0f, rate), cue_gain_(0.0f, rate) {}

void BoatAudio::load_clip(const std::string& name, SharedPcm sample) {
    clips_[name] = sample;
    requests_.forget(name);
    if (name == "wash") wash_ = whole_loop(sample, rate_, 0.3);
    if (name == "lap") lap_ = whole_loop(sample, rate_, 0.0);
}

void BoatAudio::load_music(const std::string& name, StereoClip clip) {
    music_[name] = std::move(clip);
    requests_.forget(name);
}

void BoatAudio::update(float dt, const Listener& listener, const BoatsInput* input, bool audible) {
    listener_ = listener;
    paused_ = !audible;
    auto prune = [this] {
        for (auto it = voices_.begin(); it != voices_.end();) {
            const BoatVoice& v = it->second;
            if (v.gain.value() <= 5e-4f && v.gain.target() <= 5e-4f && v.seen_at <= clock_ - 1.0) {
                it = voices_.erase(it);
            } else {
                ++it;
            }
        }
    };
    if (!input) {
        water_on_ = false;
        for (auto& [id, v] : voices_) v.gain.set(0.0f, 0.05f);
        prune();
        update_music(BoatMusicInput{});
        return;
    }
    water_on_ = input->water;
    const float e = audible ? 1.0f : 0.0f;
    std::set<std::uint32_t> seen;
    for (const BoatInput& b : input->boats) {
        seen.insert(b.id);
        const std::uint8_t kind = std::min<std::uint8_t>(b.kind, 5);
        auto it = voices_.find(b.id);
        if (it == voices_.end() || it->second.kind != kind) {
            if (it != voices_.end()) voices_.erase(it);
            it = voices_.emplace(b.id, BoatVoice(b.id, kind, rate_, seed_)).first;
        }
        BoatVoice& v = it->second;
        v.seen_at = clock_;
        if (!v.loaded && !clips_.empty()) {
            const auto lo = clips_.find(BOAT_KINDS[kind].low);
            const auto hi = clips_.find(BOAT_KINDS[kind].high);
            if (lo != clips_.end() && hi != clips_.end()) {
                v.lo = LoopPlayer::with_random_phase(lo->second, rate_, v.rng);
                v.hi = LoopPlayer::with_random_phase(hi->second, rate_, v.rng);
                v.loaded = true;
                v.fade.set(1.0f, 0.3f);
            }
        }
        const float t = std::clamp(b.throttle + (b.airborne ? 0.2f : 0.0f), 0.0f, 1.0f);
        const float ld = std::clamp(b.rev * 0.7f + std::min(std::fabs(b.speed) / 20.0f, 1.0f) * 0.3f + (b.boost ? 0.2f : 0.0f), 0.0f, 1.0f);
        const float on = audible && !b.muted ? 1.0f : 0.0f;
        if (b.is_player) {
            v.doppler.set(1.0f, 0.1f);
            v.pan.set(0.0f, 0.1f);
            v.lowpass.set_freq(8000.0f);
            v.throttle.set(t, 0.05f);
            v.load.set(ld, 0.05f);
            v.gain.set(on, 0.05f);
            splash_strength_ = b.splash;
            wash_speed_ = std::fabs(b.speed);
            if (!b.airborne && was_airborne_) play_splash(0.9f, std::nullopt);
            was_airborne_ = b.airborne;
            const float m = std::min(std::fabs(b.speed) / 15.0f, 1.6f);
            low_band_.set(0.07f * e * m, 0.12f);
            high_band_.set(std::min(m * b.spray, 1.4f) * 0.05f * e, 0.12f);
            mid_band_.set((b.airborne ? 0.06f : 0.015f * m * m) * e, 0.15f);
            lap_gain_.set((1.0f - std::min(1.5f * m, 1.0f)) * 0.5f * e, 0.3f);
            wash_gain_.set(std::min(1.2f * m, 1.0f) * 0.55f * e, 0.2f);
            splash_timer_ -= dt;
            if (b.spray > 0.5f && splash_timer_ <= 0.0f && !b.airborne) {
                splash_timer_ = 0.25f + 0.5f * rng_.next_f32();
                play_splash(b.splash * 0.4f + 0.18f, std::nullopt);
            }
        } else {
            const float d = listener_distance(listener, b.position);
            v.pan.set(0.8f * listener_pan(listener, b.position), 0.05f);
            const float vv = std::clamp(1.0f - d / 220.0f, 0.0f, 1.0f);
            v.lowpass.set_freq(900.0f + 7000.0f * vv);
            const float dc = std::clamp(d, 14.0f, 450.0f);
            const float w = std::clamp((450.0f - d) / 150.0f, 0.0f, 1.0f);
            const float g = on * 14.0f / ((dc - 14.0f) * 1.1f + 14.0f) * w * w * (3.0f - 2.0f * w);
            v.doppler.set(std::clamp(horizontal_doppler(listener, b.position, b.velocity), 0.8f, 1.25f), 0.08f);
            v.throttle.set(t, 0.05f);
            v.load.set(ld, 0.05f);
            v.gain.set(0.8f * g, 0.05f);
        }
    }
    for (auto& [id, v] : voices_) {
        if (!seen.contains(id)) v.gain.set(0.0f, 0.05f);
    }
    if (!water_on_) {
        for (SmoothedParam* p : {&low_band_, &high_band_, &mid_band_, &lap_gain_, &wash_gain_}) p->set(0.0f, 0.2f);
    }
    for (const BoatEffect& fx : input->effects) play_effect(fx.name, fx.position, fx.gain);
    prune();
    update_music(input->music);
}

void BoatAudio::place(const std::optional<Vec3>& position, float& left, float& right) const {
    if (!position) {
        left = right = 0.8f;
        return;
    }
    const float f = 10.0f / std::clamp(listener_distance(listener_, *position), 10.0f, 400.0f);
    const auto [gl, gr] = pan_gains(listener_pan(listener_, *position));
    left = gl * f;
    right = gr * f;
}

void BoatAudio::push_tone(const Tone& t) {
    if (tones_.size() >= 16) return;
    tones_.push_back(t);
}

void BoatAudio::play_clip(std::string_view name, float left, float right, float gain) {
    if (plays_.size() >= 16 || clips_.empty()) return;
    const auto it = clips_.find(name);
    if (it == clips_.end()) return;
    plays_.push_back({it->second, 0.0, static_cast<double>(it->second->rate) / static_cast<double>(rate_), left, right, gain});
}

void BoatAudio::play_splash(float gain, const std::optional<Vec3>& position) {
    float l, r;
    place(position, l, r);
    const auto k = static_cast<int>(std::floor(3.0f * rng_.next_f32()));
    play_clip("splash" + std::to_string(std::min(k, 2)), l, r, gain);
}

void BoatAudio::play_effect(const std::string& name, const std::optional<Vec3>& position, float b) {
    float l, r;
    place(position, l, r);
    auto tone = [&](float f0, float f1, float dur, float gain, std::uint8_t wave) {
        push_tone(Tone{l, r, f0, f1, dur, 0.0f, gain, 0.0f, wave});
    };
    if (name == "gate") {
        tone(784, 784, 0.12f, 0.3f * b, 0);
        tone(1175, 1175, 0.3f, 0.28f * b, 0);
    } else if (name == "coin") {
        const float k = 0.4f * b + 0.9f;
        tone(1319 * k, 1760 * k, 0.14f, 0.22f, 1);
    } else if (name == "turbo") {
        tone(180, 900, 0.6f, 0.35f * b, 3);
    } else if (name == "escaped") {
        tone(523, 523, 0.14f, 0.3f, 0);
        tone(659, 659, 0.14f, 0.3f, 0);
        tone(784, 784, 0.4f, 0.3f, 0);
    } else if (name == "item_box") {
        tone(660, 1320, 0.18f, 0.3f * b, 1);
    } else if (name == "item_got") {
        tone(880, 880, 0.1f, 0.28f * b, 0);
        tone(1320, 1760, 0.22f, 0.28f * b, 1);
    } else if (name == "item_oil") {
        tone(320, 110, 0.45f, 0.4f * b, 3);
    } else if (name == "item_lock") {
        tone(1500, 1500, 0.07f, 0.3f * b, 0);
        tone(1900, 1900, 0.09f, 0.3f * b, 0);
    } else if (name == "item_boom") {
        tone(160, 30, 0.95f, 0.85f * b, 3);
        tone(62, 26, 0.8f, 0.8f * b, 2);
    } else if (name == "item_mine") {
        tone(210, 210, 0.14f, 0.35f * b, 0);
    } else if (name == "item_rocket") {
        tone(260, 1500, 0.7f, 0.5f * b, 3);
        tone(110, 70, 0.45f, 0.4f * b, 2);
    } else if (name == "item_shield") {
        tone(500, 1000, 0.45f, 0.35f * b, 1);
    } else if (name == "countdown") {
        tone(523, 523, 0.18f, 0.35f * b, 0);
    } else if (name == "countdown_go") {
        tone(1046, 1046, 0.5f, 0.4f * b, 0);
    } else if (name == "position_up") {
        tone(440, 880, 0.22f, 0.3f, 1);
    } else if (name == "position_down") {
        tone(660, 330, 0.22f, 0.25f, 1);
    } else if (name == "boat_board") {
        tone(180, 120, 0.18f, 0.5f * b, 2);
    } else if (name == "boat_thud") {
        tone(70, 38, 0.28f, 0.8f * b, 2);
    } else if (name == "boat_horn") {
        play_clip("horn", l, r, b);
    } else if (name == "boat_whistle") {
        play_clip("whistle", l, r, b);
    } else if (name == "boat_splash") {
        play_splash(b, position);
    } else {
        play_clip(name, l, r, b);
    }
}

void BoatAudio::update_music(const BoatMusicInput& in) {
    if (in.event != last_event_) {
        last_event_ = in.event;
        const char* name = in.cue == 1 ? "boat-win" : in.cue == 3 ? "boat-arrest" : "boat-lose";
        if (music_.contains(std::string_view(name))) {
            cue_ = name;
            cue_time_ = 0.0;
            cue_gain_.reset(0.8f);
        }
        music_state_ = 0;
    }
    const std::uint8_t state = in.state <= 2 ? in.state : 0;
    const std::uint8_t wanted = cue_ ? 0 : state;
    if (wanted != music_state_) {
        music_state_ = wanted;
        music_time_ = 0.0;
        bar_ = -1;
        layers_ = {};
        for (SmoothedParam& s : stems_) s.reset(0.0f);
        menu_gain_.reset(0.0f);
    }
    input_ = in;
    if (paused_) {
        master_.set(0.0f, 0.05f);
        cue_gain_.set(0.0f, 0.05f);
        return;
    }
    if (music_state_ == 1) {
        master_.set(0.8f, 0.2f);
        menu_gain_.set(1.0f, 0.2f);
    } else if (music_state_ == 2) {
        master_.set(0.65f, 0.2f);
        const auto b = static_cast<std::int64_t>(std::floor(music_time_ * 0.5));
        if (b != bar_) {
            bar_ = b;
            layers_ = in.layers;
        }
        stems_[0].set(music_.contains(STEMS[0].name) ? 1.0f : 0.0f, 0.2f);
        for (std::size_t k = 1; k < 5; ++k) {
            stems_[k].set(layers_[k - 1] && music_.contains(STEMS[k].name) ? STEMS[k].gain : 0.0f, 0.18f);
        }
    } else {
        master_.set(0.0f, 0.2f);
        for (SmoothedParam& s : stems_) s.set(0.0f, 0.1f);
        menu_gain_.set(0.0f, 0.1f);
    }
}

std::vector<std::pair<std::string, std::string>> BoatAudio::wanted_files() {
    std::vector<std::pair<std::string, std::string>> out;
    if (water_on_ || !voices_.empty()) {
        for (const char* name : kClipNames) {
            if (!clips_.contains(std::string_view(name)) && requests_.should_request(name, clock_)) out.emplace_back("clip", name);
        }
    }
    std::vector<std::string_view> names;
    if (input_.state == 2 || input_.prefetch) {
        for (const BoatStem& s : STEMS) names.push_back(s.name);
        for (const char* c : kCues) names.emplace_back(c);
    }
    if (input_.state == 1) names.emplace_back("boat-menu");
    for (std::string_view n : names) {
        if (!music_.contains(n) && requests_.should_request(n, clock_)) out.emplace_back("music", std::string(n));
    }
    return out;
}

void BoatAudio::render(std::uint32_t n, std::array<StereoBus, kBusCount>& buses) {
    clock_ += static_cast<double>(n) / static_cast<double>(rate_);
    StereoBus& engine = buses[bus::Engine];
    for (auto& [id, v] : voices_) {
        scratch_.fill(0.0f);
        if (v.gain.value() < 3e-4f && v.gain.target() < 3e-4f) continue;
        if (v.loaded) {
            const float T = std::clamp(v.throttle.value(), 0.0f, 1.0f);
            const float Ld = std::clamp(v.load.value(), 0.0f, 1.0f);
            const BoatKind& row = BOAT_KINDS[std::min<std::uint8_t>(v.kind, 5)];
            const float level = (0.3f * T + 0.7f) * (0.55f * Ld + 0.45f) * 1.15f;
            const float base = v.doppler.value() * row.pitch;
            float hg, lg, lp, hp;
            if (row.low != row.high) {
                const float a = std::clamp((T - 0.2f) / 0.65f, 0.0f, 1.0f) * kPi / 2.0f;
                hg = std::sin(a) * level;
                lg = std::cos(a) * level;
                lp = base * (0.4f * T + 0.85f);
                hp = base * (0.32f * T + 0.78f);
            } else {
                hg = 0.0f;
                lg = level;
                lp = base * (0.5f * T + 0.72f);
                hp = base;
            }
            for (std::uint32_t i = 0; i < n; ++i) {
                const float f = v.fade.advance(1);
                float x = v.lo->next(lp) * lg;
                if (hg > 1e-4f) {
                    x += v.hi->next(hp) * hg;
                } else {
                    v.hi->skip(hp);
                }
                scratch_[i] += f * x;
            }
        } else {
            v.fade.advance(n);
        }
        v.throttle.advance(n);
        v.load.advance(n);
        const float g = v.gain.advance(n);
        v.doppler.advance(n);
        const auto [cl, sr] = pan_gains(v.pan.value());
        for (std::uint32_t i = 0; i < n; ++i) {
            const float y = v.lowpass.process(scratch_[i]);
            engine.left[i] += cl * y * g;
            engine.right[i] += sr * y * g;
        }
        v.pan.advance(n);
    }

    StereoBus& traffic = buses[bus::Traffic];
    if (water_on_) {
        const float b1 = low_band_.advance(n), b2 = high_band_.advance(n), b3 = mid_band_.advance(n);
        const float gl = lap_gain_.advance(n), gw = wash_gain_.advance(n);
        const float wash_pitch = std::min(wash_speed_ / 20.0f, 1.0f) * 0.2f + 0.9f;
        for (std::uint32_t i = 0; i < n; ++i) {
            const float u = 2.0f * rng_.next_f32() - 1.0f;
            float y = b1 * band260_.process(u) + b2 * band2400_.process(u) + b3 * band800_.process(u);
            if (lap_) y += gl * lap_->next(1.0f);
            if (wash_) y += gw * wash_->next(wash_pitch);
            traffic.left[i] += y;
            traffic.right[i] += y;
        }
    } else {
        for (SmoothedParam* p : {&low_band_, &high_band_, &mid_band_, &lap_gain_, &wash_gain_}) p->advance(n);
    }

    StereoBus& fx = buses[bus::Fx];
    constexpr float kTwoPi = 2.0f * kPi;
    for (Tone& t : tones_) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const float time = t.elapsed + static_cast<float>(i) / rate_;
            if (time >= t.duration) break;
            const float f = t.f0 + (t.f1 - t.f0) * time / t.duration;
            t.phase += f / rate_;
            t.phase -= std::floor(t.phase);
            const float env = std::pow(1.0f - time / t.duration, t.wave == 3 ? 0.6f : 2.0f);
            const float attack = std::min(400.0f * time, 1.0f);
            const float x = kTwoPi * t.phase;
            float w;
            switch (t.wave) {
            case 0: w = std::sin(x); break;
            case 1: w = 0.7f * std::sin(x) + 0.3f * std::sin(2.0f * x); break;
            case 2: w = std::sin(x) * (1.0f + 0.4f * std::sin(3.0f * x)); break;
            default: w = 0.4f * std::sin(x) + 0.6f * (2.0f * rng_.next_f32() - 1.0f); break;
            }
            const float v = attack * env * w * t.gain;
            fx.left[i] += t.left * v;
            fx.right[i] += t.right * v;
        }
        t.elapsed += static_cast<float>(n) / rate_;
    }
    std::erase_if(tones_, [](const Tone& t) { return t.elapsed >= t.duration; });
    for (ClipPlay& p : plays_) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const float v = p.clip->sample_at(p.pos) * p.gain;
            p.pos += p.step;
            fx.left[i] += p.left * v;
            fx.right[i] += p.right * v;
        }
    }
    std::erase_if(plays_, [](const ClipPlay& p) { return p.pos >= static_cast<double>(p.clip->length()); });

    StereoBus& music = buses[bus::Music];
    const StereoClip* menu = nullptr;
    if (const auto it = music_.find(std::string_view("boat-menu")); it != music_.end()) menu = &it->second;
    std::array<const StereoClip*, 5> stems{};
    for (std::size_t s = 0; s < 5; ++s) {
        if (const auto it = music_.find(STEMS[s].name); it != music_.end()) stems[s] = &it->second;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const float m = master_.advance(1);
        const double time = music_time_ + static_cast<double>(i) / rate_;
        float l = 0.0f, r = 0.0f;
        if (music_state_ == 1) {
            const float g = menu_gain_.advance(1);
            if (menu) {
                const auto [a, b] = menu->frame_at(time, 76.8);
                l = a * g;
                r = b * g;
            }
        } else if (music_state_ == 2) {
            for (std::size_t s = 0; s < 5; ++s) {
                const float g = stems_[s].advance(1);
                if (g > 1e-4f && stems[s]) {
                    const auto [a, b] = stems[s]->frame_at(time, 64.0);
                    l += a * g;
                    r += b * g;
                }
            }
        } else {
            for (SmoothedParam& s : stems_) s.advance(1);
            menu_gain_.advance(1);
        }
        music.left[i] += l * m;
        music.right[i] += r * m;
    }
    if (music_state_ != 0 && !paused_) music_time_ += static_cast<double>(n) / rate_;

    if (cue_) {
        const auto it = music_.find(*cue_);
        if (it == music_.end()) {
            cue_.reset();
        } else {
            const StereoClip& c = it->second;
            for (std::uint32_t i = 0; i < n; ++i) {
                const float g = cue_gain_.advance(1);
                const auto [a, b] = c.frame_at(cue_time_ + static_cast<double>(i) / rate_, 0.0);
                music.left[i] += a * g;
                music.right[i] += b * g;
            }
            cue_time_ += static_cast<double>(n) / rate_;
            const double frames = static_cast<double>(c.samples.size() / std::max<std::uint32_t>(c.channels, 1));
            if (cue_time_ * c.rate >= frames - 2.0) cue_.reset();
        }
    }
}

}  // namespace dv::audio
