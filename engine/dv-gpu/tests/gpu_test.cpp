#include "dv-gpu/gpu.hpp"
#include "dv-gpu/headless.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace dv::gpu {
namespace {

Device make_device(Features extra = {}, Limits limits = {}) {
    Instance inst = create_headless_instance();
    auto adapter = inst.request_adapter();
    DeviceDesc d;
    d.required_features = extra;
    d.required_limits = limits;
    auto dev = adapter->request_device(d);
    EXPECT_TRUE(dev.has_value());
    return *dev;
}

// The error one call reports through a validation scope; empty when it reports none.
std::string scope_error(Device& dev, const std::function<void()>& call) {
    dev.push_error_scope(ErrorFilter::Validation);
    call();
    auto e = dev.pop_error_scope();
    EXPECT_TRUE(e.has_value());
    return (e && *e) ? (*e)->message : std::string();
}

const char* kShader = R"(
struct Frame { pv: mat4x4<f32>, tint: vec4<f32> }
@group(0) @binding(0) var<uniform> frame: Frame;
@group(0) @binding(1) var albedo: texture_2d<f32>;
@group(0) @binding(2) var samp: sampler;
@group(1) @binding(0) var<storage, read> extra: array<vec4<f32>>;
override GAIN: f32 = 1.0;
struct VIn { @location(0) pos: vec3<f32>, @location(1) uv: vec2<f32> }
struct VOut { @builtin(position) clip: vec4<f32>, @location(0) uv: vec2<f32> }
fn helper(v: vec4<f32>) -> vec4<f32> { return v * frame.tint * GAIN; }
@vertex fn vs(in: VIn) -> VOut { var o: VOut; o.clip = frame.pv * vec4<f32>(in.pos, 1.0); o.uv = in.uv; return o; }
@fragment fn fs(in: VOut) -> @location(0) vec4<f32> { return helper(textureSample(albedo, samp, in.uv)); }
@fragment fn fs_extra(in: VOut) -> @location(0) vec4<f32> { return extra[0]; }
@vertex fn vs_uint(@location(0) id: vec4<u32>) -> @builtin(position) vec4<f32> { return vec4<f32>(id); }
)";

struct Fixture {
    Device dev = make_device();
    BindGroupLayout group0 = dev.create_bind_group_layout(
        {"g0",
         {{0, stage::Vertex | stage::Fragment, BindingType::uniform()},
          {1, stage::Fragment, BindingType::texture(ViewDimension::D2, TextureSampleType::Float)},
          {2, stage::Fragment, BindingType::sampler_of(SamplerBindingType::Filtering)}}});
    PipelineLayout layout = dev.create_pipeline_layout({"one group", {group0}});
    ShaderModule module = dev.create_shader_module({"test", kShader});

    RenderPipelineDesc pipeline() const {
        RenderPipelineDesc d;
        d.label = "p";
        d.layout = layout;
        d.vertex.stage = {module, "vs", {}};
        d.vertex.buffers = {{20, VertexStepMode::Vertex,
                             {{VertexFormat::Float32x3, 0, 0}, {VertexFormat::Float32x2, 12, 1}}}};
        d.fragment = FragmentState{{module, "fs", {}}, {ColorTargetState{TextureFormat::Rgba16Float, std::nullopt, color_writes::All}}};
        d.depth_stencil = DepthStencilState{};
        return d;
    }
};

TEST(GpuLayer, InvalidDescriptorsReportWebGpuErrors) {
    Fixture f;
    Device& dev = f.dev;
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* error;  // a part of the expected message
    };
    const Case cases[] = {
        {"buffer too large", [&] { dev.create_buffer({"big", dev.limits().max_buffer_size + 1, buffer_usage::Vertex}); },
         "exceeds the max buffer size limit"},
        {"buffer without usage", [&] { dev.create_buffer({"none", 16, 0}); }, "Buffer usages must not be 0"},
        {"map read with vertex", [&] { dev.create_buffer({"m", 16, buffer_usage::MapRead | buffer_usage::Vertex}); },
         "may only be combined with CopyDst"},
        {"mapped at creation, odd size", [&] { dev.create_buffer({"o", 6, buffer_usage::CopySrc, true}); },
         "not a multiple of 4"},
        {"texture over the 2D limit",
         [&] { dev.create_texture({"t", {8193, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, texture_usage::TextureBinding, {}}); },
         "exceeds the maximum 2D texture dimension"},
        {"too many mips",
         [&] { dev.create_texture({"t", {4, 4, 1}, 4, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, texture_usage::TextureBinding, {}}); },
         "mip level count (4) exceeds the maximum (3)"},
        {"too many layers",
         [&] { dev.create_texture({"t", {4, 4, 257}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, texture_usage::TextureBinding, {}}); },
         "exceeds the maximum texture array layers"},
        {"compressed without feature",
         [&] { dev.create_texture({"t", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Bc7RgbaUnorm, texture_usage::TextureBinding, {}}); },
         "requires the feature texture-compression-bc"},
        {"multisampled without attachment usage",
         [&] { dev.create_texture({"t", {4, 4, 1}, 1, 4, TextureDimension::D2, TextureFormat::Rgba8Unorm, texture_usage::TextureBinding, {}}); },
         "needs the RenderAttachment usage"},
        {"cube view of 4 layers",
         [&] {
             auto t = dev.create_texture({"t", {4, 4, 4}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, texture_usage::TextureBinding, {}});
             TextureViewDesc v;
             v.dimension = ViewDimension::Cube;
             dev.create_view(t, v);
         },
         "A cube view covers exactly 6 layers"},
        {"view mip range past the end",
         [&] {
             auto t = dev.create_texture({"t", {8, 8, 1}, 2, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, texture_usage::TextureBinding, {}});
             TextureViewDesc v;
             v.base_mip_level = 1;
             v.mip_level_count = 2;
             dev.create_view(t, v);
         },
         "Mip range [1, 3) exceeds the texture's 2 levels"},
        {"17 sampled textures in one stage",
         [&] {
             BindGroupLayoutDesc d;
             for (std::uint32_t i = 0; i < 17; ++i)
                 d.entries.push_back({i, stage::Fragment, BindingType::texture(ViewDimension::D2, TextureSampleType::Float)});
             dev.create_bind_group_layout(d);
         },
         "number of sampled textures (17) in the fragment stage exceeds the maximum per-stage limit (16)"},
        {"bind group offset not aligned",
         [&] {
             auto l = dev.create_bind_group_layout({"u", {{0, stage::Vertex, BindingType::uniform()}}});
             auto b = dev.create_buffer({"u", 512, buffer_usage::Uniform});
             dev.create_bind_group({"g", l, {{0, b, 16, 64, nullptr, nullptr}}});
         },
         "is not a multiple of the offset alignment (256)"},
        {"bind group with a vertex buffer as uniform",
         [&] {
             auto l = dev.create_bind_group_layout({"u", {{0, stage::Vertex, BindingType::uniform()}}});
             auto b = dev.create_buffer({"v", 64, buffer_usage::Vertex});
             dev.create_bind_group({"g", l, {{0, b, 0, std::nullopt, nullptr, nullptr}}});
         },
         "lacks the Uniform usage"},
        {"bind group missing an entry",
         [&] { dev.create_bind_group({"g", f.group0, {}}); },
         "does not match the number of entries in the layout (3)"},
        {"depth texture in a float binding",
         [&] {
             auto l = dev.create_bind_group_layout({"t", {{0, stage::Fragment, BindingType::texture(ViewDimension::D2, TextureSampleType::Uint)}}});
             auto t = dev.create_texture({"d", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Depth32Float, texture_usage::TextureBinding, {}});
             dev.create_bind_group({"g", l, {{0, nullptr, 0, std::nullopt, dev.create_view(t), nullptr}}});
         },
         "not compatible with the layout's sample type"},
        {"write_buffer out of range",
         [&] {
             auto b = dev.create_buffer({"w", 16, buffer_usage::CopyDst});
             std::vector<std::uint8_t> data(8);
             dev.queue().write_buffer(b, 12, data);
         },
         "write range [12, 20) exceeds the size"},
        {"write_buffer unaligned",
         [&] {
             auto b = dev.create_buffer({"w", 16, buffer_usage::CopyDst});
             std::vector<std::uint8_t> data(3);
             dev.queue().write_buffer(b, 0, data);
         },
         "is not a multiple of 4"},
        {"copy rows not aligned to 256",
         [&] {
             auto t = dev.create_texture({"t", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, texture_usage::CopyDst, {}});
             auto b = dev.create_buffer({"s", 1024, buffer_usage::CopySrc});
             auto enc = dev.create_command_encoder();
             enc.copy_buffer_to_texture(b, {0, 16, 4}, {t}, {4, 4, 1});
             enc.finish();
         },
         "bytesPerRow (16) is not a multiple of 256"},
        {"pipeline: missing vertex input",
         [&] {
             auto d = f.pipeline();
             d.vertex.buffers[0].attributes.pop_back();
             dev.create_render_pipeline(d);
         },
         "Vertex input at location 1 of entry point \"vs\" is not provided"},
        {"pipeline: binding not in the layout",
         [&] {
             auto d = f.pipeline();
             d.fragment->stage.entry_point = "fs_extra";
             dev.create_render_pipeline(d);
         },
         "(group 1, binding 0) \"extra\" used by fragment entry point \"fs_extra\" is not present in the pipeline layout"},
        {"pipeline: unknown entry point",
         [&] {
             auto d = f.pipeline();
             d.vertex.stage.entry_point = "vs_missing";
             dev.create_render_pipeline(d);
         },
         "Entry point \"vs_missing\" doesn't exist"},
        {"storage texture: writable in the vertex stage",
         [&] {
             dev.create_bind_group_layout(
                 {"st", {{0, stage::Vertex, BindingType::storage_texture(TextureFormat::Rgba8Unorm, StorageTextureAccess::WriteOnly)}}});
         },
         "writable storage textures are not allowed in the vertex stage"},
        {"storage texture: not a storage format",
         [&] {
             dev.create_texture({"t", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8UnormSrgb,
                                 texture_usage::StorageBinding, {}});
         },
         "Format rgba8unorm-srgb does not support the StorageBinding usage"},
        {"storage texture: view format differs from the layout",
         [&] {
             auto l = dev.create_bind_group_layout(
                 {"st", {{0, stage::Compute, BindingType::storage_texture(TextureFormat::R32Float, StorageTextureAccess::WriteOnly)}}});
             auto t = dev.create_texture({"t", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                          texture_usage::StorageBinding, {}});
             dev.create_bind_group({"g", l, {{0, nullptr, 0, std::nullopt, dev.create_view(t), nullptr}}});
         },
         "the view format rgba8unorm does not match the layout's format r32float"},
        {"storage texture: texture without the usage",
         [&] {
             auto l = dev.create_bind_group_layout(
                 {"st", {{0, stage::Compute, BindingType::storage_texture(TextureFormat::Rgba8Unorm, StorageTextureAccess::WriteOnly)}}});
             auto t = dev.create_texture({"t", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                          texture_usage::TextureBinding, {}});
             dev.create_bind_group({"g", l, {{0, nullptr, 0, std::nullopt, dev.create_view(t), nullptr}}});
         },
         "the texture lacks the StorageBinding usage"},
        {"storage texture: shader format differs from the layout",
         [&] {
             auto m = dev.create_shader_module(
                 {"cs", "@group(0) @binding(0) var img: texture_storage_2d<r32float, write>;\n"
                        "@compute @workgroup_size(1) fn main() { textureStore(img, vec2i(0), vec4f(1.0)); }"});
             auto l = dev.create_bind_group_layout(
                 {"st", {{0, stage::Compute, BindingType::storage_texture(TextureFormat::Rgba8Unorm, StorageTextureAccess::WriteOnly)}}});
             dev.create_compute_pipeline({"c", dev.create_pipeline_layout({"pl", {l}}), {m, "main", {}}, nullptr});
         },
         "has the format r32float in the shader but rgba8unorm in the bind group layout"},
        {"pipeline: override without a value",
         [&] {
             auto m = dev.create_shader_module(
                 {"cs", "override N: u32;\n@compute @workgroup_size(N) fn main() {}"});
             dev.create_compute_pipeline({"c", dev.create_pipeline_layout({"pl", {}}), {m, "main", {}}, nullptr});
         },
         "Pipeline overridable constant \"N\" is not set and has no default."},
        {"scissor outside the target",
         [&] {
             auto t = dev.create_texture({"t", {16, 8, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                          texture_usage::RenderAttachment, {}});
             auto enc = dev.create_command_encoder();
             RenderPassDesc rp;
             rp.color_attachments.push_back(RenderPassColorAttachment{dev.create_view(t), nullptr, LoadOp::Clear, StoreOp::Store, {}});
             auto p = enc.begin_render_pass(rp);
             p.set_scissor_rect(8, 0, 8, 8);  // fits exactly
             p.set_scissor_rect(8, 4, 8, 5);
             p.end();
             enc.finish();
         },
         "Scissor rect (x: 8, y: 4, width: 8, height: 5) is not contained in the render target (16 x 8)."},
        {"pipeline: unknown override",
         [&] {
             auto d = f.pipeline();
             d.fragment->stage.constants = {{"LOSS", 2.0}};
             dev.create_render_pipeline(d);
         },
         "constant \"LOSS\" not found"},
        {"pipeline: float attribute into a uint input",
         [&] {
             auto d = f.pipeline();
             d.vertex.stage.entry_point = "vs_uint";
             d.vertex.buffers = {{16, VertexStepMode::Vertex, {{VertexFormat::Float32x4, 0, 0}}}};
             d.fragment.reset();
             dev.create_render_pipeline(d);
         },
         "base type that does not match"},
        {"pipeline: attribute past the stride",
         [&] {
             auto d = f.pipeline();
             d.vertex.buffers[0].array_stride = 16;
             dev.create_render_pipeline(d);
         },
         "does not fit in the array stride (16)"},
        {"pipeline: blending a non-blendable format",
         [&] {
             auto d = f.pipeline();
             d.fragment->targets[0] = ColorTargetState{TextureFormat::R32Float, BlendState{}};
             dev.create_render_pipeline(d);
         },
         "is not blendable"},
        {"pipeline: uniform binding visible to the vertex stage only",
         [&] {
             auto g = dev.create_bind_group_layout(
                 {"g0",
                  {{0, stage::Vertex, BindingType::uniform()},
                   {1, stage::Fragment, BindingType::texture(ViewDimension::D2, TextureSampleType::Float)},
                   {2, stage::Fragment, BindingType::sampler_of(SamplerBindingType::Filtering)}}});
             auto d = f.pipeline();
             d.layout = dev.create_pipeline_layout({"l", {g}});
             dev.create_render_pipeline(d);
         },
         "is not visible to the fragment stage"},
        {"query set without timestamp feature", [&] { dev.create_query_set({"q", QueryType::Timestamp, 4}); },
         "need the feature timestamp-query"},
    };
    for (const Case& c : cases) {
        const std::string e = scope_error(dev, c.call);
        EXPECT_NE(e.find(c.error), std::string::npos) << c.name << ": got \"" << e << "\"";
    }
    // The fixture's own pipeline is valid.
    EXPECT_EQ(scope_error(dev, [&] { dev.create_render_pipeline(f.pipeline()); }), "");
}

TEST(GpuLayer, BytesRoundTripThroughBuffersAndTextures) {
    Device dev = make_device();
    Queue q = dev.queue();
    std::vector<std::uint8_t> pixels(8 * 4 * 4);
    std::iota(pixels.begin(), pixels.end(), 0);
    dev.push_error_scope(ErrorFilter::Validation);
    auto tex = dev.create_texture({"t", {8, 4, 2}, 2, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                   texture_usage::CopyDst | texture_usage::CopySrc, {}});
    // Layer 1 of level 0, written by the queue with tight rows.
    q.write_texture({tex, 0, 0, 0, 1}, pixels, {0, 32, 4}, {8, 4, 1});
    auto staging = dev.create_buffer({"staging", 256 * 4, buffer_usage::CopySrc | buffer_usage::CopyDst});
    auto readback = dev.create_buffer({"readback", 256 * 4, buffer_usage::MapRead | buffer_usage::CopyDst});
    auto other = dev.create_texture({"u", {8, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                     texture_usage::CopyDst | texture_usage::CopySrc, {}});
    auto enc = dev.create_command_encoder();
    enc.copy_texture_to_texture({tex, 0, 0, 0, 1}, {other}, {8, 4, 1});
    enc.copy_texture_to_buffer({other}, staging, {0, 256, 4}, {8, 4, 1});
    enc.copy_buffer_to_buffer(staging, 0, readback, 0, 256 * 4);
    auto cb = enc.finish();
    q.submit(std::span(&cb, 1));
    bool mapped = false;
    dev.map_async(readback, MapMode::Read, 0, 256 * 4, [&](MapStatus s) { mapped = s == MapStatus::Success; });
    EXPECT_FALSE(mapped);
    dev.poll();
    ASSERT_TRUE(mapped);
    auto range = dev.mapped_range(readback, 0, 256 * 4);
    ASSERT_EQ(range.size(), 1024u);
    for (int row = 0; row < 4; ++row)
        for (int i = 0; i < 32; ++i) ASSERT_EQ(range[row * 256 + i], pixels[row * 32 + i]) << row << "," << i;
    dev.unmap(readback);
    auto e = dev.pop_error_scope();
    ASSERT_TRUE(e.has_value());
    EXPECT_FALSE(e->has_value()) << (*e)->message;
    // A second submission of the same commands is refused.
    EXPECT_NE(scope_error(dev, [&] { q.submit(std::span(&cb, 1)); }).find("already submitted"), std::string::npos);
}

TEST(GpuLayer, RenderPassClearsAndCountsDraws) {
    Fixture f;
    Device& dev = f.dev;
    auto color = dev.create_texture({"c", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba16Float,
                                     texture_usage::RenderAttachment | texture_usage::CopySrc, {}});
    auto depth = dev.create_texture({"d", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Depth32Float,
                                     texture_usage::RenderAttachment | texture_usage::CopySrc, {}});
    auto pipe = dev.create_render_pipeline(f.pipeline());
    auto ubo = dev.create_buffer({"frame", 80, buffer_usage::Uniform});
    auto albedo = dev.create_texture({"a", {1, 1, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, texture_usage::TextureBinding, {}});
    auto samp = dev.create_sampler({});
    auto group = dev.create_bind_group({"g", f.group0,
                                        {{0, ubo, 0, std::nullopt, nullptr, nullptr},
                                         {1, nullptr, 0, std::nullopt, dev.create_view(albedo), nullptr},
                                         {2, nullptr, 0, std::nullopt, nullptr, samp}}});
    auto vbo = dev.create_buffer({"v", 20 * 3, buffer_usage::Vertex});
    dev.push_error_scope(ErrorFilter::Validation);
    auto enc = dev.create_command_encoder();
    RenderPassDesc rp;
    rp.color_attachments.push_back(RenderPassColorAttachment{dev.create_view(color), nullptr, LoadOp::Clear, StoreOp::Store, {1.0, 0.5, 0.0, 1.0}});
    rp.depth_stencil_attachment = RenderPassDepthAttachment{dev.create_view(depth)};
    {
        auto pass = enc.begin_render_pass(rp);
        pass.set_pipeline(pipe);
        pass.set_bind_group(0, group);
        pass.set_vertex_buffer(0, vbo);
        pass.draw(3);
        pass.draw(3, 2);
        pass.end();
    }
    auto cb = enc.finish();
    dev.queue().submit(std::span(&cb, 1));
    auto e = dev.pop_error_scope();
    ASSERT_TRUE(e && !*e) << (*e)->message;
    EXPECT_EQ(dev.counters().draws, 2u);
    // Read the cleared colour back: half floats 1.0, 0.5, 0.0, 1.0.
    auto rb = dev.create_buffer({"rb", 256 * 4, buffer_usage::MapRead | buffer_usage::CopyDst});
    auto enc2 = dev.create_command_encoder();
    enc2.copy_texture_to_buffer({color}, rb, {0, 256, 4}, {4, 4, 1});
    auto cb2 = enc2.finish();
    dev.queue().submit(std::span(&cb2, 1));
    dev.map_async(rb, MapMode::Read, 0, 1024, nullptr);
    dev.poll();
    auto r = dev.mapped_range(rb, 0, 1024);
    const std::uint8_t want[8] = {0x00, 0x3c, 0x00, 0x38, 0x00, 0x00, 0x00, 0x3c};
    EXPECT_TRUE(std::equal(want, want + 8, r.begin()));

    // A draw past the vertex buffer and a draw without a bind group are encoding errors.
    const std::string over = scope_error(dev, [&] {
        auto enc3 = dev.create_command_encoder();
        auto pass = enc3.begin_render_pass(rp);
        pass.set_pipeline(pipe);
        pass.set_bind_group(0, group);
        pass.set_vertex_buffer(0, vbo);
        pass.draw(4);
        pass.end();
        enc3.finish();
    });
    EXPECT_NE(over.find("requires a larger buffer (80) than the bound buffer size (60)"), std::string::npos) << over;
    const std::string nogroup = scope_error(dev, [&] {
        auto enc3 = dev.create_command_encoder();
        auto pass = enc3.begin_render_pass(rp);
        pass.set_pipeline(pipe);
        pass.set_vertex_buffer(0, vbo);
        pass.draw(3);
        pass.end();
        enc3.finish();
    });
    EXPECT_NE(nogroup.find("No bind group set at index 0"), std::string::npos) << nogroup;
    // A pipeline drawing into another format than the pass.
    const std::string mismatch = scope_error(dev, [&] {
        auto d = f.pipeline();
        d.fragment->targets[0]->format = TextureFormat::Rgba8Unorm;
        auto p2 = dev.create_render_pipeline(d);
        auto enc3 = dev.create_command_encoder();
        auto pass = enc3.begin_render_pass(rp);
        pass.set_pipeline(p2);
        pass.end();
        enc3.finish();
    });
    EXPECT_NE(mismatch.find("is not compatible with the render pass"), std::string::npos) << mismatch;
    // Bundles recorded for the pass's attachments replay their draws.
    auto be = dev.create_render_bundle_encoder({"b", {TextureFormat::Rgba16Float}, TextureFormat::Depth32Float, 1});
    be.set_pipeline(pipe);
    be.set_bind_group(0, group);
    be.set_vertex_buffer(0, vbo);
    be.draw(3);
    auto bundle = be.finish();
    const std::uint64_t before = dev.counters().draws;
    EXPECT_EQ(scope_error(dev, [&] {
                  auto enc3 = dev.create_command_encoder();
                  auto pass = enc3.begin_render_pass(rp);
                  pass.execute_bundles(std::span(&bundle, 1));
                  pass.end();
                  auto c = enc3.finish();
                  dev.queue().submit(std::span(&c, 1));
              }),
              "");
    EXPECT_EQ(dev.counters().draws, before + 1);
}

TEST(GpuLayer, ErrorScopesNestAndUncapturedErrorsReachTheCallback) {
    Device dev = make_device();
    std::vector<std::string> uncaptured;
    dev.set_uncaptured_error_callback([&](const Error& e) { uncaptured.push_back(e.message); });
    dev.push_error_scope(ErrorFilter::Validation);
    dev.push_error_scope(ErrorFilter::OutOfMemory);
    dev.create_buffer({"a", 16, 0});  // validation: skips the out-of-memory scope
    dev.create_buffer({"b", 16, 0});  // the scope keeps only the first
    auto oom = dev.pop_error_scope();
    ASSERT_TRUE(oom.has_value());
    EXPECT_FALSE(oom->has_value());
    auto val = dev.pop_error_scope();
    ASSERT_TRUE(val && *val);
    EXPECT_NE((*val)->message.find("[Buffer \"a\"]"), std::string::npos);
    EXPECT_FALSE(dev.pop_error_scope().has_value());
    dev.create_buffer({"c", 16, 0});
    ASSERT_EQ(uncaptured.size(), 1u);
}

TEST(GpuLayer, DeviceRefusalLimitsAndLoss) {
    HeadlessAdapter weak = default_headless_adapter();
    weak.info.name = "weak";
    weak.info.device_type = DeviceType::IntegratedGpu;
    weak.features = {};
    weak.limits.max_texture_dimension_2d = 4096;
    HeadlessAdapter refusing = default_headless_adapter();
    refusing.refuse_device = "device creation refused";
    Instance inst = create_headless_instance({{weak, refusing}});
    auto adapters = inst.enumerate_adapters();
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(inst.request_adapter(true)->info().name, "Dravena headless");
    EXPECT_EQ(inst.request_adapter(false)->info().name, "weak");

    DeviceDesc want;
    want.required_features.insert(Feature::TextureCompressionBc);
    EXPECT_EQ(adapters[0].request_device(want).error(), "Unsupported features were requested: texture-compression-bc");
    DeviceDesc big;
    big.required_limits.max_texture_dimension_2d = 8192;
    EXPECT_NE(adapters[0].request_device(big).error().find("max_texture_dimension_2d"), std::string::npos);
    EXPECT_EQ(adapters[1].request_device({}).error(), "device creation refused");

    DeviceDesc ok;
    ok.required_limits.max_texture_dimension_2d = 4096;
    auto dev = adapters[0].request_device(ok);
    ASSERT_TRUE(dev.has_value());
    std::vector<std::pair<DeviceLostReason, std::string>> lost;
    dev->set_device_lost_callback([&](DeviceLostReason r, const std::string& m) { lost.emplace_back(r, m); });
    headless_lose_device(*dev, "driver reset");
    headless_lose_device(*dev, "again");
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].first, DeviceLostReason::Unknown);
    EXPECT_EQ(lost[0].second, "driver reset");
    // A lost device creates invalid objects without reporting errors.
    EXPECT_EQ(scope_error(*dev, [&] { EXPECT_FALSE(dev->create_buffer({"x", 16, 0})->valid); }), "");
}

TEST(GpuLayer, SurfacesReportAcquireOutcomes) {
    Instance inst = create_headless_instance();
    Device dev = *inst.request_adapter()->request_device({});
    auto surface = inst.create_surface({640, 360, 0});
    ASSERT_TRUE(surface.has_value());
    EXPECT_EQ(surface->get_current_texture().status, SurfaceStatus::Outdated);  // not configured
    EXPECT_FALSE(surface->configure(dev, {TextureFormat::R32Float, texture_usage::RenderAttachment, 640, 360, PresentMode::Fifo, {}}).has_value());
    ASSERT_TRUE(surface->configure(dev, {TextureFormat::Bgra8Unorm, texture_usage::RenderAttachment, 640, 360, PresentMode::Fifo, {}}).has_value());
    auto frame = surface->get_current_texture();
    ASSERT_EQ(frame.status, SurfaceStatus::Success);
    EXPECT_EQ(frame.texture->desc.size.width, 640u);
    EXPECT_TRUE(surface->present().has_value());
    EXPECT_FALSE(surface->present().has_value());  // nothing acquired
    headless_resize_surface(*surface, 800, 600);
    EXPECT_EQ(surface->get_current_texture().status, SurfaceStatus::Outdated);
    ASSERT_TRUE(surface->configure(dev, {TextureFormat::Bgra8Unorm, texture_usage::RenderAttachment, 800, 600, PresentMode::Fifo, {}}).has_value());
    EXPECT_EQ(surface->get_current_texture().status, SurfaceStatus::Success);
    headless_set_acquire_status(*surface, SurfaceStatus::Timeout);
    EXPECT_EQ(surface->get_current_texture().status, SurfaceStatus::Timeout);
    headless_lose_device(dev, "gone");
    headless_set_acquire_status(*surface, SurfaceStatus::Success);
    EXPECT_EQ(surface->get_current_texture().status, SurfaceStatus::Lost);
}

TEST(GpuLayer, SharedTexturesFencesQueriesAndPipelineCache) {
    Instance inst = create_headless_instance();
    Device a = *inst.request_adapter()->request_device({});
    DeviceDesc with;
    with.required_features.insert(Feature::TimestampQuery).insert(Feature::PipelineCache);
    Device b = *inst.request_adapter()->request_device(with);
    TextureDesc d{"shared", {16, 8, 1}, 1, 1, TextureDimension::D2, TextureFormat::Bgra8Unorm,
                  texture_usage::RenderAttachment | texture_usage::CopySrc | texture_usage::CopyDst, {}};
    auto t = a.create_texture(d);
    const std::uint64_t handle = a.export_texture(t);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(b.import_texture(handle, d), t);
    TextureDesc wrong = d;
    wrong.size.width = 32;
    EXPECT_NE(scope_error(b, [&] { EXPECT_FALSE(b.import_texture(handle, wrong)->valid); }).find("not as expected"),
              std::string::npos);
    const std::uint64_t fence = a.create_shared_fence();
    a.signal_shared_fence(fence, 3);
    b.signal_shared_fence(fence, 2);  // never backwards
    EXPECT_EQ(b.shared_fence_value(fence), 3u);

    auto qs = b.create_query_set({"timer", QueryType::Timestamp, 6});
    auto dst = b.create_buffer({"resolve", 256 + 48, buffer_usage::QueryResolve | buffer_usage::CopySrc});
    EXPECT_EQ(scope_error(b, [&] {
                  auto enc = b.create_command_encoder();
                  enc.write_timestamp(qs, 0);
                  enc.write_timestamp(qs, 1);
                  enc.resolve_query_set(qs, 0, 2, dst, 256);
                  auto cb = enc.finish();
                  b.queue().submit(std::span(&cb, 1));
              }),
              "");
    EXPECT_NE(scope_error(b, [&] {
                  auto enc = b.create_command_encoder();
                  enc.resolve_query_set(qs, 0, 2, dst, 8);
                  enc.finish();
              }).find("not a multiple of 256"),
              std::string::npos);

    auto cache = b.create_pipeline_cache({"dravena pipelines", {}, true});
    ASSERT_TRUE(cache->valid);
    Fixture f;  // a pipeline on another device only feeds its own cache
    auto blob = b.pipeline_cache_data(cache);
    auto again = b.create_pipeline_cache({"again", blob, false});
    EXPECT_TRUE(again->valid);
    std::vector<std::uint8_t> junk{1, 2, 3};
    EXPECT_NE(scope_error(b, [&] { b.create_pipeline_cache({"bad", junk, false}); }).find("not usable"), std::string::npos);
    EXPECT_TRUE(b.create_pipeline_cache({"fallback", junk, true})->valid);
    EXPECT_NE(scope_error(a, [&] { a.create_pipeline_cache({"no feature", {}, true}); }).find("pipeline-cache"),
              std::string::npos);
}

TEST(WgslReflect, FindsBindingsEntryPointsAndReach) {
    auto r = reflect_wgsl(kShader);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->bindings.size(), 4u);
    const EntryPoint* fs = r->entry("fs");
    ASSERT_NE(fs, nullptr);
    // fs reaches frame through helper, and the texture and sampler directly.
    EXPECT_EQ(fs->bindings, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {0, 1}, {0, 2}}));
    ASSERT_EQ(fs->outputs.size(), 1u);
    EXPECT_EQ(fs->outputs[0].components, 4u);
    const EntryPoint* vs = r->entry("vs");
    ASSERT_EQ(vs->inputs.size(), 2u);
    EXPECT_EQ(vs->inputs[1].components, 2u);
    EXPECT_EQ(r->overrides.size(), 1u);
    EXPECT_FALSE(reflect_wgsl("fn broken( {").has_value());
    EXPECT_FALSE(reflect_wgsl("/* open").has_value());
    EXPECT_EQ(reflect_wgsl("fn a() {}\nfn a() {}").error(), "wgsl: redeclaration of 'a'");
    EXPECT_EQ(reflect_wgsl("struct S { x: f32 }\nstruct S { y: f32 }").error(), "wgsl: redeclaration of 'S'");
}

}  // namespace
}  // namespace dv::gpu
