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
#include "dv-render/follow.hpp"
#include "dv-render/particles.hpp"
#include "dv-render/passes.hpp"
#include "dv-render/runtime_inst.hpp"
#include "dv-render/textures.hpp"
#include "dv-render/world_pipelines.hpp"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
    // The rest of the quality table, stored for the frame graph and the layers that read it.
    std::uint64_t memory_budget = 0;
    std::uint64_t byte_budget_c = 0;
    float vehicle_detail_bias = 0.0f;
    float distance_a = 75.0f;
    float distance_b = 1250.0f;
    std::array<float, 4> density{1.0f, 1.0f, 1.0f, 1.0f};
    bool level_one_or_higher = true;
};

// The quality table at a level (0 to 3, higher values read as 3) for a tier.
RenderSettings render_settings_for_level(std::uint8_t level, bool phone, std::uint8_t display_mode, bool national);
// The render size: the window times the render scale (1 when not a number, else 0.25 to 1), at least 1.
std::pair<std::uint32_t, std::uint32_t> render_size(std::uint32_t width, std::uint32_t height, float scale);
// The quality tier of the GPU texture manifest for a largest texture size.
std::uint8_t texture_tier(std::uint32_t size_limit, bool low);
// The median of up to five recent GPU frame times; none without samples.
std::optional<float> median_of(std::vector<float> samples);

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

// The streaming part's running counts, in the order the session publishes them.
struct StreamCounters {
    std::uint32_t resident = 0;
    std::uint32_t installs = 0;
    std::uint32_t evictions = 0;
    std::uint32_t retries = 0;
    std::uint32_t over_budget = 0;
    std::uint32_t beyond_radius = 0;
    std::uint32_t waiting_for_file = 0;
    std::uint32_t queued_for_upload = 0;
    std::uint32_t queued_for_install = 0;
};

// One vehicle part as the vehicle bank lists it: draw state 2 is not drawn.
struct VehiclePartRef {
    std::uint8_t draw_state = 0;
    std::uint64_t material = 0;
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
    // The loading context over the renderer's texture table, cache, pack and limits.
    TextureLoadContext texture_context();
    bool texture_resident(const std::string& name) const { return texture_cache.contains(name); }
    // A cached texture, or one read, decoded and uploaded now; none when it cannot be had.
    std::optional<CachedTexture> load_texture_cached(const std::string& name);
    // Whether the textures a bank material names have arrived (or are known missing); every false
    // answer has queued what is missing.
    bool material_textures_ready(std::size_t index);
    // Builds the material's bind group once, with its fallbacks for textures that fail.
    void ensure_material(std::size_t index);
    std::uint64_t material_bind_groups = 0;
    // Once per frame: picks up the speculative variant table without waiting.
    void poll_spec_pipelines();

    // A texture request that finished decoding off the frame thread: "#mosaic" and "#follow" names
    // go to their passes, anything else is dropped.
    void install_texture(const std::string& name, TextureRequest request);

    // Size, output and quality changes while the world runs.
    void resize(std::uint32_t width, std::uint32_t height, float ui_scale);
    void set_render_scale(float scale);
    void rebuild_targets();
    // (relief step, effective detail_far)
    std::pair<std::uint8_t, float> set_quality_level(std::uint8_t level);
    void set_display_headroom(float headroom) { display_headroom = headroom; }
    // Rebuilds the passes that write the output; nothing when format and mode are unchanged.
    void set_output_format(gpu::TextureFormat format, std::uint32_t mode);
    // Hands the queued particle bursts to the pool, in order, and empties the queue.
    void flush_emitters(ParticlePool& pool) { emitters->flush_into(pool); }
    // The nine stream counters in publishing order.
    std::array<std::uint32_t, 9> stats_snapshot() const;

    // GPU frame timing: the frame graph writes, resolves and pushes samples; these read them.
    bool enable_gpu_timer();
    bool gpu_timer_ready() const { return gpu_timer != nullptr && !gpu_readback_pending; }
    std::optional<float> gpu_frame_ms() const;
    std::optional<float> gpu_frame_ms_median() const;
    void push_gpu_frame_sample(float ms);
    void count_frame() { frames_since_sample = frames_since_sample + 1; }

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
    TextureCache texture_cache;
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

    std::optional<SkyEnvironment> env;
    std::optional<ShadowScroll> shadow_scroll;
    std::optional<WaterMosaic> water_mosaic;
    std::optional<FollowTextures> follow;
    std::optional<std::size_t> water_sheet;  // the material the water sheet draws with
    std::optional<PostChain> post;
    std::optional<Upscale> upscale;
    GpuTexture depth;
    std::uint32_t render_width = 1, render_height = 1;
    float render_scale = 1.0f;
    float ui_scale = 1.0f;
    float display_headroom = 1.0f;
    std::uint8_t relief_step = 0;
    float effective_detail_far = 0.0f, effective_tree_far = 0.0f, effective_tree_near = 0.0f;
    float effective_distance_a = 0.0f, effective_distance_b = 0.0f;
    std::array<float, 4> effective_density{};
    bool targets_exist = false;
    gpu::QuerySet gpu_timer;
    bool gpu_readback_pending = false;
    std::vector<float> gpu_samples;  // the most recent last, at most five
    std::uint32_t frames_since_sample = 0;
    std::optional<core::Json> look;
    std::map<std::string, double> phase_ms;  // each phase's duration
    std::vector<std::uint64_t> car_materials;  // the vehicle warm-up list
    std::vector<SharedMeshInfo> shared_meshes;  // filled by the streaming part
    RuntimeTable runtime;
    StreamCounters stream_counters;  // kept by the streaming part
    std::shared_ptr<EmitterQueue> emitters = std::make_shared<EmitterQueue>();

private:
    Renderer() = default;
};

// The texture names the vehicle parts' materials still need, once each, in first-need order.
std::vector<std::string> vehicle_textures_missing(const Renderer& renderer, std::span<const VehiclePartRef> parts);

}  // namespace dv::render
