// Cost of one 128-frame block of the audio engine in a busy scene, as a share of the block's
// real-time budget (128 / 48000 s = 2.67 ms): the player's engine with turbo and nitro, four
// traffic engines, two sirens, the helicopter, Zedov UR, rain ambience and the reverb.
#include "dv-audio/engine.hpp"
#include "testkit/wav.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace dv::audio;

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::int16_t> tone(std::uint32_t rate, float seconds, float freq) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * static_cast<float>(rate)));
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<std::int16_t>(9000.0 * std::sin(2.0 * 3.14159265 * freq * static_cast<double>(i) / rate) +
                                         2000.0 * std::sin(0.37 * static_cast<double>(i)));
    }
    return s;
}

std::vector<float> tone_f32(std::uint32_t rate, float seconds, float freq) {
    std::vector<float> v;
    for (std::int16_t s : tone(rate, seconds, freq)) v.push_back(static_cast<float>(s) / 32768.0f);
    return v;
}

std::string granular_json() {
    std::string s = "{\"format\": 1, \"sites\": [";
    for (int i = 0; i < 60; ++i) {
        if (i) s += ",";
        s += "[";
        s += std::to_string(0.05 * i);
        s += ",";
        s += std::to_string(800 + 100 * i);
        s += ",";
        s += std::to_string(i % 2);
        s += ",0.8]";
    }
    s += "]}";
    return s;
}

AudioEngine busy_engine() {
    AudioEngine e(AudioConfig{});
    const auto wav = dv::testkit::wav_pcm16(22050, 1, tone(22050, 3.2f, 110.0f));
    for (const char* b : {"petrol4", "turbo4", "v6", "diesel4", "squeal", "klinkers", "horn"}) {
        (void)e.load_bank(b, wav, bytes(granular_json()));
    }
    const std::string loops = R"({"format": 3, "idle": 800, "redline": 6500, "loops": [
        {"start": 0.0, "end": 0.5, "rpm": 1000}, {"start": 0.5, "end": 1.0, "rpm": 1800},
        {"start": 1.0, "end": 1.5, "rpm": 2800}, {"start": 1.5, "end": 2.0, "rpm": 4000},
        {"start": 2.0, "end": 2.5, "rpm": 5500}]})";
    (void)e.load_loop_bank("gti", wav, bytes(loops));
    for (const char* c : {"tyres", "wind", "rain_roof", "heli"}) (void)e.load_clip(c, wav);
    (void)e.load_siren(wav);
    std::string turbo = R"({"clips": {"spool": {"start": 0, "duration": 1}, "nitro_hiss": {"start": 1, "duration": 1},
        "nitro_roar": {"start": 2, "duration": 1}, "flutter_1": {"start": 0.2, "duration": 0.4},
        "pop_1": {"start": 0.1, "duration": 0.05}, "pop_2": {"start": 0.3, "duration": 0.05}}})";
    (void)e.load_turbo_bank(Pcm16::from_f32(22050, tone_f32(22050, 3.2f, 300.0f)), bytes(turbo));

    (void)e.load_ambient_manifest(bytes(R"({"loops": {"rain-light": {"file": "r.mp3"}, "rain-medium": {"file": "m.mp3"},
        "skylarks": {"file": "s.mp3"}}})"));
    for (const char* n : {"rain-light", "rain-medium", "skylarks"}) {
        e.deliver_ambient_clip(n, share(Pcm16::from_f32(22050, tone_f32(22050, 2.0f, 700.0f))));
    }
    auto& radio = e.delta_fm();
    radio.update(0.0, true, false, false, std::nullopt);
    const auto& station = radio.playlist().stations[radio.station()];
    for (const auto& t : station.tracks) radio.deliver_f32(t.id, 44100, tone_f32(44100, 60.0f, 440.0f));
    return e;
}

AudioFrame busy_frame(float t) {
    AudioFrame f;
    f.player.model_id = "hatch";
    f.player.vehicle_kind = 0;
    f.player.speed = 30.0f;
    f.player.gear = 3;
    f.player.boost = 1;
    f.player.forward = {0, 0, -1};
    NearbyVehicle me;
    me.id = 1;
    me.is_player = 1;
    me.rpm = 4500.0f + 1000.0f * std::sin(t);
    me.throttle = 1.0f;
    me.profile = 1;
    me.velocity = {0, 0, -30};
    f.vehicles.push_back(me);
    for (std::uint32_t i = 0; i < 4; ++i) {
        NearbyVehicle v;
        v.id = 100 + i;
        v.profile = static_cast<std::uint16_t>(i % 4);
        v.throttle = 0.6f;
        v.position = {10.0f * static_cast<float>(i) - 15.0f, 0, -20.0f - 15.0f * static_cast<float>(i)};
        v.velocity = {0, 0, -12};
        f.vehicles.push_back(v);
    }
    f.sources.push_back(AudioSource{2001, {30, 0, -60}, {0, 0, -20}, 0});
    f.sources.push_back(AudioSource{2002 | (1u << 30), {-40, 0, -90}, {0, 0, -25}, 0});
    f.heli = HeliState{{0, 80, -120}, {5, 0, 0}};
    f.delta_context = DeltaContext{108, 0, 0.6f, 0, 0, 0.8f};
    AmbientScene scene;
    scene.rain = 0.6f;
    f.ambient_scene = scene;
    f.rain = 0.6f;
    EchoResult echo;
    echo.distances = {12, 18, 25, 60, 60, 30, 14, 9};
    echo.blocked = 0.75f;
    echo.closeness = 0.4f;
    f.echo = echo;
    return f;
}

void BM_AudioBusyScene(benchmark::State& state) {
    AudioEngine e = busy_engine();
    e.request(request::LoopOn{2001, true});
    e.request(request::LoopOn{2002 | (1u << 30), true});
    std::vector<float> out(2 * 128);
    float t = 0.0f;
    // Warm up: a second of frames so every voice is sounding.
    for (int i = 0; i < 60; ++i) {
        e.update(1.0f / 60.0f, busy_frame(t));
        for (int b = 0; b < 6; ++b) e.render(out);
        t += 1.0f / 60.0f;
    }
    std::uint64_t blocks = 0;
    for (auto _ : state) {
        if (blocks % 6 == 0) {
            e.update(1.0f / 60.0f, busy_frame(t));
            t += 1.0f / 60.0f;
        }
        e.render(out);
        benchmark::DoNotOptimize(out.data());
        ++blocks;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(blocks));
    // Share of the real-time budget of one block (128 frames at 48 kHz).
    state.counters["budget_share"] = benchmark::Counter(static_cast<double>(blocks) * 128.0 / 48000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AudioBusyScene)->Unit(benchmark::kMicrosecond);

}  // namespace
