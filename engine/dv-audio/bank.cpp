#include "dv-audio/bank.hpp"

#include "dv-audio/loops.hpp"
#include "dv-audio/sort.hpp"
#include "dv-core/num.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace dv::audio {

namespace {

// The granular bank document. A site is its numbers in order: time, rpm, load class, level and
// optionally the window's start and end.
struct BankJson {
    std::vector<std::vector<float>> sites;
    std::optional<std::uint64_t> format;
    std::optional<EventsJson> events;
};

}  // namespace

}  // namespace dv::audio

namespace dv::data {

template <>
struct RecordDecl<audio::BankJson> {
    using B = audio::BankJson;
    static constexpr std::string_view name = "BankJson";
    static constexpr auto fields = std::tuple{field("sites", &B::sites, Required), field("format", &B::format),
                                              field("events", &B::events)};
};

}  // namespace dv::data

namespace dv::audio {

namespace {

bool by_rpm(const GrainSite& a, const GrainSite& b) { return total_key(a.rpm) < total_key(b.rpm); }
bool by_time(const GrainSite& a, const GrainSite& b) { return total_key(a.time) < total_key(b.time); }

const std::array<float, 64>& hann_table() {
    static const std::array<float, 64> table = [] {
        std::array<float, 64> w{};
        for (int i = 0; i < 64; ++i) {
            w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * i / 63.0));
        }
        return w;
    }();
    return table;
}

}  // namespace

Result<GranularBank> GranularBank::load(std::span<const std::uint8_t> wav, std::span<const std::uint8_t> json) {
    auto pcm = parse_wav(wav);
    if (!pcm) return fail(pcm.error());
    auto doc = data::read_json_text<BankJson>(json);
    if (!doc) return fail(doc.error());

    std::vector<GrainSite> sites;
    sites.reserve(doc->sites.size());
    for (const std::vector<float>& nums : doc->sites) {
        if (nums.size() < 4) continue;
        GrainSite s;
        s.time = nums[0];
        s.rpm = nums[1];
        s.klass = saturating_cast<std::int32_t>(nums[2]);
        s.level = nums[3];
        if (nums.size() >= 6) s.window = std::make_pair(nums[4], nums[5]);
        sites.push_back(s);
    }
    GranularBank bank;
    bank.has_windows = doc->format && *doc->format >= 2 &&
                       std::all_of(sites.begin(), sites.end(), [](const GrainSite& s) { return s.window.has_value(); });
    if (sites.empty()) return fail("bank has no sites");
    for (const GrainSite& s : sites) {
        if (s.klass == 0) bank.off_load_sites.push_back(s);
        if (s.klass == 1) bank.on_load_sites.push_back(s);
    }
    bank.both_classes = !bank.off_load_sites.empty() && !bank.on_load_sites.empty();
    if (bank.off_load_sites.empty()) bank.off_load_sites = bank.on_load_sites;
    if (bank.on_load_sites.empty()) bank.on_load_sites = bank.off_load_sites;
    if (bank.off_load_sites.empty()) return fail("bank has no usable load class");
    stable_sort_by(bank.off_load_sites, by_rpm);
    stable_sort_by(bank.on_load_sites, by_rpm);
    bank.sites_by_time = sites;
    stable_sort_by(bank.sites_by_time, by_time);
    bool first = true;
    for (const GrainSite& s : sites) {
        if (s.rpm != s.rpm) continue;
        bank.min_rpm = first ? s.rpm : std::min(bank.min_rpm, s.rpm);
        bank.max_rpm = first ? s.rpm : std::max(bank.max_rpm, s.rpm);
        first = false;
    }
    bank.duration = pcm->rate == 0 ? 0.0f : static_cast<float>(pcm->length()) / static_cast<float>(pcm->rate);
    bank.sample = share(std::move(*pcm));
    auto clips = cut_events(bank.sample, doc->events);
    bank.start_clip = std::move(clips.start);
    bank.stop_clip = std::move(clips.stop);
    return bank;
}

std::optional<GrainSite> GranularBank::site_near_time(float t) const {
    if (sites_by_time.empty()) return std::nullopt;
    const auto it = std::partition_point(sites_by_time.begin(), sites_by_time.end(),
                                         [t](const GrainSite& s) { return s.time <= t; });
    const GrainSite& s = it == sites_by_time.begin() ? sites_by_time.front() : *(it - 1);
    if (t - s.time < 0.035f) return s;
    return std::nullopt;
}

namespace {

struct Window {
    std::size_t lo, a, b;
};

Window rpm_window(const std::vector<GrainSite>& l, float x) {
    const std::size_t n = l.size();
    const auto lo = static_cast<std::size_t>(
        std::partition_point(l.begin(), l.end(), [x](const GrainSite& s) { return s.rpm < x; }) - l.begin());
    std::size_t a = lo;
    while (a > 0 && l[a - 1].rpm > 0.97f * x) --a;
    std::size_t b = lo;
    while (b < n && l[b].rpm < 1.03f * x) ++b;
    return {lo, a, b};
}

const GrainSite& pick_in(const std::vector<GrainSite>& l, std::size_t a, std::size_t b, core::Pcg32& rng) {
    const auto span = static_cast<std::uint32_t>(std::max<std::size_t>(b - a, 1));
    const std::size_t i = std::min(a + rng.below(span), l.size() - 1);
    return l[i];
}

}  // namespace

const GrainSite& GranularBank::pick_site(float x, std::int32_t klass, core::Pcg32& rng) const {
    const auto& l = klass == 0 ? off_load_sites : on_load_sites;
    auto [lo, a, b] = rpm_window(l, x);
    if (b - a < 3) {
        a = lo >= 4 ? lo - 4 : 0;
        b = std::min(lo + 4, l.size());
    }
    return pick_in(l, a, b, rng);
}

const GrainSite& GranularBank::pick_site_nearest(float x, std::int32_t klass, core::Pcg32& rng) const {
    const auto& l = klass == 0 ? off_load_sites : on_load_sites;
    const std::size_t n = l.size();
    auto [lo, a, b] = rpm_window(l, x);
    if (a != b) return pick_in(l, a, b, rng);
    std::size_t k;
    if (lo == 0) {
        k = 0;
    } else if (lo == n) {
        k = n - 1;
    } else {
        k = std::fabs(std::log(x / l[lo].rpm)) > std::fabs(std::log(x / l[lo - 1].rpm)) ? lo - 1 : lo;
    }
    a = k;
    b = k + 1;
    while (a > 0 && l[a - 1].rpm == l[k].rpm) --a;
    while (b < n && l[b].rpm == l[k].rpm) ++b;
    return pick_in(l, a, b, rng);
}

GrainVoice::GrainVoice(float rate, float grain_seconds, core::Pcg32 rng)
    : gain(0.0f, rate), rng_(rng), rate_(rate), grain_seconds_(grain_seconds) {
    grains_.reserve(16);
}

void GrainVoice::set_bank(SharedGranularBank bank) {
    if (bank == bank_) return;
    bank_ = std::move(bank);
    continue_at_ = -1.0f;
    prev_site_.reset();
}

void GrainVoice::start_grain() {
    const GranularBank& bank = *bank_;
    const float I = grain_seconds_;
    const float J = stretch;
    float O = target_rpm != target_rpm ? J * bank.max_rpm : std::min(target_rpm, J * bank.max_rpm);
    O = std::max(O, 0.55f * bank.min_rpm);
    const auto klass = static_cast<std::int32_t>(load_class);
    const bool window_mode = bank.min_rpm != bank.max_rpm && bank.has_windows;
    const Pcm16& pcm = *bank.sample;
    const auto sr = static_cast<float>(pcm.rate);
    GrainSite s;
    float t = 0.0f;
    if (!window_mode) {
        std::optional<GrainSite> c;
        if (continue_at_ >= 0.0f) c = bank.site_near_time(continue_at_);
        const bool keep = c && !(c->klass != klass && bank.both_classes) &&
                          !(bank.min_rpm != bank.max_rpm && std::fabs(O / c->rpm - 1.0f) > 0.04f) &&
                          !(I * 1.7f + continue_at_ > bank.duration);
        if (keep) {
            s = *c;
            t = continue_at_;
        } else {
            s = bank.pick_site(O, klass, rng_);
            t = s.time;
        }
    } else {
        bool keep = false;
        if (prev_site_ && continue_at_ >= 0.0f) {
            const GrainSite& p = *prev_site_;
            const float e = p.window ? p.window->second : bank.duration;
            keep = (p.klass == klass || !bank.both_classes) && std::fabs(O / p.rpm - 1.0f) <= 0.04f &&
                   e >= continue_at_ + I * std::min(J, O / p.rpm) * pitch + 0.015f;
        }
        if (keep) {
            s = *prev_site_;
            t = continue_at_;
        } else {
            s = bank.pick_site_nearest(O, klass, rng_);
            t = s.time;
            if (s.window) {
                float lo = 0.0f, hi = bank.duration;
                if (prev_site_ && prev_site_->window) {
                    lo = prev_site_->window->first;
                    hi = prev_site_->window->second;
                }
                if (continue_at_ >= lo && hi > continue_at_ + 0.02f) {
                    const std::size_t len = pcm.length();
                    const auto b0 = saturating_cast<std::size_t>(std::floor(continue_at_ * sr));
                    float best = -INFINITY;
                    bool tried = false;
                    for (int k = 0; k < 24; ++k) {
                        const float z = s.time + static_cast<float>(k) * 0.001f;
                        const auto a0 = saturating_cast<std::size_t>(std::floor(z * sr));
                        if (I * J * pitch + z + 0.015f >= s.window->second || a0 + 124 >= len || b0 + 124 >= len) break;
                        float dot = 0.0f, energy = 0.0f;
                        for (std::size_t q = 0; q < 32; ++q) {
                            const float av = static_cast<float>(pcm.samples[a0 + 4 * q]) * pcm.scale;
                            const float bv = static_cast<float>(pcm.samples[b0 + 4 * q]) * pcm.scale;
                            dot += av * bv;
                            energy += av * av;
                        }
                        const float c = dot / std::sqrt(1e-9f + energy);
                        if (!tried || c > best) {
                            best = c;
                            t = z;
                        }
                        tried = true;
                    }
                }
            }
        }
        if (s.window) {
            const float w = std::min(J, std::max(0.5f, O / s.rpm)) * pitch;
            t = std::min(t, s.window->second - I * w - 0.011f);
            t = std::max(t, s.window->first);
        }
    }
    const float w = std::min(J, std::max(0.5f, O / s.rpm)) * pitch;
    const float hop = I / 2.0f;
    Grain g;
    g.pos = static_cast<double>(std::max(t, 0.0f)) * static_cast<double>(sr);
    g.step = static_cast<double>(w) * static_cast<double>(sr) / static_cast<double>(rate_);
    const auto len = saturating_cast<std::uint32_t>(std::floor(I * rate_));
    g.length = len < 3 ? 2 : len;
    g.gain = s.level;
    grains_.push_back(g);
    if (window_mode) prev_site_ = s;
    continue_at_ = t + w * hop;
}

void GrainVoice::render(float* out, std::uint32_t n) {
    if (!bank_) {
        gain.advance(n);
        return;
    }
    const auto& win = hann_table();
    const Pcm16& pcm = *bank_->sample;
    // At least one sample, so that a degenerate grain length cannot stall the loop.
    const double hop_samples = std::max(static_cast<double>((grain_seconds_ / 2.0f) * rate_), 1.0);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float g = gain.advance(1);
        if (gain.target() < 0.001f && g < 0.001f) {
            countdown_ = 0.0;
            continue_at_ = -1.0f;
        } else {
            countdown_ -= 1.0;
            while (countdown_ <= 0.0) {
                start_grain();
                countdown_ += hop_samples;
            }
        }
        if (grains_.empty()) continue;
        float sum = 0.0f;
        for (Grain& gr : grains_) {
            const float progress = static_cast<float>(gr.counter) / static_cast<float>(gr.length) * 63.0f;
            const auto k = std::min<std::uint32_t>(static_cast<std::uint32_t>(progress), 62);
            const float w = win[k] + (progress - static_cast<float>(k)) * (win[k + 1] - win[k]);
            sum += w * pcm.sample_at(gr.pos) * gr.gain;
            gr.pos += gr.step;
            ++gr.counter;
        }
        std::erase_if(grains_, [](const Grain& gr) { return gr.counter >= gr.length; });
        out[i] += g * sum;
    }
}

}  // namespace dv::audio
