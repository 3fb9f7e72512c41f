#include "dv-audio/request.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::audio {

std::optional<std::size_t> AudioFileRequests::find(std::string_view name) const {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name == name) return i;
    }
    return std::nullopt;
}

std::pair<std::uint64_t, double> AudioFileRequests::status(std::string_view name) const {
    const auto i = find(name);
    if (!i) return {2, 0.0};
    return {entries[*i].state, entries[*i].time};
}

void AudioFileRequests::mark_requested(std::string_view name, double now) {
    if (const auto i = find(name)) {
        if (entries[*i].state == 0) ++repeats;
        entries[*i].state = 0;
        entries[*i].time = now;
        return;
    }
    entries.push_back({std::string(name), 0, now});
}

void AudioFileRequests::mark_failed(std::string_view name, double now) {
    if (const auto i = find(name)) {
        entries[*i].state = 1;
        entries[*i].time = now + failure_backoff;
        return;
    }
    entries.push_back({std::string(name), 1, now + failure_backoff});
}

bool AudioFileRequests::should_request(std::string_view name, double now) {
    const auto i = find(name);
    bool yes = true;
    if (i) {
        const Entry& e = entries[*i];
        yes = e.state == 0 ? now - e.time >= rerequest_after : !(e.time > now);
    }
    if (yes) mark_requested(name, now);
    return yes;
}

void AudioFileRequests::forget(std::string_view name) {
    const auto i = find(name);
    if (!i) return;
    entries[*i] = std::move(entries.back());
    entries.pop_back();
}

namespace {

// Calls `fix(value, neutral)` on every f32 of the frame; the same walk checks and repairs.
template <class Frame, class Fix>
void each_figure(Frame& f, Fix fix) {
    auto vec = [&](auto& v, float nx, float ny, float nz) {
        fix(v.x, nx);
        fix(v.y, ny);
        fix(v.z, nz);
    };
    if (f.echo) {
        for (auto& d : f.echo->distances) fix(d, 60.0f);
        fix(f.echo->blocked, 0.0f);
        fix(f.echo->closeness, 0.0f);
        fix(f.echo->covered, 0.0f);
        fix(f.echo->overhead, 60.0f);
    }
    if (f.ambient_scene) {
        fix(f.ambient_scene->night, 0.0f);
        fix(f.ambient_scene->speed, 0.0f);
        fix(f.ambient_scene->rain, 0.0f);
        fix(f.ambient_scene->enclosure, 0.0f);
    }
    if (f.boats) {
        for (auto& b : f.boats->boats) {
            for (auto* v : {&b.throttle, &b.rev, &b.speed, &b.spray, &b.splash}) fix(*v, 0.0f);
            vec(b.position, 0.0f, 0.0f, 0.0f);
            vec(b.velocity, 0.0f, 0.0f, 0.0f);
        }
        for (auto& e : f.boats->effects) {
            if (e.position) vec(*e.position, 0.0f, 0.0f, 0.0f);
            fix(e.gain, 0.0f);
        }
    }
    auto& p = f.player;
    for (auto* v : {&p.speed, &p.brake, &p.wheel_spin, &p.submersion}) fix(*v, 0.0f);
    vec(p.forward, 0.0f, 0.0f, 1.0f);
    for (auto& v : f.vehicles) {
        fix(v.rpm, 0.0f);
        fix(v.throttle, 0.0f);
        vec(v.position, 0.0f, 0.0f, 0.0f);
        vec(v.velocity, 0.0f, 0.0f, 0.0f);
    }
    for (auto& s : f.sources) {
        vec(s.position, 0.0f, 0.0f, 0.0f);
        vec(s.velocity, 0.0f, 0.0f, 0.0f);
    }
    if (f.heli) {
        vec(f.heli->position, 0.0f, 0.0f, 0.0f);
        vec(f.heli->velocity, 0.0f, 0.0f, 0.0f);
    }
    if (f.delta_context) {
        auto& c = *f.delta_context;
        for (auto* v : {&c.speed_kmh, &c.night, &c.rain, &c.fog, &c.snow, &c.clouds}) fix(*v, 0.0f);
    }
    vec(f.listener.position, 0.0f, 0.0f, 0.0f);
    vec(f.listener.forward, 0.0f, 0.0f, -1.0f);
    vec(f.listener.velocity, 0.0f, 0.0f, 0.0f);
    fix(f.jolt, 0.0f);
    fix(f.rain, 0.0f);
}

void repair(float& v, float neutral) {
    if (!std::isfinite(v)) v = neutral;
}

}  // namespace

bool has_non_finite(const AudioFrame& frame) {
    bool found = false;
    each_figure(frame, [&found](const float& v, float) { found = found || !std::isfinite(v); });
    return found;
}

void make_finite(AudioFrame& frame) { each_figure(frame, repair); }

void make_finite(AudioRequest& request) {
    auto vec = [](Vec3& v) {
        repair(v.x, 0.0f);
        repair(v.y, 0.0f);
        repair(v.z, 0.0f);
    };
    if (auto* c = std::get_if<request::Crash>(&request)) {
        vec(c->position);
        repair(c->strength, 0.0f);
    } else if (auto* o = std::get_if<request::OneShot>(&request)) {
        if (o->position) vec(*o->position);
        repair(o->gain, 0.0f);
    } else if (auto* h = std::get_if<request::Horn>(&request)) {
        vec(h->position);
        repair(h->scale, 0.0f);
    }
}

float listener_distance(const Listener& l, Vec3 p) {
    const float dx = p.x - l.position.x, dy = p.y - l.position.y, dz = p.z - l.position.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Vec3 listener_right(const Listener& l) {
    const float rx = -l.forward.z;
    const float rz = l.forward.x;
    const float len2 = rx * rx + rz * rz;
    if (len2 < 1e-8f) return {1.0f, 0.0f, 0.0f};
    const float len = std::sqrt(len2);
    return {rx / len, 0.0f, rz / len};
}

float listener_pan(const Listener& l, Vec3 p) {
    const float dx = p.x - l.position.x, dy = p.y - l.position.y, dz = p.z - l.position.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d < 0.001f) return 0.0f;
    const Vec3 r = listener_right(l);
    return std::clamp((dx * r.x + dy * r.y + dz * r.z) / d, -1.0f, 1.0f);
}

float doppler_factor(const Listener& l, Vec3 s, Vec3 v) {
    const float dx = s.x - l.position.x, dy = s.y - l.position.y, dz = s.z - l.position.z;
    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float rel = ((l.velocity.x - v.x) * dx + (l.velocity.y - v.y) * dy + (l.velocity.z - v.z) * dz) /
                      std::max(dist, 1.0f);
    const float f = 343.0f / (343.0f - rel);
    // A closing speed at or past the speed of sound gives an infinite or negative ratio: the top.
    if (!(f > 0.0f)) return rel > 0.0f ? 1.25f : 0.8f;
    return std::clamp(f, 0.8f, 1.25f);
}

float horizontal_doppler(const Listener& l, Vec3 s, Vec3 v) {
    Listener flat = l;
    flat.position.y = 0.0f;
    flat.velocity.y = 0.0f;
    s.y = 0.0f;
    v.y = 0.0f;
    return doppler_factor(flat, s, v);
}

}  // namespace dv::audio
