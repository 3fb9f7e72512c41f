#include "dv-audio/shots.hpp"

#include <algorithm>
#include <cmath>

namespace dv::audio {

Shot Shot::whole(SharedPcm clip, float output_rate, float gain) {
    Shot s;
    const double len = static_cast<double>(clip->length());
    s.position = 0.0;
    s.end = len;
    s.step = static_cast<double>(clip->rate) / static_cast<double>(output_rate);
    s.rate = output_rate;
    s.gain = gain;
    s.duration = clip->rate == 0 ? 0.0f : static_cast<float>(len / static_cast<double>(clip->rate));
    s.state = Playing;
    s.sample = std::move(clip);
    return s;
}

bool Shot::render(float* out, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        if (delay > 0) {
            --delay;
            continue;
        }
        if (position >= end) return false;
        const float t = static_cast<float>(elapsed) / rate;
        float w = gain;
        if (has_pulses) {
            const ShotPulse* p = nullptr;
            for (std::uint32_t k = 0; k < pulse_count; ++k) {
                if (pulses[k].start <= t) p = &pulses[k];
            }
            if (p) {
                const float a = t - p->start;
                const float floor_level = std::max(0.06f * gain, 0.001f);
                if (a < 0.008f) {
                    w = 0.08f * gain + a * (p->gain - 0.08f * gain) / 0.008f;
                } else if (a < 0.8f * p->length) {
                    w = p->gain * std::pow(floor_level / p->gain, (a - 0.008f) / (0.8f * p->length - 0.008f));
                } else {
                    w = floor_level;
                }
            }
            if (t > duration - 0.04f) w *= std::exp((t - (duration - 0.04f)) / -0.012f);
        } else if (tail_fade && t > duration - 0.04f) {
            w = gain * std::exp((t - (duration - 0.04f)) / -0.012f);
        }
        if (state == Fading) {
            if (fade_left == 0) return false;
            w *= static_cast<float>(fade_left) / static_cast<float>(fade_total);
            --fade_left;
        }
        out[i] += w * sample->sample_at(position);
        position += step;
        ++elapsed;
    }
    return position < end;
}

bool Shot::render_stereo(float* left, float* right, float* scratch, std::uint32_t n) {
    std::fill_n(scratch, n, 0.0f);
    const bool more = render(scratch, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        left[i] += gain_left * scratch[i];
        right[i] += gain_right * scratch[i];
    }
    return more;
}

void Shot::release(std::uint32_t samples) {
    if (state == Playing) fade_out(samples);
}

void Shot::fade_out(std::uint32_t samples) {
    state = Fading;
    fade_total = fade_left = std::max<std::uint32_t>(samples, 1);
    if (delay > 0) position = end;
}

void render_slots(std::span<ShotSlot> slots, float* out, std::uint32_t n) {
    for (ShotSlot& s : slots) {
        if (s.shot.state == Shot::Free) continue;
        if (!s.shot.render(out, n)) {
            s.shot.sample.reset();
            s.shot.state = Shot::Free;
        }
    }
}

}  // namespace dv::audio
