#include "dv-core/env.hpp"
#include "dv-gpu/headless.hpp"
#include "dv-render/follow.hpp"
#include "testkit/texture_files.hpp"

#include <gtest/gtest.h>

namespace dv::render {
namespace {

TEST(FollowTextures, SizesLoadAndWaterSheet) {
    PaintGpuManifest m;
    m.format = 1;
    m.entries["mask"].size = 8192;
    m.entries["tint"].size = 4096;
    EXPECT_EQ(follow_size("mask", &m, true), 4096u);
    EXPECT_EQ(follow_size("tint", &m, true), 2048u);  // 4096 is above 4095: halved once
    EXPECT_EQ(follow_size("tint", &m, false), 4096u);
    EXPECT_EQ(follow_size("other", &m, true), 2048u);
    EXPECT_EQ(follow_tint_size(std::nullopt, 1024, &m, true), 1024u);

    gpu::Instance inst = gpu::create_headless_instance();
    gpu::Device dev = *inst.request_adapter()->request_device({});
    gpu::Queue q = dev.queue();
    auto made = FollowTextures::create(dev, FollowConfig{"mask", std::nullopt}, 4096, 4096, gpu::TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->mask->desc.mip_level_count, 13u);
    EXPECT_FALSE(FollowTextures::create(dev, std::nullopt, 4096, 4096, gpu::TextureFormat::Rgba8Unorm).has_value());

    AssetStore store;
    store.put("textures/mask.png", testkit::encode_png(4, 4, 6, 8, std::vector<std::uint8_t>(64, 77)));
    StoreAssetSource source(store);
    std::map<std::string, data::TextureEntry> table;
    table["mask"].file = "mask.png";
    TextureCache cache;
    std::uint64_t bytes = 0;
    TextureLoadContext ctx{&table, &source, &cache, &bytes, nullptr, 0, 2048, false};
    auto loaded = FollowTextures::load(dev, q, FollowConfig{"mask", std::nullopt}, ctx);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->tint->desc.size.width, 4u);  // a zero tint of the mask's size
    EXPECT_EQ(bytes, 2u * (64u + 16u + 4u));
    EXPECT_FALSE(FollowTextures::load(dev, q, FollowConfig{"mask", "absent"}, ctx).has_value());

    std::vector<MaterialDesc> mats(3);
    mats[0].name = "road";
    mats[1].name = "water";
    mats[2].name = "water";
    EXPECT_EQ(water_sheet_material(mats, {0}), 1u);
    EXPECT_FALSE(water_sheet_material(mats, {2}).has_value());
    EXPECT_FALSE(water_sheet_enabled(false, 1).has_value());
    EXPECT_FALSE(load_facade_pack("absent", source).has_value());
}

}  // namespace
}  // namespace dv::render
