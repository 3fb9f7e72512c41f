#include "dv-render/gpu.hpp"

#include "dv-render/shaders.hpp"

namespace dv::render {

using namespace gpu;

namespace {
constexpr std::uint32_t V = stage::Vertex;
constexpr std::uint32_t F = stage::Fragment;
constexpr std::uint32_t VF = stage::Vertex | stage::Fragment;

BindingType tex(ViewDimension d, TextureSampleType s) { return BindingType::texture(d, s); }
BindingType tex2d() { return tex(ViewDimension::D2, TextureSampleType::Float); }
BindingType unfilterable() { return tex(ViewDimension::D2, TextureSampleType::UnfilterableFloat); }
}  // namespace

BindGroupLayoutDesc frame_layout_desc() {
    return {"frame", {{0, VF, BindingType::uniform()}, {1, VF, BindingType::storage(true)}, {2, V, BindingType::uniform()}}};
}

BindGroupLayoutDesc material_layout_desc() {
    return {"material",
            {{0, F, tex2d()},
             {1, F, tex2d()},
             {2, VF, BindingType::uniform()},
             {3, F, BindingType::sampler_of(SamplerBindingType::Filtering)}}};
}

BindGroupLayoutDesc world_layout_desc() {
    return {"world",
            {{0, F, tex(ViewDimension::D2Array, TextureSampleType::Depth)},
             {1, F, BindingType::sampler_of(SamplerBindingType::Comparison)},
             {2, F, tex2d()},
             {3, F, tex2d()},
             {4, F, tex2d()},
             {5, F, tex2d()},
             {6, F, tex(ViewDimension::D2Array, TextureSampleType::Float)},
             {7, F, tex2d()},
             {9, F, tex2d()},
             {10, F, tex2d()},
             {11, F, tex2d()},
             {12, F, tex2d()},
             {13, F, tex2d()},
             {14, F, BindingType::sampler_of(SamplerBindingType::Filtering)},
             {15, F, tex2d()},
             {16, F, tex(ViewDimension::Cube, TextureSampleType::Float)},
             {17, V, unfilterable()},
             {18, V, unfilterable()},
             {19, VF, BindingType::storage(true)},
             {20, F, BindingType::storage(true)},
             {21, V, tex(ViewDimension::D2, TextureSampleType::Uint)},
             {22, V, unfilterable()},
             {23, V, unfilterable()},
             {24, F, BindingType::storage(true)},
             {25, F, BindingType::storage(true)}}};
}

BindGroupLayoutDesc motion_layout_desc() {
    return {"motion",
            {{0, VF, BindingType::uniform()},
             {1, V, BindingType::storage(true)},
             {2, V, BindingType::uniform()},
             {3, V, BindingType::storage(true)}}};
}

VertexBufferLayout world_vertex_layout(int index) {
    VertexBufferLayout l;
    l.array_stride = index == 0 ? 24 : 44;
    l.attributes = {{VertexFormat::Unorm16x4, 0, 0},
                    {VertexFormat::Snorm8x4, 8, 1},
                    {VertexFormat::Float32x2, 12, 2},
                    {VertexFormat::Unorm8x4, 20, 3}};
    if (index != 0) {
        l.attributes.push_back({VertexFormat::Float32x4, 24, 4});
        l.attributes.push_back({VertexFormat::Unorm8x4, 40, 5});
    }
    return l;
}

VertexBufferLayout skid_vertex_layout() {
    VertexBufferLayout l;
    l.array_stride = 32;
    l.attributes = {{VertexFormat::Float32x3, 0, 0},
                    {VertexFormat::Float32, 12, 1},
                    {VertexFormat::Float32x2, 16, 2},
                    {VertexFormat::Float32, 24, 3},
                    {VertexFormat::Float32, 28, 4}};
    return l;
}

ColorTargetState opaque_target() { return {kHdrFormat, std::nullopt, color_writes::All}; }

ColorTargetState blended_target() {
    BlendState b;
    b.color = {BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
    b.alpha = {BlendFactor::Zero, BlendFactor::One, BlendOperation::Add};
    return {kHdrFormat, b, color_writes::All};
}

namespace {
DepthStencilState depth(bool write, DepthBiasState bias = {}) {
    DepthStencilState d;
    d.format = kDepthFormat;
    d.depth_write_enabled = write;
    d.depth_compare = CompareFunction::LessEqual;
    d.bias = bias;
    return d;
}
}  // namespace

RenderPipelineDesc world_pipeline_desc(const WorldPipelineContext& ctx, int layout_index, int kind,
                                       const ShaderModule& module) {
    RenderPipelineDesc d;
    d.label = "world";
    d.layout = ctx.layout;
    d.cache = ctx.cache;
    const bool shadow = kind == 2;
    d.vertex.stage = {module, std::string(shadow ? "shadow_vs_" : "vs_") + (layout_index == 0 ? "a" : "b"), {}};
    d.vertex.buffers = {world_vertex_layout(layout_index)};
    d.primitive.cull_mode = CullMode::None;
    d.primitive.front_face = FrontFace::Ccw;
    if (shadow) {
        d.fragment = FragmentState{{module, "shadow_fs", {}}, {}};
        d.depth_stencil = depth(true, {1, 0.75f, 0.0f});
        d.multisample.count = 1;
    } else {
        d.fragment = FragmentState{{module, "fs", {}}, {kind == 0 ? opaque_target() : blended_target()}};
        d.depth_stencil = depth(kind == 0);
        d.multisample.count = std::max(ctx.sample_count, 1u);
    }
    return d;
}

RenderPipelineDesc variant_pipeline_desc(const WorldPipelineContext& ctx, int layout_index, const ShaderModule& module) {
    RenderPipelineDesc d = world_pipeline_desc(ctx, layout_index, 0, module);
    d.label = "world variant";
    return d;
}

RenderPipelineDesc people_pipeline_desc(const PeopleContext& ctx, int kind, const PipelineCache& cache) {
    RenderPipelineDesc d;
    d.layout = ctx.layout;
    d.cache = cache;
    d.vertex.buffers = {ctx.vertices};
    d.primitive.front_face = FrontFace::Ccw;
    if (kind == 1) {
        d.label = "people shadow";
        d.vertex.stage = {ctx.module, "shadow_vs_skin", {}};
        d.fragment = FragmentState{{ctx.module, "shadow_fs", {}}, {}};
        d.primitive.cull_mode = CullMode::None;
        d.depth_stencil = depth(true, {1, 0.75f, 0.0f});
        d.multisample.count = 1;
    } else {
        d.label = "people";
        d.vertex.stage = {ctx.module, "vs_skin", {}};
        d.fragment = FragmentState{{ctx.module, "fs", {}}, {opaque_target()}};
        d.primitive.cull_mode = CullMode::Back;
        d.depth_stencil = depth(true);
        d.multisample.count = std::max(ctx.sample_count, 1u);
    }
    return d;
}

RenderPipelineDesc part_pipeline_desc(const FurnitureContext& ctx, const std::string& label,
                                      const ColorTargetState& target, bool depth_write, const PipelineCache& cache) {
    RenderPipelineDesc d;
    d.label = label;
    d.layout = ctx.layout;
    d.cache = cache;
    d.vertex.stage = {ctx.module, "vs_part", {}};
    VertexBufferLayout per_vertex{24, VertexStepMode::Vertex, {ctx.vertex_attributes[0], ctx.vertex_attributes[1]}};
    VertexBufferLayout per_instance{80, VertexStepMode::Instance, {}};
    for (std::uint32_t k = 0; k < 5; ++k) per_instance.attributes.push_back({VertexFormat::Float32x4, 16ull * k, 2 + k});
    d.vertex.buffers = {per_vertex, per_instance};
    ColorTargetState t = target;
    t.write_mask = color_writes::All;
    d.fragment = FragmentState{{ctx.module, "fs_part", {}}, {t}};
    d.primitive.front_face = FrontFace::Ccw;
    d.primitive.cull_mode = CullMode::Back;
    if (ctx.depth) {
        d.depth_stencil = depth(depth_write);
        d.depth_stencil->format = *ctx.depth;
    }
    d.multisample.count = std::max(ctx.sample_count, 1u);
    return d;
}

std::vector<BuiltinPipelineDesc> builtin_pipelines() {
    std::vector<BuiltinPipelineDesc> out;
    auto add = [&](BuiltinPipelineDesc b) { out.push_back(std::move(b)); };
    add({"sky", "sky_vs", "sky_fs", false, false, false, false, {}, false, false});
    add({"grass", "vs_grass", "fs_grass", false, false, false, true, {}, false, false});
    add({"crops", "vs_crop", "fs_crop", false, false, false, true, {}, false, false});
    add({"crop fields", "vs_crop_mid", "fs_crop_mid", false, false, false, true, {}, false, false});
    add({"skid marks", "vs_skid", "fs_skid", true, false, true, false, {-48, -4.0f, 0.0f}, false, false});
    add({"sky panorama bake", "sky_pano_vs", "sky_pano_bake_fs", false, false, false, std::nullopt, {}, true, false});
    add({"sky panorama", "sky_vs", "sky_pano_fs", false, false, false, false, {}, false, false});
    add({"env sky", "env_vs", "env_fs", false, false, false, std::nullopt, {}, true, false});
    add({"vehicle motion", "motion_vs", "motion_fs", false, true, false, false, {-8, -1.0f, 0.0f}, true, true});
    return out;
}

RenderPipelineDesc builtin_pipeline_desc(const BuiltinPipelineDesc& b, const PipelineLayout& layout,
                                         const ShaderModule& module, std::uint32_t sample_count,
                                         const PipelineCache& cache) {
    RenderPipelineDesc d;
    d.label = b.label;
    d.layout = layout;
    d.cache = cache;
    d.vertex.stage = {module, b.vs, {}};
    if (b.skid_buffer) d.vertex.buffers = {skid_vertex_layout()};
    if (b.layout_a) d.vertex.buffers = {world_vertex_layout(0)};
    d.fragment = FragmentState{{module, b.fs, {}}, {b.blended ? blended_target() : opaque_target()}};
    if (b.depth_write) d.depth_stencil = depth(*b.depth_write, b.bias);
    d.multisample.count = b.single_sample ? 1 : std::max(sample_count, 1u);
    return d;
}

std::uint32_t group_mask(std::uint32_t index) {
    static constexpr std::uint32_t masks[11] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 1024};
    return index < 11 ? masks[index] : 0;
}

std::optional<VariantPlan> make_variant_plan(const std::vector<PlanMaterial>& materials, bool phone,
                                             bool desk_variants, bool solid_walls_trick, std::uint32_t sample_count) {
    const bool on = phone || desk_variants;
    if (!on) return std::nullopt;
    VariantPlan plan;
    plan.group_count = 11;
    plan.phone = phone;
    plan.solid_walls = !phone && solid_walls_trick;
    plan.sample_count = sample_count;
    bool any = false;
    for (const PlanMaterial& m : materials) {
        if (m.skip || m.texture_id == "engine:house_trim") continue;
        const std::uint32_t i = m.variant_group < 11 ? m.variant_group : 0;
        plan.flags[2 * i + (m.layout_b ? 1 : 0)] = true;
        plan.flags[2 * i] = true;
        any = true;
    }
    if (!any) return std::nullopt;
    return plan;
}

std::string variant_module_source(std::uint32_t group_index, bool phone, bool solid_walls, bool skip_cuts) {
    if (skip_cuts) return world_source_for(group_mask(group_index), phone, true, false);
    if (group_index == 1 && solid_walls) return world_source_for(1, phone, true, false);
    return world_source_for(group_mask(group_index), phone, false, false);
}

}  // namespace dv::render
