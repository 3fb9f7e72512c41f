#include "dv-audio/loops.hpp"

#include "dv-audio/bank_json.hpp"
#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::audio {

namespace {

Result<LoopSpan> read_loop(const Json& v) {
    auto f = record_fields(v, "struct LoopJson", {"start", "end", "rpm"}, {true, true, true});
    if (!f) return fail(f.error());
    auto a = read_f32(*(*f)[0], "start");
    if (!a) return fail(a.error());
    auto b = read_f32(*(*f)[1], "end");
    if (!b) return fail(b.error());
    auto c = read_f32(*(*f)[2], "rpm");
    if (!c) return fail(c.error());
    return LoopSpan{*a, *b, *c};
}

}  // namespace

namespace {
Result<EventSpan> read_event(const Json* v) {
    if (v == nullptr || v->is_null()) return EventSpan{};
    auto f = record_fields(*v, "struct EventJson", {"start", "duration"}, {true, true});
    if (!f) return fail(f.error());
    auto s = read_f32(*(*f)[0], "start");
    if (!s) return fail(s.error());
    auto d = read_f32(*(*f)[1], "duration");
    if (!d) return fail(d.error());
    return EventSpan({*s, *d});
}
}  // namespace

// The "events" member of a bank: start and stop, each optional.
Result<std::array<EventSpan, 2>> read_events(const Json* v) {
    std::array<EventSpan, 2> out;
    if (v == nullptr || v->is_null()) return out;
    auto f = record_fields(*v, "struct EventsJson", {"start", "stop"}, {false, false});
    if (!f) return fail(f.error());
    for (int i = 0; i < 2; ++i) {
        auto e = read_event((*f)[i]);
        if (!e) return fail(e.error());
        out[i] = *e;
    }
    return out;
}

SharedPcm cut_event(const SharedPcm& rec, float start_s, float duration_s) {
    const float r = static_cast<float>(rec->rate);
    const auto first = saturating_cast<std::size_t>(start_s * r);
    auto last = saturating_cast<std::size_t>((start_s + duration_s) * r);
    last = std::min(last, rec->length());
    if (first >= last) return nullptr;
    return share(rec->slice(first, last));
}

Result<LoopBank> LoopBank::load(std::span<const std::uint8_t> wav, std::span<const std::uint8_t> json) {
    auto pcm = parse_wav(wav);
    if (!pcm) return fail(pcm.error());
    auto doc = parse_document(json);
    if (!doc) return fail(doc.error());
    auto f = record_fields(*doc, "struct BankJson", {"format", "idle", "redline", "loops", "events", "source_car"},
                           {true, true, true, true, false, false});
    if (!f) return fail(f.error());
    const auto& m = *f;
    auto format = read_u64(*m[0], "format");
    if (!format) return fail(format.error());
    auto idle = read_f32(*m[1], "idle");
    if (!idle) return fail(idle.error());
    auto redline = read_f32(*m[2], "redline");
    if (!redline) return fail(redline.error());
    if (!m[3]->is_array()) return fail("invalid type for `loops`, expected a sequence");
    std::vector<LoopSpan> loops;
    for (const Json& l : *m[3]) {
        auto s = read_loop(l);
        if (!s) return fail(s.error());
        loops.push_back(*s);
    }
    auto events = read_events(m[4]);
    if (!events) return fail(events.error());
    auto source = read_opt_string(m[5], "source_car");
    if (!source) return fail(source.error());
    if (*format != 3 || loops.size() != 5) return fail("invalid loop bank");

    LoopBank bank;
    bank.source_car = *source;
    bank.sample = share(std::move(*pcm));
    for (int i = 0; i < 2; ++i) {
        if (!(*events)[i]) continue;
        SharedPcm clip = cut_event(bank.sample, (*events)[i]->first, (*events)[i]->second);
        (i == 0 ? bank.start_clip : bank.stop_clip) = std::move(clip);
    }
    std::copy(loops.begin(), loops.end(), bank.loops.begin());
    bank.idle = *idle;
    bank.redline = *redline;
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
            const float s = t * t * (3.0f - 2.0f * t) * std::numbers::pi_v<float> / 2.0f;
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
        layer.pitch = SmoothedParam(bank_->idle / l.rpm, rate_);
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
        layers_[i].pitch.set(e / layers_[i].rpm, 0.008f);
        layers_[i].gain.set(w[i], 0.008f);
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
