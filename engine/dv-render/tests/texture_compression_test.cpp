#include "dv-render/texture_compression.hpp"

#include <gtest/gtest.h>

namespace dv::render {
namespace {

gpu::Features with(std::initializer_list<gpu::Feature> list) {
    gpu::Features f;
    for (auto x : list) f.insert(x);
    return f;
}

TEST(TextureCompression, ChoiceFromFeaturesAndSetting) {
    using F = gpu::Feature;
    using C = TextureCompression;
    const auto all = with({F::TextureCompressionAstc, F::TextureCompressionBc, F::TextureCompressionEtc2});
    const auto bc_etc = with({F::TextureCompressionBc, F::TextureCompressionEtc2});
    struct Case {
        gpu::Features features;
        std::optional<std::string_view> setting;
        C expected;
    };
    const Case cases[] = {
        {all, std::nullopt, C::Astc},
        {bc_etc, std::nullopt, C::Bc},
        {with({F::TextureCompressionEtc2}), std::nullopt, C::Etc2},
        {gpu::Features{}, std::nullopt, C::None},
        {all, "etc2", C::Etc2},
        {all, "BC", C::Bc},
        {bc_etc, "astc", C::Bc},  // forced but unsupported: the usual order
        {all, "off", C::None},
        {all, "None", C::None},
        {all, "0", C::None},
        {all, "webp", C::Astc},  // unknown: the usual order
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_texture_compression(c.features, c.setting), c.expected) << c.setting.value_or("(none)");
}

TEST(TextureCompression, SelectionIsStored) {
    const TextureCompression chosen = select_texture_compression(with({gpu::Feature::TextureCompressionBc}));
    EXPECT_EQ(texture_compression(), chosen);
    EXPECT_STREQ(texture_compression_name(TextureCompression::Etc2), "etc2");
}

}  // namespace
}  // namespace dv::render
