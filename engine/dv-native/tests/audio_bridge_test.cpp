// The audio ring's fades and underruns, and the mixer's buffer target.
#include "dv-native/audio_bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace dv::native {
namespace {

TEST(AudioRing, EmptyPullFadesTheLastPairAndCountsOneUnderrun) {
    AudioRing ring;
    std::vector<float> one{0.5f, -0.5f};
    ASSERT_EQ(ring.push(one), 2u);
    std::vector<float> out(2 * 480, 9.0f);
    EXPECT_EQ(ring.pull(out.data(), 2), 1u);  // the pair at full gain
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(ring.pull(out.data(), out.size()), 0u);
    EXPECT_EQ(ring.underruns(), 1u);
    EXPECT_FLOAT_EQ(out[0], 0.5f * (1.0f - 1.0f / 96.0f));
    EXPECT_GT(out[2 * 94], 0.0f);
    EXPECT_EQ(out[2 * 95], 0.0f);  // after 96 pairs the fade reaches 0
    EXPECT_EQ(out[2 * 479 + 1], 0.0f);
}

TEST(AudioRing, ShortRingServesWhatItHasThenFades) {
    AudioRing ring;
    std::vector<float> in(200);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = 1.0f;
    ring.push(in);
    std::vector<float> out(960);
    EXPECT_EQ(ring.pull(out.data(), out.size()), 100u);
    EXPECT_EQ(ring.underruns(), 1u);
    EXPECT_EQ(out[2 * 99], 1.0f);
    EXPECT_LT(out[2 * 100], 1.0f);
}

TEST(AudioRing, FlushSkipsBufferedAndPushWritesWholePairs) {
    AudioRing ring;
    std::vector<float> big(AudioRing::kCapacity - 300, 0.25f);
    ASSERT_EQ(ring.push(big), big.size());
    std::vector<float> block(512, 0.25f);
    EXPECT_EQ(ring.push(block), 300u);
    AudioRing odd;
    std::vector<float> big2(AudioRing::kCapacity - 301, 0.25f);
    odd.push(big2);  // 65235 samples: only whole pairs go in
    EXPECT_EQ(odd.buffered_samples(), AudioRing::kCapacity - 302);
    ring.request_flush();
    std::vector<float> out(8);
    EXPECT_EQ(ring.pull(out.data(), out.size()), 0u);
    EXPECT_EQ(ring.underruns(), 1u);
    EXPECT_EQ(ring.buffered_samples(), 0u);
}

TEST(FeedPacer, TargetFollowsJitterAndUnderruns) {
    FeedPacer p;
    auto t = p.target(1000.0, 0, 48000, false);
    EXPECT_EQ(t.ms, 40u);
    EXPECT_EQ(t.frames, 1920u);
    p.last_pass_ms = 1000.0;
    p.peak_ms = t.next_peak;
    t = p.target(1020.0, 0, 48000, false);
    EXPECT_EQ(t.ms, 40u);  // 20 ms jitter: 35 ms, under the floor
    t = p.target(1040.0, 1, 48000, false);
    EXPECT_EQ(t.ms, 80u);  // an underrun raises the floor for 3 s
    t = p.target(4039.0, 1, 48000, false);
    EXPECT_EQ(t.ms, 80u);
    t = p.target(4041.0, 1, 48000, false);
    EXPECT_EQ(t.ms, 40u);
    EXPECT_EQ(p.target(5000.0, 1, 48000, true).ms, 80u);
    EXPECT_EQ(p.target(5000.0, 1, 100, false).frames, 1024u);
    EXPECT_DOUBLE_EQ(FeedPacer::sleep_seconds(0, 1920, 48000), 0.002);
    EXPECT_DOUBLE_EQ(FeedPacer::sleep_seconds(100000, 1920, 48000), 0.02);
}

TEST(AudioFeed, MixerFillsTheRingFromTheEngineAndStopsWithTheFeed) {
    auto feed = std::make_shared<AudioFeed>();
    feed->set_engine(std::make_shared<LockedAudioEngine>(audio::AudioConfig{}));
    ASSERT_TRUE(start_audio_mixer(feed, 48000));
    EXPECT_TRUE(start_audio_mixer(feed, 48000));  // one thread per feed
    for (int i = 0; i < 200 && feed->frames_mixed.load() < 1920; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(feed->frames_mixed.load(), 1920u);
    EXPECT_GE(feed->ring->buffered_samples() / 2, 1920u);
    std::weak_ptr<AudioRing> ring = feed->ring;
    feed.reset();
    for (int i = 0; i < 200 && !ring.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ring.expired());
}

TEST(AudioHour, UtcPlusOne) {
    EXPECT_FLOAT_EQ(audio_hour_from_unix_seconds(23.5 * 3600.0), 0.5f);
    EXPECT_FLOAT_EQ(audio_hour_from_unix_seconds(-5.0), 1.0f);
}

}  // namespace
}  // namespace dv::native
