#include "dv-render/gputex.hpp"

#include "dv-gpu/headless.hpp"
#include "testkit/texture_files.hpp"

#include <gtest/gtest.h>

namespace dv::render {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Ktx2, ParsesLevelsAndRefusesBadFiles) {
    std::vector<testkit::KtxLevel> levels = {{std::vector<std::uint8_t>(16, 1)}, {std::vector<std::uint8_t>(16, 2)}};
    for (std::uint32_t scheme : {0u, 2u}) {
        auto t = parse_ktx2(testkit::write_ktx2(145, 4, 4, levels, scheme));
        ASSERT_TRUE(t.has_value()) << t.error();
        ASSERT_EQ(t->levels.size(), 2u);
        EXPECT_EQ(*t->levels[1], levels[1].bytes);
        EXPECT_EQ(t->vk_format, 145u);
    }
    auto file = testkit::write_ktx2(145, 4, 4, levels);
    std::vector<std::uint8_t> short79(file.begin(), file.begin() + 79);
    EXPECT_EQ(parse_ktx2(short79).error(), "not a KTX2 file");
    auto bad_id = file;
    bad_id[5] ^= 1;
    EXPECT_EQ(parse_ktx2(bad_id).error(), "not a KTX2 file");
    EXPECT_EQ(parse_ktx2(testkit::write_ktx2(145, 4, 4, levels, 1)).error(), "unsupported KTX2 supercompression 1");
    EXPECT_EQ(parse_ktx2(testkit::write_ktx2(145, 4, 4, levels, 3)).error(), "unsupported KTX2 supercompression 3");
    // A level count far past the index that is present fails before anything is read.
    EXPECT_EQ(parse_ktx2(testkit::write_ktx2(145, 4, 4, levels, 0, 0xffffffffu)).error(), "short index");
    auto three = testkit::write_ktx2(145, 4, 4, {levels[0], levels[1], levels[1]});
    three.resize(80 + 24 * 2 + 10);  // cut inside entry 2 of 3
    auto cut = parse_ktx2(three);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error(), "short index");
    auto zero = parse_ktx2(testkit::write_ktx2(145, 4, 4, {levels[0]}, 0, 0));
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(zero->levels.size(), 1u);
    auto partial = parse_ktx2(testkit::write_ktx2(145, 8, 8, {{{}, true}, levels[0]}));
    ASSERT_TRUE(partial.has_value());
    EXPECT_FALSE(partial->levels[0].has_value());
    EXPECT_TRUE(partial->levels[1].has_value());
    EXPECT_FALSE(may_use_ktx2("paint/x", "a.webp"));
    EXPECT_FALSE(may_use_ktx2("textures/x", "aerial/a.webp"));
    EXPECT_TRUE(may_use_ktx2("textures/x", "tiles/aerial/a.webp"));
    EXPECT_FALSE(may_use_ktx2("textures/x", "a.raw"));
}

TEST(GpuFormat, ChoiceByFeaturesAndSetting) {
    gpu::Features bc_etc;
    bc_etc.insert(gpu::Feature::TextureCompressionBc).insert(gpu::Feature::TextureCompressionEtc2);
    EXPECT_EQ(choose_gpu_format(bc_etc, 3), 1);
    EXPECT_EQ(choose_gpu_format(bc_etc, 0), kNoGpuFormat);  // astc asked, not offered: none, not another
    EXPECT_EQ(choose_gpu_format(bc_etc, 2), 2);
    EXPECT_EQ(choose_gpu_format(bc_etc, 4), kNoGpuFormat);
    EXPECT_EQ(choose_gpu_format({}, 3), kNoGpuFormat);
    EXPECT_EQ(gpu_manifest_name(1), "textures-gpu.bc7.json");
    EXPECT_EQ(ktx_levels_to_drop(4096, 2048, 0, 1024, 0), 2u);
    EXPECT_EQ(ktx_levels_to_drop(4096, 2048, 0, 1024, 1), 1u);
    EXPECT_EQ(ktx_levels_to_drop(4096, 2048, 0, 1024, 5), 0u);
}

TEST(TextureManifest, ReadsBothVersionsAndFiltersTiers) {
    auto v2 = read_gpu_texture_manifest(bytes_of(
        R"({"version":2,"format":"bc7","t":{"road":["road",1000,600,300,0,0,1024,1024,7],"sand":["sand",10]}})"));
    ASSERT_TRUE(v2.has_value());
    EXPECT_EQ(*v2->file_path("road", 1), "gpu/bc7/road.ktx2");
    EXPECT_EQ(v2->entry("sand", 1)->tiers, 63);
    v2->tier_filter = 3;
    EXPECT_FALSE(v2->entry("road", 1).has_value());
    EXPECT_TRUE(v2->entry("sand", 1).has_value());
    v2->tier_filter.reset();
    EXPECT_EQ(v2->has_head_for("gpu/bc7/road.ktx2", 1, 4096), 600u);
    EXPECT_EQ(v2->has_head_for("gpu/bc7/road.ktx2", 0, 256), 300u);  // two levels to drop: heads[1]
    EXPECT_FALSE(read_gpu_texture_manifest(bytes_of(R"({"version":2,"format":"bc7","t":{"a":[1]}})")).has_value());
    auto v1 = read_gpu_texture_manifest(bytes_of(
        R"({"textures":{"a":{"bc7":{"f":"bc7/a.ktx2","b":5},"etc2":{"f":"etc2/a.ktx2"},"webp":{"bytes":44}}}})"));
    ASSERT_TRUE(v1.has_value());
    EXPECT_FALSE(v1->entry("a", 0).has_value());
    EXPECT_EQ(v1->webp_sizes.at("a"), 44u);
    EXPECT_FALSE(read_gpu_texture_manifest(bytes_of("not json")).has_value());

    const std::string paint = R"({"version":2,"format":"bc7","t":{"mask":["m",0,1,2,3,4,512,512],"tint":["t",0,0,0,0,0,512,256]}})";
    auto m = read_paint_gpu_manifest(bytes_of(paint), 1, {});
    EXPECT_EQ(m.format, 1);
    EXPECT_EQ(m.entries.at("mask").path, "gpu/bc7/m.ktx2");
    EXPECT_FALSE(m.entries.contains("tint"));
    EXPECT_EQ(read_paint_gpu_manifest(bytes_of(paint), 1, {{"mask", "tint"}}).format, kNoGpuFormat);
    EXPECT_EQ(read_paint_gpu_manifest(bytes_of(paint), 2, {}).format, kNoGpuFormat);
}

TEST(KtxTexture, CreatedAtTheFirstUsableLevel) {
    gpu::Instance inst = gpu::create_headless_instance();
    gpu::DeviceDesc want;
    want.required_features.insert(gpu::Feature::TextureCompressionBc);
    gpu::Device dev = *inst.request_adapter()->request_device(want);
    gpu::Queue q = dev.queue();
    // 1000 x 1000 BC7: levels 0 .. 9; level i holds ceil(w_i / 4)^2 blocks of 16 bytes.
    std::vector<testkit::KtxLevel> levels;
    for (std::uint32_t i = 0; i < 10; ++i) {
        const std::uint32_t s = std::max(1000u >> i, 1u);
        const std::uint32_t b = (s + 3) / 4;
        levels.push_back({std::vector<std::uint8_t>(std::size_t{b} * b * 16, static_cast<std::uint8_t>(i)), i == 0});
    }
    auto ktx = parse_ktx2(testkit::write_ktx2(145, 1000, 1000, levels));
    ASSERT_TRUE(ktx.has_value());
    auto from1 = create_ktx_texture(dev, q, *ktx, 0, "t");
    ASSERT_TRUE(from1.has_value());
    EXPECT_EQ(from1->texture->desc.size.width, 500u);
    EXPECT_EQ(from1->texture->desc.mip_level_count, 9u);
    EXPECT_EQ(from1->view->base_mip_level, 0u);
    auto from2 = create_ktx_texture(dev, q, *ktx, 2, "t");
    ASSERT_TRUE(from2.has_value());
    EXPECT_EQ(from2->texture->desc.size.width, 1000u);
    EXPECT_EQ(from2->texture->desc.mip_level_count, 10u);
    EXPECT_EQ(from2->view->base_mip_level, 2u);
    EXPECT_TRUE(ktx_levels_ready(*ktx, 1, 512));
    EXPECT_FALSE(ktx_levels_ready(*ktx, 1, 256));
    // A short level refuses the file.
    levels[5].bytes.pop_back();
    auto bad = parse_ktx2(testkit::write_ktx2(145, 1000, 1000, levels));
    EXPECT_FALSE(create_ktx_texture(dev, q, *bad, 1, "t").has_value());
    // Larger than the device takes.
    auto big = parse_ktx2(testkit::write_ktx2(145, 16384, 16384, {{std::vector<std::uint8_t>(16)}}));
    EXPECT_FALSE(create_ktx_texture(dev, q, *big, 0, "t").has_value());
}

}  // namespace
}  // namespace dv::render
