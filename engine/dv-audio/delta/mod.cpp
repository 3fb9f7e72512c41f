#include "dv-audio/delta/mod.hpp"

#include "dv-core/utf8.hpp"

#include <algorithm>
#include <cmath>

namespace dv::audio::delta {

namespace {

struct Topic {
    const char* name;
    std::uint8_t lines;
};

constexpr Topic kTopics[] = {{"welcome", 3}, {"back", 4},  {"afterAds", 2}, {"rain", 3},   {"fog", 2},
                             {"snow", 2},    {"sun", 3},   {"night", 3},    {"fast", 3},   {"slow", 2},
                             {"cruise", 2},  {"chaseOver", 2}, {"lijst", 2}, {"request", 2}, {"station", 2}};
enum : std::uint8_t {
    kWelcome = 0, kBack = 1, kAfterAds = 2, kRain = 3, kFog = 4, kSnow = 5, kSun = 6, kNight = 7, kFast = 8, kSlow = 9,
    kCruise = 10, kChaseOver = 11, kLijst = 12, kRequest = 13, kStation = 14, kNone = 255
};

constexpr const char* kBranches[16] = {"garage", "banden", "berging", "tankstation", "wasstraat", "rijschool",
                                       "bakker", "snackbar", "ijs", "bloemist", "supermarkt", "bouw",
                                       "installateur", "fietsen", "dieren", "sport"};
constexpr const char* kKinds[6] = {"track", "dj", "adBreak", "spot", "adEnd", "off"};
constexpr std::string_view kJinglePrefix = "jingle:";

std::string jingle_key(const std::string& path) {
    std::string k(kJinglePrefix);
    k += path;
    return k;
}

// No decoder gives more than 192 kHz; a larger figure is a broken header, not a faster clip.
constexpr std::uint32_t kMaxClipRate = 192000;

float clip_rate(std::uint32_t rate) { return static_cast<float>(std::clamp<std::uint32_t>(rate, 8000, kMaxClipRate)); }

DeltaEvent event_of(std::uint8_t kind, std::uint32_t ms = 0) {
    DeltaEvent e;
    e.kind = kind;
    e.ms = ms;
    return e;
}

}  // namespace

std::string dj_line_key(std::uint8_t topic, std::uint8_t variant) {
    const Topic& t = kTopics[std::min<std::size_t>(topic, std::size(kTopics) - 1)];
    std::string key = "delta.dj.";
    key += t.name;
    key += ".";
    key += std::to_string(variant % t.lines + 1);
    return key;
}

float ui_peak(const float* left, const float* right, std::uint32_t n) {
    float p = 0.0f;
    for (std::uint32_t i = 0; i < n; ++i) {
        for (float v : {left[i], right[i]}) {
            const float a = std::fabs(v);
            if (a > p) p = a;  // NaN compares false and is skipped
        }
    }
    return p;
}

void TrackPlayer::start(SharedDeltaClip c, float output_rate, float g, std::uint8_t p, float fade_in) {
    step = static_cast<double>(c->rate) / static_cast<double>(output_rate);
    clip = std::move(c);
    position = 0.0;
    plays = std::max<std::uint8_t>(p, 1);
    looping = false;
    gain = g;
    if (fade_in > 0.0f) {
        fade_rate = 1.0f / (output_rate * fade_in);
        level = 0.0f;
    } else {
        level = 1.0f;
    }
    target = 1.0f;
}

void TrackPlayer::fade_out(float seconds, float output_rate) {
    if (!clip) return;
    target = 0.0f;
    fade_rate = 1.0f / (seconds * output_rate);
}

float TrackPlayer::remaining(float output_rate) const {
    if (!clip || looping) return INFINITY;
    const auto frames = static_cast<double>(clip->frames());
    const double left = (plays > 0 ? plays - 1 : 0) * (frames - 1.0) + std::max(frames - 1.0 - position, 0.0);
    return static_cast<float>(left / step / static_cast<double>(output_rate));
}

void TrackPlayer::render(float* left, float* right, std::uint32_t n, float block_gain) {
    for (std::uint32_t k = 0; k < n && clip; ++k) {
        if (level != target) {
            level = level < target ? std::min(level + fade_rate, target) : std::max(level - fade_rate, target);
        }
        const DeltaClip& c = *clip;
        const std::size_t frames = c.frames();
        const auto i = static_cast<std::size_t>(position);
        const auto f = static_cast<float>(position - static_cast<double>(i));
        const std::size_t j = std::min(i + 1, frames - 1);
        float l, r;
        if (c.channels == 2) {
            const float a = c.samples[2 * i], b = c.samples[2 * j];
            const float a2 = c.samples[2 * i + 1], b2 = c.samples[2 * j + 1];
            l = (a + (b - a) * f) / 32768.0f;
            r = (a2 + (b2 - a2) * f) / 32768.0f;
        } else {
            const float a = c.samples[i], b = c.samples[j];
            l = r = (a + (b - a) * f) / 32768.0f;
        }
        const float g = (1.5f - 0.5f * level * level) * level * gain * block_gain;
        left[k] += l * g;
        right[k] += r * g;
        position += step;
        const double last = frames < 3 ? 1.0 : static_cast<double>(frames - 1);
        if (position >= last) {
            // A step longer than the clip crosses its end more than once in one output frame.
            const double wraps = std::floor(position / last);
            if (!looping && wraps >= static_cast<double>(plays)) {
                clip.reset();
                break;
            }
            position = std::fmod(position, last);
            plays = static_cast<std::uint8_t>(std::max(static_cast<double>(plays) - wraps, 1.0));
        }
        if (target == 0.0f && level == 0.0f) clip.reset();
    }
}

DeltaFm::DeltaFm(float rate, std::uint64_t seed)
    : playlist_(load_playlist()), rng_(core::Pcg32::make(seed, 31)), rate_(rate),
      level_coef_(1.0f - std::exp(-128.0f / (0.12f * rate))), duck_attack_(1.0f - std::exp(-1.0f / (0.004f * rate))),
      duck_release_(1.0f - std::exp(-1.0f / (0.35f * rate))) {
    events_.reserve(8);
    const Jingles& j = playlist_.jingles;
    const std::optional<std::string>* paths[4] = {&j.ident, &j.ad_in, &j.ad_out, &j.ad_bed};
    for (std::size_t i = 0; i < 4; ++i) {
        if (*paths[i]) jingle_keys_[i] = jingle_key(**paths[i]);
    }
}

void DeltaFm::reseed(std::uint64_t seed) {
    rng_ = core::Pcg32::make(seed, 31);
    const StationInfo* s = playlist_.station(station_);
    const auto count = s ? static_cast<std::uint32_t>(s->tracks.size()) : 0u;
    cursor_ = rng_.below(count == 0 ? 1 : count);
}

void DeltaFm::push_event(const DeltaEvent& e) {
    if (events_.size() >= 8) events_.erase(events_.begin());
    DeltaEvent ev = e;
    ev.station = station_;
    events_.push_back(ev);
}

std::optional<DeltaEvent> DeltaFm::take_event() {
    if (events_.empty()) return std::nullopt;
    DeltaEvent e = events_.front();
    events_.erase(events_.begin());
    return e;
}

void DeltaFm::stop_players() {
    for (TrackPlayer& p : players_) p.stop();
    if (mode_ == AdBreak) mode_ = Idle;
}

void DeltaFm::restart() {
    stop_players();
    mode_ = Idle;
    ident_pending_ = true;
    restart_time_ = audio_clock_;
    current_.reset();
    previous_.reset();
    tracks_since_ads_ = 0;
    after_ads_ = false;
    welcome_ = true;
    cues_ = {};
    if (on_) push_event(event_of(5));
}

void DeltaFm::set_station(bool on, std::uint8_t station) {
    station = station & 3;
    if (station != station_) {
        station_ = station;
        restart();
        std::vector<std::string> drop;
        for (const auto& e : requests_.entries) {
            if (e.state == 0 && !std::string_view(e.name).starts_with(kJinglePrefix)) drop.push_back(e.name);
        }
        for (const auto& k : drop) requests_.forget(k);
        std::vector<std::string> keep;
        if (const StationInfo* s = playlist_.station(station_)) {
            for (const TrackInfo& t : s->tracks) keep.push_back(t.id);
        }
        if (playlist_.jingles.ident) keep.push_back(jingle_key(*playlist_.jingles.ident));
        if (ads_enabled_) {
            for (const auto* j : {&playlist_.jingles.ad_in, &playlist_.jingles.ad_out, &playlist_.jingles.ad_bed}) {
                if (*j) keep.push_back(jingle_key(**j));
            }
        }
        std::erase_if(clips_, [&](const auto& c) { return std::find(keep.begin(), keep.end(), c.first) == keep.end(); });
    }
    if (on != on_) {
        on_ = on;
        if (!on) {
            stop_players();
            mode_ = Idle;
            push_event(event_of(5));
        } else {
            restart();
        }
    }
}

void DeltaFm::set_ads(bool on) {
    if (on == ads_enabled_) return;
    ads_enabled_ = on;
    if (!on && mode_ == AdBreak) skip_requested_ = true;
}

void DeltaFm::skip() {
    if (on_) skip_requested_ = true;
}

void DeltaFm::set_province(std::optional<std::string> name) {
    std::optional<std::string> value;
    if (name) {
        const std::string_view trimmed = core::trim_unicode_space(*name);
        if (!trimmed.empty()) value = std::string(trimmed);
    }
    if (value == province_) return;
    province_ = std::move(value);
}

bool DeltaFm::track_allowed(std::size_t t) const {
    const StationInfo* s = playlist_.station(station_);
    if (!s || t >= s->tracks.size()) return true;
    const TrackInfo& tr = s->tracks[t];
    if (!tr.province || !province_ || *tr.province == *province_) return true;
    return std::none_of(s->tracks.begin(), s->tracks.end(),
                        [&](const TrackInfo& x) { return !x.province || *x.province == *province_; });
}

std::array<std::optional<std::uint16_t>, 3> DeltaFm::upcoming_tracks() const {
    std::array<std::optional<std::uint16_t>, 3> out;
    const StationInfo* s = playlist_.station(station_);
    if (s && !s->tracks.empty()) {
        const std::size_t count = s->tracks.size();
        std::vector<std::uint16_t> allowed;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t t = (cursor_ + i) % count;
            if (track_allowed(t)) allowed.push_back(static_cast<std::uint16_t>(t));
        }
        if (!allowed.empty()) {
            out[0] = allowed[0];
            out[1] = allowed.size() > 1 ? allowed[1] : allowed[0];
        }
    }
    out[2] = current_;
    return out;
}

SharedDeltaClip DeltaFm::jingle_clip(Jingle jingle) const {
    const std::optional<std::string>& key = jingle_keys_[jingle];
    if (!key) return nullptr;
    const auto it = clips_.find(*key);
    return it == clips_.end() ? nullptr : it->second;
}

void DeltaFm::schedule_cues(std::uint16_t t, std::optional<std::uint16_t> before) {
    const double now = audio_clock_;
    std::uint8_t topic = kNone;
    bool second = false;
    if (welcome_) {
        topic = kWelcome;
        second = rng_.chance(0.5f);
    } else if (after_ads_) {
        topic = kAfterAds;
    } else if (before) {
        topic = kBack;
        second = rng_.chance(0.6f);
    }
    welcome_ = after_ads_ = false;
    cues_[0] = DjCue{now + 1.5, t, before, topic};
    cues_[1] = second ? std::optional<DjCue>(DjCue{now + 7.5, t, std::nullopt, kNone}) : std::nullopt;
}

bool DeltaFm::start_next_track(float fade) {
    const StationInfo* s = playlist_.station(station_);
    if (!s || s->tracks.empty()) return false;
    const std::size_t count = s->tracks.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t t = (cursor_ + i) % count;
        if (current_ && *current_ == t && i != count - 1) continue;
        if (!track_allowed(t)) continue;
        const auto clip = clips_.find(s->tracks[t].id);
        if (clip == clips_.end()) continue;
        cursor_ = static_cast<std::uint32_t>((t + 1) % count);
        TrackPlayer& old = players_[current_player_];
        if (old.clip) old.fade_out(std::max(fade, 0.05f), rate_);
        current_player_ = 1 - current_player_;
        players_[current_player_].start(clip->second, rate_, s->tracks[t].gain, s->tracks[t].plays, fade);
        const std::optional<std::uint16_t> before = current_;
        previous_ = current_;
        current_ = static_cast<std::uint16_t>(t);
        mode_ = Music;
        DeltaEvent e = event_of(0, 4000);
        e.current = current_;
        push_event(e);
        schedule_cues(static_cast<std::uint16_t>(t), before);
        return true;
    }
    return false;
}

std::uint8_t DeltaFm::choose_topic(double now) {
    if (now - last_chase_ < 90.0 && last_topic_ != kChaseOver) return kChaseOver;
    const DjContext& c = context_;
    std::uint8_t w;
    if (c.snow > 0.3f) w = kSnow;
    else if (c.rain > 0.3f) w = kRain;
    else if (c.fog > 0.3f) w = kFog;
    else if (c.night > 0.5f) w = kNight;
    else if (c.clouds < 0.4f) w = kSun;
    else w = kCruise;
    const std::uint8_t s = c.speed > 105.0f ? kFast : c.speed < 4.0f ? kSlow : kCruise;
    const std::uint8_t candidates[5] = {w, s, kRequest, kStation, kLijst};
    const std::uint32_t k = rng_.below(5);
    std::uint8_t topic = candidates[k];
    if (topic == last_topic_) {
        std::size_t first = 0;
        while (candidates[first] != topic) ++first;
        topic = candidates[(first + 1) % 5];
    }
    return topic;
}

void DeltaFm::update(double now, bool audible, bool hold, bool in_chase, const std::optional<DjContext>& context) {
    update_clock_ = now;
    if (context) context_ = *context;
    if (in_chase) last_chase_ = now;
    if (clips_.size() > 3) prune_clips();
    const bool next = audible && on_;
    if (audible_ && !next) push_event(event_of(5));
    audible_ = next;
    if (hold || !audible_) return;
    for (auto& slot : cues_) {
        if (!slot || slot->due > audio_clock_) continue;
        const DjCue cue = *slot;
        slot.reset();
        if (audio_clock_ - cue.due > 15.0) continue;
        const std::uint8_t topic = cue.topic == kNone ? choose_topic(now) : cue.topic;
        const auto variant = static_cast<std::uint8_t>(rng_.below(kTopics[topic].lines));
        last_topic_ = topic;
        DeltaEvent e = event_of(1, 5200);
        e.current = cue.current;
        e.previous = cue.previous;
        e.topic = topic;
        e.variant = variant;
        push_event(e);
    }
}

void DeltaFm::end_ad_break(bool with_jingle) {
    if (players_[3].clip) players_[3].fade_out(0.8f, rate_);
    if (with_jingle) {
        if (SharedDeltaClip j = jingle_clip(AdOut)) players_[2].start(j, rate_, 1.0f, 1, 0.0f);
    }
    push_event(event_of(4));
    after_ads_ = true;
    mode_ = Idle;
}

void DeltaFm::render(std::uint32_t frames, float* left, float* right, float peak) {
    const float target = audible_ ? 1.0f : 0.0f;
    if (target == 0.0f && level_ < 0.0001f) {
        level_ = 0.0f;
        return;
    }
    level_ += (target - level_) * level_coef_;
    if (audible_) {
        const bool skip = std::exchange(skip_requested_, false);
        const float dt = static_cast<float>(frames) / rate_;
        switch (mode_) {
        case Idle: {
            if (ident_pending_) {
                if (SharedDeltaClip j = jingle_clip(Ident)) {
                    players_[2].start(j, rate_, 1.0f, 1, 0.0f);
                    ident_pending_ = false;
                } else if (audio_clock_ - restart_time_ > 1.5) {
                    ident_pending_ = false;
                }
            }
            if (!ident_pending_ && (!players_[2].clip || players_[2].remaining(rate_) < 0.6f)) {
                const bool started = start_next_track(welcome_ ? 0.4f : 1.0f);
                if (!started && welcome_ && !cues_[0] && audio_clock_ - restart_time_ > 3.0) {
                    cues_[0] = DjCue{audio_clock_, std::nullopt, std::nullopt, kStation};
                    welcome_ = false;
                }
            }
            break;
        }
        case Music: {
            TrackPlayer& p = players_[current_player_];
            bool started = true;
            if (skip) {
                ++tracks_since_ads_;
                started = start_next_track(1.2f);
            } else if (p.remaining(rate_) < 4.0f) {
                ++tracks_since_ads_;
                if (tracks_since_ads_ >= 2 && ads_enabled_) {
                    p.fade_out(2.5f, rate_);
                    if (SharedDeltaClip j = jingle_clip(AdIn)) players_[2].start(j, rate_, 1.0f, 1, 0.0f);
                    mode_ = AdBreak;
                    spots_ = 0;
                    ad_timer_ = 2.5f;
                    push_event(event_of(2));
                    tracks_since_ads_ = 0;
                    cues_ = {};
                } else {
                    started = start_next_track(4.0f);
                }
            }
            if (!started && !players_[current_player_].clip) mode_ = Idle;
            break;
        }
        case AdBreak: {
            if (skip) {
                players_[2].stop();
                end_ad_break(false);
                break;
            }
            const float t = ad_timer_ - dt;
            if (t > 0.0f) {
                ad_timer_ = t;
            } else if (spots_ >= 2) {
                end_ad_break(true);
            } else {
                if (spots_ == 0) {
                    if (SharedDeltaClip bed = jingle_clip(AdBed)) {
                        players_[3].start(bed, rate_, 0.55f, 1, 0.6f);
                        players_[3].looping = true;
                    }
                }
                auto b = static_cast<std::uint8_t>(rng_.below(16));
                for (int k = 0; k < 16 && std::find(recent_branches_.begin(), recent_branches_.end(), b) != recent_branches_.end(); ++k) {
                    b = static_cast<std::uint8_t>((b + 1) % 16);
                }
                std::rotate(recent_branches_.begin(), recent_branches_.begin() + 1, recent_branches_.end());
                recent_branches_[3] = b;
                ++spots_;
                DeltaEvent e = event_of(3, 8000);
                e.branche = b;
                e.spot = spots_;
                push_event(e);
                ad_timer_ = 8.0f;
            }
            break;
        }
        }
        audio_clock_ += static_cast<double>(dt);
    }
    const float d = std::min(4.0f * peak, 1.0f);
    const float c = d > duck_ ? duck_attack_ : duck_release_;
    duck_ += (d - duck_) * (1.0f - std::pow(1.0f - c, static_cast<float>(frames)));
    const float block_gain = (1.0f - 0.65f * duck_) * level_;
    for (TrackPlayer& p : players_) p.render(left, right, frames, block_gain);
}

core::Json DeltaFm::now_playing_json(const DeltaEvent& e) const {
    core::Json j = core::Json::object();
    j["type"] = "deltaFm";
    j["kind"] = kKinds[std::min<std::uint8_t>(e.kind, 5)];
    j["station"] = e.station;
    j["ms"] = e.ms;
    if (e.current) {
        if (const TrackInfo* t = playlist_.track(e.station, *e.current)) {
            j["title"] = t->title;
            j["artist"] = t->artist;
        }
    }
    if (e.previous) {
        if (const TrackInfo* t = playlist_.track(e.station, *e.previous)) {
            j["prevTitle"] = t->title;
            j["prevArtist"] = t->artist;
        }
    }
    if (e.topic != kNone) j["key"] = dj_line_key(e.topic, e.variant);
    if (e.kind == 3) {
        j["branche"] = kBranches[e.branche % 16];
        j["spot"] = e.spot;
    }
    return j;
}

core::Json DeltaFm::status_json() const {
    core::Json j = core::Json::object();
    const bool any_clip = std::any_of(players_.begin(), players_.end(), [](const TrackPlayer& p) { return p.clip != nullptr; });
    j["on"] = on_;
    j["playing"] = audible_ && level_ > 0.01f && any_clip;
    j["station"] = station_;
    const TrackInfo* t = current_ ? playlist_.track(station_, *current_) : nullptr;
    j["title"] = t ? core::Json(t->title) : core::Json(nullptr);
    j["artist"] = t ? core::Json(t->artist) : core::Json(nullptr);
    j["ads"] = mode_ == AdBreak;
    return j;
}

std::vector<std::pair<std::string, std::string>> DeltaFm::take_wanted() {
    std::vector<std::pair<std::string, std::string>> out;
    if (!on_ || !audible_) return out;
    const double now = update_clock_;
    const bool busy = std::any_of(requests_.entries.begin(), requests_.entries.end(), [&](const auto& e) {
        return !std::string_view(e.name).starts_with(kJinglePrefix) && e.state == 0 && now - e.time < 90.0;
    });
    std::vector<std::string> candidates;
    if (playlist_.jingles.ident) candidates.push_back(jingle_key(*playlist_.jingles.ident));
    if (ads_enabled_ || mode_ == AdBreak) {
        for (const auto* j : {&playlist_.jingles.ad_in, &playlist_.jingles.ad_out, &playlist_.jingles.ad_bed}) {
            if (*j) candidates.push_back(jingle_key(**j));
        }
    }
    if (!busy) {
        for (const auto& t : upcoming_tracks()) {
            if (!t) continue;
            if (const TrackInfo* info = playlist_.track(station_, *t)) candidates.push_back(info->id);
        }
    }
    bool track_taken = false;
    for (const std::string& key : candidates) {
        if (clips_.contains(key)) continue;
        const auto [state, time] = requests_.status(key);
        const bool wanted = state == 2 || (state == 0 && now - time >= 90.0) || (state == 1 && time <= now);
        if (!wanted) continue;
        const bool jingle = std::string_view(key).starts_with(kJinglePrefix);
        if (!jingle && track_taken) continue;
        std::string file;
        if (jingle) {
            file = key.substr(kJinglePrefix.size());
        } else {
            const TrackInfo* t = playlist_.find_track(key);
            if (!t) continue;
            file = t->file;
            track_taken = true;
        }
        if (std::any_of(out.begin(), out.end(), [&](const auto& p) { return p.first == key; })) continue;
        requests_.mark_requested(key, now);
        out.emplace_back(key, std::move(file));
    }
    return out;
}

std::optional<DeltaClip> DeltaFm::make_clip_f32(std::uint32_t rate, std::span<const float> samples) {
    if (samples.size() < 2) return std::nullopt;
    DeltaClip c;
    c.samples.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float x = samples[i] == samples[i] ? std::clamp(samples[i], -1.0f, 1.0f) : 0.0f;
        c.samples[i] = static_cast<std::int16_t>(x * 32767.0f);
    }
    c.channels = 1;
    c.rate = clip_rate(rate);
    return c;
}

void DeltaFm::deliver_f32(const std::string& key, std::uint32_t rate, std::span<const float> samples) {
    deliver_clip(key, make_clip_f32(rate, samples));
}

void DeltaFm::deliver(const std::string& key, std::vector<std::int16_t>&& samples, std::uint32_t rate, std::uint32_t channels) {
    channels = std::clamp<std::uint32_t>(channels, 1, 2);
    std::optional<DeltaClip> clip;
    if (samples.size() / channels >= 2) {
        clip = DeltaClip{std::move(samples), channels, clip_rate(rate)};
    }
    deliver_clip(key, std::move(clip));
}

void DeltaFm::deliver_clip(const std::string& key, std::optional<DeltaClip>&& clip) {
    requests_.forget(key);
    if (!clip) {
        requests_.mark_failed(key, update_clock_);
        return;
    }
    if (!std::string_view(key).starts_with(kJinglePrefix)) {
        const StationInfo* s = playlist_.station(station_);
        if (!s || std::none_of(s->tracks.begin(), s->tracks.end(), [&](const TrackInfo& t) { return t.id == key; })) return;
    }
    clips_[key] = std::make_shared<const DeltaClip>(std::move(*clip));
    prune_clips();
}

void DeltaFm::prune_clips() {
    const StationInfo* s = playlist_.station(station_);
    if (!s || clips_.size() <= 3) return;
    std::vector<std::string> protect;
    for (const auto& t : upcoming_tracks()) {
        if (t && *t < s->tracks.size()) protect.push_back(s->tracks[*t].id);
    }
    std::size_t excess = clips_.size() - 3;
    for (auto it = clips_.begin(); it != clips_.end() && excess > 0;) {
        const bool keep = std::string_view(it->first).starts_with(kJinglePrefix) ||
                          std::find(protect.begin(), protect.end(), it->first) != protect.end() ||
                          players_[0].clip == it->second || players_[1].clip == it->second;
        if (keep) {
            ++it;
        } else {
            it = clips_.erase(it);
            --excess;
        }
    }
}

}  // namespace dv::audio::delta
