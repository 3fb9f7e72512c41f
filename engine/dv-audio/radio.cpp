#include "dv-audio/radio.hpp"

#include "dv-audio/text.hpp"
#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>

namespace dv::audio {

std::optional<RadioMessage> parse_radio_script(std::string_view text, double clock) {
    RadioMessage m;
    m.time = clock;
    bool squelch = false;
    bool has_clip = false;
    for (std::string_view tok : split_unicode_whitespace(text)) {
        if (tok == "%phone") {
            m.phone = true;
        } else if (tok == "%squelch") {
            squelch = true;
        } else if (tok.starts_with('^')) {
            const auto p = parse_u8(tok.substr(1));
            m.priority = p ? std::min<std::uint8_t>(*p, 3) : 1;
        } else if (tok.starts_with('@')) {
            m.level = parse_f32(tok.substr(1)).value_or(0.3f);
        } else if (tok.starts_with('~')) {
            m.parts.emplace_back(RadioPause{parse_f32(tok.substr(1)).value_or(0.1f)});
        } else {
            m.parts.emplace_back(std::string(tok));
            has_clip = true;
        }
    }
    if (m.phone) m.level = 0.0f;
    if (has_clip || (!m.parts.empty() && squelch && !m.phone)) return m;
    return std::nullopt;
}

std::string radio_clip_key(std::string_view voice, std::string_view kind, std::string_view text) {
    std::string joined;
    joined.reserve(voice.size() + kind.size() + text.size() + 2);
    joined.append(voice).append("|").append(kind).append("|").append(text);
    std::uint32_t h = 2166136261u;
    for (std::uint16_t u : utf16_units(joined)) {
        h ^= u;
        h *= 16777619u;
    }
    if (h == 0) return "0";
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    while (h > 0) {
        out.insert(out.begin(), kDigits[h % 36]);
        h /= 36;
    }
    return out;
}

float squelch_burst(bool opening, float t, core::Pcg32& rng) {
    const float len = opening ? 0.12f : 0.22f;
    float crackle = 0.0f;
    if (t < len) crackle = std::exp(-6.9f * t / len) * (2.0f * rng.next_f32() - 1.0f) * 0.25f;
    float beeps = 0.0f;
    const float freqs[2] = {opening ? 1400.0f : 1900.0f, opening ? 1900.0f : 1200.0f};
    for (int k = 0; k < 2; ++k) {
        const float s = 0.03f + 0.065f * static_cast<float>(k);
        if (t >= s && t < s + 0.055f) {
            const float ph = freqs[k] * t;
            const float sq = ph - std::floor(ph) < 0.5f ? 0.22f : -0.22f;
            const float env = std::min(1.0f, (t - s) / 0.005f) * (1.0f - std::min(1.0f, std::max(0.0f, (t - s - 0.05f) / 0.005f)));
            beeps += sq * env;
        }
    }
    return (crackle + beeps) * 0.11f * 4.0f;
}

PoliceRadio::PoliceRadio(float rate)
    : highpass_(Biquad::make(BiquadKind::Highpass, rate, 320.0f, 0.7f, 0.0f)),
      lowpass_(Biquad::make(BiquadKind::Lowpass, rate, 3200.0f, 0.9f, 0.0f)),
      presence_(Biquad::make(BiquadKind::Peaking, rate, 1700.0f, 1.1f, 5.0f)),
      noise_band_(Biquad::make(BiquadKind::Bandpass, rate, 1800.0f, 0.5f, 0.0f)),
      compressor_(SoftKnee::make(rate, -26.0f, 6.0f, 8.0f, 0.003f, 0.12f)), rng_(core::Pcg32::make(31, 77)), rate_(rate) {}

bool PoliceRadio::failed_recently(const std::string& key) const {
    const auto [state, time] = requests_.status(key);
    return state == 1 && time > clock_;
}

void PoliceRadio::request_clips(const RadioMessage& m, bool urgent) {
    for (const RadioPart& part : m.parts) {
        const auto* key = std::get_if<std::string>(&part);
        if (!key || clips_.contains(*key)) continue;
        if (failed_recently(*key)) continue;
        if (requests_.should_request(*key, clock_)) {
            if (urgent) {
                urgent_wanted_.push_back(*key);
            } else {
                prefetching_.insert(*key);
                prefetch_wanted_.push_back(*key);
            }
        } else if (urgent && prefetching_.erase(*key) > 0) {
            urgent_wanted_.push_back(*key);
        }
    }
}

void PoliceRadio::play(std::string_view script) {
    auto msg = parse_radio_script(script, clock_);
    if (!msg) return;
    msg->chained = clock_ - last_play_time_ < 0.05;
    if (!msg->chained) ++group_counter_;
    msg->group = group_counter_;
    last_play_time_ = clock_;
    request_clips(*msg, true);
    if (current_) {
        bool cut;
        if (msg->chained || !current_->chained) {
            cut = msg->priority > current_->priority;
        } else {
            cut = msg->priority > current_->priority ||
                  (msg->priority == current_->priority && clock_ - current_->time > 1.0);
        }
        if (cut && state_ != Closing) {
            state_ = Closing;
            state_time_ = 0.0f;
            tail_len_ = 0.09f;
            ++stats_.cut_short;
        }
    }
    if (msg->priority == 3) {
        stats_.dropped += static_cast<std::uint32_t>(queue_.size());
        queue_.clear();
    }
    const auto at = std::find_if(queue_.begin(), queue_.end(), [&](const RadioMessage& q) { return q.priority < msg->priority; });
    queue_.insert(at, std::move(*msg));
    while (queue_.size() > 6) {
        queue_.pop_back();
        ++stats_.dropped;
    }
}

void PoliceRadio::prefetch(const std::vector<std::string>& scripts) {
    for (const std::string& s : scripts) {
        if (auto m = parse_radio_script(s, clock_)) request_clips(*m, false);
    }
}

std::optional<RadioClip> PoliceRadio::prepare_clip(float rate, const std::vector<float>& samples) {
    const std::size_t len = samples.size();
    if (len == 0) return std::nullopt;
    // A clip without a usable rate would never advance (or not by a number): a failed delivery.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return std::nullopt;
    std::size_t first = len - 1;
    for (std::size_t i = 0; i + 1 < len; ++i) {
        if (std::fabs(samples[i]) >= 0.003f) {
            first = i;
            break;
        }
    }
    std::size_t last = first;
    for (std::size_t i = len; i-- > first + 1;) {
        if (std::fabs(samples[i]) >= 0.003f) {
            last = i;
            break;
        }
    }
    const auto margin = saturating_cast<std::size_t>(0.01f * rate);
    const std::size_t start = first > margin ? first - margin : 0;
    const std::size_t end = std::min(last + margin, len - 1);
    std::vector<float> cut(samples.begin() + static_cast<std::ptrdiff_t>(start),
                           samples.begin() + static_cast<std::ptrdiff_t>(end) + 1);
    return RadioClip{Pcm16::from_f32(saturating_cast<std::uint32_t>(rate), std::move(cut)), rate};
}

void PoliceRadio::clip_loaded(const std::string& key, float rate, const std::vector<float>& samples) {
    install_clip(key, prepare_clip(rate, samples));
}

void PoliceRadio::install_clip(const std::string& key, std::optional<RadioClip>&& clip) {
    if (!clip) {
        requests_.mark_failed(key, clock_);
        return;
    }
    prefetching_.erase(key);
    if (!clips_.contains(key)) clip_order_.push_back(key);
    clips_[key] = std::move(*clip);
    requests_.forget(key);
    evict_clips();
}

void PoliceRadio::evict_clips() {
    auto in_use = [this](const std::string& key) {
        auto uses = [&](const RadioMessage& m) {
            return std::any_of(m.parts.begin(), m.parts.end(), [&](const RadioPart& p) {
                const auto* k = std::get_if<std::string>(&p);
                return k && *k == key;
            });
        };
        return (current_ && uses(*current_)) || std::any_of(queue_.begin(), queue_.end(), uses);
    };
    while (clips_.size() > kMaxClips) {
        const auto it = std::find_if(clip_order_.begin(), clip_order_.end(), [&](const std::string& k) { return !in_use(k); });
        if (it == clip_order_.end()) return;
        clips_.erase(*it);
        clip_order_.erase(it);
    }
}

void PoliceRadio::clip_failed(const std::string& key) {
    prefetching_.erase(key);
    requests_.mark_failed(key, clock_);
}

std::vector<std::string> PoliceRadio::take_urgent_wanted() { return std::exchange(urgent_wanted_, {}); }
std::vector<std::string> PoliceRadio::take_prefetch_wanted() { return std::exchange(prefetch_wanted_, {}); }

bool PoliceRadio::ready(const RadioMessage& m) const {
    if (clock_ - m.time > 1.2) return true;
    return std::all_of(m.parts.begin(), m.parts.end(), [&](const RadioPart& p) {
        const auto* k = std::get_if<std::string>(&p);
        return !k || clips_.contains(*k) || failed_recently(*k);
    });
}

void PoliceRadio::render(float* out, std::uint32_t n) {
    const std::uint32_t frames = std::min<std::uint32_t>(n, 128);
    float voice[128] = {};
    float squelch[128] = {};
    const float step = 1.0f / rate_;
    for (std::uint32_t c = 0; c < frames; ++c) {
        clock_ += static_cast<double>(step);
        if (!current_) {
            for (auto it = queue_.begin(); it != queue_.end();) {
                const double age = clock_ - it->time;
                const bool chained_group = it->chained && it->group == last_group_;
                const bool keep = (it->priority == 3 ? age <= 4.0 : age <= max_age) || (chained_group && age <= 8.0);
                if (keep) {
                    ++it;
                } else {
                    it = queue_.erase(it);
                    ++stats_.dropped;
                }
            }
            if (queue_.empty() || !ready(queue_.front())) continue;
            RadioMessage m = std::move(queue_.front());
            queue_.pop_front();
            ++stats_.started;
            const double latency = (clock_ - m.time) * 1000.0;
            if (m.group == last_group_) {
                stats_.max_continuing_latency_ms = std::max(stats_.max_continuing_latency_ms, latency);
            } else {
                stats_.last_latency_ms = latency;
                stats_.max_latency_ms = std::max(stats_.max_latency_ms, latency);
                stats_.sum_latency_ms += latency;
                ++stats_.latency_count;
            }
            last_group_ = m.group;
            current_ = std::move(m);
            state_ = Opening;
            state_time_ = 0.0f;
            part_index_ = 0;
            clip_pos_ = 0.0;
            pause_len_ = 0.0f;
            tail_len_ = 0.24f;
        }
        float g = (current_->level * 0.012f + 0.01f) * 0.55f;
        if (current_->phone) {
            g = 0.0f;
            if (state_ == Opening) state_ = Speaking;
            if (state_ == Closing) {
                current_.reset();
                continue;
            }
        }
        bool hiss = false;
        switch (state_) {
        case Opening:
            squelch[c] = squelch_burst(true, state_time_, rng_);
            state_time_ += step;
            if (state_time_ >= 0.2f) state_ = Speaking;
            break;
        case Speaking:
            hiss = true;
            while (state_ == Speaking) {
                if (part_index_ >= current_->parts.size()) {
                    state_ = Closing;
                    state_time_ = 0.0f;
                    break;
                }
                const RadioPart& part = current_->parts[part_index_];
                if (const auto* p = std::get_if<RadioPause>(&part)) {
                    pause_len_ = p->seconds;
                    ++part_index_;
                    clip_pos_ = 0.0;
                    state_ = Pausing;
                    state_time_ = 0.0f;
                    break;
                }
                const auto it = clips_.find(std::get<std::string>(part));
                const auto i = static_cast<std::size_t>(std::floor(clip_pos_));
                if (it == clips_.end() || i + 1 >= it->second.pcm.length()) {
                    ++part_index_;
                    clip_pos_ = 0.0;
                    continue;
                }
                const Pcm16& pcm = it->second.pcm;
                const auto f = static_cast<float>(clip_pos_ - static_cast<double>(i));
                voice[c] = (1.0f - f) * static_cast<float>(pcm.samples[i]) * pcm.scale +
                           f * static_cast<float>(pcm.samples[i + 1]) * pcm.scale;
                if (clip_pos_ == 0.0) ++stats_.clips_started;
                clip_pos_ += static_cast<double>(it->second.rate / rate_);
                break;
            }
            break;
        case Pausing:
            hiss = true;
            state_time_ += step;
            if (!(state_time_ < pause_len_)) state_ = Speaking;
            break;
        case Closing:
            squelch[c] = squelch_burst(false, state_time_, rng_);
            state_time_ += step;
            if (state_time_ >= tail_len_) current_.reset();
            break;
        }
        if (hiss && g > 0.0f) {
            const float x = 2.0f * rng_.next_f32() - 1.0f;
            voice[c] += g * noise_band_.process(x) * 6.0f;
        }
    }
    constexpr float kTanh14 = 0.88535166f;
    for (std::uint32_t c = 0; c < frames; ++c) {
        const float y = presence_.process(lowpass_.process(highpass_.process(voice[c])));
        voice[c] = std::tanh(1.4f * y) / kTanh14 * 0.9f;
    }
    compressor_.process(voice, nullptr, frames);
    for (std::uint32_t c = 0; c < frames; ++c) out[c] += voice[c] + squelch[c];
}

}  // namespace dv::audio
