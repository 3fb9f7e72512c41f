#include "bank_fixtures.hpp"
#include "dv-audio/delta/mod.hpp"
#include "dv-audio/delta/playlist.hpp"
#include "dv-audio/engine.hpp"
#include "dv-core/memtrack.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::audio::delta {
namespace {

using fixtures::bytes;

std::vector<float> music(float seconds, float rate = 8000.0f) {
    std::vector<float> v(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    return v;
}

// Runs the radio for `seconds` of audio with frame updates every 128-frame block.
std::vector<DeltaEvent> run(DeltaFm& d, double seconds, float rate = 48000.0f) {
    std::vector<DeltaEvent> events;
    const int blocks = static_cast<int>(seconds * rate / 128.0);
    for (int b = 0; b < blocks; ++b) {
        d.update(d.audio_clock(), true, false, false, std::nullopt);
        float l[128] = {}, r[128] = {};
        d.render(128, l, r, 0.0f);
        while (auto e = d.take_event()) events.push_back(*e);
    }
    return events;
}

void load_all(DeltaFm& d, std::uint8_t station, float track_seconds) {
    const Manifest& m = d.playlist();
    for (const auto* j : {&m.jingles.ident, &m.jingles.ad_in, &m.jingles.ad_out, &m.jingles.ad_bed}) {
        d.deliver_f32("jingle:" + **j, 8000, music(1.0f));
    }
    for (const TrackInfo& t : m.stations[station].tracks) d.deliver_f32(t.id, 8000, music(track_seconds));
}

TEST(Playlist, ShippedAndEdgeCases) {
    const Manifest m = load_playlist();
    ASSERT_EQ(m.stations.size(), 4u);
    EXPECT_EQ(m.stations[3].id, "beachhouse");
    EXPECT_EQ(m.stations[2].tracks[1].province, "zeeland");
    EXPECT_EQ(*m.jingles.ad_bed, "jingles/ad-bed.mp3");
    EXPECT_EQ(m.find_track("hardstyle-2")->title, "Zout op de ruit");

    auto p = parse_playlist(bytes(R"({"version": 1, "jingles": {}, "stations": [{"id": "x", "tracks": [
        {"id": "a", "file": "a.mp3", "title": "A", "artist": "B", "plays": 0}]}]})"));
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->stations[0].tracks[0].gain, 1.0f);
    EXPECT_FALSE(p->jingles.ident);
    auto missing = parse_playlist(bytes(R"({"version": 1, "jingles": {}, "stations": [{"id": "x", "tracks": [
        {"id": "a", "file": "a.mp3", "artist": "B"}]}]})"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing field `title` at line 2 column 51");
    EXPECT_TRUE(parse_playlist(bytes(R"([1, [["x", [["a", "a.mp3", "A", "B"]]]], []])")));
    auto short_row = parse_playlist(bytes(R"([1, [["x", [["a", "a.mp3", "A"]]]], []])"));
    ASSERT_FALSE(short_row);
    EXPECT_EQ(short_row.error(), "invalid length 3, expected struct TrackInfo with 7 elements at line 1 column 31");
}

TEST(DeltaFm, SwitchingOnPlaysIdentTrackAndWelcome) {
    DeltaFm d(48000.0f, 7);
    d.set_station(false, 2);
    d.update(0.0, true, false, false, std::nullopt);
    load_all(d, 2, 30.0f);
    while (d.take_event()) {
    }
    d.set_station(true, 2);
    auto events = run(d, 3.0);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].kind, 5);  // off
    EXPECT_EQ(events[1].kind, 0);  // track
    EXPECT_EQ(events[1].ms, 4000u);
    EXPECT_EQ(events[2].kind, 1);  // dj
    const auto dj = d.now_playing_json(events[2]);
    EXPECT_EQ(dj["key"].get<std::string>().rfind("delta.dj.welcome.", 0), 0u);
    EXPECT_TRUE(dj.contains("title"));
    const auto track = d.now_playing_json(events[1]);
    EXPECT_FALSE(track.contains("prevTitle"));
    EXPECT_EQ(track["type"], "deltaFm");
    EXPECT_TRUE(d.status_json()["playing"].get<bool>());
}

TEST(DeltaFm, NoTrackLoadedGivesAStationLine) {
    DeltaFm d(48000.0f, 7);
    d.update(0.0, true, false, false, std::nullopt);
    auto events = run(d, 3.5);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(d.now_playing_json(events[0])["key"].get<std::string>().rfind("delta.dj.station.", 0), 0u);
    EXPECT_FALSE(d.now_playing_json(events[0]).contains("title"));
}

TEST(DeltaFm, StationNumbersAndProvinceFilter) {
    DeltaFm d(48000.0f, 7);
    d.set_station(true, 5);
    EXPECT_EQ(d.station(), 1);
    d.set_station(true, 2);
    d.set_province(std::string("  zeeland "));
    EXPECT_TRUE(d.track_allowed(0));
    EXPECT_TRUE(d.track_allowed(1));
    d.set_province(std::string("utrecht"));
    EXPECT_TRUE(d.track_allowed(0));
    EXPECT_FALSE(d.track_allowed(1));
}

TEST(DeltaFm, WantedFilesOneTrackAtATime) {
    DeltaFm d(48000.0f, 7);
    EXPECT_TRUE(d.take_wanted().empty());  // not audible yet
    d.update(0.0, true, false, false, std::nullopt);
    auto first = d.take_wanted();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].first, "jingle:jingles/ident.mp3");
    EXPECT_EQ(first[0].second, "jingles/ident.mp3");
    EXPECT_EQ(first[1].second, d.playlist().find_track(first[1].first)->file);
    EXPECT_TRUE(d.take_wanted().empty());
    d.deliver_f32(first[1].first, 8000, music(1.0f));
    auto second = d.take_wanted();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].first, first[1].first);
    d.set_ads(true);
    d.update(100.0, true, false, false, std::nullopt);
    // 90 s on: the unanswered ident again, the three ad jingles and one more track.
    EXPECT_EQ(d.take_wanted().size(), 5u);
}

TEST(DeltaFm, DeliveriesAndPlayers) {
    DeltaFm d(48000.0f, 7);
    d.deliver_f32("polderpop-1", 4000, std::vector<float>{0.1f});
    EXPECT_FALSE(d.has_clip("polderpop-1"));
    d.deliver_f32("polderpop-1", 4000, music(0.5f, 4000.0f));
    EXPECT_TRUE(d.has_clip("polderpop-1"));
    d.deliver_f32("hardstyle-1", 8000, music(0.5f));  // another station's file
    EXPECT_FALSE(d.has_clip("hardstyle-1"));

    auto clip = std::make_shared<DeltaClip>();
    clip->samples.assign(8001, 1000);
    clip->rate = 8000.0f;
    TrackPlayer p;
    p.start(clip, 8000.0f, 1.0f, 2, 0.0f);
    EXPECT_FLOAT_EQ(p.remaining(8000.0f), 2.0f);
    std::vector<float> l(20000), r(20000);
    p.render(l.data(), r.data(), 15999, 1.0f);
    EXPECT_TRUE(p.clip);
    p.render(l.data(), r.data(), 1, 1.0f);
    EXPECT_FALSE(p.clip);
    p.start(clip, 8000.0f, 1.0f, 1, 0.0f);
    p.looping = true;
    EXPECT_TRUE(std::isinf(p.remaining(8000.0f)));
    p.fade_out(0.01f, 8000.0f);
    p.render(l.data(), r.data(), 100, 1.0f);
    EXPECT_FALSE(p.clip);
}

// A clip rate far above the output rate makes the step longer than the whole clip: the player
// must stay inside the clip and count every pass it skipped.
TEST(TrackPlayer, StepsLongerThanTheClipStayInside) {
    auto clip = std::make_shared<DeltaClip>();
    clip->samples.assign(10, 1000);
    clip->rate = 800000.0f;  // step 100 at 8 kHz, last frame 9
    std::vector<float> l(64), r(64);
    TrackPlayer looping;
    looping.start(clip, 8000.0f, 1.0f, 1, 0.0f);
    looping.looping = true;
    looping.render(l.data(), r.data(), 64, 1.0f);
    ASSERT_TRUE(looping.clip);
    EXPECT_LT(looping.position, 9.0);
    for (float v : l) EXPECT_FLOAT_EQ(v, 1000.0f / 32768.0f);

    TrackPlayer three;
    three.start(clip, 8000.0f, 1.0f, 3, 0.0f);
    std::fill(l.begin(), l.end(), 0.0f);
    three.render(l.data(), r.data(), 64, 1.0f);
    EXPECT_FALSE(three.clip);  // eleven passes in the first frame use up all three plays
    EXPECT_NE(l[0], 0.0f);
    EXPECT_EQ(l[1], 0.0f);

    // The delivered rate is held to what decoders give.
    const auto fast = DeltaFm::make_clip_f32(4'000'000'000u, music(0.01f));
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->rate, 192000.0f);
}

TEST(DeltaFm, UiSoundsDuckTheRadio) {
    DeltaFm d(48000.0f, 7);
    d.update(0.0, true, false, false, std::nullopt);
    load_all(d, 2, 60.0f);
    run(d, 2.0);
    float quiet = 0.0f, ducked = 0.0f;
    for (int b = 0; b < 20; ++b) {
        float l[128] = {}, r[128] = {};
        d.render(128, l, r, b < 10 ? 0.0f : 0.25f);
        if (b >= 5 && b < 10) {
            for (float x : l) quiet = std::max(quiet, std::fabs(x));
        }
        if (b >= 15) {
            for (float x : l) ducked = std::max(ducked, std::fabs(x));
        }
    }
    EXPECT_NEAR(ducked / quiet, 0.35f, 0.05f);
}

TEST(DeltaFm, AdBreakSequence) {
    DeltaFm d(48000.0f, 7);
    d.set_ads(true);
    d.update(0.0, true, false, false, std::nullopt);
    load_all(d, 2, 8.0f);
    auto events = run(d, 40.0);
    std::vector<std::uint8_t> kinds;
    for (const auto& e : events) {
        if (e.kind != 1) kinds.push_back(e.kind);
    }
    const std::vector<std::uint8_t> expected = {0, 0, 2, 3, 3, 4};
    ASSERT_GE(kinds.size(), expected.size());
    EXPECT_EQ(std::vector<std::uint8_t>(kinds.begin(), kinds.begin() + 6), expected);
    std::vector<std::uint8_t> branches;
    for (const auto& e : events) {
        if (e.kind == 3) branches.push_back(e.branche);
    }
    ASSERT_GE(branches.size(), 2u);
    EXPECT_NE(branches[0], branches[1]);
}

// The mixer thread must not allocate: a programme of ident, tracks, ad jingles and the ad bed,
// with allocations counted over the render calls only.
TEST(DeltaFm, RenderingAllocatesNothing) {
    if (!core::memtrack_hook_installed()) GTEST_SKIP() << "allocations are not counted in this build";
    DeltaFm d(48000.0f, 7);
    d.set_ads(true);
    d.update(0.0, true, false, false, std::nullopt);
    load_all(d, 2, 8.0f);
    std::uint64_t during_render = 0;
    int ad_breaks = 0;
    for (int b = 0; b < static_cast<int>(40.0 * 48000.0 / 128.0); ++b) {
        d.update(d.audio_clock(), true, false, false, std::nullopt);
        float l[128] = {}, r[128] = {};
        const std::uint64_t before = core::memtrack_thread_allocs();
        d.render(128, l, r, 0.0f);
        during_render += core::memtrack_thread_allocs() - before;
        while (auto e = d.take_event()) ad_breaks += e->kind == 2 ? 1 : 0;
    }
    EXPECT_GE(ad_breaks, 1);
    EXPECT_EQ(during_render, 0u);
}

TEST(DeltaFm, EventQueueKeepsTheNewestEight) {
    DeltaFm d(48000.0f, 7);
    for (int i = 0; i < 5; ++i) {
        d.set_station(false, 2);
        d.set_station(true, 2);
    }
    int count = 0;
    while (d.take_event()) ++count;
    EXPECT_EQ(count, 8);
}

TEST(DeltaFm, EngineWiring) {
    AudioEngine e(AudioConfig{});
    AudioFrame f;
    f.player.vehicle_kind = 0;
    e.update(0.016f, f);
    EXPECT_TRUE(e.delta_fm().audible());
    e.set_delta(true, 0.5f, 5);
    EXPECT_EQ(e.delta_fm().station(), 1);
    EXPECT_EQ(e.mixer().settings().delta_station, 1);
    f.player.vehicle_kind = 1;
    e.update(0.016f, f);
    EXPECT_FALSE(e.delta_fm().audible());
}

}  // namespace
}  // namespace dv::audio::delta
