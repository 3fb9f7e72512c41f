#include "dv-render/follow.hpp"

#include "dv-core/env.hpp"

#include <bit>

namespace dv::render {

namespace {

gpu::Texture follow_texture(gpu::Device& device, const char* label, std::uint32_t side, gpu::TextureFormat format) {
    gpu::TextureDesc d;
    d.label = label;
    d.size = {side, side, 1};
    d.mip_level_count = static_cast<std::uint32_t>(std::bit_width(std::max(side, 1u)));
    d.format = format;
    d.usage = gpu::texture_usage::CopyDst | gpu::texture_usage::TextureBinding;
    return device.create_texture(d);
}

constexpr const char* kMaskLabel = "fine water mask (follows the camera)";
constexpr const char* kTintLabel = "fine land tint (follows the camera)";

}  // namespace

std::optional<FollowTextures> FollowTextures::create(gpu::Device& device, const std::optional<FollowConfig>& config,
                                                     std::uint32_t mask_size, std::uint32_t tint_size,
                                                     gpu::TextureFormat format) {
    if (!config) return std::nullopt;
    FollowTextures f;
    f.mask = follow_texture(device, kMaskLabel, mask_size, format);
    f.tint = follow_texture(device, kTintLabel, tint_size, format);
    f.mask_view = device.create_view(f.mask);
    f.tint_view = device.create_view(f.tint);
    return f;
}

std::optional<FollowTextures> FollowTextures::load(gpu::Device& device, gpu::Queue& queue,
                                                   const std::optional<FollowConfig>& config,
                                                   const TextureLoadContext& ctx) {
    if (!config) return std::nullopt;
    auto mask = texture_request(ctx, config->mask, true);
    if (!mask) return std::nullopt;
    ImageData m = std::move(*mask).into_rgba8();
    ImageData t;
    if (config->tint) {
        auto tint = texture_request(ctx, *config->tint, true);
        if (!tint) return std::nullopt;
        t = std::move(*tint).into_rgba8();
    } else {
        t = m;
        for (auto& level : t.levels) std::fill(level.begin(), level.end(), 0);
    }
    for (const ImageData* img : {&m, &t})
        for (const auto& level : img->levels)
            if (ctx.gpu_bytes) *ctx.gpu_bytes += level.size();
    FollowTextures f;
    f.mask = create_texture_with_mips(device, queue, m, kMaskLabel);
    f.tint = create_texture_with_mips(device, queue, t, kTintLabel);
    f.mask_view = device.create_view(f.mask);
    f.tint_view = device.create_view(f.tint);
    return f;
}

void FollowTextures::offer_image(const std::string& name, std::optional<ImageData> image) {
    if (!selected) return;
    std::size_t slot = 0;
    if (name == selected->mask) slot = 0;
    else if (selected->tint && name == *selected->tint) slot = 1;
    else return;
    // Only a square plain RGBA8 image can replace a follow slot.
    if (image) {
        ImageData rgba = std::move(*image).into_rgba8();
        if (rgba.width == rgba.height && rgba.layout == 0 && !rgba.levels.empty()) {
            slot_images[slot] = std::move(rgba);
            return;
        }
    }
    failed = true;
}

std::uint32_t follow_size(const std::string& name, const PaintGpuManifest* manifest, bool halve_large) {
    std::uint32_t side = 2048;
    if (manifest && manifest->format != kNoGpuFormat) {
        auto it = manifest->entries.find(name);
        if (it != manifest->entries.end() && it->second.size > 0) side = it->second.size;
    }
    if (halve_large && side > 4095) side /= 2;
    return side;
}

std::uint32_t follow_tint_size(const std::optional<std::string>& tint, std::uint32_t mask_size,
                               const PaintGpuManifest* manifest, bool halve_large) {
    if (!tint) return mask_size;
    return follow_size(*tint, manifest, halve_large);
}

std::optional<std::size_t> water_sheet_material(const std::vector<MaterialDesc>& materials,
                                                const std::vector<std::uint32_t>& draw_materials) {
    for (std::uint32_t m : draw_materials)
        if (m < materials.size() && materials[m].name == "water") return std::nullopt;
    for (std::size_t i = 0; i < materials.size(); ++i)
        if (materials[i].name == "water") return i;
    return std::nullopt;
}

std::optional<std::size_t> water_sheet_enabled(bool allowed, std::optional<std::size_t> material) {
    if (!allowed || !material) return std::nullopt;
    if (core::env_switch("DV_NO_WATER_SHEET")) return std::nullopt;
    return material;
}

std::optional<std::vector<data::FacadeRecord>> load_facade_pack(const std::string& name, AssetSource& source) {
    auto bytes = source.get("facades/" + name + ".bin");
    if (!bytes) return std::nullopt;
    auto pack = data::read_facade_pack(*bytes);
    if (!pack) return std::nullopt;
    return std::move(*pack);
}

}  // namespace dv::render
