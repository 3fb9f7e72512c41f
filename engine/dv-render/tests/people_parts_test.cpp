#include "dv-gpu/headless.hpp"
#include "dv-render/gpu.hpp"
#include "dv-render/shaders.hpp"
#include "dv-render/world_pipelines.hpp"

#include <gtest/gtest.h>

namespace dv::render {
namespace {

using gpu::VertexFormat;

struct Device {
    gpu::Instance inst = gpu::create_headless_instance();
    gpu::Device dev = *inst.request_adapter()->request_device({});
    gpu::PipelineLayout world = dev.create_pipeline_layout({"world",
                                                            {dev.create_bind_group_layout(frame_layout_desc()),
                                                             dev.create_bind_group_layout(material_layout_desc()),
                                                             dev.create_bind_group_layout(world_layout_desc())}});
};

// A character vertex as the skinning entry points read it (position, normal, uv, colour, joints,
// weights); the uv is widened to floats for the fixture.
gpu::VertexBufferLayout character_vertices() {
    return {36,
            gpu::VertexStepMode::Vertex,
            {{VertexFormat::Float32x3, 0, 0},
             {VertexFormat::Snorm8x4, 12, 1},
             {VertexFormat::Float32x2, 16, 2},
             {VertexFormat::Unorm8x4, 24, 3},
             {VertexFormat::Uint8x4, 28, 4},
             {VertexFormat::Unorm8x4, 32, 5}}};
}

TEST(PeoplePipelines, ColourAndShadowOnTheSkinModule) {
    struct Case {
        int kind;
        std::uint32_t samples;
        const char* label;
        const char* vs;
        const char* fs;
        gpu::CullMode cull;
        std::int32_t bias;
        std::uint32_t expected_samples;
        std::size_t targets;
    };
    const Case cases[] = {
        {0, 4, "people", "vs_skin", "fs", gpu::CullMode::Back, 0, 4, 1},
        {0, 0, "people", "vs_skin", "fs", gpu::CullMode::Back, 0, 1, 1},
        {1, 4, "people shadow", "shadow_vs_skin", "shadow_fs", gpu::CullMode::None, 1, 1, 0},
    };
    Device d;
    auto module = d.dev.create_shader_module({"people", skin_source()});
    d.dev.push_error_scope(gpu::ErrorFilter::Validation);
    for (const Case& c : cases) {
        PeopleContext ctx{d.world, module, character_vertices(), c.samples};
        auto p = create_people_pipeline(d.dev, ctx, c.kind);
        ASSERT_TRUE(p && p->valid) << c.label;
        const auto& desc = p->desc;
        EXPECT_EQ(desc.label, c.label);
        EXPECT_EQ(desc.vertex.stage.entry_point, c.vs);
        EXPECT_EQ(desc.fragment->stage.entry_point, c.fs);
        EXPECT_EQ(desc.primitive.cull_mode, c.cull) << c.label;
        ASSERT_TRUE(desc.depth_stencil.has_value());
        EXPECT_TRUE(desc.depth_stencil->depth_write_enabled);
        EXPECT_EQ(desc.depth_stencil->depth_compare, gpu::CompareFunction::LessEqual);
        EXPECT_EQ(desc.depth_stencil->bias.constant, c.bias) << c.label;
        EXPECT_EQ(desc.depth_stencil->bias.slope_scale, c.bias ? 0.75f : 0.0f) << c.label;
        EXPECT_EQ(desc.multisample.count, c.expected_samples) << c.label;
        ASSERT_EQ(desc.fragment->targets.size(), c.targets);
        if (c.targets) {
            EXPECT_EQ(desc.fragment->targets[0]->format, gpu::TextureFormat::Rgba16Float);
            EXPECT_FALSE(desc.fragment->targets[0]->blend.has_value());
        }
    }
    auto e = d.dev.pop_error_scope();
    ASSERT_TRUE(e && !*e) << (*e)->message;
}

// A furniture part module as the furniture renderer would give it: two per-vertex inputs and the
// five instance columns.
constexpr const char* kPartShader = R"WGSL(
struct PartIn {
  @location(0) pos: vec3<f32>,
  @location(1) nrm: vec4<f32>,
  @location(2) m0: vec4<f32>,
  @location(3) m1: vec4<f32>,
  @location(4) m2: vec4<f32>,
  @location(5) m3: vec4<f32>,
  @location(6) color: vec4<f32>,
}
struct PartOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) color: vec4<f32>,
}
@vertex
fn vs_part(v: PartIn) -> PartOut {
  var o: PartOut;
  o.clip = mat4x4<f32>(v.m0, v.m1, v.m2, v.m3) * vec4<f32>(v.pos, 1.0) + v.nrm * 0.0;
  o.color = v.color;
  return o;
}
@fragment
fn fs_part(i: PartOut) -> @location(0) vec4<f32> {
  return i.color;
}
)WGSL";

TEST(FurniturePartPipelines, OpaqueAndGlassWithAndWithoutDepth) {
    Device d;
    auto layout = d.dev.create_pipeline_layout({"furniture parts", {}});
    auto module = d.dev.create_shader_module({"furniture parts", kPartShader});
    const std::array<gpu::VertexAttribute, 2> attrs = {
        gpu::VertexAttribute{VertexFormat::Float32x3, 0, 0}, gpu::VertexAttribute{VertexFormat::Snorm8x4, 12, 1}};
    gpu::BlendState glass{{gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::OneMinusSrcAlpha},
                          {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha}};
    struct Case {
        const char* label;
        std::optional<gpu::BlendState> blend;
        bool depth_write;
        std::optional<gpu::TextureFormat> depth;
        std::uint32_t samples;
    };
    const Case cases[] = {
        {"furniture parts", std::nullopt, true, gpu::TextureFormat::Depth32Float, 4},
        {"furniture glass", glass, false, gpu::TextureFormat::Depth32Float, 4},
        {"furniture parts", std::nullopt, true, std::nullopt, 0},
    };
    d.dev.push_error_scope(gpu::ErrorFilter::Validation);
    for (const Case& c : cases) {
        FurnitureContext ctx{layout, module, attrs, c.depth, c.samples};
        auto p = create_part_pipeline(d.dev, ctx, c.label, {gpu::TextureFormat::Rgba16Float, c.blend, 0}, c.depth_write);
        ASSERT_TRUE(p && p->valid) << c.label;
        const auto& desc = p->desc;
        EXPECT_EQ(desc.label, c.label);
        ASSERT_EQ(desc.vertex.buffers.size(), 2u);
        EXPECT_EQ(desc.vertex.buffers[0].array_stride, 24u);
        EXPECT_EQ(desc.vertex.buffers[0].step_mode, gpu::VertexStepMode::Vertex);
        EXPECT_EQ(desc.vertex.buffers[1].array_stride, 80u);
        EXPECT_EQ(desc.vertex.buffers[1].step_mode, gpu::VertexStepMode::Instance);
        EXPECT_EQ(desc.vertex.buffers[1].attributes.size(), 5u);
        EXPECT_EQ(desc.fragment->targets[0]->write_mask, gpu::color_writes::All);  // whatever the caller's mask
        EXPECT_EQ(desc.fragment->targets[0]->blend.has_value(), c.blend.has_value());
        EXPECT_EQ(desc.primitive.cull_mode, gpu::CullMode::Back);
        EXPECT_EQ(desc.multisample.count, std::max(c.samples, 1u));
        ASSERT_EQ(desc.depth_stencil.has_value(), c.depth.has_value()) << c.label;
        if (c.depth) {
            EXPECT_EQ(desc.depth_stencil->depth_write_enabled, c.depth_write) << c.label;
            EXPECT_EQ(desc.depth_stencil->depth_compare, gpu::CompareFunction::LessEqual);
        }
    }
    auto e = d.dev.pop_error_scope();
    ASSERT_TRUE(e && !*e) << (*e)->message;

    // A module that reads an instance input the layout does not give fails validation.
    std::string wrong = kPartShader;
    wrong.replace(wrong.find("@location(6) color"), 18, "@location(7) color");
    auto bad_module = d.dev.create_shader_module({"furniture parts", wrong});
    d.dev.push_error_scope(gpu::ErrorFilter::Validation);
    create_part_pipeline(d.dev, {layout, bad_module, attrs, std::nullopt, 1}, "furniture parts",
                         {gpu::TextureFormat::Rgba16Float, std::nullopt, 15}, true);
    auto bad = d.dev.pop_error_scope();
    ASSERT_TRUE(bad && *bad);
}

}  // namespace
}  // namespace dv::render
