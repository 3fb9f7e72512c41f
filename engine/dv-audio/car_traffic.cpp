// Engines of the nearest traffic: candidate choice, the voice pool, gear and load guesses, and
// the placed render into the traffic bus.
#include "dv-audio/car.hpp"

#include "dv-core/num.hpp"
#include "dv-audio/siren.hpp"
#include "dv-audio/sort.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::audio {

namespace {

constexpr float kRatios[6] = {0.0f, 414.0f, 252.0f, 173.0f, 133.0f, 108.0f};

float horizontal_speed(const NearbyVehicle& e) { return std::sqrt(e.velocity.x * e.velocity.x + e.velocity.z * e.velocity.z); }

std::optional<std::size_t> candidate_rank(std::span<const std::pair<std::uint64_t, float>> candidates,
                                          std::span<const NearbyVehicle> vehicles, std::uint32_t id, std::size_t limit) {
    for (std::size_t i = 0; i < std::min(limit, candidates.size()); ++i) {
        if (vehicles[candidates[i].first].id == id) return i;
    }
    return std::nullopt;
}

}  // namespace

std::pair<std::uint64_t, float> traffic_gear(float v, std::uint64_t g, float shift, float idle) {
    if (v < 0.4f) return {1, idle};
    std::uint64_t i = std::min<std::uint64_t>(g == 0 ? 1 : g, 5);
    while (i < 5 && kRatios[i] * v > shift) ++i;
    while (i > 1 && kRatios[i] * v < 1250.0f) --i;
    return {i, std::max(kRatios[i] * v, 1.12f * idle)};
}

TrafficEngineVoice::TrafficEngineVoice(float rate, core::Pcg32 rng)
    : grain(rate, 0.13f, rng), engine_loop(rate), loop_gain(0.0f, rate), tyre_gain(0.0f, rate), tone(600.0f, rate),
      gain(0.0f, rate), pan(0.0f, rate), lowpass(Biquad::make(BiquadKind::Lowpass, rate, 600.0f, 1.0f, 0.0f)) {}

std::optional<std::size_t> pick_traffic_voice_to_steal(std::span<const TrafficEngineVoice> voices,
                                                       std::span<const std::pair<std::uint64_t, float>> candidates,
                                                       std::span<const NearbyVehicle> vehicles, std::size_t n) {
    std::optional<std::size_t> best;
    std::size_t best_rank = 0;
    for (std::size_t i = 0; i < voices.size(); ++i) {
        if (!voices[i].active) continue;
        if (candidate_rank(candidates, vehicles, voices[i].vehicle, n)) continue;
        // Active voices all follow a candidate; one not in the list at all ranks last.
        const std::size_t rank =
            candidate_rank(candidates, vehicles, voices[i].vehicle, candidates.size()).value_or(candidates.size());
        if (!best || rank >= best_rank) {
            best = i;
            best_rank = rank;
        }
    }
    return best;
}

void CarSound::assign_traffic(TrafficEngineVoice& v, const NearbyVehicle& e) {
    const std::uint16_t q = std::min<std::uint16_t>(e.profile, 10);
    const EngineProfile& a = ENGINE_PROFILES[q];
    const EngineVoiceTuning& t = ENGINE_VOICE_TUNING[q];
    SharedLoopBank loop;
    SharedGranularBank grain;
    if (t.has_loops) {
        if (const auto it = loop_banks_.find(std::string(a.name)); it != loop_banks_.end()) loop = it->second;
    } else if (t.electric) {
        if (const auto it = loop_banks_.find("ev"); it != loop_banks_.end()) loop = it->second;
    }
    if (!loop && !t.electric) {
        if (const auto it = grain_banks_.find(std::string(t.bank)); it != grain_banks_.end()) grain = it->second;
    }
    v.active = true;
    v.vehicle = e.id;
    v.profile = q;
    v.electric = t.electric;
    v.uses_loop = loop != nullptr;
    v.engine_loop.set_bank(loop);
    v.grain.set_bank(grain);
    std::uint32_t h = e.id * 0x9E3779B9u;
    h ^= 0x85EBCA6Bu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    if (const auto it = clips_.find("tyres"); it != clips_.end()) {
        const Pcm16& clip = *it->second;
        const double len = static_cast<double>(clip.length());
        const double dur = clip.rate == 0 ? 0.0 : static_cast<double>(static_cast<float>(len) / static_cast<float>(clip.rate));
        const double end = std::max(1.0, std::min(std::floor(dur * clip.rate), len));
        LoopPlayer p;
        p.sample = it->second;
        p.start = 0.0;
        p.end = end;
        p.pos = end * static_cast<double>(h & 0xFFFFu) / 65536.0;
        p.step = static_cast<double>(clip.rate) / static_cast<double>(rate_);
        v.tyres = std::move(p);
    } else {
        v.tyres.reset();
    }
    v.vehicle_pitch = 0.94f + 0.12f * static_cast<float>((h >> 16) & 0xFFu) / 255.0f;
    const float base = (a.name == "van" || a.name == "tractor" || a.name == "diesel") ? 1900.0f : 2100.0f;
    v.shift_rpm = base + 800.0f * static_cast<float>(h >> 24) / 255.0f;
    v.gear = 1;
    v.has_speed = false;
    v.rpm = a.idle;
    v.load = 0.0f;
}

void CarSound::update_traffic(float dt, const Listener& listener, std::span<const NearbyVehicle> vehicles) {
    const std::size_t n = phone_ ? 2 : 4;
    candidates_.clear();
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
        const NearbyVehicle& e = vehicles[i];
        if (e.is_player != 0) continue;
        const float dx = e.position.x - listener.position.x, dz = e.position.z - listener.position.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        const bool electric = ENGINE_VOICE_TUNING[std::min<std::uint16_t>(e.profile, 10)].electric;
        if (d < 160.0f && (horizontal_speed(e) > 1.0f || !electric)) candidates_.emplace_back(i, d);
    }
    stable_sort_by(candidates_, [](const auto& a, const auto& b) { return a.second < b.second; });
    if (candidates_.size() > n + 2) candidates_.resize(n + 2);

    while (traffic_.size() < n) {
        const std::uint32_t seed = rng_.next_u32();
        const std::uint32_t stream = rng_.next_u32();
        traffic_.emplace_back(rate_, core::Pcg32::make(seed, stream));
    }

    std::vector<bool> taken(candidates_.size(), false);
    for (TrafficEngineVoice& v : traffic_) {
        if (!v.active) continue;
        const auto rank = candidate_rank(candidates_, vehicles, v.vehicle, candidates_.size());
        if (rank) {
            taken[*rank] = true;
        } else {
            v.active = false;
        }
    }
    const std::size_t assign = std::min(n, candidates_.size());
    for (std::size_t c = 0; c < assign; ++c) {
        if (taken[c]) continue;
        TrafficEngineVoice* free = nullptr;
        bool fading = false;
        for (TrafficEngineVoice& v : traffic_) {
            if (v.active) continue;
            if (v.gain.value() < 0.001f && v.gain.target() < 0.001f) {
                free = &v;
                break;
            }
            fading = true;
        }
        if (free) {
            assign_traffic(*free, vehicles[candidates_[c].first]);
            taken[c] = true;
            continue;
        }
        if (!fading) {
            if (const auto steal = pick_traffic_voice_to_steal(traffic_, candidates_, vehicles, n)) {
                traffic_[*steal].active = false;
            }
        }
        break;
    }

    for (TrafficEngineVoice& v : traffic_) {
        const auto rank = v.active ? candidate_rank(candidates_, vehicles, v.vehicle, candidates_.size()) : std::nullopt;
        if (!rank) {
            v.grain.target_rpm = 1000.0f;
            v.grain.load_class = 1;
            v.grain.gain.set(0.0f, 0.15f);
            v.gain.set(0.0f, 0.15f);
            v.tyre_gain.set(0.0f, 0.15f);
            if (v.gain.value() < 0.001f) v.engine_loop.master_gain.set(0.0f, 0.015f);
            continue;
        }
        const float d = candidates_[*rank].second;
        const NearbyVehicle& e = vehicles[candidates_[*rank].first];
        const EngineProfile& a = ENGINE_PROFILES[v.profile];
        const EngineVoiceTuning& t = ENGINE_VOICE_TUNING[v.profile];
        const Vec3 ear_point{e.position.x, e.position.y + 0.6f, e.position.z};
        v.pan.set(listener_pan(listener, ear_point), 0.03f);
        const float f = smoothstep(std::clamp((d - 105.0f) / 55.0f, 0.0f, 1.0f));
        const float rx = ear_point.x - listener.position.x, ry = ear_point.y - listener.position.y,
                    rz = ear_point.z - listener.position.z;
        const float r = std::clamp(std::sqrt(rx * rx + ry * ry + rz * rz), 5.0f, 400.0f);
        v.gain.set((1.0f - f) * 5.0f / ((r - 5.0f) * 2.0f + 5.0f), 0.05f);
        const float c = horizontal_doppler(listener, e.position, e.velocity);
        const float speed = horizontal_speed(e);
        const float accel = v.has_speed ? (speed - v.last_speed) / std::max(dt, 0.001f) : 0.0f;
        v.has_speed = true;
        v.last_speed = speed;
        const float target = (e.throttle <= 0.0f || accel < -0.6f) ? 0.0f : std::clamp(0.28f + 0.3f * accel, 0.2f, 0.95f);
        v.load += (target - v.load) * std::min(6.0f * dt, 1.0f);
        float rpm;
        if (v.profile == kProfileTractor) {
            v.gear = 1;
            rpm = a.idle + std::min(speed * 0.125f, 1.0f) * 900.0f;
        } else {
            const auto [gear, guess] = traffic_gear(speed, v.gear, v.shift_rpm, a.idle);
            v.gear = gear;
            rpm = guess;
        }
        v.rpm += (rpm - v.rpm) * std::min(dt / 0.12f, 1.0f);
        v.tone.set(4500.0f / (1.0f + d / 25.0f) + 600.0f, 0.15f);
        float level;
        if (!v.electric) {
            level = (v.load * 0.38f + 0.42f +
                     std::min(std::max((v.rpm - a.idle) / (a.redline - a.idle), 0.0f), 1.0f) * 0.5f) *
                    (v.profile == kProfileTractor ? 0.9f : 0.5f);
        } else {
            level = 0.15f * ev_whine_level(speed, v.load, 0.0f);
        }
        if (v.uses_loop) {
            float x, l;
            if (!v.electric) {
                x = v.rpm * t.rpm_scale;
                l = v.load;
            } else {
                x = speed * 101.0f;
                if (x > 1500.0f) x = 1500.0f + (x - 1500.0f) * 0.25f;
                x = std::clamp(x, 380.0f, 1950.0f);
                l = 1.0f;
            }
            v.engine_loop.update(c * v.vehicle_pitch * x, l);
            v.grain.target_rpm = 1000.0f;
            v.grain.load_class = 1;
            v.grain.gain.set(0.0f, 0.1f);
        } else {
            v.grain.pitch = c * v.vehicle_pitch;
            v.grain.target_rpm = v.rpm * t.rpm_scale;
            v.grain.load_class = 1;
            v.grain.gain.set(level, 0.15f);
        }
        v.loop_gain.set(v.uses_loop ? 1.6f * level : 0.0f, 0.08f);
        float tg = std::min(std::pow(speed / 25.0f, 1.4f), 1.4f);
        if (v.electric) tg *= 1.3f;
        v.tyre_gain.set(tg, 0.1f);
        v.tyre_rate = c * (0.85f + 0.3f * std::min(speed / 35.0f, 1.0f));
    }
}

void CarSound::render_traffic(std::uint32_t n, StereoBus& bus) {
    float tg[kBlock];
    for (std::uint32_t i = 0; i < n; ++i) tg[i] = traffic_gain_.advance(1);
    for (TrafficEngineVoice& v : traffic_) {
        if (!v.active && !(v.grain.gain.target() > 1e-4f) && !(v.gain.value() > 1e-4f)) continue;
        std::fill_n(engine_scratch_.begin(), n, 0.0f);
        v.grain.render(engine_scratch_.data(), n);
        if (v.engine_loop.audible()) {
            float tmp[kBlock] = {};
            v.engine_loop.render(tmp, n);
            for (std::uint32_t i = 0; i < n; ++i) engine_scratch_[i] += tmp[i] * v.loop_gain.advance(1);
        } else {
            v.loop_gain.advance(n);
        }
        if (v.tyres && (v.tyre_gain.value() > 1e-4f || v.tyre_gain.target() > 1e-4f)) {
            for (std::uint32_t i = 0; i < n; ++i) engine_scratch_[i] += v.tyres->next(v.tyre_rate) * v.tyre_gain.advance(1);
        } else {
            v.tyre_gain.advance(n);
        }
        v.lowpass.set_freq(v.tone.advance(n));
        PanLaw law;
        for (std::uint32_t i = 0; i < n; ++i) {
            const float y = v.lowpass.process(engine_scratch_[i]) * v.gain.advance(1) * tg[i];
            add_panned(bus.left.data(), bus.right.data(), i, v.pan.advance(1), y, law);
        }
    }
}

}  // namespace dv::audio
