#include "dv-audio/wav.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace dv::audio {

Pcm16 Pcm16::from_f32(std::uint32_t rate, std::vector<float>&& values) {
    Pcm16 out;
    out.rate = rate;
    out.samples.resize(values.size());
    bool exact = true;
    for (float x : values) {
        const float y = x * 32768.0f;
        if (!(y == std::round(y) && y >= -32768.0f && y <= 32767.0f)) {
            exact = false;
            break;
        }
    }
    if (exact) {
        for (std::size_t i = 0; i < values.size(); ++i) out.samples[i] = static_cast<std::int16_t>(values[i] * 32768.0f);
        out.scale = 1.0f / 32768.0f;
        values = {};
        return out;
    }
    float peak = 0.0f;
    for (float x : values) {
        if (std::isfinite(x)) peak = std::max(peak, std::fabs(x));
    }
    float scale = 1.0f / 32768.0f;
    if (peak > 0.0f) {
        scale = peak / 32767.0f;
        while (scale * 32767.0f > peak) scale = std::nextafter(scale, 0.0f);
        // A peak this far below hearing leaves a zero or subnormal scale whose inverse is
        // infinite; at the smallest normal scale each value stays within half a step.
        scale = std::max(scale, std::numeric_limits<float>::min());
    }
    const float inv = 1.0f / scale;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float x = values[i];
        if (!std::isfinite(x)) {
            out.samples[i] = 0;
            continue;
        }
        out.samples[i] = saturating_cast<std::int16_t>(std::clamp(std::round(x * inv), -32767.0f, 32767.0f));
    }
    out.scale = scale;
    values = {};
    return out;
}

Pcm16 Pcm16::slice(std::size_t start, std::size_t end) const {
    Pcm16 out;
    out.rate = rate;
    out.scale = scale;
    const std::size_t e = std::min(end, samples.size());
    const std::size_t s = std::min(start, e);
    out.samples.assign(samples.begin() + static_cast<std::ptrdiff_t>(s), samples.begin() + static_cast<std::ptrdiff_t>(e));
    return out;
}

SharedPcm share(Pcm16&& pcm) { return std::make_shared<const Pcm16>(std::move(pcm)); }

Pcm16 white_noise_sample(std::uint32_t rate, core::Pcg32& rng) {
    std::vector<float> v(rate);
    for (float& x : v) x = 2.0f * rng.next_f32() - 1.0f;
    return Pcm16::from_f32(rate, std::move(v));
}

LoopPlayer LoopPlayer::with_random_phase(SharedPcm sample, float output_rate, core::Pcg32& rng) {
    LoopPlayer p;
    const auto len = sample->length();
    const float rate = static_cast<float>(sample->rate);
    const float duration = sample->rate == 0 ? 0.0f : static_cast<float>(len) / rate;
    double end = std::floor(static_cast<double>(duration) * static_cast<double>(sample->rate));
    end = std::min(end, static_cast<double>(len));
    end = std::max(end, 1.0);
    p.end = end;
    p.pos = static_cast<double>(rng.next_f32()) * end;
    p.start = 0.0;
    p.step = static_cast<double>(sample->rate) / static_cast<double>(output_rate);
    p.sample = std::move(sample);
    return p;
}

void LoopPlayer::skip(float pitch) {
    double p = pos;
    if (p >= end) p = std::fmod(p - start, end - start) + start;
    pos = p + step * static_cast<double>(pitch);
    if (pos >= end) pos = std::fmod(pos - start, end - start) + start;
    if (!std::isfinite(pos)) pos = start;
}

std::pair<bool, bool> layer_pair_audible(const std::optional<LoopPlayer>& a, const std::optional<LoopPlayer>& b,
                                         const SmoothedParam& ga, const SmoothedParam& gb) {
    return {a.has_value() && ga.audible(), b.has_value() && gb.audible()};
}

std::optional<std::uint16_t> read_u16_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 2) return std::nullopt;
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::optional<std::uint32_t> read_u32_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

namespace {

struct WavFormat {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
};

bool id_is(std::span<const std::uint8_t> b, std::size_t at, const char* id) {
    return b.size() >= at + 4 && std::memcmp(b.data() + at, id, 4) == 0;
}

float decode_value(const std::uint8_t* p, std::uint16_t tag, std::uint16_t bits) {
    if (tag == 1) {
        switch (bits) {
        case 8: return (static_cast<float>(p[0]) - 128.0f) * (1.0f / 128.0f);
        case 16: return static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) * (1.0f / 32768.0f);
        case 24: {
            std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
            if (v & 0x800000) v -= 0x1000000;
            return static_cast<float>(v) * (1.0f / 8388608.0f);
        }
        default: {
            const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                    (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
            return static_cast<float>(static_cast<std::int32_t>(u)) * (1.0f / 2147483648.0f);
        }
        }
    }
    if (bits == 32) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return static_cast<float>(d);
}

bool supported(std::uint16_t tag, std::uint16_t bits) {
    if (tag == 1) return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (tag == 3) return bits == 32 || bits == 64;
    return false;
}

Result<Pcm16> decode_data(std::span<const std::uint8_t> body, const WavFormat& fmt) {
    if (fmt.channels == 0 || fmt.rate == 0) return fail("bad channel count or sample rate");
    if (fmt.bits == 0) return fail("bad bit depth");
    const std::uint64_t bytes_per_sample = (static_cast<std::uint64_t>(fmt.bits) + 7) / 8;
    const std::uint64_t stride = bytes_per_sample * fmt.channels;
    const std::uint64_t frames = body.size() / stride;
    if (fmt.tag == 1 && fmt.bits == 16 && fmt.channels == 1) {
        Pcm16 out;
        out.rate = fmt.rate;
        out.samples.resize(frames);
        for (std::uint64_t i = 0; i < frames; ++i) {
            out.samples[i] = static_cast<std::int16_t>(body[2 * i] | (body[2 * i + 1] << 8));
        }
        return out;
    }
    if (frames == 0) return Pcm16{{}, fmt.rate, 1.0f / 32768.0f};
    if (!supported(fmt.tag, fmt.bits)) return fail("unsupported format tag " + std::to_string(fmt.tag) + " / " + std::to_string(fmt.bits) + " bits");
    std::vector<float> mono(frames);
    const float channels = static_cast<float>(fmt.channels);
    for (std::uint64_t f = 0; f < frames; ++f) {
        const std::uint8_t* frame = body.data() + f * stride;
        float sum = 0.0f;
        for (std::uint16_t c = 0; c < fmt.channels; ++c) sum += decode_value(frame + c * bytes_per_sample, fmt.tag, fmt.bits);
        mono[f] = sum / channels;
    }
    return Pcm16::from_f32(fmt.rate, std::move(mono));
}

}  // namespace

Result<Pcm16> parse_wav(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || !id_is(bytes, 0, "RIFF") || !id_is(bytes, 8, "WAVE")) return fail("not a RIFF/WAVE file");
    if (bytes.size() < 20) return fail("missing fmt chunk");
    std::optional<WavFormat> fmt;
    // 64-bit offsets: a chunk size near 4 GiB must not wrap the walk back into the file.
    std::uint64_t h = 12;
    const std::uint64_t len = bytes.size();
    while (h + 8 <= len) {
        const std::uint32_t size = *read_u32_le(bytes, h + 4);
        const std::uint64_t body_start = h + 8;
        const std::uint64_t body_end = std::min<std::uint64_t>(body_start + size, len);
        const auto body = bytes.subspan(body_start, body_end - body_start);
        if (id_is(bytes, h, "fmt ")) {
            if (body.size() >= 16) {
                WavFormat f;
                f.tag = *read_u16_le(body, 0);
                f.channels = *read_u16_le(body, 2);
                f.rate = *read_u32_le(body, 4);
                f.bits = *read_u16_le(body, 14);
                if (f.tag == 0xFFFE && body.size() >= 26) f.tag = *read_u16_le(body, 24);
                fmt = f;
            }
        } else if (id_is(bytes, h, "data")) {
            if (!fmt) return fail("missing fmt chunk");
            return decode_data(body, *fmt);
        }
        h = body_start + size + (size & 1u);
    }
    return fail(fmt ? "missing data chunk" : "missing fmt chunk");
}

}  // namespace dv::audio
