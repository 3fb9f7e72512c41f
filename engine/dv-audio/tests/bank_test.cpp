#include "bank_fixtures.hpp"
#include "dv-audio/bank.hpp"
#include "dv-audio/loops.hpp"
#include "dv-audio/shots.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

namespace dv::audio {
namespace {

using fixtures::bytes;

std::string loop_error(const std::string& json) {
    const auto wav = fixtures::sweep_wav(8000, 1.5f);
    auto r = LoopBank::load(wav, bytes(json));
    return r ? "ok" : r.error();
}

std::string loops_json(int format, int count, const std::string& extra = "") {
    std::string s = "{\"format\": ";
    s += std::to_string(format);
    s += ", \"idle\": 800, \"redline\": 6000, \"loops\": [";
    for (int i = 0; i < count; ++i) {
        if (i) s += ",";
        s += "{\"start\":0,\"end\":0.1,\"rpm\":";
        s += std::to_string(1000 + 500 * i);
        s += "}";
    }
    return s + "]" + extra + "}";
}

TEST(LoopBank, LoadsTheDocumentAndItsEvents) {
    const auto wav = fixtures::sweep_wav(8000, 1.5f);
    auto r = LoopBank::load(wav, bytes(fixtures::loop_bank_json()));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->source_car, "polo");
    EXPECT_EQ(r->loops[4].rpm, 4500.0f);
    ASSERT_TRUE(r->start_clip);
    EXPECT_EQ(r->start_clip->length(), 2400u);
    ASSERT_TRUE(r->stop_clip);
    EXPECT_EQ(r->stop_clip->length(), 1600u);
    EXPECT_EQ(r->start_clip->samples[0], r->sample->samples[8000]);
}

TEST(LoopBank, FailuresAndEdgeCases) {
    EXPECT_EQ(loop_error(loops_json(3, 5)), "ok");
    EXPECT_EQ(loop_error(loops_json(2, 5)), "invalid loop bank");
    EXPECT_EQ(loop_error(loops_json(4, 5)), "invalid loop bank");
    EXPECT_EQ(loop_error(loops_json(3, 4)), "invalid loop bank");
    EXPECT_EQ(loop_error(loops_json(3, 6)), "invalid loop bank");
    EXPECT_EQ(loop_error(loops_json(3, 5, ", \"events\": null, \"source_car\": null")), "ok");
    // Document errors are the record reader's texts, with the position.
    EXPECT_EQ(loop_error(R"({"format":3,"idle":1,"idle":2,"redline":3,"loops":[]})"),
              "duplicate field `idle` at line 1 column 27");
    EXPECT_EQ(loop_error(R"({"format":3,"redline":3,"loops":[]})"), "missing field `idle` at line 1 column 35");
    EXPECT_EQ(loop_error(R"({"format":"3","idle":1,"redline":3,"loops":[]})"),
              "invalid type: string \"3\", expected u64 at line 1 column 13");
    EXPECT_EQ(loop_error(R"({"format":3,"idle":1,"redline":3,"loops":[{"start":0,"end":1}]})"),
              "missing field `rpm` at line 1 column 61");
    EXPECT_EQ(loop_error("[3, 800]"), "invalid length 2, expected struct BankJson with 6 elements at line 1 column 8");
    EXPECT_EQ(loop_error("not json"), "expected ident at line 1 column 2");
    auto bad_wav = LoopBank::load(std::vector<std::uint8_t>{1, 2, 3}, bytes(loops_json(3, 5)));
    EXPECT_EQ(bad_wav.error(), "not a RIFF/WAVE file");

    // Array form, and events that start late, run over, or have no length.
    const auto wav = fixtures::sweep_wav(8000, 1.5f);
    const std::string arr = R"([3, 800, 6000, [[0,0.1,1000],[0,0.1,1500],[0,0.1,2000],[0,0.1,2500],[0,0.1,3000]],
        {"start": {"start": 1.4, "duration": 5.0}, "stop": {"start": 2.0, "duration": 0.1}}, null])";
    auto r = LoopBank::load(wav, bytes(arr));
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->start_clip);
    EXPECT_EQ(r->start_clip->length(), 800u);
    EXPECT_FALSE(r->stop_clip);
    auto neg = LoopBank::load(wav, bytes(loops_json(3, 5, R"(, "events": {"start": {"start": -1, "duration": 1.2}, "stop": {"start": 0.5, "duration": 0}})")));
    ASSERT_TRUE(neg) << neg.error();
    ASSERT_TRUE(neg->start_clip);
    EXPECT_EQ(neg->start_clip->length(), 1600u);
    EXPECT_FALSE(neg->stop_clip);
}

TEST(LoopWeights, EqualPowerWindows) {
    std::array<LoopSpan, 5> loops = {{{0, 1, 1000}, {0, 1, 1500}, {0, 1, 2200}, {0, 1, 3200}, {0, 1, 4500}}};
    auto w = loop_weights(loops, 1100);
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_EQ(w[1], 0.0f);
    w = loop_weights(loops, 1125);
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_NEAR(w[1], 0.0f, 1e-6f);
    w = loop_weights(loops, 1250);
    EXPECT_NEAR(w[0], 0.0f, 1e-6f);
    EXPECT_NEAR(w[1], 1.0f, 1e-6f);
    w = loop_weights(loops, 1300);
    EXPECT_EQ(w[1], 1.0f);
    w = loop_weights(loops, 1180);
    EXPECT_NEAR(w[0] * w[0] + w[1] * w[1], 1.0f, 1e-5f);
    EXPECT_EQ(loop_weights(loops, NAN)[4], 1.0f);
    EXPECT_EQ(loop_weights(loops, 99999)[4], 1.0f);

    std::array<LoopSpan, 5> wide = {{{0, 1, 1000}, {0, 1, 2000}, {0, 1, 3000}, {0, 1, 4000}, {0, 1, 5000}}};
    EXPECT_EQ(loop_weights(wide, 1499)[0], 1.0f);
    EXPECT_EQ(loop_weights(wide, 1500)[1], 1.0f);
}

SharedLoopBank test_loop_bank() {
    const auto wav = fixtures::sweep_wav(8000, 1.5f);
    return std::make_shared<const LoopBank>(*LoopBank::load(wav, bytes(fixtures::loop_bank_json())));
}

TEST(LoopVoice, PitchFollowsRpmWithinIdleAndRedline) {
    LoopVoice v(48000.0f);
    v.set_bank(test_loop_bank());
    ASSERT_EQ(v.layers().size(), 5u);
    EXPECT_EQ(v.layers()[0].player.step, 8000.0 / 48000.0);
    v.update(100.0f, 0.5f);  // below idle plays as idle
    EXPECT_FLOAT_EQ(v.layers()[0].pitch.target(), 800.0f / 1000.0f);
    v.update(9000.0f, 0.5f);  // redline 6000 -> 4500 + 1500 / 2
    EXPECT_FLOAT_EQ(v.layers()[4].pitch.target(), 5250.0f / 4500.0f);
    EXPECT_EQ(v.layers()[4].gain.target(), 1.0f);
    float out[128] = {};
    v.render(out, 128);
    float energy = 0.0f;
    for (float x : out) energy += x * x;
    EXPECT_GT(energy, 0.0f);
}

TEST(LoopVoice, BankChangesFadeTheOldLayersOut) {
    LoopVoice v(48000.0f);
    auto bank = test_loop_bank();
    v.set_bank(bank);
    v.update(2000.0f, 1.0f);
    float out[128] = {};
    v.render(out, 128);
    v.set_bank(bank);  // the same bank changes nothing
    EXPECT_FALSE(v.has_tail());
    v.set_bank(nullptr);
    EXPECT_TRUE(v.has_tail());
    EXPECT_TRUE(v.layers().empty());
    for (int i = 0; i < 10; ++i) v.render(out, 128);  // 1200 samples = 25 ms
    EXPECT_FALSE(v.has_tail());
    EXPECT_FALSE(v.audible());
}

TEST(LoopVoice, LoopsOutsideTheRecordingAreClamped) {
    const auto wav = fixtures::sweep_wav(8000, 0.5f);
    const std::string json = R"({"format":3,"idle":800,"redline":6000,"loops":[
      {"start":0.1,"end":9.0,"rpm":1000},{"start":0.2,"end":0.2,"rpm":1500},{"start":7.0,"end":8.0,"rpm":2000},
      {"start":0,"end":0.1,"rpm":2500},{"start":0,"end":0.1,"rpm":3000}]})";
    auto bank = std::make_shared<const LoopBank>(*LoopBank::load(wav, bytes(json)));
    LoopVoice v(8000.0f);
    v.set_bank(bank);
    EXPECT_EQ(v.layers()[0].player.end, 4000.0);
    EXPECT_EQ(v.layers()[1].player.end, v.layers()[1].player.start + 1.0);
    LoopPlayer beyond = v.layers()[2].player;
    EXPECT_EQ(beyond.next(1.0f), 0.0f);
}

std::string bank_error(const std::string& json) {
    const auto wav = fixtures::sweep_wav(8000, 1.6f);
    auto r = GranularBank::load(wav, bytes(json));
    return r ? "ok" : r.error();
}

TEST(GranularBank, LoadAndClasses) {
    EXPECT_EQ(bank_error(R"({"sites": []})"), "bank has no sites");
    EXPECT_EQ(bank_error(R"({"sites": [[0.1, 1000, 1]]})"), "bank has no sites");
    EXPECT_EQ(bank_error(R"({"sites": [[0.1, 1000, 2, 1]]})"), "bank has no usable load class");
    EXPECT_EQ(bank_error(R"({"format": 2})"), "missing field `sites` at line 1 column 13");
    EXPECT_EQ(bank_error(R"({"sites": [[0.1, null, 1, 1]]})"), "invalid type: null, expected f32 at line 1 column 21");
    EXPECT_EQ(bank_error(R"({"sites": [], "format": -1})"), "invalid value: integer `-1`, expected u64 at line 1 column 26");

    const auto wav = fixtures::sweep_wav(8000, 1.6f);
    auto on_only = GranularBank::load(wav, bytes(R"({"sites": [[0.1, 2000, 1, 1], [0.2, 1000, 1, 1]]})"));
    ASSERT_TRUE(on_only);
    EXPECT_FALSE(on_only->both_classes);
    EXPECT_EQ(on_only->off_load_sites.size(), 2u);
    EXPECT_EQ(on_only->on_load_sites.front().rpm, 1000.0f);
    EXPECT_EQ(on_only->min_rpm, 1000.0f);
    EXPECT_NEAR(on_only->duration, 1.6f, 1e-4f);

    auto windows = [&](const std::string& json) { return GranularBank::load(wav, bytes(json))->has_windows; };
    EXPECT_FALSE(windows(R"({"format": 2, "sites": [[0.1, 1000, 1, 1, 0, 0.3], [0.2, 1000, 0, 1]]})"));
    EXPECT_TRUE(windows(R"({"format": 2, "sites": [[0.1, 1000, 1, 1, 0, 0.3], [0.2, 1000, 0, 1, 0, 0.4]]})"));
    EXPECT_FALSE(windows(R"({"format": 1, "sites": [[0.1, 1000, 1, 1, 0, 0.3]]})"));
    EXPECT_FALSE(windows(R"({"sites": [[0.1, 1000, 1, 1, 0, 0.3]]})"));

    auto full = GranularBank::load(wav, bytes(fixtures::granular_bank_json()));
    ASSERT_TRUE(full) << full.error();
    ASSERT_TRUE(full->start_clip);
    EXPECT_EQ(full->start_clip->length(), 1600u);
    EXPECT_FALSE(full->stop_clip);
}

TEST(GranularBank, SiteLookups) {
    const auto wav = fixtures::sweep_wav(8000, 1.6f);
    auto near = *GranularBank::load(wav, bytes(R"({"sites": [[0.5, 1000, 1, 1], [0.6, 1100, 1, 1]]})"));
    EXPECT_EQ(near.site_near_time(0.53f)->time, 0.5f);
    EXPECT_FALSE(near.site_near_time(0.56f));
    EXPECT_EQ(near.site_near_time(0.10f)->time, 0.5f);

    core::Pcg32 rng = core::Pcg32::from_seed(3);
    auto three = *GranularBank::load(wav, bytes(R"({"sites": [[0.1, 1000, 1, 1], [0.2, 1010, 1, 1], [0.3, 1020, 1, 1]]})"));
    std::set<float> seen;
    for (int i = 0; i < 60; ++i) seen.insert(three.pick_site(1000, 1, rng).rpm);
    EXPECT_EQ(seen.size(), 3u);

    std::string ten = R"({"sites": [)";
    for (int i = 0; i < 10; ++i) {
        if (i) ten += ",";
        ten += "[0.1,";
        ten += std::to_string(1000 + 200 * i);
        ten += ",1,1]";
    }
    auto tens = *GranularBank::load(wav, bytes(ten + "]}"));
    for (int i = 0; i < 40; ++i) EXPECT_GE(tens.pick_site(5000, 1, rng).rpm, 2200.0f);

    auto two = *GranularBank::load(wav, bytes(R"({"sites": [[0.1, 1000, 1, 1], [0.2, 2000, 1, 1]]})"));
    EXPECT_EQ(two.pick_site_nearest(1400, 1, rng).rpm, 1000.0f);
    EXPECT_EQ(two.pick_site_nearest(1500, 1, rng).rpm, 2000.0f);
    EXPECT_EQ(two.pick_site_nearest(std::sqrt(2000000.0f), 1, rng).rpm, 2000.0f);
}

SharedGranularBank test_granular_bank(bool windows = false) {
    const auto wav = fixtures::sweep_wav(8000, 1.6f);
    return std::make_shared<const GranularBank>(*GranularBank::load(wav, bytes(fixtures::granular_bank_json(2, windows))));
}

TEST(GrainVoice, SilenceStartsNoGrains) {
    GrainVoice v(48000.0f, 0.12f, core::Pcg32::from_seed(5));
    v.set_bank(test_granular_bank());
    float out[128] = {};
    v.render(out, 128);
    EXPECT_TRUE(v.grains().empty());
    EXPECT_EQ(v.continue_at(), -1.0f);
    v.gain.set(1.0f, 0.0f);
    v.target_rpm = 2000.0f;
    v.render(out, 128);
    EXPECT_FALSE(v.grains().empty());
    EXPECT_GE(v.continue_at(), 0.0f);
    v.set_bank(v.bank());
    EXPECT_GE(v.continue_at(), 0.0f);
    v.set_bank(test_granular_bank());
    EXPECT_EQ(v.continue_at(), -1.0f);
}

TEST(GrainVoice, SpeedIsLimitedByStretch) {
    for (bool windows : {false, true}) {
        GrainVoice v(48000.0f, 0.12f, core::Pcg32::from_seed(9));
        auto bank = test_granular_bank(windows);
        v.set_bank(bank);
        v.gain.set(1.0f, 0.0f);
        v.target_rpm = 2.0f * bank->max_rpm;
        float out[128] = {};
        v.render(out, 1);
        ASSERT_EQ(v.grains().size(), 1u);
        EXPECT_LE(v.grains()[0].step, static_cast<double>(1.6f) * 8000.0 / 48000.0 + 1e-7);
        float energy = 0.0f;
        for (int b = 0; b < 20; ++b) {
            std::fill_n(out, 128, 0.0f);
            v.render(out, 128);
            for (float x : out) energy += x * x;
        }
        EXPECT_GT(energy, 0.01f) << windows;
    }
    GrainVoice tiny(1000.0f, 0.002f, core::Pcg32::from_seed(1));
    tiny.set_bank(test_granular_bank());
    tiny.gain.set(1.0f, 0.0f);
    float out[4] = {};
    tiny.render(out, 1);
    EXPECT_EQ(tiny.grains()[0].length, 2u);
}

TEST(Shot, DelayEnvelopeAndFade) {
    auto clip = share(Pcm16{std::vector<std::int16_t>(4800, 16384), 48000, 1.0f / 32768.0f});
    Shot s = Shot::whole(clip, 48000.0f, 1.0f);
    s.delay = 10;
    std::vector<float> out(20, 0.0f);
    EXPECT_TRUE(s.render(out.data(), 20));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], 0.0f);
    EXPECT_EQ(out[10], 0.5f);
    EXPECT_EQ(s.elapsed, 10u);

    Shot faded = Shot::whole(clip, 48000.0f, 1.0f);
    faded.tail_fade = true;
    std::vector<float> all(4800, 0.0f);
    EXPECT_FALSE(faded.render(all.data(), 4800));
    EXPECT_EQ(all[4800 - 1921], 0.5f);
    EXPECT_NEAR(all[4799], 0.5f * std::exp(-(4799.0f / 48000.0f - 0.06f) / 0.012f), 1e-4f);

    Shot fading = Shot::whole(clip, 48000.0f, 1.0f);
    fading.release(1200);
    std::vector<float> f(2000, 0.0f);
    EXPECT_FALSE(fading.render(f.data(), 2000));
    EXPECT_GT(f[1199], 0.0f);
    EXPECT_EQ(f[1200], 0.0f);

    Shot empty = Shot::whole(clip, 48000.0f, 1.0f);
    empty.position = empty.end;
    EXPECT_FALSE(empty.render(f.data(), 1));

    Shot left = Shot::whole(clip, 48000.0f, 1.0f);
    left.gain_right = 0.0f;
    std::vector<float> l(4, 0.0f), r(4, 0.0f), scratch(4);
    left.render_stereo(l.data(), r.data(), scratch.data(), 4);
    EXPECT_EQ(r, std::vector<float>(4, 0.0f));
    EXPECT_EQ(l[0], 0.5f);
}

}  // namespace
}  // namespace dv::audio
