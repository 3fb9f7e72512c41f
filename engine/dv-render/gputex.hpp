#pragma once
// Block-compressed textures: the KTX2 reader, the three compression families and their choice,
// the scene and paint texture manifests, the texture pack, and KTX2 files turned into GPU textures.
#include "dv-core/result.hpp"
#include "dv-gpu/gpu.hpp"
#include "dv-render/assets.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace dv::render {

// No KTX2 level decompresses beyond this: the largest compressed level of the largest texture.
inline constexpr std::uint64_t kMaxKtxLevelBytes = 0x10000000;  // 256 MiB

struct Ktx2Texture {
    std::vector<std::optional<std::vector<std::uint8_t>>> levels;  // level 0 (largest) first
    std::uint32_t vk_format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

Result<Ktx2Texture> parse_ktx2(std::span<const std::uint8_t> bytes);
bool may_use_ktx2(std::string_view key, std::string_view path);

using GpuTexFormat = std::uint8_t;  // 0 astc, 1 bc7, 2 etc2, 255 none
inline constexpr GpuTexFormat kNoGpuFormat = 255;

std::string gpu_format_name(GpuTexFormat f);  // empty for none
gpu::Features compression_features(const gpu::Features& adapter);
GpuTexFormat choose_gpu_format(const gpu::Features& device, std::uint8_t setting);
std::string gpu_manifest_name(GpuTexFormat f);
std::string paint_manifest_name(GpuTexFormat f);

struct KtxFormatInfo {
    gpu::TextureFormat format = gpu::TextureFormat::Undefined;
    std::uint32_t block_width = 4;
    std::uint32_t block_height = 4;
    std::uint32_t block_bytes = 16;
};
std::optional<KtxFormatInfo> ktx_format_info(std::uint32_t vk_format);

struct GpuTextureEntry {
    std::string path;
    std::uint64_t bytes = 0;
    std::uint64_t head1 = 0;
    std::uint64_t vram = 0;
    std::array<std::uint64_t, 4> heads{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t tiers = 63;
};

struct GpuTexturePack {
    std::string base = "gpu/";
    std::map<std::string, std::map<GpuTexFormat, GpuTextureEntry>> by_name;
    std::map<std::string, GpuTextureEntry> by_path;
    std::map<std::string, std::uint64_t> webp_sizes;
    std::optional<std::uint8_t> tier_filter;
    GpuTexFormat format = kNoGpuFormat;

    static std::optional<GpuTexturePack> load(AssetSource& source, const gpu::Features& device, std::uint8_t setting);
    std::optional<GpuTextureEntry> entry(const std::string& name, GpuTexFormat family) const;
    std::optional<std::string> file_path(const std::string& name, GpuTexFormat family) const;
    std::map<std::string, std::uint64_t> head_sizes(GpuTexFormat family) const;
    std::optional<std::uint64_t> has_head_for(const std::string& asset_path, std::uint32_t drop, std::uint32_t limit) const;
    // The quality tier of a texture size limit: 0, 1 or 2, 3 or 4, 5.
    void set_tier_from_limit(std::uint32_t size_limit, bool low_detail);
};

std::optional<GpuTexturePack> read_gpu_texture_manifest(std::span<const std::uint8_t> bytes);

struct PaintGpuEntry {
    std::string path;
    std::array<std::uint64_t, 4> heads{};
    std::uint32_t size = 0;
};
struct PaintGpuManifest {
    std::string base = "gpu/";
    std::map<std::string, PaintGpuEntry> entries;
    GpuTexFormat format = kNoGpuFormat;
};
PaintGpuManifest read_paint_gpu_manifest(std::optional<std::span<const std::uint8_t>> bytes, GpuTexFormat family,
                                         const std::vector<std::pair<std::string, std::string>>& required);

// The number read once from DV_GPU_MIP_BOOST, 0 when unset.
std::uint32_t gpu_mip_boost();
std::uint32_t ktx_levels_to_drop(std::uint32_t w, std::uint32_t h, std::uint32_t first, std::uint32_t limit,
                                 std::uint32_t boost);
std::uint32_t ktx_levels_to_drop(std::uint32_t w, std::uint32_t h, std::uint32_t first, std::uint32_t limit);

struct KtxGpuTexture {
    gpu::Texture texture;
    gpu::TextureView view;
    std::uint64_t bytes = 0;
};
std::optional<KtxGpuTexture> create_ktx_texture(gpu::Device& device, gpu::Queue& queue, const Ktx2Texture& ktx,
                                                std::uint32_t first, const std::string& label);
bool ktx_levels_ready(const Ktx2Texture& ktx, std::uint32_t first, std::uint32_t limit);

}  // namespace dv::render
