#include "dv-audio/mixer.hpp"
#include "dv-core/json_read.hpp"
#include "dv-core/log.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace dv::audio {
namespace {

TEST(Mixer, OutputNeverExceedsTheSoftClipWhateverTheSums) {
    Mixer m(48000.0f, MixSettings{});
    MixSettingsPatch full;
    full.master = 1.0f;
    m.apply_patch(full, nullptr);
    const float bound = 0.89f * std::tanh(1.0f / 0.89f) + 1e-6f;
    std::vector<float> out(256);
    for (int block = 0; block < 40; ++block) {
        for (std::size_t b = 0; b < kBusCount; ++b) {
            for (std::uint32_t i = 0; i < kBlock; ++i) {
                const float v = (i % 3 == 0) ? 50.0f : (i % 3 == 1 ? -70.0f : NAN);
                m.buses[b].left[i] = v;
                m.buses[b].right[i] = -v;
            }
        }
        m.mix(kBlock, out.data());
        for (float v : out) EXPECT_LE(std::fabs(v), bound);
    }
}

// One bad block (a NaN sample, or finite samples whose sum overflows) must not stay in the
// equalisers, the reverb or the compressor: the mix sounds again at once, and the reset is
// logged once.
TEST(Mixer, ABadBlockDoesNotSilenceTheRest) {
    std::vector<std::string> lines;
    const core::LogSink previous = core::set_log_sink([&lines](std::string_view l) { lines.emplace_back(l); });
    struct Case {
        const char* what;
        float bad;
    } cases[] = {{"nan", NAN}, {"inf", INFINITY}, {"overflowing sum", 3e38f}};
    for (const Case& c : cases) {
        lines.clear();
        Mixer m(48000.0f, MixSettings{});
        std::vector<float> out(2 * kBlock);
        auto block = [&](float special) {
            m.clear_buses();
            for (std::uint32_t i = 0; i < kBlock; ++i) {
                const float v = 0.3f * std::sin(0.07f * static_cast<float>(i));
                for (std::size_t b : {std::size_t{bus::Engine}, std::size_t{bus::Fx}}) {
                    m.buses[b].left[i] = i == 5 && special != 0.0f ? special : v;
                    m.buses[b].right[i] = i == 5 && special != 0.0f ? special : v;
                }
            }
            m.mix(kBlock, out.data());
            float energy = 0.0f;
            for (float x : out) {
                EXPECT_TRUE(std::isfinite(x)) << c.what;
                energy += x * x;
            }
            return energy;
        };
        for (int i = 0; i < 20; ++i) block(0.0f);
        const float before = block(0.0f);
        block(c.bad);
        block(c.bad);
        for (int i = 0; i < 20; ++i) block(0.0f);
        const float after = block(0.0f);
        EXPECT_GT(after, 0.5f * before) << c.what;
        if (c.bad == 3e38f) {
            EXPECT_GE(m.heals(), 1u) << c.what;
            EXPECT_EQ(lines.size(), 1u) << c.what;
        } else {
            EXPECT_EQ(m.heals(), 0u) << c.what;  // kept out at the inputs: nothing to reset
        }
    }
    core::set_log_sink(previous);
}

TEST(Mixer, PatchClampsAndMuteGlides) {
    Mixer m(48000.0f, MixSettings{});
    EXPECT_EQ(m.level(bus::Engine).value(), 2.6f * 0.8f);  // starts at its target
    MixSettingsPatch p;
    p.motor = 1.7f;
    p.fx = -0.2f;
    p.delta_station = 6;
    m.apply_patch(p, nullptr);
    EXPECT_EQ(m.settings().motor, 1.0f);
    EXPECT_EQ(m.settings().fx, 0.0f);
    EXPECT_EQ(m.settings().delta_station, 2);

    MixSettingsPatch mute;
    mute.mute = true;
    m.apply_patch(mute, nullptr);
    EXPECT_EQ(m.master().target(), 0.0f);
    EXPECT_NEAR(m.master().coef(), 1.0f - std::exp(-1.0f / (0.05f * 48000.0f)), 1e-7f);
    EXPECT_EQ(m.settings().master, 0.8f);
    EXPECT_EQ(m.settings().motor, 1.0f);
}

TEST(Mixer, DeltaOffSilencesItsBusLevel) {
    MixSettings s;
    s.delta_on = false;
    s.delta = 1.0f;
    Mixer m(48000.0f, s);
    EXPECT_EQ(m.level(bus::Delta).target(), 0.0f);
}

TEST(Mixer, DeltaSceneTargetFollowsNearestLoopSource) {
    Mixer m(48000.0f, MixSettings{});
    SceneInputs in;
    in.nearest_loop = 249.0f;
    m.set_scene_gains(in);
    EXPECT_NEAR(m.scene(bus::Delta).target(), 0.847f, 0.001f);
    in.nearest_loop = 250.0f;
    m.set_scene_gains(in);
    EXPECT_EQ(m.scene(bus::Delta).target(), 1.0f);
    in.nearest_loop = 10.0f;
    in.voice = true;
    m.set_scene_gains(in);
    EXPECT_NEAR(m.scene(bus::Delta).target(), 0.35f * 0.6f, 1e-6f);
    EXPECT_EQ(m.scene(bus::Engine).target(), 0.56f);
    EXPECT_EQ(m.scene(bus::Music).target(), 0.16f);
}

TEST(Mixer, MusicSceneTargetFirstRuleThatApplies) {
    struct Case {
        const char* what;
        bool paused, boat, audible;
        float level;
        bool music_clip, bed_clip, chatter, chase, voice;
        float want;
    };
    const Case cases[] = {
        {"paused", true, false, true, 1.0f, true, false, true, false, false, 1.0f},
        {"boat music", false, true, true, 1.0f, true, false, false, false, false, 1.0f},
        {"station plays music", false, false, true, 0.5f, true, false, false, false, false, 0.0f},
        {"station plays its bed", false, false, true, 0.5f, false, true, true, false, false, 0.0f},
        {"loud station idle, chatter", false, false, true, 0.5f, false, false, true, false, false, 0.06f},
        {"station off, chatter", false, false, false, 0.0f, true, true, true, false, false, 0.06f},
        {"faint station, chatter", false, false, true, 0.005f, false, false, true, false, false, 0.32f},
        {"faint station with a clip", false, false, true, 0.01f, true, true, false, true, false, 0.18f},
        {"chase with voice", false, false, false, 0.0f, false, false, false, true, true, 0.09f},
        {"calm", false, false, false, 0.0f, false, false, false, false, false, 0.32f},
        {"calm with voice", false, false, false, 0.0f, false, false, false, false, true, 0.16f},
    };
    for (const Case& c : cases) {
        Mixer m(48000.0f, MixSettings{});
        SceneInputs in;
        in.paused = c.paused;
        in.boat_music = c.boat;
        in.delta_audible = c.audible;
        in.delta_level = c.level;
        in.delta_music_clip = c.music_clip;
        in.delta_bed_clip = c.bed_clip;
        in.chatter = c.chatter;
        in.in_chase = c.chase;
        in.voice = c.voice;
        m.set_scene_gains(in);
        EXPECT_EQ(m.scene(bus::Music).target(), c.want) << c.what;
    }
}

TEST(Mixer, SpeakerRouteGlidesOver20ms) {
    Mixer m(48000.0f, MixSettings{});
    std::vector<float> out(256);
    m.set_route(true);
    m.mix(kBlock, out.data());
    EXPECT_NEAR(m.route_ramp(), 128.0f / 960.0f, 1e-4f);
    for (int i = 0; i < 7; ++i) m.mix(kBlock, out.data());
    EXPECT_EQ(m.route_ramp(), 1.0f);
}

TEST(MixSettings, DocumentKeysInOrder) {
    MixSettings s;
    s.loops = false;
    const std::string doc = s.to_json();
    const char* keys[] = {"\"master\"", "\"motor\"", "\"fx\"", "\"radio\"", "\"music\"", "\"mute\"", "\"muteVersion\":2",
                          "\"ambience\"", "\"ambienceEnabled\"", "\"reverb\"", "\"engineSound\":\"granular\"",
                          "\"delta\"", "\"deltaOn\"", "\"deltaStation\":2"};
    std::size_t at = 0;
    for (const char* k : keys) {
        const auto found = doc.find(k, at);
        ASSERT_NE(found, std::string::npos) << k << " in " << doc;
        at = found;
    }
    EXPECT_TRUE(core::parse_json(doc));

    Mixer m(48000.0f, MixSettings{});
    std::string key, value;
    SettingsStore store = [&](const std::string& k, const std::string& v) {
        key = k;
        value = v;
    };
    MixSettingsPatch p;
    p.music = 0.5f;
    m.apply_patch(p, &store);
    EXPECT_EQ(key, "velmar.mix");
    EXPECT_NE(value.find("\"music\":0.5"), std::string::npos);
}

TEST(Galm, OpenFieldClosesTheGateAndStopsComputing) {
    Galm g(48000.0f);
    g.set_active(true);
    EchoResult open;  // all rays 60 m, not covered
    g.apply_echo(open);
    EXPECT_EQ(g.gate().target(), 0.0f);
    for (const auto& t : g.taps(g.current_set())) EXPECT_EQ(t.gain.target(), 0.0f);
    std::vector<float> send(128, 0.5f), l(128), r(128);
    int blocks = 0;
    while (!g.sleeping() && blocks < 1000) {
        g.process(128, send.data(), l.data(), r.data());
        ++blocks;
    }
    EXPECT_TRUE(g.sleeping());
    EXPECT_LT(blocks, 200);
}

TEST(EchoProbe, WallsAndDecks) {
    auto p = EchoProbe::make(0, 1.5, 0, 0, -1);
    p.add_wall(-10, -0.3, 10, -0.3, 0, 0);  // 0.3 m ahead, height 0: always tested
    EXPECT_EQ(p.distances[0], 0.6f);
    auto q = EchoProbe::make(0, 5.0, 0, 0, -1);
    q.add_wall(-10, -3, 10, -3, 2.0, 0.0);  // top below the ear
    EXPECT_EQ(q.walls, 0u);
    EXPECT_EQ(q.distances[0], 60.0f);
    q.add_overhead(5.0 + 1.2 + 4.0);
    auto r = q.result();
    EXPECT_EQ(r.covered, 1.0f);
    EXPECT_NEAR(r.overhead, 4.0f, 1e-5f);
}

}  // namespace
}  // namespace dv::audio
