#pragma once
// Camera-following textures: the fine water mask and land tint around the camera; and the water
// sheet choice and facade packs by name.
#include "dv-data/facades.hpp"
#include "dv-gpu/gpu.hpp"
#include "dv-render/assets.hpp"
#include "dv-render/gputex.hpp"
#include "dv-render/material.hpp"
#include "dv-render/textures.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace dv::render {

struct FollowConfig {
    std::string mask;
    std::optional<std::string> tint;
};

struct FollowTextures {
    gpu::Texture mask;
    gpu::Texture tint;
    gpu::TextureView mask_view;
    gpu::TextureView tint_view;
    bool failed = false;  // a "#follow" image that could not be used
    // The paint pair the camera-following paint has selected, when it takes decoded images; each
    // slot holds the newest image of its name until the paint follow uploads it.
    std::optional<FollowConfig> selected;
    std::array<float, 4> selected_rect{0, 0, 1, 1};
    std::array<std::optional<ImageData>, 2> slot_images;

    // Hands a decoded "#follow" image (key without the suffix) to the slot of its name.
    void offer_image(const std::string& name, std::optional<ImageData> image);

    static std::optional<FollowTextures> create(gpu::Device& device, const std::optional<FollowConfig>& config,
                                                std::uint32_t mask_size, std::uint32_t tint_size,
                                                gpu::TextureFormat format);
    static std::optional<FollowTextures> load(gpu::Device& device, gpu::Queue& queue,
                                              const std::optional<FollowConfig>& config, const TextureLoadContext& ctx);
};

// The side of a follow texture: the manifest's size, else 2048, halved once above 4095 when asked.
std::uint32_t follow_size(const std::string& name, const PaintGpuManifest* manifest, bool halve_large);
std::uint32_t follow_tint_size(const std::optional<std::string>& tint, std::uint32_t mask_size,
                               const PaintGpuManifest* manifest, bool halve_large);

// Draw materials are named; a world that already draws "water" gets no sheet.
std::optional<std::size_t> water_sheet_material(const std::vector<MaterialDesc>& materials,
                                                const std::vector<std::uint32_t>& draw_materials);
std::optional<std::size_t> water_sheet_enabled(bool allowed, std::optional<std::size_t> material);

std::optional<std::vector<data::FacadeRecord>> load_facade_pack(const std::string& name, AssetSource& source);

}  // namespace dv::render
