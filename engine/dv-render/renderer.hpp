#pragma once
// The renderer of one play session, built once in eleven timed phases: either a complete renderer
// or a failure text, with nothing of what was built surviving a failure.
#include "dv-core/json_write.hpp"
#include "dv-core/result.hpp"
#include "dv-data/world_doc.hpp"
#include "dv-gpu/gpu.hpp"
#include "dv-render/assets.hpp"
#include "dv-render/gputex.hpp"
#include "dv-render/manifests.hpp"
#include "dv-render/material.hpp"
#include "dv-render/world_pipelines.hpp"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dv::render {

// The render settings of the current quality level, as construction reads them.
struct RenderSettings {
    float load_radius = 1500.0f;
    float drop_radius = 1800.0f;
    float far_distance = 3000.0f;
    float first_ring = 600.0f;
    float tree_near = 250.0f;
    float tree_far = 900.0f;
    float detail_far = 400.0f;
    float terrain_far = 6000.0f;
    std::uint64_t residency_budget = 0;
    std::uint16_t shadow_map_size = 2048;
    std::uint16_t texture_size_limit = 2048;
    std::uint8_t texture_level_drop = 0;
    std::uint8_t compression = 3;  // 0 to 2 a family, 3 automatic, 4 none
    std::uint8_t quality_level = 2;
    std::uint8_t msaa_mode = 2;    // 0 off, 1 on, 2 automatic
    bool phone = false;
    bool national = false;
};

// The host's description of the output surface.
struct OutputDesc {
    gpu::TextureFormat format = gpu::TextureFormat::Bgra8Unorm;
    std::uint32_t mode = 0;
};

struct GpuTexture {
    gpu::Texture texture;
    gpu::TextureView view;
    std::uint64_t bytes = 0;
};

struct Fleet {
    data::WorldPack world;
    VehicleIndex index;
};

// The phase names in order; each is recorded as a profiler spike when it ends.
inline constexpr std::array<const char*, 11> kRendererPhases = {
    "rn.index", "rn.layouts", "rn.globals", "rn.paint", "rn.detail_masonry", "rn.shadow_env",
    "rn.materials", "rn.pipelines", "rn.shared", "rn.hud_post", "rn.finish"};

class Renderer {
public:
    // `Renderer::new` of the system: `new` is a keyword here.
    static Result<std::unique_ptr<Renderer>> create(gpu::Device device, gpu::Queue queue, OutputDesc output,
                                                    std::uint32_t width, std::uint32_t height,
                                                    std::shared_ptr<AssetSource> source, RenderSettings& settings);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Flags, per candidate path, whether the renderer still uses it (for the asset sweep).
    std::vector<bool> mark_used_assets(std::span<const std::string> candidates) const;
    // Once per frame: picks up the speculative variant table without waiting.
    void poll_spec_pipelines();

    // What construction made, for the frame graph and for tests.
    gpu::Device device;
    gpu::Queue queue;
    OutputDesc output;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::shared_ptr<AssetSource> source;
    RenderSettings settings;
    bool low_detail = false;
    std::uint32_t sample_count = 1;

    BakedIndex index;
    std::map<std::string, BakedChunkEntry> phone_full_chunks;
    data::WorldPack world;
    std::vector<MaterialDesc> materials;
    std::optional<Fleet> fleet;

    gpu::BindGroupLayout frame_layout, material_layout, world_layout, motion_layout;
    gpu::PipelineLayout world_pipeline_layout, motion_pipeline_layout;
    gpu::Sampler repeat_sampler, clamp_sampler, shadow_sampler;

    std::optional<GpuTexturePack> pack;
    std::map<std::string, GpuTexture> texture_cache;
    std::uint64_t gpu_bytes = 0;
    GpuTexture white, flat_normal, leaf_atlas;
    std::array<gpu::TextureView, 8> world_slots;  // the eight (atlas, layer) slots
    std::optional<PaintGpuManifest> paint_manifest;
    gpu::TextureFormat paint_format = gpu::TextureFormat::Rgba8Unorm;
    std::array<float, 4> fine_rect{}, coarse_rect{};
    gpu::TextureView tint_fine, mask_fine, tint_coarse, mask_coarse;
    GpuTexture crop_detail, masonry_bricks, masonry_weather;
    std::array<std::array<float, 4>, 19> style_table{};

    bool far_cascades = false;
    GpuTexture sun_shadow, shadow_dummy, env_cube, env_dummy, sky_panorama;
    std::vector<gpu::TextureView> shadow_layer_views;
    gpu::TextureView shadow_array_view, shadow_dummy_view, env_cube_view, env_dummy_view;
    gpu::Buffer rut_cells, refl_probe, pool_cells, cloud_shade;
    GpuTexture grass_height, grass_mask, crop_patch, crop_height, crop_params;
    std::array<gpu::BindGroup, 4> world_textures;  // main, shadow pass, environment pass, sky panorama

    gpu::Buffer frame_buffer, zero_chunk_offset, sky_instance, default_material, material_bank;
    gpu::BindGroup sky_group, default_material_group;
    std::vector<BankMaterial> bank;

    gpu::ShaderModule world_module, vehicle_module, lean_module, tree_module;
    std::map<std::string, gpu::RenderPipeline> builtin;  // by label
    std::array<gpu::RenderPipeline, 6> base_pipelines;
    std::optional<std::array<gpu::RenderPipeline, 2>> vehicle_pipelines, lean_vehicle_pipelines;
    std::optional<VariantPlan> variant_plan;
    VariantTable variant_table;
    std::optional<SpecPipelines> spec;

    GpuTexture depth;
    std::optional<core::Json> look;
    std::map<std::string, double> phase_ms;  // each phase's duration

private:
    Renderer() = default;
};

}  // namespace dv::render
