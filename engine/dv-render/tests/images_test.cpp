#include "dv-render/images.hpp"

#include "testkit/texture_files.hpp"
#include "testkit/webp_images.hpp"

#include <gtest/gtest.h>
#include <webp/decode.h>

namespace dv::render {
namespace {

std::vector<std::uint8_t> lossless_webp(std::uint32_t w, std::uint32_t h, bool alpha) {
    auto img = testkit::make_image(w, h, testkit::Pattern::Gradient, alpha);
    std::uint8_t* out = nullptr;
    const std::size_t n = WebPEncodeLosslessRGBA(img.rgba.data(), static_cast<int>(w), static_cast<int>(h),
                                                 static_cast<int>(w * 4), &out);
    std::vector<std::uint8_t> v(out, out + n);
    WebPFree(out);
    return v;
}

std::vector<std::uint8_t> lossy_webp(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3, 90);
    std::uint8_t* out = nullptr;
    const std::size_t n = WebPEncodeRGB(rgb.data(), static_cast<int>(w), static_cast<int>(h), static_cast<int>(w * 3), 80, &out);
    std::vector<std::uint8_t> v(out, out + n);
    WebPFree(out);
    return v;
}

TEST(DecodeImage, FormatsAndTheirErrors) {
    const std::vector<std::uint8_t> px(4 * 4 * 4, 7);
    auto raw = testkit::dvpx(4, 4, px);
    auto ok = decode_image(raw);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->pixels, px);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    auto longer = raw;
    longer.push_back(0);
    auto zero = testkit::dvpx(0, 4, {});
    // A header whose sizes multiply past 64 bits must not wrap into a small length.
    auto huge = testkit::dvpx(0xffffffffu, 0xffffffffu, {});
    std::vector<std::uint8_t> eleven{'D', 'V', 'P', 'X', 1, 0, 0, 0, 1, 0, 0};
    std::vector<std::uint8_t> riff12{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'};
    const Case cases[] = {
        {"one byte too many", longer, "raw image 4x4: 77 bytes"},
        {"zero width", zero, "raw image 0x4: 12 bytes"},
        {"sizes past 64 bits", huge, "raw image 4294967295x4294967295: 12 bytes"},
        {"eleven bytes", eleven, "unknown image format"},
        {"bare RIFF header", riff12, "unknown image format"},
    };
    for (const Case& c : cases) {
        auto r = decode_image(c.bytes);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
    // A cut PNG reports the decoder's own text; a cut WebP its status.
    auto png = testkit::encode_png(3, 2, 6, 8, std::vector<std::uint8_t>(24, 200));
    png.resize(png.size() / 2);
    EXPECT_FALSE(decode_image(png).has_value());
}

TEST(DecodeImage, PngColourTypesBecomeRgba8) {
    // 16-bit grey: equal channels, alpha 255, 16-bit samples cut to their high byte.
    std::vector<std::uint8_t> grey16 = {0x34, 0x12, 0xCD, 0xAB};  // host-order samples 0x1234, 0xABCD
    auto r = decode_image(testkit::encode_png(2, 1, 0, 16, grey16));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->pixels, (std::vector<std::uint8_t>{0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 255}));
    auto ga = decode_image(testkit::encode_png(1, 1, 4, 8, {9, 77}));
    ASSERT_TRUE(ga.has_value());
    EXPECT_EQ(ga->pixels, (std::vector<std::uint8_t>{9, 9, 9, 77}));
    auto rgb = decode_image(testkit::encode_png(1, 1, 2, 8, {1, 2, 3}));
    ASSERT_TRUE(rgb.has_value());
    EXPECT_EQ(rgb->pixels, (std::vector<std::uint8_t>{1, 2, 3, 255}));
}

TEST(DecodeTextureImage, DropsLevelsAndBuildsTheChain) {
    auto r = decode_texture_image(lossless_webp(100, 100, false), 1, false, 2);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->width, 50u);
    EXPECT_EQ(r->layout, 1);
    ASSERT_EQ(r->levels.size(), 6u);
    EXPECT_EQ(r->levels.back().size(), 4u);
    // The general path halves a lossy image while both sides reach 65: 130x140, 65x70, 32x35.
    auto l = decode_texture_image(lossy_webp(130, 140), 0, true, 3);
    ASSERT_TRUE(l.has_value()) << l.error();
    EXPECT_EQ(l->width, 32u);
    EXPECT_EQ(l->height, 35u);
    EXPECT_EQ(l->levels[0].size(), 32u * 35u * 4u);
    // A lossless image with alpha and no drop goes through the general decoder with the same pixels.
    auto a = decode_texture_image(lossless_webp(8, 8, true), 0, false, 0);
    auto b = decode_webp_rgba(lossless_webp(8, 8, true));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->levels[0], b->pixels);
}

TEST(DecodeImage, LossyHeaderBeyondTheSideLimitIsRefusedBeforeDecoding) {
    // A 30-byte key frame that claims 16000 x 16000: the header alone must not size the output.
    std::vector<std::uint8_t> vp8 = {0x50, 0x01, 0x00, 0x9d, 0x01, 0x2a, 0x80, 0x3e, 0x80, 0x3e};
    vp8.resize(30, 0);
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ', 30, 0, 0, 0};
    file.insert(file.end(), vp8.begin(), vp8.end());
    file[4] = static_cast<std::uint8_t>(file.size() - 8);
    WebPBitstreamFeatures f{};
    ASSERT_EQ(WebPGetFeatures(file.data(), file.size(), &f), VP8_STATUS_OK);
    ASSERT_EQ(f.width, 16000);
    auto r = decode_webp(file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "webp size");
    EXPECT_FALSE(decode_image(file));
}

TEST(MipChainAndConversions, FollowTheBoxRule) {
    std::vector<std::uint8_t> px(5 * 3 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i);
    auto chain = build_mip_chain(5, 3, px, 4);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[1].size(), 2u * 1u * 4u);
    EXPECT_EQ(chain[2].size(), 4u);
    // Pixel (0,0) of level 1: (p(0,0) + p(1,0) + p(0,1) + p(1,1) + 2) >> 2 for channel 0.
    EXPECT_EQ(chain[1][0], (0 + 4 + 20 + 24 + 2) >> 2);
    ImageData rg{{{10, 20}}, 1, 1, 3};
    auto rgba = std::move(rg).into_rgba8();
    EXPECT_EQ(rgba.levels[0], (std::vector<std::uint8_t>{10, 20, 0, 255}));
    EXPECT_EQ(rgba.layout, 0);
    auto raw = decode_raw_table_texture(std::vector<std::uint8_t>(16), 2, 2, "u8x4", false);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->levels.size(), 1u);
    EXPECT_EQ(decode_raw_table_texture({}, 2, 2, "u8x2", true).error(), "raw format u8x2");
    EXPECT_EQ(decode_raw_table_texture(std::vector<std::uint8_t>(3), 2, 2, "u8x1", true).error(), "raw glyph table too short");
    std::vector<std::uint8_t> atlas(4 * 4 * 4, 128);
    const std::vector<std::uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8};
    blit_scaled(atlas, 4, 2, 0, 2, 2, 1, src);
    EXPECT_EQ(atlas[(0 * 4 + 2) * 4], 1);
    EXPECT_EQ(atlas[(1 * 4 + 3) * 4], 5);
    EXPECT_EQ(atlas[0], 128);
}

TEST(MsaaSampleCount, AutomaticChoiceByAdapter) {
    gpu::AdapterInfo desk{"GeForce", 0x10de, 0, gpu::DeviceType::DiscreteGpu, gpu::Backend::Headless, ""};
    gpu::AdapterInfo pvr{"PowerVR Rogue", 0x1010, 0, gpu::DeviceType::IntegratedGpu, gpu::Backend::Headless, ""};
    gpu::AdapterInfo cpu{"llvmpipe", 0x10005, 0, gpu::DeviceType::Cpu, gpu::Backend::Headless, ""};
    EXPECT_EQ(msaa_sample_count(2, false, desk), 1u);  // desktop: automatic not allowed
    EXPECT_EQ(msaa_sample_count(2, true, desk), 4u);
    EXPECT_EQ(msaa_sample_count(2, true, pvr), 1u);
    EXPECT_EQ(msaa_sample_count(1, true, pvr), 4u);
    EXPECT_EQ(msaa_sample_count(2, true, cpu), 1u);
    EXPECT_EQ(msaa_sample_count(0, true, desk), 1u);
}

}  // namespace
}  // namespace dv::render

namespace dv::render {
namespace {

TEST(DecodeRawTable, ZeroSidesFailInsteadOfReadingPastTheTable) {
    const std::vector<std::uint8_t> bytes(18, 9);
    EXPECT_EQ(decode_raw_table_texture(bytes, 0, 4, "u8x1", true).error(), "raw glyph table too short");
    EXPECT_EQ(decode_raw_table_texture(bytes, 4, 0, "u8x4", true).error(), "raw table too short");
    // The chain builder stops at a level that does not hold its sides.
    EXPECT_EQ(build_mip_chain(8, 8, std::vector<std::uint8_t>(10), 4).size(), 1u);
}

}  // namespace
}  // namespace dv::render
