#include "dv-audio/loops.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::audio {

namespace {

// The loop bank document; each loop is read as its `LoopSpan`.
struct BankJson {
    std::uint64_t format = 0;
    float idle = 0.0f;
    float redline = 0.0f;
    std::vector<LoopSpan> loops;
    std::optional<EventsJson> events;
    std::optional<std::string> source_car;
};

SharedPcm cut_event(const SharedPcm& rec, const std::optional<EventJson>& event) {
    if (!event) return nullptr;
    const float r = static_cast<float>(rec->rate);
    const auto first = saturating_cast<std::size_t>(event->start * r);
    auto last = saturating_cast<std::size_t>((event->start + event->duration) * r);
    last = std::min(last, rec->length());
    if (first >= last) return nullptr;
    return share(rec->slice(first, last));
}

// The playing speed of a loop recorded at `loop_rpm`; none for a loop at 0 rpm (or another
// figure that gives no finite ratio), which then stays silent.
std::optional<float> loop_pitch(float rpm, float loop_rpm) {
    const float p = rpm / loop_rpm;
    if (!std::isfinite(p)) return std::nullopt;
    return p;
}

}  // namespace

}  // namespace dv::audio

namespace dv::data {

template <>
struct RecordDecl<audio::LoopSpan> {
    static constexpr std::string_view name = "LoopJson";
    static constexpr auto fields = std::tuple{field("start", &audio::LoopSpan::start, Required),
                                              field("end", &audio::LoopSpan::end, Required),
                                              field("rpm", &audio::LoopSpan::rpm, Required)};
};

template <>
struct RecordDecl<audio::BankJson> {
    using B = audio::BankJson;
    static constexpr std::string_view name = "BankJson";
    static constexpr auto fields =
        std::tuple{field("format", &B::format, Required), field("idle", &B::idle, Required),
                   field("redline", &B::redline, Required), field("loops", &B::loops, Required),
                   field("events", &B::events), field("source_car", &B::source_car)};
};

}  // namespace dv::data

namespace dv::audio {

EventClips cut_events(const SharedPcm& recording, const std::optional<EventsJson>& events) {
    if (!events) return {};
    return {cut_event(recording, events->start), cut_event(recording, events->stop)};
}

Result<LoopBank> LoopBank::load(std::span<const std::uint8_t> wav, std::span<const std::uint8_t> json) {
    auto pcm = parse_wav(wav);
    if (!pcm) return fail(pcm.error());
    auto doc = data::read_json_text<BankJson>(json);
    if (!doc) return fail(doc.error());
    if (doc->format != 3 || doc->loops.size() != 5) return fail("invalid loop bank");

    LoopBank bank;
    bank.source_car = std::move(doc->source_car);
    bank.sample = share(std::move(*pcm));
    auto clips = cut_events(bank.sample, doc->events);
    bank.start_clip = std::move(clips.start);
    bank.stop_clip = std::move(clips.stop);
    std::copy(doc->loops.begin(), doc->loops.end(), bank.loops.begin());
    bank.idle = doc->idle;
    bank.redline = doc->redline;
    return bank;
}

std::array<float, 5> loop_weights(const std::array<LoopSpan, 5>& loops, float x) {
    std::array<float, 5> w{};
    for (int i = 0; i < 4; ++i) {
        const float lo = loops[i + 1].rpm * 0.75f;
        const float hi = loops[i].rpm * 1.25f;
        if (x < lo) {
            w[i] = 1.0f;
            return w;
        }
        if (x <= hi) {
            const float t = std::clamp(std::log(x / lo) / std::log(hi / lo), 0.0f, 1.0f);
            const float s = smoothstep(t) * std::numbers::pi_v<float> / 2.0f;
            w[i] = std::cos(s);
            w[i + 1] = std::sin(s);
            return w;
        }
    }
    w[4] = 1.0f;
    return w;
}

LoopVoice::LoopVoice(float rate)
    : master_gain(0.0f, rate), dry_gain_(0.0f, rate), filtered_gain_(0.4f, rate), rate_(rate) {
    tone_ = Biquad::make(BiquadKind::Lowpass, rate, 1700.0f, -6.0f, 0.0f);
}

void LoopVoice::set_bank(SharedLoopBank bank) {
    if (bank == bank_) return;
    if (!layers_.empty()) {
        tail_ = std::move(layers_);
        layers_.clear();
        tail_length_ = tail_left_ = std::max<std::uint32_t>(1, saturating_cast<std::uint32_t>(rate_ * 0.025f));
        tail_dry_ = dry_gain_.value();
        tail_filtered_ = filtered_gain_.value();
    }
    bank_ = std::move(bank);
    layers_.clear();
    if (!bank_) return;
    const double r = bank_->sample->rate;
    const auto c = static_cast<double>(bank_->sample->length());
    layers_.reserve(5);
    for (const LoopSpan& l : bank_->loops) {
        LoopLayer layer;
        const double s = std::floor(static_cast<double>(l.start) * r);
        double e = std::min(std::floor(static_cast<double>(l.end) * r), c);
        e = std::max(e, s + 1.0);
        layer.player.sample = bank_->sample;
        layer.player.pos = layer.player.start = std::max(s, 0.0);
        layer.player.end = std::max(e, layer.player.start + 1.0);
        layer.player.step = r / static_cast<double>(rate_);
        layer.pitch = SmoothedParam(loop_pitch(bank_->idle, l.rpm).value_or(1.0f), rate_);
        layer.gain = SmoothedParam(0.0f, rate_);
        layer.rpm = l.rpm;
        layers_.push_back(std::move(layer));
    }
}

void LoopVoice::update(float rpm, float load) {
    if (!bank_) return;
    const float idle = bank_->idle;
    float r = rpm != rpm ? idle : std::min(std::max(rpm, idle), bank_->redline);
    const float top = bank_->loops[4].rpm;
    const float e = r > top ? top + (r - top) * 0.5f : r;
    const auto w = loop_weights(bank_->loops, e);
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        const auto pitch = loop_pitch(e, layers_[i].rpm);
        if (pitch) layers_[i].pitch.set(*pitch, 0.008f);
        layers_[i].gain.set(pitch ? w[i] : 0.0f, 0.008f);
    }
    const float l = std::clamp(load * 1.18f, 0.0f, 1.0f);
    dry_gain_.set(l, 0.03f);
    filtered_gain_.set((1.0f - l) * 0.4f, 0.03f);
    master_gain.set(1.0f, 0.02f);
}

bool LoopVoice::audible() const { return !tail_.empty() || (!layers_.empty() && master_gain.audible()); }

namespace {
float sum_layers(std::vector<LoopLayer>& layers, bool skip_silent) {
    float sum = 0.0f;
    for (LoopLayer& l : layers) {
        const float p = l.pitch.advance(1);
        const float g = l.gain.advance(1);
        if (!skip_silent || g != 0.0f || l.gain.target() != 0.0f) {
            sum += g * l.player.next(p);
        } else {
            l.player.skip(p);
        }
    }
    return sum;
}
}  // namespace

void LoopVoice::render(float* out, std::uint32_t n) {
    if (tail_.empty() && (layers_.empty() || !master_gain.audible())) {
        master_gain.advance(n);
        return;
    }
    float g = master_gain.value();
    for (std::uint32_t i = 0; i < n; ++i) {
        const float sum = sum_layers(layers_, true);
        const float dry = dry_gain_.advance(1);
        const float filt = filtered_gain_.advance(1);
        g = master_gain.advance(1);
        const auto y = static_cast<float>(tone_.process_f64(static_cast<double>(filt * sum)));
        out[i] += (y + dry * sum) * g;
    }
    for (std::uint32_t i = 0; i < n && tail_left_ > 0; ++i) {
        const float sum = sum_layers(tail_, false);
        out[i] += (tail_filtered_ * 0.4f + tail_dry_) * sum * g * static_cast<float>(tail_left_) /
                  static_cast<float>(tail_length_);
        --tail_left_;
    }
    if (tail_left_ == 0) tail_.clear();
}

}  // namespace dv::audio
