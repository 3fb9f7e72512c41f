#include "dv-audio/wav.hpp"
#include "testkit/wav.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace dv::audio {
namespace {

using testkit::WavChunk;
using testkit::fmt_body;
using testkit::riff_wave;

std::vector<std::uint8_t> le16(std::initializer_list<std::int16_t> v) {
    std::vector<std::uint8_t> b;
    for (auto s : v) {
        b.push_back(static_cast<std::uint8_t>(s));
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    return b;
}

std::string error_of(const std::vector<std::uint8_t>& bytes) {
    auto r = parse_wav(bytes);
    return r ? std::string("ok") : r.error();
}

TEST(ParseWav, ErrorTexts) {
    const std::vector<std::uint8_t> twelve = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    auto data = WavChunk{"data", le16({1, 2}), {}};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"short", {'R', 'I', 'F', 'F'}, "not a RIFF/WAVE file"},
        {"not wave", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' ', 0, 0, 0, 0}, "not a RIFF/WAVE file"},
        {"twelve valid bytes", twelve, "missing fmt chunk"},
        {"data before fmt", riff_wave({data, {"fmt ", fmt_body(1, 1, 8000, 16), {}}}), "missing fmt chunk"},
        {"old 14-byte fmt", riff_wave({{"fmt ", std::vector<std::uint8_t>(14, 1), {}}, data}), "missing fmt chunk"},
        {"no data", riff_wave({{"fmt ", fmt_body(1, 1, 8000, 16), {}}}), "missing data chunk"},
        {"zero channels", riff_wave({{"fmt ", fmt_body(1, 0, 8000, 16), {}}, data}), "bad channel count or sample rate"},
        {"zero rate", riff_wave({{"fmt ", fmt_body(1, 1, 0, 16), {}}, data}), "bad channel count or sample rate"},
        {"zero bits", riff_wave({{"fmt ", fmt_body(1, 1, 8000, 0), {}}, data}), "bad bit depth"},
        {"12-bit pcm", riff_wave({{"fmt ", fmt_body(1, 1, 8000, 12), {}}, data}), "unsupported format tag 1 / 12 bits"},
        {"a-law", riff_wave({{"fmt ", fmt_body(6, 1, 8000, 8), {}}, data}), "unsupported format tag 6 / 8 bits"},
        {"float16", riff_wave({{"fmt ", fmt_body(3, 1, 8000, 16), {}}, data}), "unsupported format tag 3 / 16 bits"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), c.error) << c.what;
}

TEST(ParseWav, EmptyDataIsNotJudgedByFormat) {
    auto r = parse_wav(riff_wave({{"fmt ", fmt_body(6, 1, 8000, 8), {}}, {"data", {}, {}}}));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->length(), 0u);
    EXPECT_EQ(r->rate, 8000u);
}

TEST(ParseWav, StereoIsAveragedAndOddChunksPadded) {
    auto r = parse_wav(riff_wave({{"fmt ", fmt_body(1, 2, 22050, 16), {}},
                                  {"LIST", {1, 2, 3}, {}},
                                  {"data", le16({1000, -1000, 2000, 0}), {}}}));
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->length(), 2u);
    EXPECT_EQ(r->sample_at(0.0), 0.0f);
    EXPECT_FLOAT_EQ(r->sample_at(1.0), 1000.0f / 32768.0f);
}

TEST(ParseWav, DataRunningPastTheEndKeepsWholeFrames) {
    auto bytes = riff_wave({{"fmt ", fmt_body(1, 1, 8000, 16), {}}, {"data", le16({5, 6, 7}), 1u << 30}});
    bytes.push_back(0x11);  // half a frame
    auto r = parse_wav(bytes);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->samples, (std::vector<std::int16_t>{5, 6, 7}));
}

TEST(ParseWav, HugeChunkSizeEndsTheWalkInsteadOfWrapping) {
    // A LIST chunk claiming 0xFFFFFFFF bytes must not wrap the offset back to the data chunk.
    auto bytes = riff_wave({{"fmt ", fmt_body(1, 1, 8000, 16), {}}, {"LIST", {}, 0xFFFFFFFFu},
                            {"data", le16({1, 2}), {}}});
    EXPECT_EQ(error_of(bytes), "missing data chunk");
}

TEST(ParseWav, EightBitValues) {
    auto r = parse_wav(riff_wave({{"fmt ", fmt_body(1, 1, 8000, 8), {}}, {"data", {128, 0, 255}, {}}}));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->sample_at(0.0), 0.0f);
    EXPECT_EQ(r->sample_at(1.0), -1.0f);
    EXPECT_EQ(r->sample_at(2.0), 0.9921875f);
}

TEST(ParseWav, ExtensibleSubFormat) {
    auto fmt = fmt_body(0xFFFE, 1, 8000, 32);
    fmt.resize(40, 0);
    fmt[16] = 22;  // cbSize
    fmt[24] = 3;   // sub-format: IEEE float
    std::vector<std::uint8_t> data(4);
    const float half = 0.5f;
    std::memcpy(data.data(), &half, 4);
    auto r = parse_wav(riff_wave({{"fmt ", fmt, {}}, {"data", data, {}}}));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->sample_at(0.0), 0.5f);

    fmt.resize(24);
    EXPECT_EQ(error_of(riff_wave({{"fmt ", fmt, {}}, {"data", data, {}}})), "unsupported format tag 65534 / 32 bits");
}

std::optional<Pcm16> sox_sine(const std::vector<std::string>& encoding, int channels) {
    std::vector<std::string> args = {"-n", "-r", "16000", "-c", std::to_string(channels)};
    args.insert(args.end(), encoding.begin(), encoding.end());
    args.insert(args.end(), {"OUT", "synth", "0.05", "sine", "440", "vol", "0.5"});
    auto bytes = testkit::sox_wav(args);
    if (!bytes) return std::nullopt;
    auto r = parse_wav(*bytes);
    EXPECT_TRUE(r) << r.error();
    if (!r) return std::nullopt;
    return std::move(*r);
}

// Files as sox writes them: every encoding the reader takes, mono and stereo, all decode to the
// same signal as the 64-bit float file.
TEST(ParseWav, ReadsWhatSoxWrites) {
    if (!testkit::sox_available()) GTEST_SKIP() << "sox is not installed";
    const auto reference = sox_sine({"-e", "floating-point", "-b", "64"}, 1);
    ASSERT_TRUE(reference);
    ASSERT_EQ(reference->length(), 800u);
    float peak = 0.0f;
    for (std::size_t i = 0; i < 800; ++i) peak = std::max(peak, std::fabs(reference->sample_at(static_cast<double>(i))));
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    struct Case {
        std::vector<std::string> encoding;
        const char* label;
        float tolerance;
    } cases[] = {
        {{"-e", "unsigned-integer", "-b", "8"}, "u8", 1.0f / 64},
        {{"-e", "signed-integer", "-b", "16"}, "s16", 1e-4f},
        {{"-e", "signed-integer", "-b", "24"}, "s24", 1e-4f},
        {{"-e", "signed-integer", "-b", "32"}, "s32", 1e-4f},
        {{"-e", "floating-point", "-b", "32"}, "f32", 1e-4f},
        {{"-e", "floating-point", "-b", "64"}, "f64", 1e-4f},
    };
    for (const auto& c : cases) {
        for (int channels : {1, 2}) {
            const auto r = sox_sine(c.encoding, channels);
            ASSERT_TRUE(r) << c.label;
            EXPECT_EQ(r->rate, 16000u) << c.label;
            ASSERT_EQ(r->length(), 800u) << c.label;
            for (std::size_t i = 0; i < r->length(); i += 37) {
                const auto at = static_cast<double>(i);
                EXPECT_NEAR(r->sample_at(at), reference->sample_at(at), c.tolerance) << c.label << " " << i;
            }
        }
    }
}

TEST(ParseWav, SoxExtensibleWav) {
    if (!testkit::sox_available()) GTEST_SKIP() << "sox is not installed";
    // sox writes 24-bit PCM with the extensible fmt chunk.
    auto bytes = testkit::sox_wav({"-n", "-r", "8000", "-c", "1", "-b", "24", "OUT", "synth", "0.01", "sine", "300"});
    ASSERT_TRUE(bytes);
    ASSERT_EQ((*bytes)[20] | ((*bytes)[21] << 8), 0xFFFE);
    auto r = parse_wav(*bytes);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->length(), 80u);
    auto plain = testkit::sox_wav({"-n", "-r", "8000", "-c", "1", "-b", "16", "OUT", "synth", "0.01", "sine", "300"});
    ASSERT_TRUE(plain);
    auto p = parse_wav(*plain);
    ASSERT_TRUE(p);
    for (std::size_t i = 0; i < 80; i += 9) EXPECT_NEAR(r->sample_at(i), p->sample_at(i), 1e-4f);
}

TEST(Pcm16, FromF32) {
    auto exact = Pcm16::from_f32(8000, {0.5f, -1.0f});
    EXPECT_EQ(exact.samples, (std::vector<std::int16_t>{16384, -32768}));
    EXPECT_EQ(exact.scale, 1.0f / 32768.0f);

    auto scaled = Pcm16::from_f32(8000, {0.1f});
    EXPECT_EQ(scaled.samples[0], 32767);
    EXPECT_LE(scaled.scale * 32767.0f, 0.1f);
    EXPECT_GT(std::nextafter(scaled.scale, 1.0f) * 32767.0f, 0.1f);

    auto with_nan = Pcm16::from_f32(8000, {1.0f, NAN});
    EXPECT_EQ(with_nan.samples, (std::vector<std::int16_t>{32767, 0}));

    auto empty = Pcm16::from_f32(8000, {});
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(empty.scale, 1.0f / 32768.0f);
}

// Peaks far below hearing (subnormal, or so small that peak / 32767 is) once gave a zero or
// subnormal scale, an infinite inverse and NaN before the integer cast.
TEST(Pcm16, TinyPeaksKeepAUsableScale) {
    const std::vector<std::vector<float>> cases = {
        {1e-40f, -5e-41f, 0.0f},
        {2e-39f, 0.0f, -1e-45f, 7e-40f},
        {1e-36f, -3e-37f, 0.0f},
        {1e-45f, 0.0f},
    };
    for (const auto& values : cases) {
        auto p = Pcm16::from_f32(8000, std::vector<float>(values));
        EXPECT_GT(p.scale, 0.0f);
        EXPECT_TRUE(std::isfinite(1.0f / p.scale));
        for (std::size_t i = 0; i < values.size(); ++i) {
            const float back = static_cast<float>(p.samples[i]) * p.scale;
            EXPECT_LE(std::fabs(back - values[i]), p.scale) << values[i];
        }
    }
    // The same through the reader: float files whose largest sample is subnormal, or normal
    // with a subnormal peak / 32767.
    for (const std::vector<float>& values : {std::vector<float>{3e-39f, -1e-39f, 0.0f},
                                             std::vector<float>{1e-36f, -5e-37f, 0.0f}}) {
        std::vector<std::uint8_t> body;
        for (float f : values) {
            std::uint8_t b[4];
            std::memcpy(b, &f, 4);
            body.insert(body.end(), b, b + 4);
        }
        auto r = parse_wav(riff_wave({{"fmt ", fmt_body(3, 1, 8000, 32), {}}, {"data", body, {}}}));
        ASSERT_TRUE(r) << r.error();
        EXPECT_GT(r->scale, 0.0f);
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_LE(std::fabs(r->sample_at(static_cast<double>(i)) - values[i]), r->scale) << values[i];
        }
    }
}

TEST(Pcm16, SampleAtAndSlice) {
    Pcm16 p{{0, 100, 200}, 8000, 1.0f};
    EXPECT_FLOAT_EQ(p.sample_at(1.5), 150.0f);
    EXPECT_EQ(p.sample_at(2.3), 200.0f);
    EXPECT_EQ(p.sample_at(3.0), 0.0f);
    EXPECT_EQ(p.sample_at(-0.1), 0.0f);
    EXPECT_EQ(p.sample_at(1e300), 0.0f);

    Pcm16 hundred;
    for (int i = 0; i < 100; ++i) hundred.samples.push_back(static_cast<std::int16_t>(i));
    EXPECT_EQ(hundred.slice(10, 5).length(), 0u);
    auto tail = hundred.slice(90, 200);
    ASSERT_EQ(tail.length(), 10u);
    EXPECT_EQ(tail.samples.front(), 90);
}

TEST(LoopPlayer, WrapsAndInterpolatesAcrossTheLoopEnd) {
    Pcm16 p;
    for (int i = 0; i < 100; ++i) p.samples.push_back(static_cast<std::int16_t>(i * 10));
    p.scale = 1.0f;
    p.rate = 100;
    LoopPlayer lp{share(std::move(p)), 99.5, 0.0, 100.0, 1.0};
    EXPECT_FLOAT_EQ(lp.next(1.0f), 990.0f + 0.5f * (0.0f - 990.0f));
    EXPECT_DOUBLE_EQ(lp.pos, 0.5);

    core::Pcg32 rng = core::Pcg32::from_seed(1);
    auto one = LoopPlayer::with_random_phase(share(Pcm16{{7}, 48000, 1.0f}), 48000.0f, rng);
    EXPECT_EQ(one.end, 1.0);
    EXPECT_GE(one.pos, 0.0);
    EXPECT_LT(one.pos, 1.0);
}

}  // namespace
}  // namespace dv::audio
