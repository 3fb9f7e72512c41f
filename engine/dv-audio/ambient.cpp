#include "dv-audio/ambient.hpp"

#include "dv-core/num.hpp"
#include "dv-data/typed_read.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::data {

template <>
struct RecordDecl<audio::AmbientEntry> {
    using E = audio::AmbientEntry;
    static constexpr std::string_view name = "AmbientEntry";
    static constexpr auto fields =
        std::tuple{field("file", &E::file, Required), field("duration", &E::duration), field("loop", &E::loop),
                   field("gain", &E::gain), field("places", &E::places), field("time", &E::time)};
};

template <>
struct RecordDecl<audio::AmbientManifest> {
    using M = audio::AmbientManifest;
    static constexpr std::string_view name = "AmbientManifest";
    static constexpr auto fields =
        std::tuple{field("version", &M::version), field("loops", &M::loops), field("shots", &M::shots)};
};

}  // namespace dv::data

namespace dv::audio {

namespace {

constexpr const char* kRainNames[3] = {"rain-light", "rain-medium", "rain-heavy"};

float smooth_level(float speed) {
    const float v = std::clamp((3.6f * std::fabs(speed) - 12.0f) / 88.0f, 0.0f, 1.0f);
    const float s = 1.0f - (3.0f - 2.0f * v) * v * v;
    return s * s * 0.992f + 0.008f;
}

}  // namespace

Result<AmbientManifest> AmbientManifest::parse(std::span<const std::uint8_t> json) {
    return data::read_json_text<AmbientManifest>(json);
}

std::array<float, 3> rain_weights(float rain) {
    const float x = std::clamp(rain, 0.0f, 1.0f);
    constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
    if (x <= 0.15f) return {x / 0.15f, 0.0f, 0.0f};
    if (x <= 0.5f) {
        const float a = (x - 0.15f) / (0.5f - 0.15f) * kHalfPi;
        return {std::cos(a), std::sin(a), 0.0f};
    }
    if (x <= 0.9f) {
        const float a = (x - 0.5f) / (0.9f - 0.5f) * kHalfPi;
        return {0.0f, std::cos(a), std::sin(a)};
    }
    return {0.0f, 0.0f, 1.0f};
}

Ambience::Ambience(float rate, std::uint64_t seed)
    : level_(1.0f, rate), rain_gain_{SmoothedParam(0.0f, rate), SmoothedParam(0.0f, rate), SmoothedParam(0.0f, rate)},
      rain_cutoff_(16000.0f, rate), rain_filter_(Biquad::make(BiquadKind::Lowpass, rate, 16000.0f, 0.7f, 0.0f)),
      rng_(core::Pcg32::make(seed, 93)), rate_(rate) {}

bool Ambience::load_manifest(std::span<const std::uint8_t> json) {
    auto m = AmbientManifest::parse(json);
    if (!m) return false;
    manifest_ = std::move(*m);
    return true;
}

const AmbientEntry* Ambience::loop_entry(std::string_view name) const {
    if (!manifest_) return nullptr;
    const auto it = manifest_->loops.find(std::string(name));
    return it == manifest_->loops.end() ? nullptr : &it->second;
}

const AmbientEntry* Ambience::shot_entry(std::string_view name) const {
    if (!manifest_) return nullptr;
    const auto it = manifest_->shots.find(std::string(name));
    return it == manifest_->shots.end() ? nullptr : &it->second;
}

std::optional<std::string> Ambience::manifest_file(std::string_view name) const {
    if (const auto* e = loop_entry(name)) return e->file;
    if (const auto* e = shot_entry(name)) return e->file;
    return std::nullopt;
}

SharedPcm Ambience::clip(std::string_view name) const {
    for (const auto& [n, c] : clips_) {
        if (n == name) return c;
    }
    return nullptr;
}

bool Ambience::request_file(const std::string& name, double clock) {
    if (has_clip(name) || !manifest_) return false;
    if (!loop_entry(name) && !shot_entry(name)) return false;
    if (!requests_.should_request(name, clock)) return false;
    wanted_.push_back(name);
    return true;
}

void Ambience::load_file(const std::string& name, Pcm16&& sample) { load_file(name, share(std::move(sample))); }

void Ambience::load_file(const std::string& name, SharedPcm sample) {
    std::erase_if(clips_, [&](const auto& c) { return c.first == name; });
    if (clips_.size() > kMaxClips - 1) {
        const auto it = std::find_if(clips_.begin(), clips_.end(), [](const auto& c) { return c.second.use_count() == 1; });
        if (it != clips_.end()) {
            requests_.forget(it->first);
            clips_.erase(it);
        }
    }
    clips_.emplace_back(name, std::move(sample));
    requests_.forget(name);
}

Shot Ambience::whole_clip(const SharedPcm& clip, float gain) const {
    Shot s = Shot::whole(clip, rate_, gain);
    return s;
}

void Ambience::update(double clock, bool active, const AmbientScene& scene) {
    if (!active) {
        deactivate(clock);
        return;
    }
    active_ = true;
    if (!manifest_ || clock < next_update_) return;
    next_update_ = clock + 0.5;

    const float w = smooth_level(scene.speed);
    if (std::fabs(w - last_level_) > 0.001f) {
        level_.set(w, 0.6f);
        last_level_ = w;
    }
    const auto r = rain_weights(scene.rain);
    const float x = 1.0f - 0.6f * std::clamp(scene.enclosure, 0.0f, 1.0f);
    const float y = std::sqrt(std::max(w, 0.25f));
    for (int i = 0; i < 3; ++i) {
        const std::string name = kRainNames[i];
        if (r[i] > 0.0f) {
            request_file(name, clock);
            if (!rain_players_[i]) {
                if (SharedPcm c = clip(name)) rain_players_[i] = LoopPlayer::with_random_phase(c, rate_, rng_);
            }
        }
        float k = r[i];
        if (const auto* e = loop_entry(name)) k *= e->gain;
        rain_gain_[i].set(k * y * x, 0.6f);
    }
    rain_cutoff_.set(std::pow(0.05625f, scene.enclosure) * 16000.0f, 0.4f);

    const bool night = scene.night > 0.5f;
    std::string bed;
    bool general = true;
    if (scene.coast) {
        bed = "surf";
        general = false;
    } else if (scene.city) {
        if (night) {
            bed = "city-night";
            general = false;
        } else if (scene.water) {
            bed = "canal";
            general = false;
        } else if (!scene.harbour) {
            bed = "city";
            general = false;
        }
    }
    if (general) {
        if (!night && scene.dunes) bed = "dune-wind";
        else if (night) bed = "night";
        else if (scene.harbour) bed = "harbour";
        else if (scene.town_square || scene.in_village) bed = "village";
        else if (scene.dike) bed = "reeds";
        else if (scene.water) bed = "waterfowl";
        else if (scene.morning) bed = "birds-morning";
        else if (scene.near_village) bed = "birds-day";
        else bed = "skylarks";
    }
    if (!loop_entry(bed)) {
        const char* place = scene.harbour ? "harbour"
                            : (scene.town_square || scene.in_village) ? "village"
                            : scene.dike ? "dike"
                            : scene.water ? "water"
                                          : "polder";
        const std::string* found = nullptr;
        for (const auto& [name, e] : manifest_->loops) {
            const bool fits = e.time == "any" || (e.time == "night" ? night : !night);
            if (fits && std::find(e.places.begin(), e.places.end(), place) != e.places.end()) {
                found = &name;
                break;
            }
        }
        if (!found) return;
        bed = *found;
    }

    if ((!current_bed_ || *current_bed_ != bed) && clock >= next_bed_at_) {
        request_file(bed, clock);
        if (SharedPcm c = clip(bed)) {
            const AmbientEntry* e = loop_entry(bed);
            const float g = e ? e->gain : 1.0f;
            std::erase_if(beds_, [&](const BedPlayer& b) { return b.fading && b.fade_end <= clock; });
            for (BedPlayer& b : beds_) {
                if (b.fading) continue;
                b.gain.snap();
                b.gain.ramp_to(0.0f, 4.0f, SmoothedParam::Linear);
                b.fading = true;
                b.fade_end = clock + 4.05;
            }
            BedPlayer nb;
            nb.gain = SmoothedParam(0.0f, rate_);
            nb.gain.ramp_to(g, 4.0f, SmoothedParam::Linear);
            nb.player = LoopPlayer::with_random_phase(c, rate_, rng_);
            beds_.push_back(std::move(nb));
            current_bed_ = bed;
            next_bed_at_ = clock + 4.1;
        }
    }

    const float speed = std::fabs(scene.speed);
    auto u = [this] { return static_cast<double>(rng_.next_f32()); };
    if (scene.town_square || scene.in_village) request_file("pigeon-flaps", clock);
    if ((scene.coast || scene.harbour) && !night) {
        request_file("gull-call", clock);
        if (gull_at_ == 0.0) gull_at_ = clock + 8.0 + 10.0 * u();
        if (gull_at_ <= clock) {
            if (speed < 12.0f) play_shot("gull-call", clock);
            gull_at_ = scene.coast ? clock + 11.0 + 16.0 * u() : clock + 18.0 + 24.0 * u();
        }
    } else {
        gull_at_ = 0.0;
    }
    if (scene.harbour) {
        if (scene.water && speed < 2.8f) {
            request_file("fish-small", clock);
            if (fish_at_ == 0.0) fish_at_ = clock + 12.0 + 15.0 * u();
            if (fish_at_ <= clock) {
                play_shot("fish-small", clock);
                fish_at_ = clock + 28.0 + 35.0 * u();
            }
        } else {
            fish_at_ = 0.0;
        }
        duck_at_ = 0.0;
    } else {
        fish_at_ = 0.0;
        if (speed < 8.0f && scene.water && !night) {
            request_file("duck-quack", clock);
            if (duck_at_ == 0.0) duck_at_ = clock + 6.0 + 10.0 * u();
            if (duck_at_ <= clock) {
                play_shot("duck-quack", clock);
                duck_at_ = clock + 15.0 + 20.0 * u();
            }
        } else {
            duck_at_ = 0.0;
        }
    }
    if (scene.tram_bell) {
        request_file("tram-bell", clock);
        if (clock >= tram_bell_at_ && play_shot("tram-bell", clock)) tram_bell_at_ = clock + 4.5 + 2.5 * u();
    }
    if (scene.tram_pass) {
        request_file("tram-pass", clock);
        if (clock >= tram_pass_at_ && play_shot("tram-pass", clock)) tram_pass_at_ = clock + 14.0;
    }
    if (scene.bike_bell) {
        request_file("bike-bell", clock);
        if (clock >= bike_bell_at_ && play_shot("bike-bell", clock)) bike_bell_at_ = clock + 14.0 + 22.0 * u();
    }
    if (scene.town_square) {
        if (!night && speed > 7.0f && !was_fast_ && clock >= pigeon_at_ && play_shot("pigeon-flaps", clock)) {
            pigeon_at_ = clock + 30.0;
        }
        was_fast_ = speed > 7.0f;
    } else {
        was_fast_ = false;
    }
}

bool Ambience::play_shot(std::string_view name, double) {
    if (!active_ || shots_playing_.size() >= 2) return false;
    SharedPcm c = clip(name);
    if (!c) return false;
    const AmbientEntry* e = shot_entry(name);
    shots_playing_.push_back(whole_clip(c, e ? e->gain : 1.0f));
    return true;
}

void Ambience::deactivate(double clock) {
    if (!active_) return;
    active_ = false;
    current_bed_.reset();
    last_level_ = -1.0f;
    was_fast_ = false;
    next_update_ = next_bed_at_ = gull_at_ = fish_at_ = duck_at_ = 0.0;
    for (BedPlayer& b : beds_) {
        b.gain.snap();
        b.gain.ramp_to(0.0f, 0.2f, SmoothedParam::Linear);
        b.fading = true;
        b.fade_end = clock + 0.25;
    }
    const auto fade = std::max<std::uint32_t>(1, saturating_cast<std::uint32_t>(0.2f * rate_));
    for (Shot& s : shots_playing_) s.release(fade);
    for (SmoothedParam& g : rain_gain_) g.set(0.0f, 0.1f);
}

void Ambience::play_voice(const std::string& name, float gain, double clock) {
    request_file(name, clock);
    pending_voices_.push_back({name, gain, clock + 8.0});
}

void Ambience::update_voices(double clock) {
    std::vector<PendingVoice> pending = std::exchange(pending_voices_, {});
    for (PendingVoice& p : pending) {
        if (SharedPcm c = clip(p.name)) {
            float g = p.gain;
            if (const AmbientEntry* e = shot_entry(p.name)) g *= e->gain;
            if (voices_playing_.size() < 2) voices_playing_.push_back(whole_clip(c, g));
        } else if (clock < p.deadline) {
            request_file(p.name, clock);
            pending_voices_.push_back(std::move(p));
        }
    }
}

void Ambience::render(std::uint32_t n, double clock, float* left, float* right) {
    const bool rain_on = [&] {
        for (int i = 0; i < 3; ++i) {
            if (rain_players_[i] && rain_gain_[i].audible()) return true;
        }
        return false;
    }();
    if (rain_on) {
        float rain[128] = {};
        for (int k = 0; k < 3; ++k) {
            if (rain_players_[k] && rain_gain_[k].audible()) {
                for (std::uint32_t i = 0; i < n; ++i) rain[i] += rain_players_[k]->next(1.0f) * rain_gain_[k].advance(1);
            } else {
                rain_gain_[k].advance(n);
            }
        }
        rain_filter_.set_freq(rain_cutoff_.advance(n));
        for (std::uint32_t i = 0; i < n; ++i) {
            const float y = rain_filter_.process(rain[i]);
            left[i] += y;
            right[i] += y;
        }
    } else {
        for (SmoothedParam& g : rain_gain_) g.advance(n);
        rain_cutoff_.advance(n);
    }
    float m[128] = {};
    if (beds_.empty() && shots_playing_.empty() && voices_playing_.empty()) {
        level_.advance(n);
        return;
    }
    for (BedPlayer& b : beds_) {
        for (std::uint32_t i = 0; i < n; ++i) m[i] += b.player.next(1.0f) * b.gain.advance(1);
    }
    const double end = clock + static_cast<double>(n) / static_cast<double>(rate_);
    std::erase_if(beds_, [&](const BedPlayer& b) { return b.fading && b.fade_end <= end; });
    std::erase_if(shots_playing_, [&](Shot& s) { return !s.render(m, n); });
    float v[128] = {};
    std::erase_if(voices_playing_, [&](Shot& s) { return !s.render(v, n); });
    for (std::uint32_t i = 0; i < n; ++i) {
        const float l = level_.advance(1);
        left[i] += m[i] * l + v[i];
        right[i] += m[i] * l + v[i];
    }
}

}  // namespace dv::audio
