#include "dv-webp/lib.hpp"
#include "dv-webp/vp8l.hpp"

#include "testkit/vp8l_writer.hpp"
#include "testkit/webp_images.hpp"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace dv::webp {
namespace {

using testkit::Pattern;
using Bytes = std::vector<std::uint8_t>;

template <class T>
WebpError error_of(const Expected<T>& r) {
    return r ? WebpError{} : r.error();
}

// libwebp's reading of the file, RGBA.
LosslessImage reference(const Bytes& file) {
    int w = 0, h = 0;
    std::uint8_t* px = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
    if (!px) return {};
    LosslessImage img{Bytes(px, px + std::size_t(w) * h * 4), std::uint32_t(w), std::uint32_t(h)};
    WebPFree(px);
    return img;
}

Expected<LosslessImage> decode(const Bytes& file, std::uint32_t halvings = 0) {
    const auto chunk = webp_find_vp8l(file);
    if (!chunk) return fail(WebpError::BadHeader);
    return webp_decode_lossless(*chunk, halvings);
}

// First differing pixel, for a readable failure.
std::string compare(const LosslessImage& got, const LosslessImage& want) {
    if (got.width != want.width || got.height != want.height) {
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + " != " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    }
    if (got.pixels.size() != std::size_t(got.width) * got.height * 4) return "pixel vector of the wrong length";
    for (std::size_t i = 0; i < got.pixels.size(); i += 4) {
        if (!std::equal(&got.pixels[i], &got.pixels[i] + 4, &want.pixels[i])) {
            return "pixel " + std::to_string(i / 4 % got.width) + "," + std::to_string(i / 4 / got.width) + " differs";
        }
    }
    return "";
}

TEST(DecodeLossless, MatchesLibwebpOnItsOwnEncodings) {
    struct Size {
        std::uint32_t w, h;
    };
    const Size sizes[] = {{1, 1}, {2, 1}, {1, 7}, {5, 3}, {67, 45}, {131, 20}, {255, 3}};
    const Pattern patterns[] = {Pattern::Gradient, Pattern::Noise, Pattern::GradientNoise, Pattern::FewColours,
                                Pattern::Blocks};
    const testkit::LosslessSettings settings[] = {{0, 0.f, false}, {2, 50.f, true}, {4, 75.f, false},
                                                  {6, 90.f, true}, {5, 70.f, false}};
    int n = 0;
    for (const Size s : sizes)
        for (const Pattern p : patterns)
            for (const bool alpha : {false, true}) {
                const auto& st = settings[n++ % 5];
                const auto file = testkit::encode_lossless(testkit::make_image(s.w, s.h, p, alpha, n), st);
                const auto got = decode(file);
                ASSERT_TRUE(got) << s.w << "x" << s.h << " pattern " << int(p) << " error " << int(got.error());
                EXPECT_EQ(compare(*got, reference(file)), "")
                    << s.w << "x" << s.h << " pattern " << int(p) << " alpha " << alpha << " method " << st.method;
            }
}

TEST(DecodeLossless, MatchesLibwebpOnLargerGradientsAndNoise) {
    const struct {
        std::uint32_t w, h;
        Pattern p;
        testkit::LosslessSettings s;
    } cases[] = {
        {512, 384, Pattern::GradientNoise, {4, 75.f, false}},
        {333, 517, Pattern::Gradient, {5, 80.f, true}},
        {640, 200, Pattern::Noise, {1, 20.f, false}},
        {700, 300, Pattern::FewColours, {3, 60.f, false}},
    };
    for (const auto& c : cases) {
        const auto file = testkit::encode_lossless(testkit::make_image(c.w, c.h, c.p, true, 7), c.s);
        const auto got = decode(file);
        ASSERT_TRUE(got) << c.w << "x" << c.h;
        EXPECT_EQ(compare(*got, reference(file)), "") << c.w << "x" << c.h;
    }
}

// ---- Streams written with the test writer, to reach what libwebp's encoder never chooses.

std::uint32_t mix(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    return v ^ (v >> 16);
}

// Smooth-ish coded pixels with repeats, so that copies and cache hits occur.
std::vector<std::uint32_t> coded_pixels(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t r = mix(seed * 7919 + (x / 3) * 31 + (y / 2) * 131);
            px[std::size_t(y) * w + x] = (r & 3) == 0 ? (r | 0x0000ff00u) : (x * 5 + y) * 0x01030507u + seed;
        }
    return px;
}

testkit::Vp8lTransformLayout transform_layout(int type, std::uint32_t width, std::uint32_t height, std::uint32_t seed,
                                          int colors) {
    testkit::Vp8lTransformLayout t;
    t.type = type;
    if (type == 0 || type == 1) {
        t.bits = 2 + int(seed % 3);
        const std::uint32_t n = ((width + (1u << t.bits) - 1) >> t.bits) * ((height + (1u << t.bits) - 1) >> t.bits);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t r = mix(seed + i);
            // Predictor modes 0 to 13 in green; colour elements anywhere.
            t.data.push_back(type == 0 ? (r & 0xffff00ffu) | ((r % 14) << 8) : r);
        }
    } else if (type == 3) {
        for (int i = 0; i < colors; ++i) t.data.push_back(mix(seed * 3 + i));
    }
    return t;
}

struct StreamCase {
    std::uint32_t width, height;
    std::vector<int> order;  // transform types in stream order
    int colors = 0;          // palette size when colour indexing is present
    int cache_bits = 0;
    int tile_bits = 0;
    bool long_codes = false;
    std::uint32_t seed = 1;
    bool sparse_groups = false;  // only groups 0 and 5 are used
};

Bytes write_stream(const StreamCase& c) {
    testkit::Vp8lLayout layout;
    layout.width = c.width;
    layout.height = c.height;
    layout.cache_bits = c.cache_bits;
    layout.long_codes = c.long_codes;
    std::uint32_t w = c.width;
    for (int type : c.order) {
        layout.transforms.push_back(transform_layout(type, w, c.height, c.seed + type, c.colors));
        if (type == 3) w = testkit::vp8l_coded_width(w, c.colors);
    }
    layout.coded = coded_pixels(w, c.height, c.seed);
    if (c.tile_bits) {
        layout.tile_bits = c.tile_bits;
        const std::uint32_t cols = (w + (1u << c.tile_bits) - 1) >> c.tile_bits;
        const std::uint32_t rows = (c.height + (1u << c.tile_bits) - 1) >> c.tile_bits;
        for (std::uint32_t i = 0; i < cols * rows; ++i) {
            layout.tile_groups.push_back(std::uint16_t(c.sparse_groups ? (i % 2) * 5 : mix(i + c.seed) % 5));
        }
    }
    return testkit::write_vp8l_file(layout);
}

std::string describe(const StreamCase& c) {
    std::ostringstream s;
    s << c.width << "x" << c.height << " order";
    for (int t : c.order) s << ' ' << t;
    s << " cache " << c.cache_bits << " tiles " << c.tile_bits << (c.long_codes ? " long" : "");
    return s.str();
}

void expect_like_libwebp(const StreamCase& c) {
    const Bytes file = write_stream(c);
    const LosslessImage want = reference(file);
    ASSERT_GT(want.width, 0u) << "libwebp refused " << describe(c);
    const auto got = decode(file);
    ASSERT_TRUE(got) << describe(c) << " error " << int(got.error());
    EXPECT_EQ(compare(*got, want), "") << describe(c);
}

TEST(DecodeLossless, EveryTransformOrderWithAndWithoutCache) {
    std::vector<std::vector<int>> orders = {{}};
    // Every ordered selection of distinct transform types: 65 lists.
    for (std::size_t len = 1; len <= 4; ++len) {
        std::array<int, 4> types = {0, 1, 2, 3};
        do {
            std::vector<int> o(types.begin(), types.begin() + len);
            if (std::find(orders.begin(), orders.end(), o) == orders.end()) orders.push_back(o);
        } while (std::next_permutation(types.begin(), types.end()));
    }
    ASSERT_EQ(orders.size(), 65u);
    std::uint32_t seed = 1;
    for (const auto& order : orders)
        for (const int cache : {0, 6}) {
            const int colors = int(seed % 4) == 0 ? 2 : int(seed % 4) == 1 ? 3 : int(seed % 4) == 2 ? 11 : 200;
            expect_like_libwebp({37 + seed % 5, 23, order, colors, cache, 0, false, seed});
            ++seed;
        }
}

TEST(DecodeLossless, MetaPrefixCodesLongCodesAndPaletteSizes) {
    const StreamCase cases[] = {
        {64, 40, {}, 0, 0, 2, false, 3},
        {61, 33, {2, 0}, 0, 4, 3, true, 4},
        {100, 9, {}, 0, 11, 2, true, 5},
        {1, 1, {3}, 1, 0, 0, false, 6},
        {20, 3, {3}, 2, 0, 0, false, 7},   // 8 pixels per coded pixel: coded 3 wide
        {21, 5, {3, 2}, 4, 1, 0, false, 8},
        {19, 4, {2, 3}, 16, 0, 0, true, 9},
        {18, 6, {3, 0, 1}, 17, 3, 2, false, 10},
        {300, 30, {0, 1, 2}, 0, 10, 4, true, 11},
        {1, 50, {0}, 0, 2, 0, false, 12},
        {50, 1, {1, 0}, 0, 0, 0, true, 13},
        {40, 40, {}, 0, 2, 3, false, 14, true},  // groups 1 to 4 are read though never used
    };
    for (const auto& c : cases) expect_like_libwebp(c);
}

TEST(DecodeLossless, ImageBeyondTheWindowWithReferencesAMegapixelBack) {
    // More pixels than the window holds, and copies from the farthest distance a code can give.
    testkit::Vp8lLayout layout;
    layout.width = 2048;
    layout.height = 1100;
    constexpr std::uint64_t kFar = 1048576 - 120;
    layout.far_distance = kFar;
    layout.coded.resize(std::size_t(layout.width) * layout.height);
    for (std::size_t p = 0; p < layout.coded.size(); ++p) layout.coded[p] = mix(std::uint32_t(p % kFar) / 7);
    const Bytes file = testkit::write_vp8l_file(layout);
    const auto got = decode(file);
    ASSERT_TRUE(got);
    EXPECT_EQ(compare(*got, reference(file)), "");
}

TEST(DecodeLossless, ConstantImageReadsNoPixelBits) {
    // Single-symbol codes for a green literal: the image is one colour and costs no bits.
    testkit::Vp8lLayout layout;
    layout.width = 300;
    layout.height = 200;
    layout.coded.assign(300 * 200, 0x80402010u);
    layout.backward_refs = false;
    const Bytes file = testkit::write_vp8l_file(layout);
    EXPECT_LT(file.size(), 40u);
    const auto got = decode(file);
    ASSERT_TRUE(got);
    for (std::size_t i = 0; i < got->pixels.size(); i += 4) {
        ASSERT_EQ(got->pixels[i] | got->pixels[i + 1] << 8 | got->pixels[i + 2] << 16 | std::uint32_t(got->pixels[i + 3]) << 24,
                  0x80402010u);
    }
    EXPECT_EQ(compare(*got, reference(file)), "");
}

// ---- Alpha rule

TEST(DecodeLossless, AlphaFollowsTheContainerNotTheBitstream) {
    testkit::Vp8lLayout layout;
    layout.width = 4;
    layout.height = 3;
    layout.coded = coded_pixels(4, 3, 5);
    for (auto& p : layout.coded) p = (p & 0x00ffffffu) | 0x40000000u;  // alpha 64 everywhere
    layout.alpha_hint = false;
    const Bytes bare = testkit::write_vp8l_file(layout);
    auto got = decode(bare);
    ASSERT_TRUE(got);
    for (std::size_t i = 3; i < got->pixels.size(); i += 4) EXPECT_EQ(got->pixels[i], 255);

    // With a VP8X chunk its flag decides, whatever the hint says.
    Bytes x(10, 0);
    x[0] = 16;
    x[4] = 3;
    x[7] = 2;
    const Bytes with_alpha = testkit::write_riff({{"VP8X", x}, {"VP8L", testkit::write_vp8l(layout)}});
    got = decode(with_alpha);
    ASSERT_TRUE(got);
    for (std::size_t i = 3; i < got->pixels.size(); i += 4) EXPECT_EQ(got->pixels[i], 64);
    EXPECT_EQ(compare(*got, reference(with_alpha)), "");
}

// ---- Halvings

// The 2x2 box filter on a full decode, as the chain must produce it.
LosslessImage halve(const LosslessImage& in) {
    LosslessImage out{{}, std::max(in.width / 2, 1u), std::max(in.height / 2, 1u)};
    auto at = [&](std::uint32_t x, std::uint32_t y, int c) {
        return int(in.pixels[(std::size_t(y) * in.width + x) * 4 + c]);
    };
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x)
            for (int c = 0; c < 4; ++c) {
                const std::uint32_t x0 = std::min(2 * x, in.width - 1), x1 = std::min(2 * x + 1, in.width - 1);
                const std::uint32_t y0 = in.height == 1 ? 0 : 2 * y, y1 = in.height == 1 ? 0 : 2 * y + 1;
                out.pixels.push_back(std::uint8_t((at(x0, y0, c) + at(x1, y0, c) + at(x0, y1, c) + at(x1, y1, c) + 2) >> 2));
            }
    return out;
}

TEST(DecodeLossless, HalvingsStopAtSixtyFourAndBoxFilter) {
    const struct {
        std::uint32_t w, h, halvings, out_w, out_h;
    } cases[] = {
        {65, 65, 3, 32, 32}, {64, 4096, 2, 64, 4096}, {131, 200, 1, 65, 100}, {129, 257, 1, 64, 128},
        {300, 131, 5, 75, 32}, {200, 200, 0, 200, 200},
    };
    for (const auto& c : cases) {
        const auto file =
            testkit::encode_lossless(testkit::make_image(c.w, c.h, Pattern::GradientNoise, true, c.w), {1, 30.f, true});
        const auto got = decode(file, c.halvings);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->width, c.out_w);
        EXPECT_EQ(got->height, c.out_h);
        LosslessImage want = reference(file);
        while (want.width != c.out_w) want = halve(want);
        EXPECT_EQ(compare(*got, want), "") << c.w << "x" << c.h << " halvings " << c.halvings;
    }
}

// ---- Errors

TEST(DecodeLossless, EveryTruncationIsCorrupt) {
    const Bytes files[] = {
        testkit::encode_lossless(testkit::make_image(12, 9, Pattern::GradientNoise, true, 3), {4, 75.f, false}),
        testkit::encode_lossless(testkit::make_image(16, 6, Pattern::FewColours, false, 4), {6, 100.f, false}),
        write_stream({17, 7, {2, 0, 1}, 0, 7, 2, true, 21}),
    };
    for (const Bytes& file : files) {
        const auto chunk = webp_find_vp8l(file);
        ASSERT_TRUE(chunk);
        for (std::size_t n = 0; n < chunk->payload.size(); ++n) {
            Vp8lChunk cut = *chunk;
            cut.payload = chunk->payload.first(n);
            EXPECT_EQ(error_of(webp_decode_lossless(cut, 0)), WebpError::Corrupt) << "at " << n;
        }
    }
}

// A stream built bit by bit after the header.
Bytes stream(std::uint32_t w, std::uint32_t h, const std::function<void(testkit::BitWriter&)>& body) {
    testkit::BitWriter bw;
    bw.put(0x2F, 8), bw.put(w - 1, 14), bw.put(h - 1, 14), bw.put(1, 1), bw.put(0, 3);
    body(bw);
    bw.put(0, 32);  // slack, so that only the error under test can stop the decode
    return testkit::write_riff({{"VP8L", bw.bytes}});
}

void one_symbol(testkit::BitWriter& bw, std::uint32_t s) { bw.put(1, 1), bw.put(0, 1), bw.put(1, 1), bw.put(s, 8); }

// A normal code where symbols a < b have one bit each (a: 0, b: 1).
void two_symbol_normal(testkit::BitWriter& bw, std::uint32_t a, std::uint32_t b) {
    bw.put(0, 1), bw.put(0, 4);                              // 4 code-length lengths: 17 18 0 1
    bw.put(0, 3), bw.put(0, 3), bw.put(1, 3), bw.put(1, 3);  // lengths 0 and 1 at one bit each
    bw.put(1, 1), bw.put(4, 3), bw.put(b + 1 - 2, 10);       // limit: b + 1 lengths
    for (std::uint32_t k = 0; k <= b; ++k) bw.put(k == a || k == b, 1);
}

// Codes of one group where green has two symbols: a literal 0 (bit 0) and `second` (bit 1).
void group(testkit::BitWriter& bw, std::uint32_t second, std::uint32_t distance_symbol) {
    two_symbol_normal(bw, 0, second);
    one_symbol(bw, 200), one_symbol(bw, 0), one_symbol(bw, 255), one_symbol(bw, distance_symbol);
}

TEST(DecodeLossless, StreamErrors) {
    const struct {
        const char* name;
        Bytes file;
        WebpError error;
    } cases[] = {
        {"two subtract-green transforms", stream(4, 4, [](auto& bw) { bw.put(1, 1), bw.put(2, 2), bw.put(1, 1), bw.put(2, 2); }),
         WebpError::BadTransform},
        {"cache bits 0", stream(4, 4, [](auto& bw) { bw.put(0, 1), bw.put(1, 1), bw.put(0, 4); }), WebpError::Corrupt},
        {"cache bits 12", stream(4, 4, [](auto& bw) { bw.put(0, 1), bw.put(1, 1), bw.put(12, 4); }), WebpError::Corrupt},
        {"reference as first pixel",
         stream(4, 4, [](auto& bw) { bw.put(0, 3), group(bw, 256, 1), bw.put(1, 1); }), WebpError::Corrupt},
        {"distance code 1 in the first row",  // 3 literals, then (0, 1) = the width, 4 > 3
         stream(4, 4, [](auto& bw) { bw.put(0, 3), group(bw, 256, 0), bw.put(0b1000, 4); }), WebpError::Corrupt},
        {"reference past the end",  // a literal, then length 4 at distance 1 into a 2 x 2 image
         stream(2, 2, [](auto& bw) { bw.put(0, 3), group(bw, 256 + 3, 1), bw.put(0b10, 2); }), WebpError::Corrupt},
        {"group count the data cannot hold",
         stream(4, 4, [](auto& bw) {
             bw.put(0, 2), bw.put(1, 1), bw.put(0, 3);  // no transform, no cache, meta codes with 4x4 tiles
             bw.put(0, 1);                              // group image: no cache
             one_symbol(bw, 0), one_symbol(bw, 255), one_symbol(bw, 255), one_symbol(bw, 0), one_symbol(bw, 0);
         }),
         WebpError::Corrupt},
        {"incomplete code lengths",
         stream(4, 4, [](auto& bw) {
             bw.put(0, 3);
             bw.put(0, 1), bw.put(0, 4);  // normal code, 4 code-length lengths (17 18 0 1)
             bw.put(0, 3), bw.put(0, 3), bw.put(1, 3), bw.put(2, 3);  // 1 bit + 2 bits: incomplete
         }),
         WebpError::BadPrefixCode},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(decode(c.file)), c.error) << c.name;
    }
}

// Writes a code MSB first, as the stream carries prefix codes.
void code_bits(testkit::BitWriter& bw, const char* bits) {
    for (; *bits; ++bits) bw.put(*bits == '1', 1);
}

TEST(DecodeLossless, CacheHitsAreInsertedAgain) {
    // Three pixels, a 2-entry cache: a literal (0, 0, 1, 0) lands in slot 0; a hit on slot 1,
    // never written, yields transparent black, which belongs in slot 0; a hit on slot 0 must
    // then yield black too.
    const Bytes file = stream(3, 1, [](auto& bw) {
        bw.put(0, 1), bw.put(1, 1), bw.put(1, 4), bw.put(0, 1);  // no transform, cache bits 1, no meta
        bw.put(0, 1), bw.put(1, 4);                               // green: 5 code-length lengths
        bw.put(0, 3), bw.put(0, 3), bw.put(1, 3), bw.put(2, 3), bw.put(2, 3);  // 0: "0", 1: "10", 2: "11"
        bw.put(0, 1);                                             // no limit: all 282 lengths
        code_bits(bw, "10");                                      // length[0] = 1
        for (int i = 1; i < 280; ++i) code_bits(bw, "0");
        code_bits(bw, "11"), code_bits(bw, "11");                 // length[280] = length[281] = 2
        one_symbol(bw, 0), one_symbol(bw, 1), one_symbol(bw, 0), one_symbol(bw, 0);
        code_bits(bw, "0"), code_bits(bw, "11"), code_bits(bw, "10");  // literal, hit 1, hit 0
    });
    const auto got = decode(file);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pixels, (Bytes{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(compare(*got, reference(file)), "");
}

TEST(DecodeLossless, ShortDistancesAndRuns) {
    // 10 red pixels from one literal and a length-9 copy at distance code 2 = (1, 0).
    const Bytes red_run = stream(10, 1, [](auto& bw) {
        bw.put(0, 3);
        two_symbol_normal(bw, 0, 256 + 6);  // length prefix 6: (2 << 2) + 2 extra bits + 1
        one_symbol(bw, 255), one_symbol(bw, 0), one_symbol(bw, 255), one_symbol(bw, 1);
        bw.put(0, 1);                // literal (255, 0, 0, 255)
        bw.put(1, 1), bw.put(0, 2);  // copy 9 at distance 1
    });
    const auto run = decode(red_run);
    ASSERT_TRUE(run);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_TRUE(run->pixels[i * 4] == 255 && run->pixels[i * 4 + 1] == 0 && run->pixels[i * 4 + 3] == 255) << i;
    }
    EXPECT_EQ(compare(*run, reference(red_run)), "");
    // Width 1 with distance code 4 = (-1, 1): distance 0 becomes 1.
    const Bytes narrow = stream(1, 5, [](auto& bw) {
        bw.put(0, 3);
        two_symbol_normal(bw, 0, 256 + 2);  // length 3
        one_symbol(bw, 9), one_symbol(bw, 8), one_symbol(bw, 255), one_symbol(bw, 3);
        bw.put(0, 1);  // literal (9, 0, 8, 255)
        bw.put(1, 1);  // copy 3 at distance code 4
        bw.put(0, 1);  // literal
    });
    const auto got = decode(narrow);
    ASSERT_TRUE(got);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(got->pixels[i * 4], 9) << i;
    EXPECT_EQ(compare(*got, reference(narrow)), "");
}

}  // namespace
}  // namespace dv::webp
