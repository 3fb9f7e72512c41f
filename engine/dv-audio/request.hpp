#pragma once
// What flows from the play session into the audio engine: the per-frame record, the queued
// requests, and the book in which a voice keeps the files it asked the host for.
#include "dv-audio/galm.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dv::audio {

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// The camera's ear.
struct Listener {
    Vec3 position;
    Vec3 forward{0.0f, 0.0f, -1.0f};
    Vec3 velocity;
};

struct PlayerInput {
    std::string model_id;
    float speed = 0.0f;  // signed forward speed, m/s
    Vec3 forward{0.0f, 0.0f, 1.0f};
    float brake = 0.0f;
    float wheel_spin = 0.0f;
    float submersion = 0.0f;
    std::uint8_t gear = 0;
    std::uint8_t ground_kind = 0;
    std::uint8_t no_lock_squeal = 0;
    std::uint8_t airborne = 0;
    std::uint8_t boost = 0;
    std::uint8_t horn = 0;
    // 0 closed car, 1 open vehicle or two-wheeler, 2 no vehicle sound.
    std::uint8_t vehicle_kind = 2;
};

struct NearbyVehicle {
    std::uint32_t id = 0;
    float rpm = 0.0f;
    float throttle = 0.0f;
    std::uint32_t unused = 0;
    Vec3 position;
    Vec3 velocity;
    std::uint16_t profile = 0;
    std::uint8_t is_player = 0;
};

struct AudioSource {
    std::uint32_t id = 0;
    Vec3 position;
    Vec3 velocity;
    std::uint8_t muffled = 0;
};

struct HeliState {
    Vec3 position;
    Vec3 velocity;
};

struct DeltaContext {
    float speed_kmh = 0.0f;
    float night = 0.0f;
    float rain = 0.0f;
    float fog = 0.0f;
    float snow = 0.0f;
    float clouds = 0.0f;
};

struct AmbientScene {
    float night = 0.0f;
    float speed = 0.0f;
    float rain = 0.0f;
    float enclosure = 0.0f;
    bool town_square = false;
    bool harbour = false;
    bool water = false;
    bool in_village = false;
    bool near_village = false;
    bool dike = false;
    bool coast = false;
    bool dunes = false;
    bool city = false;
    bool morning = false;
    bool tram_bell = false;
    bool tram_pass = false;
    bool bike_bell = false;
};

struct BoatInput {
    std::uint32_t id = 0;
    float throttle = 0.0f;
    float rev = 0.0f;
    float speed = 0.0f;
    float spray = 0.0f;
    float splash = 0.0f;
    Vec3 position;
    Vec3 velocity;
    std::uint8_t kind = 0;
    bool boost = false;
    bool airborne = false;
    bool is_player = false;
    bool muted = false;
};

struct BoatEffect {
    std::string name;
    std::optional<Vec3> position;
    float gain = 1.0f;
};

struct BoatMusicInput {
    std::uint32_t event = 0;
    std::uint8_t state = 0;
    std::uint8_t cue = 0;
    std::array<bool, 4> layers{};
    bool prefetch = false;
};

struct BoatsInput {
    std::vector<BoatInput> boats;
    std::vector<BoatEffect> effects;
    BoatMusicInput music;
    bool water = false;
};

struct AudioFrame {
    std::optional<EchoResult> echo;
    std::optional<AmbientScene> ambient_scene;
    std::optional<BoatsInput> boats;
    PlayerInput player;
    std::vector<NearbyVehicle> vehicles;
    std::vector<AudioSource> sources;
    std::optional<HeliState> heli;
    std::optional<DeltaContext> delta_context;
    Listener listener;
    std::uint32_t vehicle_serial = 0;
    float jolt = 0.0f;
    float rain = 0.0f;
    bool in_chase = false;
    std::uint8_t shifting = 0;
    bool paused = false;
    std::uint8_t target_gear = 0;
};

namespace request {
struct Crash {
    Vec3 position;
    float strength = 0.0f;
};
struct HornHeld {
    bool on = false;
};
struct LoopOn {
    std::uint32_t id = 0;
    bool on = false;
};
struct RadioPlay {
    std::string script;
};
struct RadioPrefetch {
    std::vector<std::string> scripts;
};
struct OneShot {
    std::string name;
    std::optional<Vec3> position;
    float gain = 1.0f;
};
struct Horn {
    Vec3 position;
    float scale = 1.0f;
    std::uint8_t kind = 0;
};
}  // namespace request

using AudioRequest = std::variant<request::Crash, request::HornHeld, request::LoopOn, request::RadioPlay,
                                  request::RadioPrefetch, request::OneShot, request::Horn>;

// The files a voice has asked the host for, with re-request and failure back-off times.
struct AudioFileRequests {
    struct Entry {
        std::string name;
        std::uint64_t state = 0;  // 0 requested, 1 failed
        double time = 0.0;
    };
    std::vector<Entry> entries;
    double rerequest_after = 20.0;
    double failure_backoff = 60.0;
    std::uint32_t repeats = 0;

    AudioFileRequests(double rerequest, double backoff) : rerequest_after(rerequest), failure_backoff(backoff) {}

    std::optional<std::size_t> find(std::string_view name) const;
    // State and time; state 2 when there is no entry.
    std::pair<std::uint64_t, double> status(std::string_view name) const;
    void mark_requested(std::string_view name, double now);
    void mark_failed(std::string_view name, double now);
    // Whether to ask for the file now; a yes records the request.
    bool should_request(std::string_view name, double now);
    void forget(std::string_view name);
};

// Keeping figures that are not finite out of the mix at its inputs: each such figure of a frame or
// a request becomes its neutral value (0; forward (0, 0, -1) for the listener and (0, 0, 1) for the
// player; a free echo distance 60). `has_non_finite` only looks, so that a sound frame is not copied.
bool has_non_finite(const AudioFrame& frame);
void make_finite(AudioFrame& frame);
void make_finite(AudioRequest& request);

// Positioned sounds: distance, pan, right vector and Doppler ratio relative to the listener.
float listener_distance(const Listener& l, Vec3 point);
Vec3 listener_right(const Listener& l);
float listener_pan(const Listener& l, Vec3 point);
float doppler_factor(const Listener& l, Vec3 source, Vec3 source_velocity);
float horizontal_doppler(const Listener& l, Vec3 source, Vec3 source_velocity);

}  // namespace dv::audio
