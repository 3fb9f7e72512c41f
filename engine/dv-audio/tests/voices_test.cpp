#include "bank_fixtures.hpp"
#include "dv-audio/ambient.hpp"
#include "dv-audio/boats.hpp"
#include "dv-audio/engine.hpp"
#include "dv-audio/heli.hpp"
#include "dv-audio/radio.hpp"
#include "dv-audio/siren.hpp"
#include "dv-audio/ui_sfx.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dv::audio {
namespace {

using fixtures::bytes;

std::vector<float> tone(float rate, float seconds, float amp = 0.5f) {
    std::vector<float> v(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = amp * std::sin(0.07f * static_cast<float>(i));
    return v;
}

float block_energy(PoliceRadio& r, int blocks) {
    float e = 0.0f;
    for (int b = 0; b < blocks; ++b) {
        float out[128] = {};
        r.render(out, 128);
        for (float x : out) e += x * x;
    }
    return e;
}

TEST(RadioScript, Tokens) {
    auto m = parse_radio_script("^7 @loud ~x a1 b2", 3.0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->priority, 3);
    EXPECT_EQ(m->level, 0.3f);
    EXPECT_EQ(std::get<RadioPause>(m->parts[0]).seconds, 0.1f);
    EXPECT_EQ(std::get<std::string>(m->parts[1]), "a1");
    EXPECT_EQ(m->time, 3.0);
    EXPECT_EQ(parse_radio_script("^x a", 0)->priority, 1);
    EXPECT_EQ(parse_radio_script("^ a", 0)->priority, 1);
    EXPECT_EQ(parse_radio_script("^+2 a", 0)->priority, 2);
    EXPECT_EQ(parse_radio_script("^256 a", 0)->priority, 1);
    EXPECT_EQ(parse_radio_script("@0.7 %phone a", 0)->level, 0.0f);
    EXPECT_FALSE(parse_radio_script("%squelch", 0));
    EXPECT_TRUE(parse_radio_script("%squelch ~1.5", 0));
    EXPECT_FALSE(parse_radio_script("%squelch %phone ~1.5", 0));
    // U+3000 ideographic space separates tokens too.
    EXPECT_EQ(parse_radio_script("a\xE3\x80\x80" "b", 0)->parts.size(), 2u);
}

// Level and pause figures that are not finite take their defaults: an infinite pause never ends
// and an infinite level poisons the radio chain.
TEST(RadioScript, NonFiniteFiguresTakeTheirDefaults) {
    for (const char* figure : {"inf", "-inf", "nan", "infinity", "+inf", "1e39"}) {
        const std::string script = std::string("@") + figure + " ~" + figure + " a";
        auto m = parse_radio_script(script, 0.0);
        ASSERT_TRUE(m) << script;
        EXPECT_EQ(m->level, 0.3f) << script;
        EXPECT_EQ(std::get<RadioPause>(m->parts[0]).seconds, 0.1f) << script;
    }
    // A transmission scripted that way still ends, and the radio stays audible afterwards.
    PoliceRadio r(48000.0f);
    r.play("%squelch @inf ~inf");
    float out[128];
    for (int b = 0; b < 800 && r.talking() + r.pending_count() > 0; ++b) r.render(out, 128);
    EXPECT_FALSE(r.talking());
    r.play("%squelch ~0.2");
    float energy = 0.0f;
    for (int b = 0; b < 200; ++b) {
        std::fill_n(out, 128, 0.0f);
        r.render(out, 128);
        for (float x : out) {
            ASSERT_TRUE(std::isfinite(x));
            energy += x * x;
        }
    }
    EXPECT_GT(energy, 0.0f);
}

TEST(PoliceRadio, AClipWithoutAUsableRateIsAFailedDelivery) {
    PoliceRadio r(48000.0f);
    const std::vector<float> samples(400, 0.5f);
    for (float rate : {0.0f, -8000.0f, NAN, INFINITY}) {
        EXPECT_FALSE(PoliceRadio::prepare_clip(rate, samples)) << rate;
    }
    r.clip_loaded("k", NAN, samples);
    EXPECT_FALSE(r.has_clip("k"));
    EXPECT_EQ(r.requests().status("k").first, 1u);
}

TEST(RadioScript, ClipKeys) {
    // FNV-1a over the UTF-16 units of "a|b|c".
    std::uint32_t h = 2166136261u;
    for (char c : std::string("a|b|c")) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    std::string expected;
    for (std::uint32_t v = h; v > 0; v /= 36) expected.insert(expected.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
    EXPECT_EQ(radio_clip_key("a", "b", "c"), expected);
    // A character outside the basic plane hashes as its two surrogates.
    std::uint32_t s = 2166136261u;
    for (std::uint16_t u : {std::uint16_t('|'), std::uint16_t('|'), std::uint16_t(0xD83D), std::uint16_t(0xDE00)}) {
        s ^= u;
        s *= 16777619u;
    }
    std::string se;
    for (std::uint32_t v = s; v > 0; v /= 36) se.insert(se.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
    EXPECT_EQ(radio_clip_key("", "", "\xF0\x9F\x98\x80"), se);
}

TEST(PoliceRadio, SquelchAndPauseTransmission) {
    PoliceRadio r(48000.0f);
    r.play("%squelch ~1.5");
    EXPECT_EQ(r.pending_count(), 1u);
    EXPECT_GT(block_energy(r, 10), 0.0f);  // opening squelch
    EXPECT_TRUE(r.talking());
    EXPECT_EQ(r.state(), PoliceRadio::Opening);
    block_energy(r, 75);  // ~0.2 s
    EXPECT_EQ(r.state(), PoliceRadio::Pausing);
    block_energy(r, 700);  // past the 1.5 s pause and the 0.24 s tail
    EXPECT_FALSE(r.talking());
    EXPECT_EQ(r.stats().started, 1u);
}

TEST(PoliceRadio, ClipsAreRequestedWaitedForAndTrimmed) {
    PoliceRadio r(48000.0f);
    r.play("hello");
    EXPECT_EQ(r.take_urgent_wanted(), std::vector<std::string>{"hello"});
    block_energy(r, 10);
    EXPECT_FALSE(r.talking());  // waits for its clip
    std::vector<float> samples(2000, 0.0f);
    samples[1000] = 0.5f;
    r.clip_loaded("hello", 48000.0f, samples);
    EXPECT_TRUE(r.has_clip("hello"));
    block_energy(r, 1);
    EXPECT_TRUE(r.talking());

    PoliceRadio silent(48000.0f);
    silent.clip_loaded("quiet", 48000.0f, std::vector<float>(1000, 0.0f));
    EXPECT_TRUE(silent.has_clip("quiet"));
    silent.clip_loaded("none", 48000.0f, {});
    EXPECT_EQ(silent.requests().status("none").first, 1u);
}

TEST(PoliceRadio, PriorityQueueAndCutShort) {
    PoliceRadio r(48000.0f);
    r.play("%squelch ~5");
    block_energy(r, 1);
    ASSERT_TRUE(r.talking());
    for (int i = 0; i < 7; ++i) {
        block_energy(r, 2);  // a new group each time
        r.play("%squelch ~1");
    }
    EXPECT_EQ(r.queue().size(), 6u);
    EXPECT_EQ(r.stats().dropped, 1u);
    r.play("^3 %squelch ~1");
    EXPECT_EQ(r.queue().size(), 1u);
    EXPECT_EQ(r.state(), PoliceRadio::Closing);
    EXPECT_EQ(r.stats().cut_short, 1u);
}

std::string numbered(const char* prefix, int i) {
    std::string s = prefix;
    s += std::to_string(i);
    return s;
}

TEST(PoliceRadio, ClipCacheIsBounded) {
    PoliceRadio r(48000.0f);
    const auto samples = tone(48000.0f, 0.1f);
    for (int i = 0; i < 20; ++i) r.clip_loaded(numbered("k", i), 48000.0f, samples);
    EXPECT_EQ(r.clip_count(), PoliceRadio::kMaxClips);
    EXPECT_FALSE(r.has_clip("k0"));
    EXPECT_TRUE(r.has_clip("k19"));
    // A clip a queued transmission needs is kept.
    r.play("k8");
    for (int i = 20; i < 30; ++i) r.clip_loaded(numbered("k", i), 48000.0f, samples);
    EXPECT_TRUE(r.has_clip("k8"));
}

std::string manifest() {
    return R"({"version": 2, "loops": {
        "surf": {"file": "surf.mp3", "gain": 0.5}, "night": {"file": "night.mp3"},
        "polder-a": {"file": "pa.mp3", "places": ["water"], "time": "any"},
        "polder-b": {"file": "pb.mp3", "places": ["water"], "time": "night"},
        "rain-light": {"file": "rl.mp3", "gain": 0.5}},
      "shots": {"gull-call": {"file": "gull.mp3"}, "line1": ["l1.mp3", null, false, 2.0]}})";
}

TEST(Ambience, ManifestForms) {
    auto m = AmbientManifest::parse(bytes(manifest()));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->loops.at("night").gain, 1.0f);
    EXPECT_TRUE(m->loops.at("night").loop);
    EXPECT_EQ(m->shots.at("line1").gain, 2.0f);
    EXPECT_FALSE(m->shots.at("line1").loop);
    auto error = [](const char* json) {
        auto r = AmbientManifest::parse(bytes(json));
        return r ? "ok" : r.error();
    };
    EXPECT_EQ(error(R"({"shots": {"x": []}})"),
              "invalid length 0, expected struct AmbientEntry with 6 elements at line 1 column 18");
    EXPECT_EQ(error(R"({"shots": {"x": {"gain": 1}}})"), "missing field `file` at line 1 column 27");
    EXPECT_EQ(error(R"({"version": 1, "version": 2})"), "duplicate field `version` at line 1 column 24");
    EXPECT_TRUE(AmbientManifest::parse(bytes(R"([1, {}, {"a": ["a.mp3"]}])")));
}

TEST(Ambience, RainWeightsAndLevels) {
    auto w = rain_weights(0.1f);
    EXPECT_NEAR(w[0], 0.6667f, 1e-3f);
    EXPECT_EQ(w[1], 0.0f);
    w = rain_weights(0.3f);
    EXPECT_NEAR(w[0], std::cos(0.15f / 0.35f * std::numbers::pi_v<float> / 2), 1e-5f);
    EXPECT_EQ(rain_weights(1.0f)[2], 1.0f);

    Ambience a(48000.0f, 7);
    ASSERT_TRUE(a.load_manifest(bytes(manifest())));
    AmbientScene s;
    s.speed = 56.0f / 3.6f;
    a.update(0.0, true, s);
    EXPECT_NEAR(a.level().target(), 0.256f, 1e-3f);
    s.enclosure = 1.0f;
    s.rain = 1.0f;
    s.speed = 0.0f;
    a.update(1.0, true, s);
    EXPECT_NEAR(a.rain_cutoff().target(), 900.0f, 0.5f);
}

TEST(Ambience, BedChoiceFallbackAndWanted) {
    Ambience a(48000.0f, 7);
    ASSERT_TRUE(a.load_manifest(bytes(manifest())));
    AmbientScene s;
    s.coast = true;
    s.night = 1.0f;
    a.update(0.0, true, s);
    EXPECT_EQ(a.take_wanted(), std::vector<std::string>{"surf"});
    a.load_file("surf", Pcm16::from_f32(48000, tone(48000.0f, 0.5f)));
    a.update(1.0, true, s);
    EXPECT_EQ(a.current_bed(), "surf");

    Ambience b(48000.0f, 7);
    ASSERT_TRUE(b.load_manifest(bytes(manifest())));
    AmbientScene w;
    w.water = true;  // "waterfowl" is not listed: the first loop with place "water" and a fitting time
    b.update(0.0, true, w);
    EXPECT_EQ(b.take_wanted(), std::vector<std::string>{"polder-a"});
    EXPECT_FALSE(b.request_file("unlisted", 1.0));
}

TEST(Ambience, ClipCacheKeepsClipsInUse) {
    Ambience a(48000.0f, 7);
    std::vector<SharedPcm> held;
    for (int i = 0; i < 12; ++i) {
        auto c = share(Pcm16::from_f32(8000, tone(8000.0f, 0.01f)));
        held.push_back(c);
        a.load_file(numbered("c", i), c);
    }
    a.load_file("c12", share(Pcm16::from_f32(8000, tone(8000.0f, 0.01f))));
    EXPECT_EQ(a.clip_count(), 13u);  // everything is held elsewhere
    held.erase(held.begin() + 3);
    a.load_file("c13", share(Pcm16::from_f32(8000, tone(8000.0f, 0.01f))));
    EXPECT_FALSE(a.has_clip("c3"));
    EXPECT_TRUE(a.has_clip("c0"));
}

TEST(Ambience, VoiceLinesWaitEightSeconds) {
    Ambience a(48000.0f, 7);
    ASSERT_TRUE(a.load_manifest(bytes(manifest())));
    a.play_voice("line1", 0.5f, 10.0);
    EXPECT_EQ(a.take_wanted(), std::vector<std::string>{"line1"});
    a.update_voices(17.0);
    EXPECT_EQ(a.pending_voices().size(), 1u);
    a.load_file("line1", Pcm16::from_f32(48000, tone(48000.0f, 0.2f)));
    a.update_voices(17.9);
    ASSERT_EQ(a.voices_playing().size(), 1u);
    EXPECT_EQ(a.voices_playing()[0].gain, 1.0f);  // 0.5 x manifest gain 2

    Ambience late(48000.0f, 7);
    ASSERT_TRUE(late.load_manifest(bytes(manifest())));
    late.play_voice("line1", 1.0f, 10.0);
    late.update_voices(18.1);
    EXPECT_TRUE(late.pending_voices().empty());
}

TEST(Sirens, SynthesisedLevelsEchoAndDoppler) {
    Sirens s(48000.0f);
    Listener l;
    AudioSource src;
    src.id = 2001;
    src.position = {0, 0, -200};
    s.update(0.0, l, std::span(&src, 1));
    EXPECT_NEAR(s.synth()[0].gain.target(), 0.16f * std::pow(1.0f - 200.0f / 450.0f, 2.0f), 1e-6f);
    EXPECT_EQ(s.echo_level().target(), 0.22f);
    src.position = {0, 0, -350};
    s.update(0.0, l, std::span(&src, 1));
    EXPECT_EQ(s.echo_level().target(), 0.0f);
    EXPECT_GT(s.synth()[0].gain.target(), 0.0f);
    src.position = {0, 0, -451};
    s.update(0.0, l, std::span(&src, 1));
    EXPECT_EQ(s.synth()[0].gain.target(), 0.0f);

    src.position = {0, 0, -100};
    src.velocity = {0, 0, 30};  // closing at 30 m/s
    s.update(0.0, l, std::span(&src, 1));
    EXPECT_NEAR(s.synth()[0].freq.target(), 500.0f * 343.0f / 313.0f, 0.01f);
    src.velocity = {0, 0, 400};  // faster than sound: the top of the range, not the bottom
    s.update(0.0, l, std::span(&src, 1));
    EXPECT_NEAR(s.synth()[0].freq.target(), 500.0f * 1.18f, 0.01f);

    std::vector<AudioSource> many(13);
    for (int i = 0; i < 13; ++i) many[i].position = {0, 0, -50.0f - static_cast<float>(i)};
    many[12].position = {0, 0, -1};  // nearest, but thirteenth
    s.update(0.0, l, many);
    EXPECT_NEAR(s.synth()[0].gain.target(), 0.16f * std::pow(1.0f - 50.0f / 450.0f, 2.0f), 1e-6f);
}

TEST(Helicopter, GainByDistance) {
    Helicopter h(48000.0f);
    Listener l;
    h.update(l, HeliState{{0, 0, 0}, {}});
    EXPECT_NEAR(h.gain().target(), 0.47f, 1e-6f);
    h.update(l, HeliState{{0, 0, -650}, {}});
    EXPECT_EQ(h.gain().target(), 0.0f);
}

TEST(UiSfx, RecipesAndVoiceBound) {
    UiSfx u(48000.0f, 7);
    u.play("Pop", 0);
    EXPECT_TRUE(u.voices().empty());
    u.play("num_tick", -1);
    EXPECT_EQ(u.voices().back().frequency, 900.0f);
    u.play("num_tick", 2);
    EXPECT_EQ(u.voices().back().frequency, 1800.0f);
    u.play("ratchet", 10);
    EXPECT_EQ(u.voices().back().frequency, 2700.0f);
    EXPECT_EQ(u.voices().back().delay, 4320u);
    for (int i = 0; i < 20; ++i) u.play("ui_tap", 0);
    EXPECT_EQ(u.voices().size(), UiSfx::kMaxVoices);

    UiSfx d(48000.0f, 7);
    d.add_voice({false, 2, 440.0f, 0.0f}, 0.01f, 0.5f, 0.002f);
    float l[128] = {}, r[128] = {};
    d.render(96, l, r);
    for (int i = 0; i < 96; ++i) EXPECT_EQ(l[i], 0.0f);
    d.render(128, l, r);
    EXPECT_NE(l[0], 0.0f);
}

TEST(Boats, EffectsAndTones) {
    BoatAudio b(48000.0f, 7);
    b.play_effect("coin", std::nullopt, 1.0f);
    ASSERT_EQ(b.tones().size(), 1u);
    EXPECT_NEAR(b.tones()[0].f0, 1714.7f, 0.01f);
    EXPECT_NEAR(b.tones()[0].f1, 2288.0f, 0.01f);
    EXPECT_EQ(b.tones()[0].gain, 0.22f);
    for (int i = 0; i < 20; ++i) b.play_effect("countdown", std::nullopt, 1.0f);
    EXPECT_EQ(b.tones().size(), 16u);
    b.play_effect("boat_horn", std::nullopt, 1.0f);  // no clip loaded
    EXPECT_TRUE(b.plays().empty());
}

TEST(Boats, VoicesFollowTheirBoats) {
    BoatAudio b(48000.0f, 7);
    Listener l;
    BoatsInput in;
    BoatInput boat;
    boat.id = 5;
    boat.kind = 3;
    boat.position = {0, 0, -300};
    boat.throttle = 0.5f;
    in.boats.push_back(boat);
    b.update(0.016f, l, &in, true);
    ASSERT_EQ(b.voices().size(), 1u);
    EXPECT_NEAR(b.voices().at(5).gain.target(), 0.8f * 14.0f / ((300.0f - 14.0f) * 1.1f + 14.0f), 1e-6f);
    auto wanted = b.wanted_files();
    EXPECT_EQ(wanted.size(), 15u);
    in.boats[0].kind = 1;
    b.update(0.016f, l, &in, true);
    EXPECT_EQ(b.voices().at(5).kind, 1);
    in.boats.clear();
    b.update(0.016f, l, &in, true);
    EXPECT_EQ(b.voices().at(5).gain.target(), 0.0f);
    std::array<StereoBus, kBusCount> buses{};
    for (int i = 0; i < 400; ++i) b.render(128, buses);
    b.update(0.016f, l, &in, true);
    EXPECT_TRUE(b.voices().empty());
}

TEST(Boats, MusicCueAndRaceLayers) {
    BoatAudio b(48000.0f, 7);
    StereoClip clip;
    clip.samples.assign(2 * 44100, 1000);
    b.load_music("boat-race", clip);
    b.load_music("boat-win", clip);
    Listener l;
    BoatsInput in;
    in.music.state = 2;
    in.music.layers = {true, false, false, false};
    b.update(0.016f, l, &in, true);
    EXPECT_EQ(b.music_state(), 2);
    EXPECT_TRUE(b.latched_layers()[0]);
    in.music.event = 1;
    in.music.cue = 1;
    b.update(0.016f, l, &in, true);
    EXPECT_EQ(b.cue(), "boat-win");
    EXPECT_EQ(b.music_state(), 0);
    EXPECT_TRUE(b.music_active());
    EXPECT_EQ(clip.frame_at(0.5, 0.0).first, 1000.0f / 32768.0f);
    EXPECT_EQ(clip.frame_at(5.0, 0.0).first, 0.0f);
}

TEST(AudioEngine, EveryVoiceRendersIntoItsBus) {
    AudioEngine e(AudioConfig{});
    ASSERT_TRUE(e.load_ambient_manifest(bytes(manifest())));
    AudioFrame f;
    f.ambient_scene = AmbientScene{};
    f.ambient_scene->coast = true;
    e.update(0.016f, f);
    EXPECT_TRUE(e.ambient_active());
    const auto wanted = e.take_wanted();
    ASSERT_EQ(wanted.size(), 2u);  // the bed and the gulls
    EXPECT_EQ(wanted[0], std::make_pair(std::string("surf"), std::string("surf.mp3")));
    e.request(request::OneShot{"voice:", std::nullopt, 1.0f});
    EXPECT_EQ(e.ambience().pending_voices().size(), 1u);
    EXPECT_EQ(e.ambience().pending_voices()[0].name, "");
    e.request(request::RadioPlay{"%squelch ~0.5"});
    e.request(request::LoopOn{2001, true});
    f.sources.push_back(AudioSource{2001, {0, 0, -20}, {}, 0});
    e.ui_sfx().play("stamp", 0);
    std::vector<float> out(1600);
    e.update(0.016f, f);
    e.render(out);
    EXPECT_TRUE(e.police_radio().talking());
    e.update(0.016f, f);
    EXPECT_GT(e.sirens().synth()[0].gain.target(), 0.0f);
    EXPECT_LT(e.mixer().scene(bus::Fx).target(), 1.0f);  // chatter lowers the effects bus
    float peak = 0.0f;
    for (float x : out) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.0f);
}

}  // namespace
}  // namespace dv::audio

namespace dv::audio {
namespace {

TEST(Galm, CoveredTapsUseTheCeiling) {
    Galm g(48000.0f);
    g.set_active(true);
    EchoResult r;
    r.distances = {30, 30, 30, 30, 30, 30, 30, 30};
    r.blocked = 1.0f;
    r.covered = 1.0f;
    r.overhead = 4.0f;
    g.apply_echo(r);
    for (const auto& t : g.taps(g.current_set())) {
        const float a = (t.ray & 1) ? 6.8f : 4.0f;
        EXPECT_EQ(t.delay, static_cast<std::uint64_t>(std::round(48000.0f * 2.0f * a / 343.0f))) << t.ray;
    }
    EXPECT_EQ(g.gate().target(), 1.0f);
}

TEST(Loaders, PreparedOutsideTheLockEqualsTheDirectDelivery) {
    std::vector<float> samples(4000, 0.0f);
    for (std::size_t i = 1000; i < 2000; ++i) samples[i] = 0.2f * std::sin(0.1f * static_cast<float>(i));
    PoliceRadio direct(48000.0f), split(48000.0f);
    direct.clip_loaded("k", 16000.0f, samples);
    split.install_clip("k", PoliceRadio::prepare_clip(16000.0f, samples));
    EXPECT_TRUE(direct.has_clip("k"));
    EXPECT_TRUE(split.has_clip("k"));
    split.install_clip("empty", PoliceRadio::prepare_clip(16000.0f, {}));
    EXPECT_EQ(split.requests().status("empty").first, 1u);

    AudioEngine e(AudioConfig{});
    auto wav = fixtures::sweep_wav(8000, 1.6f);
    auto bank = GranularBank::load(wav, bytes(fixtures::granular_bank_json()));
    ASSERT_TRUE(bank);
    e.install_bank("horn", std::make_shared<const GranularBank>(std::move(*bank)));
    EXPECT_TRUE(e.load_clip("heli", wav));
    EXPECT_EQ(e.load_clip("bad", std::vector<std::uint8_t>{1, 2}).error(), "not a RIFF/WAVE file");
}

TEST(AudioEngine, AmbientSceneIsDueOnlyWithAManifest) {
    AudioEngine e(AudioConfig{});
    EXPECT_FALSE(e.ambient_scene_due());
    ASSERT_TRUE(e.load_ambient_manifest(bytes(manifest())));
    EXPECT_TRUE(e.ambient_scene_due());
    EXPECT_FALSE(e.load_ambient_manifest(bytes("{")));
    EXPECT_TRUE(e.ambience().has_manifest());
}

}  // namespace
}  // namespace dv::audio
