#include "dv-audio/galm.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::audio {

namespace {
constexpr std::array<std::uint64_t, 6> kTapRays = {7, 6, 5, 1, 2, 4};
constexpr std::array<float, 4> kLineTimes = {0.0297f, 0.0371f, 0.0411f, 0.0437f};
constexpr std::array<float, 4> kLinePans = {-0.7f, 0.7f, -0.7f, 0.7f};
constexpr float kPi = std::numbers::pi_v<float>;
}  // namespace

EchoProbe EchoProbe::make(double px, double py, double pz, double fx, double fz) {
    EchoProbe p;
    p.x = px;
    p.y = py;
    p.z = pz;
    const double len = std::sqrt(fx * fx + fz * fz);
    double f[2] = {0.0, -1.0};
    double r[2] = {1.0, 0.0};
    if (len >= 1e-9) {
        f[0] = fx / len;
        f[1] = fz / len;
        const double rl = std::sqrt(f[1] * f[1] + f[0] * f[0]);
        r[0] = -f[1] / rl;
        r[1] = f[0] / rl;
    }
    for (int i = 0; i < 8; ++i) {
        const double a = i * std::numbers::pi / 4.0;
        p.rays[i] = {std::cos(a) * f[0] + std::sin(a) * r[0], std::cos(a) * f[1] + std::sin(a) * r[1]};
    }
    return p;
}

void EchoProbe::add_wall(double x0, double z0, double x1, double z1, double height, double ground) {
    if (height > 0.0 && y > ground + height) return;
    ++walls;
    const double ex = x1 - x0;
    const double ez = z1 - z0;
    for (int i = 0; i < 8; ++i) {
        const double dx = rays[i][0];
        const double dz = rays[i][1];
        const double den = dx * ez - dz * ex;
        if (std::fabs(den) < 1e-8) continue;
        const double wx = x0 - x;
        const double wz = z0 - z;
        const double t = (wx * ez - wz * ex) / den;
        const double u = (wx * dz - wz * dx) / den;
        if (t >= 0.0 && t < distances[i] && u >= 0.0 && u <= 1.0) {
            distances[i] = static_cast<float>(std::max(t, 0.6));
        }
    }
}

void EchoProbe::add_overhead(double surface) {
    const double c = surface - 1.2 - y;
    if (c > 0.2 && c < 30.0) {
        covered = true;
        overhead = std::min(overhead, static_cast<float>(c));
    }
}

EchoResult EchoProbe::result() const {
    EchoResult r;
    r.distances = distances;
    int short_rays = 0;
    float close = 0.0f;
    for (float d : distances) {
        if (d < 60.0f) {
            ++short_rays;
            close += std::exp(-d / 22.0f);
        }
    }
    r.blocked = static_cast<float>(short_rays) / 8.0f;
    r.closeness = close / 8.0f;
    r.covered = covered ? 1.0f : 0.0f;
    r.overhead = overhead;
    r.walls = walls;
    return r;
}

std::array<std::vector<float>, 2> galm_impulse(float rate) {
    const auto len = saturating_cast<std::size_t>(std::ceil(rate * 0.075f));
    std::uint32_t state = 8600;
    const float c = std::exp(-2.0f * kPi * 5000.0f / rate);
    std::array<std::vector<float>, 2> out;
    for (auto& ch : out) {
        ch.resize(len);
        float s = 0.0f;
        double sum = 0.0;
        for (std::size_t k = 0; k < len; ++k) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const float t = static_cast<float>(k) / rate;
            s = s + (static_cast<float>(state) * (1.0f / 2147483648.0f) - 1.0f - s) * (1.0f - c);
            const float v = std::exp(-6.908f * t / 0.07f) * s * std::clamp((t - 0.025f) / 0.025f, 0.0f, 1.0f) *
                            std::clamp((0.075f - t) / 0.03f, 0.0f, 1.0f);
            ch[k] = v;
            sum += static_cast<double>(v) * v;
        }
        const auto norm = static_cast<float>(0.65 / std::sqrt(std::max(sum, 1e-30)));
        for (float& v : ch) v *= norm;
    }
    return out;
}

Galm::Galm(float rate) : rate_(rate) {
    std::size_t ring = 1;
    const std::size_t want = saturating_cast<std::size_t>(std::floor(0.4f * rate)) + 136;
    while (ring < want) ring <<= 1;
    ring_.assign(ring, 0.0f);
    const auto impulse = galm_impulse(rate);
    for (std::size_t i = 0; i < 4; ++i) {
        GalmLine& l = lines_[i];
        l.time = kLineTimes[i];
        l.delay = saturating_cast<std::size_t>(std::round(rate * l.time));
        l.left.assign(l.delay + 136, 0.0f);
        l.right.assign(l.delay + 136, 0.0f);
        l.lp_left = Biquad::make(BiquadKind::Lowpass, rate, 3100.0f, -6.0f, 0.0f);
        l.lp_right = l.lp_left;
        l.feedback = SmoothedParam(0.3f, rate);
        l.damping = SmoothedParam(3100.0f, rate);
        l.pan = kLinePans[i];
    }
    send_hp_ = Biquad::make(BiquadKind::Highpass, rate, 85.0f, 1.0f, 0.0f);
    for (auto& set : taps_) {
        for (std::size_t i = 0; i < 6; ++i) {
            GalmTap& t = set[i];
            t.lowpass = Biquad::make(BiquadKind::Lowpass, rate, 4000.0f, 1.0f, 0.0f);
            t.ray = kTapRays[i];
            t.delay = 1;
            const float a = i < 3 ? -0.85f : 0.85f;
            if (a <= 0.0f) {
                const float u = (a + 1.0f) * kPi / 2.0f;
                t.left = std::cos(u) + 1.0f;
                t.right = std::sin(u);
            } else {
                const float u = a * kPi / 2.0f;
                t.left = std::cos(u);
                t.right = std::sin(u) + 1.0f;
            }
            t.gain = SmoothedParam(0.0f, rate);
        }
    }
    conv_ = std::make_unique<Convolver>(impulse[0], impulse[1]);
    wet_ = SmoothedParam(0.0f, rate);
    gate_ = SmoothedParam(0.0f, rate);
    late_ = SmoothedParam(0.0f, rate);
}

void Galm::set_active(bool on) {
    const bool next = on && enabled;
    if (next == active_) return;
    if (next) {
        wet_.set(1.0f, 0.12f);
    } else {
        wet_.set(0.0f, 0.035f);
        gate_.set(0.0f, 0.035f);
    }
    active_ = next;
}

void Galm::apply_echo(const EchoResult& r) {
    if (!active_) return;
    next_probe_ = clock_ + 0.1;
    last_ = r;
    gate_.set(r.blocked > 0.0f || r.covered > 0.0f ? 1.0f : 0.0f, 0.08f);
    for (GalmTap& t : taps_[current_]) t.gain.ramp_to(0.0f, 0.08f, SmoothedParam::Linear);
    current_ = 1 - current_;
    const float m = 0.1f * r.covered + 0.15f * r.blocked + 0.09f;
    const auto max_delay = saturating_cast<std::uint64_t>(std::floor(0.4f * rate_));
    for (GalmTap& t : taps_[current_]) {
        float a = r.distances[t.ray];
        if (r.covered > 0.0f) a = std::min(a, r.overhead * ((t.ray & 1) ? 1.7f : 1.0f));
        const auto d = saturating_cast<std::uint64_t>(std::round(rate_ * 2.0f * a / 343.0f));
        t.delay = std::clamp<std::uint64_t>(d, 1, std::max<std::uint64_t>(max_delay, 1));
        t.lowpass.set_freq(5200.0f / (a / 28.0f + 1.0f + r.covered));
        t.gain.ramp_to(a < 60.0f ? m / (a * 0.0625f + 1.0f) : 0.0f, 0.08f, SmoothedParam::Linear);
    }
    const float o = std::clamp((r.blocked - 0.25f) * 2.0f, 0.0f, 1.0f);
    late_.set(0.16f * r.covered + (1.0f - 0.6f * r.covered) * (0.24f * o + 0.18f) * r.closeness, 0.18f);
    const bool covered = r.covered > 0.0f;
    const float big_t = covered ? 1.45f : 0.38f * o + 0.3f;
    const float damp = covered ? 1700.0f : 4300.0f - 1200.0f * o;
    for (GalmLine& l : lines_) {
        l.feedback.set(std::exp(-6.908f * l.time / big_t), 0.18f);
        l.damping.set(damp, 0.18f);
    }
}

bool Galm::sleeping() const {
    return gate_.value() < 1e-5f && gate_.target() < 1e-5f && silent_blocks_ > 64;
}

void Galm::process(std::uint32_t n, const float* send, float* left, float* right) {
    clock_ += static_cast<double>(n) / rate_;
    if (sleeping()) {
        gate_.advance(n);
        wet_.advance(n);
        late_.advance(n);
        return;
    }
    const float w = wet_.advance(n);
    const float late = late_.advance(n);
    float diff_in[128];
    float wet_l[128] = {};
    float wet_r[128] = {};
    const std::size_t mask = ring_.size() - 1;
    const std::size_t block_start = ring_pos_;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float g = gate_.advance(1);
        const float y = send_hp_.process(g * send[i]);
        ring_[ring_pos_] = y;
        ring_pos_ = (ring_pos_ + 1) & mask;
        diff_in[i] = y * late;
    }
    for (auto& set : taps_) {
        for (GalmTap& t : set) {
            if (t.gain.value() == 0.0f && t.gain.target() == 0.0f) {
                t.gain.advance(n);
                continue;
            }
            for (std::uint32_t i = 0; i < n; ++i) {
                const float x = ring_[(block_start + i - t.delay) & mask];
                const float z = t.lowpass.process(x);
                const float e = t.gain.advance(1);
                wet_l[i] += t.left * z * e;
                wet_r[i] += t.right * z * e;
            }
        }
    }
    float dl[128], dr[128];
    for (std::uint32_t i = 0; i < n; ++i) {
        conv_in_[conv_pos_] = diff_in[i];
        dl[i] = conv_out_left_[conv_current_][conv_pos_];
        dr[i] = conv_out_right_[conv_current_][conv_pos_];
        if (++conv_pos_ == 128) {
            const int other = 1 - conv_current_;
            conv_->process(conv_in_.data(), conv_out_left_[other].data(), conv_out_right_[other].data());
            conv_current_ = other;
            conv_pos_ = 0;
        }
    }
    for (GalmLine& l : lines_) {
        const float fb = l.feedback.advance(n);
        const float f = l.damping.advance(n);
        l.lp_left.set_freq(f);
        l.lp_right.set_freq(f);
        const float a = l.pan;
        const float u = a <= 0.0f ? (a + 1.0f) * kPi / 2.0f : a * kPi / 2.0f;
        const float cu = std::cos(u), su = std::sin(u);
        const std::size_t len = l.left.size();
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::size_t rd = l.write >= l.delay ? l.write - l.delay : l.write + len - l.delay;
            const float kl = l.lp_left.process(l.left[rd]);
            const float kr = l.lp_right.process(l.right[rd]);
            l.left[l.write] = fb * kl + dl[i];
            l.right[l.write] = fb * kr + dr[i];
            if (++l.write == len) l.write = 0;
            const float pl = 0.08f * kl, pr = 0.08f * kr;
            if (a <= 0.0f) {
                wet_l[i] += pl + cu * pr;
                wet_r[i] += su * pr;
            } else {
                wet_l[i] += cu * pl;
                wet_r[i] += su * pl + pr;
            }
        }
    }
    float peak = 0.0f;
    bool finite = true;
    for (std::uint32_t i = 0; i < n; ++i) {
        left[i] += w * wet_l[i];
        right[i] += w * wet_r[i];
        const float al = std::fabs(wet_l[i]), ar = std::fabs(wet_r[i]);
        if (al > peak) peak = al;
        if (ar > peak) peak = ar;
        finite = finite && std::isfinite(al + ar);
    }
    wet_finite_ = finite;
    if (peak < 1e-7f && gate_.value() < 1e-5f) {
        silent_blocks_ = sat_add<std::uint32_t>(silent_blocks_, 1);
    } else {
        silent_blocks_ = 0;
    }
}

bool Galm::heal() {
    bool bad = !wet_finite_ || send_hp_.heal();
    for (auto& set : taps_) {
        for (GalmTap& t : set) bad = t.lowpass.heal() || bad;
    }
    for (GalmLine& l : lines_) {
        bad = l.lp_left.heal() || bad;
        bad = l.lp_right.heal() || bad;
    }
    if (!bad) return false;
    // Delay lines and the diffusion may hold the bad values too: start them afresh.
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    for (auto& set : taps_) {
        for (GalmTap& t : set) t.lowpass.clear();
    }
    for (GalmLine& l : lines_) {
        std::fill(l.left.begin(), l.left.end(), 0.0f);
        std::fill(l.right.begin(), l.right.end(), 0.0f);
        l.lp_left.clear();
        l.lp_right.clear();
    }
    send_hp_.clear();
    conv_->clear();
    conv_in_.fill(0.0f);
    for (auto& b : conv_out_left_) b.fill(0.0f);
    for (auto& b : conv_out_right_) b.fill(0.0f);
    wet_finite_ = true;
    return true;
}

}  // namespace dv::audio
