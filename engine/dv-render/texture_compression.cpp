#include "dv-render/texture_compression.hpp"

#include "dv-core/env.hpp"

#include <atomic>
#include <cctype>
#include <string>

namespace dv::render {

namespace {

std::atomic<std::uint8_t> g_choice{0};

bool supported(const gpu::Features& f, TextureCompression c) {
    switch (c) {
    case TextureCompression::Astc: return f.contains(gpu::Feature::TextureCompressionAstc);
    case TextureCompression::Bc: return f.contains(gpu::Feature::TextureCompressionBc);
    case TextureCompression::Etc2: return f.contains(gpu::Feature::TextureCompressionEtc2);
    case TextureCompression::None: return true;
    }
    return false;
}

}  // namespace

const char* texture_compression_name(TextureCompression c) {
    switch (c) {
    case TextureCompression::None: return "none";
    case TextureCompression::Astc: return "astc";
    case TextureCompression::Bc: return "bc";
    case TextureCompression::Etc2: return "etc2";
    }
    return "none";
}

TextureCompression choose_texture_compression(const gpu::Features& features, std::optional<std::string_view> setting) {
    if (setting) {
        std::string v;
        for (char ch : *setting) v.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
        for (const char* off : {"off", "none", "uncompressed", "raw", "rgba", "0", "false"})
            if (v == off) return TextureCompression::None;
        std::optional<TextureCompression> forced;
        if (v == "astc") forced = TextureCompression::Astc;
        else if (v == "bc" || v == "bc7") forced = TextureCompression::Bc;
        else if (v == "etc2" || v == "etc") forced = TextureCompression::Etc2;
        if (forced && supported(features, *forced)) return *forced;
    }
    for (auto c : {TextureCompression::Astc, TextureCompression::Bc, TextureCompression::Etc2})
        if (supported(features, c)) return c;
    return TextureCompression::None;
}

TextureCompression select_texture_compression(const gpu::Features& features) {
    static const std::optional<std::string> setting = core::env_switch("DV_TEX_FORMAT");
    const TextureCompression c =
        choose_texture_compression(features, setting ? std::optional<std::string_view>(*setting) : std::nullopt);
    g_choice.store(static_cast<std::uint8_t>(c));
    return c;
}

TextureCompression texture_compression() { return static_cast<TextureCompression>(g_choice.load()); }

}  // namespace dv::render
