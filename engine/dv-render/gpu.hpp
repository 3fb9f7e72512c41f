#pragma once
// The renderer's GPU vocabulary: the bind-group layouts of the world shader, its vertex layouts and
// colour targets, the world and built-in pipeline descriptors, and the variant plan.
#include "dv-gpu/gpu.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dv::render {

constexpr gpu::TextureFormat kHdrFormat = gpu::TextureFormat::Rgba16Float;
constexpr gpu::TextureFormat kDepthFormat = gpu::TextureFormat::Depth32Float;

gpu::BindGroupLayoutDesc frame_layout_desc();
gpu::BindGroupLayoutDesc material_layout_desc();
gpu::BindGroupLayoutDesc world_layout_desc();
gpu::BindGroupLayoutDesc motion_layout_desc();

gpu::VertexBufferLayout world_vertex_layout(int index);  // 0: A (stride 24), 1: B (stride 44)
gpu::VertexBufferLayout skid_vertex_layout();
gpu::ColorTargetState opaque_target();
gpu::ColorTargetState blended_target();

// What every world pipeline of a renderer shares.
struct WorldPipelineContext {
    gpu::PipelineLayout layout;
    std::uint32_t sample_count = 1;
    gpu::PipelineCache cache;
};

// kind 0 opaque, 1 blended, 2 shadow.
gpu::RenderPipelineDesc world_pipeline_desc(const WorldPipelineContext& ctx, int layout_index, int kind,
                                            const gpu::ShaderModule& module);
// An opaque variant pipeline of one material group.
gpu::RenderPipelineDesc variant_pipeline_desc(const WorldPipelineContext& ctx, int layout_index,
                                              const gpu::ShaderModule& module);

// What both people pipelines share: the world pipeline layout, the module of `skin_source` and the
// character vertex layout of the people renderer.
struct PeopleContext {
    gpu::PipelineLayout layout;
    gpu::ShaderModule module;
    gpu::VertexBufferLayout vertices;
    std::uint32_t sample_count = 1;
};
// kind 0 colour ("people"), 1 shadow ("people shadow").
gpu::RenderPipelineDesc people_pipeline_desc(const PeopleContext& ctx, int kind, const gpu::PipelineCache& cache);

// What the furniture part pipelines share. The two per-vertex attributes (stride 24) are the
// furniture renderer's; the per-instance buffer is an `Instance` (stride 80): the four model
// columns at locations 2 to 5, the colour at 6.
struct FurnitureContext {
    gpu::PipelineLayout layout;
    gpu::ShaderModule module;  // with `vs_part` and `fs_part`
    std::array<gpu::VertexAttribute, 2> vertex_attributes;
    std::optional<gpu::TextureFormat> depth;  // none: no depth state
    std::uint32_t sample_count = 1;
};
gpu::RenderPipelineDesc part_pipeline_desc(const FurnitureContext& ctx, const std::string& label,
                                           const gpu::ColorTargetState& target, bool depth_write,
                                           const gpu::PipelineCache& cache);

// The built-in pipelines of construction other than the six base world pipelines.
struct BuiltinPipelineDesc {
    std::string label;
    std::string vs;
    std::string fs;
    bool skid_buffer = false;      // the skid-mark vertex layout
    bool layout_a = false;         // world layout A only
    bool blended = false;
    std::optional<bool> depth_write;  // none: no depth-stencil state
    gpu::DepthBiasState bias;
    bool single_sample = false;    // always one sample
    bool motion_layout = false;    // the "motion" pipeline layout
};
std::vector<BuiltinPipelineDesc> builtin_pipelines();
gpu::RenderPipelineDesc builtin_pipeline_desc(const BuiltinPipelineDesc& b, const gpu::PipelineLayout& layout,
                                              const gpu::ShaderModule& module, std::uint32_t sample_count,
                                              const gpu::PipelineCache& cache);

// Group index 0 to 10 to its material-group mask.
std::uint32_t group_mask(std::uint32_t index);

struct VariantPlan {
    std::uint8_t group_count = 0;
    std::array<bool, 22> flags{};  // [2g] layout A wanted, [2g + 1] layout B wanted
    bool phone = false;
    bool solid_walls = false;
    std::uint32_t sample_count = 1;
};

// A material as the plan sees it.
struct PlanMaterial {
    bool skip = false;
    std::string texture_id;
    std::uint32_t variant_group = 0;  // the group index 0 to 10 (another value counts as 0)
    bool layout_b = false;
};

// The plan of construction; none when variants are off or no material counts.
std::optional<VariantPlan> make_variant_plan(const std::vector<PlanMaterial>& materials, bool phone,
                                             bool desk_variants, bool solid_walls_trick, std::uint32_t sample_count);

// The variant module of one group: solid everywhere when the pass "cuts" is skipped, else solid
// facades only with the plan's solid-walls flag.
std::string variant_module_source(std::uint32_t group_index, bool phone, bool solid_walls, bool skip_cuts);

}  // namespace dv::render
