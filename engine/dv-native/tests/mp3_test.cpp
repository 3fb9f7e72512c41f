// MP3 files to mono float samples at their own rate. The fixtures are made by data/make_mp3.sh.
#include "dv-native/mp3.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace dv::native {
namespace {

std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(DV_TEST_DIR) + "/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

float peak(const std::vector<float>& s) {
    float m = 0.0f;
    for (float v : s) m = std::max(m, std::abs(v));
    return m;
}

TEST(Mp3, MonoDecodesAtItsOwnRate) {
    const auto bytes = fixture("mono.mp3");
    ASSERT_FALSE(bytes.empty());
    auto pcm = decode_mp3_pcm(bytes);
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->rate, 44100u);
    EXPECT_GT(pcm->samples.size(), 22050u * 9 / 10);
    EXPECT_LT(pcm->samples.size(), 22050u + 4 * 1152);
    EXPECT_NEAR(peak(pcm->samples), 0.5f, 0.08f);
    auto low = decode_mp3_pcm(fixture("mono22k.mp3"));
    ASSERT_TRUE(low);
    EXPECT_EQ(low->rate, 22050u);  // never resampled
}

TEST(Mp3, OppositeChannelsMixDownToSilence) {
    auto pcm = decode_mp3_pcm(fixture("stereo.mp3"));
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->rate, 44100u);
    EXPECT_GT(pcm->samples.size(), 20000u);
    EXPECT_LT(peak(pcm->samples), 0.05f);
}

TEST(Mp3, DamagedFrameIsSkippedAndTheRestDecodes) {
    auto bytes = fixture("mono.mp3");
    const auto whole = decode_mp3_pcm(bytes);
    ASSERT_TRUE(whole);
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 300; ++i) bytes[i] = 0xFF;
    auto pcm = decode_mp3_pcm(bytes);
    ASSERT_TRUE(pcm);
    EXPECT_GT(pcm->samples.size(), whole->samples.size() / 2);
    EXPECT_LE(pcm->samples.size(), whole->samples.size() + 1152);
}

TEST(Mp3, NotMp3GivesNoResult) {
    const std::string text = "this is a text file, not a sound";
    EXPECT_FALSE(decode_mp3_pcm({}));
    EXPECT_FALSE(decode_mp3_pcm({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
    EXPECT_FALSE(decode_mp3_pcm(fixture("mono.wav")));
}

}  // namespace
}  // namespace dv::native
