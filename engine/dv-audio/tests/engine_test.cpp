#include "bank_fixtures.hpp"
#include "dv-audio/boom.hpp"
#include "dv-audio/engine.hpp"
#include "dv-core/memtrack.hpp"

#include <gtest/gtest.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <cmath>
#include <functional>

namespace dv::audio {
namespace {

using fixtures::bytes;

float rms(std::span<const float> v) {
    double s = 0.0;
    for (float x : v) s += static_cast<double>(x) * x;
    return v.empty() ? 0.0f : static_cast<float>(std::sqrt(s / static_cast<double>(v.size())));
}

// A frame with the player in a closed car of profile `profile` at the listener.
AudioFrame player_frame(std::uint16_t profile, float rpm, float throttle, float speed = 10.0f) {
    AudioFrame f;
    f.player.model_id = "polo_a";
    f.player.vehicle_kind = 0;
    f.player.speed = speed;
    f.player.gear = 2;
    NearbyVehicle me;
    me.id = 1;
    me.rpm = rpm;
    me.throttle = throttle;
    me.profile = profile;
    me.is_player = 1;
    me.velocity = {0, 0, -speed};
    f.vehicles.push_back(me);
    return f;
}

void run(AudioEngine& e, const AudioFrame& f, int frames, std::vector<float>* out = nullptr) {
    std::vector<float> buf;
    for (int i = 0; i < frames; ++i) {
        e.update(1.0f / 60.0f, f);
        buf.assign(1600, 0.0f);  // 800 frames: one game frame at 48 kHz
        e.render(buf);
        if (out) out->insert(out->end(), buf.begin(), buf.end());
    }
}

TEST(AudioEngine, RenderLoopAndClock) {
    AudioEngine e(AudioConfig{});
    std::vector<float> none;
    e.render(none);
    EXPECT_EQ(e.samples_rendered(), 0u);
    std::vector<float> out(601, 7.0f);
    e.render(out);
    EXPECT_EQ(e.samples_rendered(), 300u);
    EXPECT_DOUBLE_EQ(e.clock(), 300.0 / 48000.0);
    EXPECT_EQ(out.back(), 7.0f);

    EXPECT_EQ(AudioEngine(AudioConfig{7, 44100, false}).rate(), 44100.0f);
    EXPECT_EQ(AudioEngine(AudioConfig{7, 4000, false}).rate(), 8000.0f);
}

TEST(AudioEngine, SynthesisedClipsArePlayableAtOnce) {
    AudioEngine e(AudioConfig{});
    for (const char* name : {"boom", "boom_small", "tyre_pop", "siren_tick"}) {
        e.request(request::OneShot{name, std::nullopt, 1.0f});
    }
    e.request(request::OneShot{"no_such_clip", std::nullopt, 1.0f});
    EXPECT_EQ(e.missed_one_shots(), 1u);
    EXPECT_EQ(e.car().one_shots().size(), 4u);
    AudioFrame f;
    std::vector<float> out;
    run(e, f, 10, &out);
    EXPECT_GT(rms(out), 0.01f);
}

TEST(SynthClips, LengthsAndEnds) {
    auto boom = synth_boom(24000.0f, 2.8f, 1.0f, 1);
    EXPECT_EQ(boom.length(), 67200u);
    EXPECT_EQ(boom.samples.front(), 0);
    EXPECT_EQ(boom.samples.back(), 0);
    auto pop = synth_tyre_pop(24000.0f, 1.4f, 3);
    EXPECT_EQ(pop.length(), 33600u);
    EXPECT_EQ(pop.samples.back(), 0);
    EXPECT_EQ(synth_boom(24000.0f, 1.4f, 0.5f, 2).length(), 33600u);
    EXPECT_EQ(synth_siren_tick(24000.0f).length(), 3840u);
    int peak = 0;
    for (auto s : boom.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_EQ(peak, 32767);
    EXPECT_NEAR(static_cast<float>(peak) * boom.scale, 0.92f, 1e-4f);
}

TEST(AudioEngine, LoopOnKeepsOneEntryPerId) {
    AudioEngine e(AudioConfig{});
    e.request(request::LoopOn{2001, true});
    e.request(request::LoopOn{2001, true});
    e.request(request::LoopOn{3000, true});
    EXPECT_EQ(e.active_loops(), (std::vector<std::uint32_t>{2001, 3000}));
    e.request(request::LoopOn{2001, false});
    EXPECT_EQ(e.active_loops(), (std::vector<std::uint32_t>{3000}));
}

TEST(AudioEngine, OnFootFrameHasNoPlayerContact) {
    AudioEngine e(AudioConfig{});
    AudioFrame f = player_frame(0, 3000, 1);
    f.player.vehicle_kind = 2;
    e.update(0.016f, f);
    EXPECT_FALSE(e.player_contact().present);
    f.player.vehicle_kind = 0;
    e.update(0.016f, f);
    EXPECT_TRUE(e.player_contact().present);
    f.paused = true;
    e.update(0.016f, f);
    EXPECT_FALSE(e.mixer().galm.active());
    EXPECT_EQ(e.mixer().galm.wet().target(), 0.0f);
}

// The main road: the player's engine is heard through the granular bank and follows rpm.
TEST(PlayerEngine, GranularModelFollowsRpm) {
    AudioEngine e(AudioConfig{});
    e.set_engine_model(false);
    ASSERT_TRUE(e.load_bank("petrol4", fixtures::sweep_wav(8000, 1.6f), bytes(fixtures::granular_bank_json())));
    std::vector<float> out;
    run(e, player_frame(0, 3000, 0.8f), 30, &out);
    EXPECT_FALSE(e.car().use_loops());
    EXPECT_TRUE(e.car().engine_on().bank());
    EXPECT_TRUE(e.car().start_played());
    EXPECT_GT(e.car().engine_on().gain.target(), 0.0f);
    const float expected_rpm = 850.0f + (6200.0f - 850.0f) * (2100.0f / 6100.0f);
    EXPECT_NEAR(e.car().engine_on().target_rpm, expected_rpm, 5.0f);
    EXPECT_GT(rms(std::span(out).subspan(out.size() / 2)), 0.005f);

    // Silence: no player input fades the engine out.
    AudioFrame away;
    run(e, away, 30, &out);
    EXPECT_EQ(e.car().engine_gain().target(), 0.0f);
    EXPECT_FALSE(e.car().start_played());
}

TEST(PlayerEngine, LoopsModelAndSwitchingBack) {
    AudioEngine e(AudioConfig{});
    ASSERT_TRUE(e.load_loop_bank("polo", fixtures::sweep_wav(8000, 1.5f), bytes(fixtures::loop_bank_json())));
    ASSERT_TRUE(e.load_bank("petrol4", fixtures::sweep_wav(8000, 1.6f), bytes(fixtures::granular_bank_json())));
    std::vector<float> out;
    run(e, player_frame(0, 4000, 1.0f), 20, &out);
    EXPECT_TRUE(e.car().use_loops());
    EXPECT_TRUE(e.car().engine_loop().audible());
    EXPECT_GT(rms(std::span(out).subspan(out.size() / 2)), 0.005f);

    e.set_engine_model(false);
    run(e, player_frame(0, 4000, 1.0f), 1);
    EXPECT_FALSE(e.car().use_loops());
    EXPECT_TRUE(e.car().start_played());
    EXPECT_EQ(e.car().body_shelf().gain_db, 0.5f);
}

TEST(PlayerEngine, ShiftDipsTheEngine) {
    AudioEngine e(AudioConfig{});
    e.set_engine_model(false);
    ASSERT_TRUE(e.load_bank("petrol4", fixtures::sweep_wav(8000, 1.6f), bytes(fixtures::granular_bank_json())));
    AudioFrame f = player_frame(0, 4000, 0.5f);
    run(e, f, 5);
    f.shifting = 1;
    e.update(1.0f / 60.0f, f);
    std::vector<float> out(2 * 1440);  // 30 ms
    e.render(out);
    EXPECT_NEAR(e.car().shift_gain().value(), 0.12f, 1e-4f);
    out.assign(2 * 4800, 0.0f);
    e.render(out);
    EXPECT_EQ(e.car().shift_gain().value(), 1.0f);
}

TEST(PlayerEngine, LimiterBumpsEveryEleventhOfASecond) {
    AudioEngine e(AudioConfig{});
    e.set_engine_model(false);
    ASSERT_TRUE(e.load_bank("petrol4", fixtures::sweep_wav(8000, 1.6f), bytes(fixtures::granular_bank_json())));
    AudioFrame f = player_frame(0, 7200, 1.0f);
    int bumps = 0;
    float last = 1.0f;
    for (int i = 0; i < 60; ++i) {  // one second
        e.update(1.0f / 60.0f, f);
        for (int b = 0; b < 8; ++b) {
            std::vector<float> out(200);
            e.render(out);
            const float g = e.car().shift_gain().value();
            if (g < 0.2f && last >= 0.2f) ++bumps;
            last = g;
        }
    }
    EXPECT_GE(bumps, 10);
    EXPECT_LE(bumps, 11);
}

TEST(PlayerEngine, TractorFollowsThrottleNotRpm) {
    AudioEngine e(AudioConfig{});
    e.set_engine_model(false);
    ASSERT_TRUE(e.load_bank("tractor", fixtures::sweep_wav(8000, 1.6f), bytes(fixtures::granular_bank_json())));
    AudioFrame f = player_frame(kProfileTractor, 9000, 0.0f, 0.0f);
    run(e, f, 30);
    EXPECT_NEAR(e.car().rpm_fraction(), 0.0f, 1e-3f);
    f.vehicles[0].throttle = 1.0f;
    f.shifting = 1;
    run(e, f, 120);
    EXPECT_NEAR(e.car().rpm_fraction(), 0.82f, 0.03f);
    EXPECT_EQ(e.car().shift_gain().value(), 1.0f);
    EXPECT_EQ(e.turbo().boost(), 0.0f);
}

TEST(CarSound, CrashesByStrengthAndDistance) {
    AudioEngine e(AudioConfig{});
    auto clip = fixtures::sweep_wav(8000, 0.3f);
    for (const char* n : {"crash_fast", "crash_hit", "crash_clank"}) ASSERT_TRUE(e.load_clip(n, clip));
    AudioFrame f = player_frame(0, 2000, 0.5f);
    e.update(0.016f, f);
    const std::size_t base = e.car().one_shots().size();
    e.request(request::Crash{{6.5f, 0, 0}, 20.0f});
    EXPECT_EQ(e.car().one_shots().size(), base);
    e.request(request::Crash{{1, 0, 0}, 14.0f});
    EXPECT_EQ(e.car().one_shots().size(), base + 1);
    EXPECT_TRUE(e.car().bursts().empty());
    e.request(request::Crash{{1, 0, 0}, 15.0f});  // inside the cooldown
    EXPECT_EQ(e.car().one_shots().size(), base + 1);
    run(e, f, 10);  // past the 0.12 s cooldown, the first crash still playing
    e.request(request::Crash{{1, 0, 0}, 15.0f});
    EXPECT_EQ(e.car().one_shots().size(), base + 2);
    EXPECT_EQ(e.car().bursts().size(), 1u);
}

TEST(CarSound, NamedOneShotsAndTheirBound) {
    CarSound car(48000.0f, false, core::Pcg32::make(7, 12));
    car.install_clip("ping", share(Pcm16{std::vector<std::int16_t>(48000, 1000), 48000, 1.0f / 32768.0f}));
    Listener l;
    ASSERT_TRUE(car.play_named(l, "ping", Vec3{0, 0, -1}, 0.6f, 1.0f));
    EXPECT_NEAR(car.one_shots()[0].gain_left, 0.6f, 1e-6f);
    EXPECT_NEAR(car.one_shots()[0].gain_right, 0.6f, 1e-6f);
    for (int i = 0; i < 24; ++i) car.play_named(l, "ping", std::nullopt, static_cast<float>(i), 1.0f);
    EXPECT_EQ(car.one_shots().size(), 24u);
    EXPECT_EQ(car.one_shots().front().gain_left, 0.0f);
    EXPECT_FALSE(car.play_named(l, "nope", std::nullopt, 1.0f, 1.0f));
}

TEST(CarSound, SecondTyresClipKeepsTheFirstPlayer) {
    CarSound car(48000.0f, false, core::Pcg32::make(7, 12));
    auto first = share(Pcm16{std::vector<std::int16_t>(100, 1), 8000, 1.0f});
    auto second = share(Pcm16{std::vector<std::int16_t>(100, 2), 8000, 1.0f});
    car.install_clip("tyres", first);
    car.install_clip("tyres", second);
    EXPECT_EQ(car.tyres_slot()->sample, first);
    EXPECT_TRUE(car.has_clip("tyres"));
}

TEST(CarSound, HornPitchPerProfile) {
    AudioEngine e(AudioConfig{});
    AudioFrame f = player_frame(4, 2000, 0.2f);
    f.player.horn = 1;
    run(e, f, 1);
    EXPECT_EQ(e.car().horn().target_rpm, 0.88f);
    EXPECT_EQ(e.car().horn().gain.target(), 0.0f);  // no horn bank
    ASSERT_TRUE(e.load_bank("horn", fixtures::sweep_wav(8000, 1.6f), bytes(fixtures::granular_bank_json())));
    run(e, f, 1);
    EXPECT_EQ(e.car().horn().gain.target(), 0.55f);
}

TEST(CarSound, LandingThump) {
    AudioEngine e(AudioConfig{});
    AudioFrame f = player_frame(0, 2000, 0.2f);
    f.vehicles[0].position.y = 10.0f;
    f.player.airborne = 1;
    e.update(0.1f, f);
    f.vehicles[0].position.y = 9.2f;  // falling at 8 m/s
    e.update(0.1f, f);
    f.player.airborne = 0;
    e.update(0.1f, f);
    ASSERT_EQ(e.car().thumps().size(), 1u);
    EXPECT_NEAR(e.car().thumps()[0].gain.value(), 0.9f, 1e-5f);
    std::vector<float> out(2 * 14400 + 2);
    e.render(out);
    EXPECT_TRUE(e.car().thumps().empty());
}

TEST(Traffic, GearGuess) {
    EXPECT_EQ(traffic_gear(10.0f, 1, 2100.0f, 800.0f), std::make_pair(std::uint64_t{3}, 1730.0f));
    EXPECT_EQ(traffic_gear(0.3f, 4, 2100.0f, 800.0f), std::make_pair(std::uint64_t{1}, 800.0f));
    EXPECT_EQ(traffic_gear(1.0f, 1, 2100.0f, 800.0f), std::make_pair(std::uint64_t{1}, 1.12f * 800.0f));
}

TEST(Traffic, CandidatesAndVoices) {
    AudioEngine e(AudioConfig{});
    ASSERT_TRUE(e.load_bank("v6", fixtures::sweep_wav(8000, 1.6f), bytes(fixtures::granular_bank_json())));
    AudioFrame f;
    for (std::uint32_t i = 0; i < 6; ++i) {
        NearbyVehicle v;
        v.id = 100 + i;
        v.profile = i == 5 ? kProfileEv : 2;
        v.position = {0, 0, -10.0f - 10.0f * static_cast<float>(i)};
        v.throttle = 0.5f;
        f.vehicles.push_back(v);
    }
    std::vector<float> out;
    run(e, f, 10, &out);
    ASSERT_EQ(e.car().traffic().size(), 4u);
    for (const auto& v : e.car().traffic()) {
        EXPECT_TRUE(v.active);
        EXPECT_LT(v.vehicle, 104u);
    }
    EXPECT_GT(rms(out), 0.0f);

    // A fifth car closer than all: the farthest voice is released, then reused once silent.
    NearbyVehicle close;
    close.id = 999;
    close.profile = 2;
    close.position = {0, 0, -2};
    f.vehicles.push_back(close);
    run(e, f, 1);
    int inactive = 0;
    for (const auto& v : e.car().traffic()) inactive += v.active ? 0 : 1;
    EXPECT_EQ(inactive, 1);
    run(e, f, 60);
    bool followed = false;
    for (const auto& v : e.car().traffic()) followed |= v.active && v.vehicle == 999;
    EXPECT_TRUE(followed);
}

TEST(Turbo, AmountsByKind) {
    EXPECT_FALSE(turbo_amount("x", "ev"));
    EXPECT_FALSE(turbo_amount("x", "moto"));
    EXPECT_FALSE(turbo_amount("tractor_jd", "polo"));
    EXPECT_FALSE(turbo_amount("harvester", "van"));
    EXPECT_FLOAT_EQ(*turbo_amount("police_kuga", "gti"), 0.6f);
    EXPECT_FLOAT_EQ(*turbo_amount("vw_passat", "diesel"), 0.32f);
    EXPECT_FLOAT_EQ(*turbo_amount("x", "sedan"), 0.22f);
}

SharedTurboBank turbo_bank() {
    std::vector<float> v(48000);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    const std::string json = R"({"clips": {"spool": {"start": 0, "duration": 0.2}, "nitro_hiss": {"start": 0.2, "duration": 0.1},
      "blowoff_1": {"start": 0.3, "duration": 0.2}, "blowoff_2": {"start": 0.35, "duration": 0.2}, "blowoff_3": {"start": 0.4, "duration": 0.2},
      "flutter_1": {"start": 0.5, "duration": 0.4}, "flutter_2": {"start": 0.5, "duration": 0.4},
      "pop_1": {"start": 0.9, "duration": 0.05}, "pop_2": {"start": 0.9, "duration": 0.05}, "pop_3": {"start": 0.9, "duration": 0.05},
      "bang_1": {"start": 0.95, "duration": 0.05}}})";
    auto b = TurboBank::load(Pcm16::from_f32(48000, std::move(v)), bytes(json));
    EXPECT_TRUE(b) << b.error();
    return std::make_shared<const TurboBank>(std::move(*b));
}

TEST(Turbo, ClipTableErrors) {
    auto error = [](const char* json) {
        auto b = TurboBank::load(Pcm16::from_f32(48000, std::vector<float>(100, 0.1f)), bytes(json));
        return b ? "ok" : b.error();
    };
    EXPECT_EQ(error(R"({"clips": {"pop_1": {"start": 0}}})"), "missing field `duration` at line 1 column 32");
    EXPECT_EQ(error(R"({"clips": [1]})"), "invalid type: sequence, expected a map at line 1 column 10");
    EXPECT_EQ(error(R"({"comment": 1})"), "missing field `clips` at line 1 column 14");
}

TEST(Turbo, BlowOffAfterBoostAndDistinctVariants) {
    TurboVoice t(48000.0f, false, core::Pcg32::make(7, 11));
    t.install_bank(turbo_bank());
    EXPECT_EQ(t.layers().size(), 2u);  // no nitro_roar clip
    t.set_vehicle("hatch", "gti", 0.0);
    double now = 0.0;
    for (int i = 0; i < 120; ++i, now += 1.0 / 60.0) t.update(1.0f / 60.0f, 1.0f, 0.9f, 3, false, now);
    EXPECT_GT(t.boost(), 0.9f);
    EXPECT_TRUE(t.armed());
    const float before = t.boost();
    t.update(1.0f / 60.0f, 0.0f, 0.9f, 3, false, now);
    int playing = 0;
    for (const auto& s : t.slots()) playing += s.shot.state == Shot::Playing ? 1 : 0;
    EXPECT_GE(playing, 1);
    EXPECT_LT(t.boost(), before * 0.3f);

    TurboVoice v(48000.0f, false, core::Pcg32::make(7, 11));
    v.install_bank(turbo_bank());
    v.set_vehicle("hatch", "gti", 0.0);
    double last = -1.0;
    for (int i = 0; i < 12; ++i) {
        v.trigger("blowoff", 1.0f, static_cast<double>(i), 0.0f);
        const double start = v.slots()[0].shot.position;  // each variant starts elsewhere
        EXPECT_NE(start, last) << i;
        last = start;
    }
    TurboVoice full(48000.0f, false, core::Pcg32::make(7, 11));
    full.install_bank(turbo_bank());
    full.set_vehicle("hatch", "gti", 0.0);
    for (int i = 0; i < 7; ++i) full.trigger("pop", 1.0f, 0.0, 0.0f);
    int busy = 0;
    for (const auto& s : full.slots()) busy += s.shot.state == Shot::Playing ? 1 : 0;
    EXPECT_EQ(busy, 6);
}

// One figure that is not finite, in one frame or one request, must leave the engine sounding
// afterwards (it once poisoned the mixer's filters and the reverb for the rest of the session).
TEST(AudioEngine, NonFiniteInputsDoNotSilenceTheSession) {
    using Poison = std::function<void(AudioEngine&, AudioFrame&, float&)>;
    const float nan = NAN, inf = INFINITY;
    const std::vector<std::pair<const char*, Poison>> cases = {
        {"player throttle", [&](AudioEngine&, AudioFrame& f, float&) { f.vehicles[0].throttle = nan; }},
        {"player rpm", [&](AudioEngine&, AudioFrame& f, float&) { f.vehicles[0].rpm = inf; }},
        {"player speed", [&](AudioEngine&, AudioFrame& f, float&) { f.player.speed = nan; }},
        {"vehicle position", [&](AudioEngine&, AudioFrame& f, float&) { f.vehicles[0].position.x = nan; }},
        {"listener position", [&](AudioEngine&, AudioFrame& f, float&) { f.listener.position.z = nan; }},
        {"listener forward", [&](AudioEngine&, AudioFrame& f, float&) { f.listener.forward = {nan, nan, nan}; }},
        {"listener velocity", [&](AudioEngine&, AudioFrame& f, float&) { f.listener.velocity.x = -inf; }},
        {"jolt and rain", [&](AudioEngine&, AudioFrame& f, float&) { f.jolt = inf; f.rain = nan; }},
        {"huge positions", [&](AudioEngine&, AudioFrame& f, float&) {
             f.listener.position = {3e38f, -3e38f, 3e38f};
             f.vehicles[0].position = {-3e38f, 3e38f, -3e38f};
             f.vehicles[0].velocity = {3e38f, 3e38f, -3e38f};
         }},
        {"huge one-shot gain", [&](AudioEngine& e, AudioFrame&, float&) {
             e.request(request::OneShot{"boom", std::nullopt, 3e38f});
         }},
        {"echo", [&](AudioEngine&, AudioFrame& f, float&) {
             EchoResult r;
             r.distances.fill(nan);
             r.blocked = inf;
             r.covered = nan;
             f.echo = r;
         }},
        {"frame time", [&](AudioEngine&, AudioFrame&, float& dt) { dt = nan; }},
        {"crash", [&](AudioEngine& e, AudioFrame&, float&) { e.request(request::Crash{{nan, 0, 0}, inf}); }},
        {"one-shot gain", [&](AudioEngine& e, AudioFrame&, float&) {
             e.request(request::OneShot{"boom", Vec3{1.0f, 0.0f, nan}, nan});
         }},
        {"horn", [&](AudioEngine& e, AudioFrame&, float&) { e.request(request::Horn{{nan, nan, nan}, inf, 1}); }},
        {"radio script", [&](AudioEngine& e, AudioFrame&, float&) { e.request(request::RadioPlay{"%squelch @inf ~nan"}); }},
        {"mix level", [&](AudioEngine& e, AudioFrame&, float&) {
             MixSettingsPatch p;
             p.motor = nan;
             p.master = nan;
             e.apply_settings(p);
         }},
    };
    for (const auto& [what, poison] : cases) {
        AudioEngine e(AudioConfig{});
        ASSERT_TRUE(e.load_loop_bank("polo", fixtures::sweep_wav(8000, 1.5f), bytes(fixtures::loop_bank_json())));
        const AudioFrame good = player_frame(0, 3000, 0.8f);
        std::vector<float> before, after;
        run(e, good, 20, &before);
        AudioFrame bad = good;
        float dt = 1.0f / 60.0f;
        poison(e, bad, dt);
        e.update(dt, bad);
        std::vector<float> buf(1600);
        e.render(buf);
        run(e, good, 20);
        run(e, good, 10, &after);
        for (float x : after) ASSERT_TRUE(std::isfinite(x)) << what;
        const float level = rms(std::span(before).subspan(before.size() / 2));
        EXPECT_GT(rms(after), 0.5f * level) << what;
        EXPECT_EQ(e.mixer().heals(), 0u) << what;
    }
}

// A loop recorded "at 0 rpm" has no playing speed: it stays silent, the others play.
TEST(LoopVoice, ALoopAtZeroRpmStaysSilent) {
    std::string json = fixtures::loop_bank_json();
    const std::string loop = "\"rpm\": 1500";
    json.replace(json.find(loop), loop.size(), "\"rpm\": 0");
    auto bank = LoopBank::load(fixtures::sweep_wav(8000, 1.5f), bytes(json));
    ASSERT_TRUE(bank) << bank.error();
    LoopVoice v(48000.0f);
    v.set_bank(std::make_shared<const LoopBank>(std::move(*bank)));
    float energy = 0.0f;
    for (int b = 0; b < 200; ++b) {
        v.update(1200.0f + 10.0f * static_cast<float>(b), 0.8f);
        float out[128] = {};
        v.render(out, 128);
        for (float x : out) {
            ASSERT_TRUE(std::isfinite(x)) << b;
            energy += x * x;
        }
    }
    EXPECT_GT(energy, 0.0f);
}

// Rendering runs on the mixer thread and allocates nothing; the siren ranking of a frame neither.
TEST(AudioEngine, RenderAndSirenRankingAllocateNothing) {
    if (!core::memtrack_hook_installed()) GTEST_SKIP() << "allocations are not counted in this build";
    AudioEngine e(AudioConfig{});
    ASSERT_TRUE(e.load_loop_bank("polo", fixtures::sweep_wav(8000, 1.5f), bytes(fixtures::loop_bank_json())));
    AudioFrame f = player_frame(0, 3000, 0.8f);
    for (std::uint32_t i = 0; i < 14; ++i) {
        AudioSource s;
        s.id = 2000 + i;
        s.position = {40.0f - 5.0f * static_cast<float>(i), 0.0f, 10.0f};
        f.sources.push_back(s);
        e.request(request::LoopOn{s.id, true});
    }
    e.request(request::OneShot{"boom", std::nullopt, 1.0f});
    run(e, f, 5);
    std::vector<float> buf(1600);
    std::uint64_t rendering = 0, ranking = 0;
    for (int i = 0; i < 30; ++i) {
        e.update(1.0f / 60.0f, f);
        std::uint64_t before = core::memtrack_thread_allocs();
        e.render(buf);
        rendering += core::memtrack_thread_allocs() - before;
        Sirens sirens(48000.0f);
        before = core::memtrack_thread_allocs();
        sirens.update(0.1 * i, e.listener(), f.sources);
        ranking += core::memtrack_thread_allocs() - before;
    }
    EXPECT_EQ(rendering, 0u);
    EXPECT_EQ(ranking, 0u);
    EXPECT_GT(e.sirens().synth()[0].gain.target(), 0.0f);
}

#if defined(__SSE__)
// Rendering flushes denormals for itself only: the caller's floating-point mode comes back.
TEST(AudioEngine, RenderLeavesTheCallersFloatingPointModeAsItWas) {
    AudioEngine e(AudioConfig{});
    e.request(request::OneShot{"boom", std::nullopt, 1.0f});
    std::vector<float> buf(256);
    const unsigned mode = _mm_getcsr();
    for (const unsigned start : {mode & ~0x8040u, mode | 0x8040u}) {
        _mm_setcsr(start);
        e.render(buf);
        EXPECT_EQ(_mm_getcsr(), start);
    }
    _mm_setcsr(mode);
}
#endif

TEST(AudioEngine, NitroSharesTheTurboBank) {
    AudioEngine e(AudioConfig{});
    const SharedTurboBank first = turbo_bank();
    e.install_turbo_bank(first);
    e.install_turbo_bank(turbo_bank());  // a later bank changes neither voice
    EXPECT_EQ(e.turbo().bank(), first);
    EXPECT_EQ(e.nitro().bank(), first);
}

TEST(Nitro, HoldAndHalfLevelRelease) {
    Nitro n(48000.0f, false, core::Pcg32::from_seed(7));
    n.install_bank(turbo_bank());
    double now = 0.0;
    for (int i = 0; i < 300; ++i, now += 1.0 / 60.0) n.update(1.0f / 60.0f, true, true, now);
    EXPECT_EQ(n.tone_freq().target(), 1800.0f);
    EXPECT_EQ(n.hiss_freq().target(), 3800.0f);
    n.update(1.0f / 60.0f, false, true, now);
    EXPECT_EQ(n.releases(), 1u);
    EXPECT_FLOAT_EQ(n.burst_level().value(), 0.175f);
    EXPECT_FLOAT_EQ(n.slots()[0].shot.gain, 0.35f);
    EXPECT_FLOAT_EQ(n.slots()[1].shot.gain, 0.35f);
    EXPECT_FLOAT_EQ(n.slots()[2].shot.gain, 0.225f);
    n.silence();
    n.silence();
    EXPECT_TRUE(n.silenced());
    float out[128] = {};
    for (int i = 0; i < 50; ++i) n.render(out, 128);
    std::fill_n(out, 128, 0.0f);
    n.render(out, 128);
    EXPECT_EQ(rms(out), 0.0f);
}

}  // namespace
}  // namespace dv::audio
