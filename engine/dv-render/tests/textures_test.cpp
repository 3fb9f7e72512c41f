#include "dv-render/textures.hpp"

#include "dv-gpu/headless.hpp"
#include "testkit/texture_files.hpp"

#include <gtest/gtest.h>

namespace dv::render {
namespace {

gpu::Device device_with_limit(std::uint32_t max2d) {
    gpu::HeadlessAdapter a = gpu::default_headless_adapter();
    a.limits.max_texture_dimension_2d = max2d;
    gpu::Instance inst = gpu::create_headless_instance({{a}});
    gpu::DeviceDesc d;
    d.required_features = a.features;
    d.required_limits = a.limits;
    return *inst.request_adapter()->request_device(d);
}

TEST(TextureUpload, DropsLevelsTheDeviceCannotHold) {
    gpu::Device dev = device_with_limit(4096);
    gpu::Queue q = dev.queue();
    // 8192 x 4096, 14 levels; only the level sizes matter here, so small buffers stand in for the top.
    ImageData img;
    img.width = 8192;
    img.height = 4096;
    for (std::uint32_t i = 0; i < 14; ++i) {
        const std::uint64_t w = std::max(8192u >> i, 1u), h = std::max(4096u >> i, 1u);
        img.levels.emplace_back(i == 0 ? 0 : w * h * 4, 0);  // level 0 is never written
    }
    dev.push_error_scope(gpu::ErrorFilter::Validation);
    auto t = create_texture_with_mips(dev, q, img, "big");
    auto e = dev.pop_error_scope();
    ASSERT_TRUE(e && !*e) << (*e)->message;
    EXPECT_EQ(t->desc.size.width, 4096u);
    EXPECT_EQ(t->desc.size.height, 2048u);
    EXPECT_EQ(t->desc.mip_level_count, 13u);
}

TEST(TextureUpload, KtxFallsBackToThePlainImageAndFillsTheCache) {
    gpu::Device dev = device_with_limit(8192);
    gpu::Queue q = dev.queue();
    AssetStore store;
    auto png = testkit::encode_png(4, 4, 6, 8, std::vector<std::uint8_t>(64, 200));
    store.put("textures/road.png", png);
    store.put("gpu/bc7/road.ktx2", {1});
    StoreAssetSource source(store);
    std::map<std::string, data::TextureEntry> table;
    table["road"].id = "road";
    table["road"].file = "road.png";
    TextureCache cache;
    std::uint64_t bytes = 0;
    TextureLoadContext ctx{&table, &source, &cache, &bytes, nullptr, 0, 2048, false};
    // A KTX2 file lacking its level 3 is refused; the plain image is uploaded in its place.
    std::vector<testkit::KtxLevel> levels;
    for (std::uint32_t i = 0; i < 4; ++i) levels.push_back({std::vector<std::uint8_t>(16, 1), i == 3});
    auto ktx = parse_ktx2(testkit::write_ktx2(145, 8, 8, levels));
    ASSERT_TRUE(ktx.has_value());
    auto up = upload_texture(ctx, dev, q, "road", KtxRequest{*ktx, 0, "gpu/bc7/road.ktx2"});
    ASSERT_TRUE(up.has_value());
    EXPECT_EQ(up->format, gpu::TextureFormat::Rgba8Unorm);
    EXPECT_EQ(up->levels, 3u);
    EXPECT_TRUE(cache.contains("road"));
    EXPECT_EQ(bytes, 64u + 16u + 4u);
    EXPECT_FALSE(upload_texture(ctx, dev, q, "road", std::monostate{}).has_value());
    EXPECT_FALSE(texture_request(ctx, "absent", true).has_value());
}

TEST(TextureHelpers, PaintPickDescriptionAndPaintLevels) {
    std::vector<data::PaintedMask> masks = {{"a", "water-mask", 256, {0, 0, 100, 100}},
                                            {"b", "water-mask", 256, {0, 0, 10, 20}},
                                            {"c", "land-tint", 256, {0, 0, 1, 1}}};
    auto fine = pick_paint_image(masks, "water-mask", true);
    ASSERT_TRUE(fine.has_value());
    EXPECT_EQ(fine->name, "b");
    EXPECT_EQ(fine->rect[3], 20.0f);
    EXPECT_EQ(pick_paint_image(masks, "water-mask", false)->name, "a");
    EXPECT_FALSE(pick_paint_image(masks, "sand", true).has_value());
    EXPECT_EQ(texture_description(std::vector<std::vector<std::uint8_t>>(9), 256), "256x256 9 levels");
    EXPECT_EQ(texture_description(std::nullopt, 256), "missing");
    auto file = testkit::write_ktx2(145, 8, 8, {{std::vector<std::uint8_t>(64)}, {{}, true}});
    EXPECT_EQ(read_paint_ktx_levels(file, 0, gpu::TextureFormat::Bc7RgbaUnorm, 8).error(), "level 1 missing (a partial file)");
    EXPECT_EQ(read_paint_ktx_levels(file, 0, gpu::TextureFormat::Etc2Rgba8Unorm, 8).error(),
              "bc7-rgba-unorm, not etc2-rgba8unorm");
    EXPECT_EQ(read_paint_ktx_levels(file, 1, gpu::TextureFormat::Bc7RgbaUnorm, 8).error(),
              "8x8 with 1 levels dropped is not 8");
    EXPECT_EQ(read_paint_ktx_levels(testkit::write_ktx2(1, 8, 8, {{{1}}}), 0, gpu::TextureFormat::Bc7RgbaUnorm, 8).error(),
              "unknown vk format 1");
}

}  // namespace
}  // namespace dv::render
