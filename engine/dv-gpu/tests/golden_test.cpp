// Real frames on the Vulkan back end (on a machine without a GPU, Mesa's software rasteriser),
// compared with PNG goldens at 256x256. The rasteriser is deterministic run to run, so the
// comparison is exact; a few probes also check what each picture must show, so that a golden
// made from a wrong picture cannot pass. Any validation-layer message fails the test.
#include "dv-gpu/gpu.hpp"
#include "dv-gpu/vulkan/spirv.hpp"
#include "dv-gpu/vulkan/vulkan.hpp"
#include "testkit/golden_image.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

namespace dv::gpu {
namespace {

// See backends_test.cpp: keeps Mesa's software driver loaded for the leak checker.
[[maybe_unused]] const void* const kKeepSoftwareDriver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);

constexpr std::uint32_t kSize = 256;

template <class T>
std::span<const std::uint8_t> bytes_of(const std::vector<T>& v) {
    return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(T)};
}

struct Rgba {
    int r, g, b, a;
};

class Golden : public ::testing::Test {
protected:
    void SetUp() override {
        VulkanOptions o;
        o.validation = true;
        o.on_message = [this](const std::string& m) {
            std::lock_guard lock(mutex_);
            messages_.push_back(m);
        };
        auto inst = create_vulkan_instance(o);
        if (!inst) GTEST_SKIP() << "no Vulkan: " << inst.error();
        if (inst->enumerate_adapters().empty()) GTEST_SKIP() << "no Vulkan 1.3 device present";
        instance_ = *inst;
        auto dev = instance_.request_adapter()->request_device({});
        ASSERT_TRUE(dev.has_value()) << dev.error();
        dev_ = *dev;
        dev_.push_error_scope(ErrorFilter::Validation);
        dev_.push_error_scope(ErrorFilter::Internal);
    }

    void TearDown() override {
        if (dev_.valid()) {
            for (const char* what : {"internal", "validation"}) {
                auto e = dev_.pop_error_scope();
                EXPECT_TRUE(e.has_value());
                if (e && *e) ADD_FAILURE() << what << " error: " << (*e)->message;
            }
        }
        dev_ = {};
        instance_ = {};
        std::lock_guard lock(mutex_);
        for (const auto& m : messages_) ADD_FAILURE() << "validation layer: " << m;
    }

    Texture target(TextureFormat f = TextureFormat::Rgba8Unorm, std::uint32_t samples = 1,
                   std::uint32_t extra_usage = 0) {
        std::uint32_t usage = texture_usage::RenderAttachment | extra_usage;
        if (samples == 1) usage |= texture_usage::CopySrc;
        return dev_.create_texture({"target", {kSize, kSize, 1}, 1, samples, TextureDimension::D2, f, usage, {}});
    }

    std::vector<std::uint8_t> read(const Texture& t) {
        const std::uint64_t size = std::uint64_t{kSize} * kSize * 4;
        auto rb = dev_.create_buffer({"readback", size, buffer_usage::MapRead | buffer_usage::CopyDst});
        auto enc = dev_.create_command_encoder();
        enc.copy_texture_to_buffer({t}, rb, {0, kSize * 4, kSize}, {kSize, kSize, 1});
        submit(enc);
        bool done = false;
        dev_.map_async(rb, MapMode::Read, 0, size, [&](MapStatus s) { done = s == MapStatus::Success; });
        while (!dev_.poll()) {
        }
        EXPECT_TRUE(done);
        auto span = dev_.mapped_range(rb, 0, size);
        std::vector<std::uint8_t> out(span.begin(), span.end());
        dev_.unmap(rb);
        return out;
    }

    void submit(CommandEncoder& enc) {
        auto cb = enc.finish();
        dev_.queue().submit(std::span(&cb, 1));
    }

    static Rgba at(const std::vector<std::uint8_t>& px, std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (std::size_t{y} * kSize + x) * 4;
        return {px[i], px[i + 1], px[i + 2], px[i + 3]};
    }

    void expect_golden(const std::string& name, const std::vector<std::uint8_t>& px) {
        const auto r = testkit::match_golden(std::string(DV_TEST_DIR) + "/golden/" + name + ".png", kSize, kSize, px);
        EXPECT_TRUE(r.ok) << r.detail;
    }

    ShaderModule module(const std::string& label, const std::string& wgsl) {
        auto m = dev_.create_shader_module({label, wgsl});
        EXPECT_TRUE(m->valid) << label;
        return m;
    }

    RenderPassDesc pass(const Texture& color, Color clear, const Texture& resolve = nullptr) {
        RenderPassDesc rp;
        rp.color_attachments.push_back(RenderPassColorAttachment{
            dev_.create_view(color), resolve ? dev_.create_view(resolve) : nullptr, LoadOp::Clear, StoreOp::Store, clear});
        return rp;
    }

    Instance instance_;
    Device dev_;
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

// Positions (x, y, z) and colours (r, g, b, a) per vertex.
const char* const kColoured = R"(
override GAIN: f32 = 1.0;
struct VOut {
    @builtin(position) pos: vec4f,
    @location(0) color: vec4f,
};
@vertex fn vs(@location(0) p: vec3f, @location(1) c: vec4f) -> VOut {
    var o: VOut;
    o.pos = vec4f(p, 1.0);
    o.color = c;
    return o;
}
@fragment fn fs(i: VOut) -> @location(0) vec4f {
    return vec4f(i.color.rgb * GAIN, i.color.a);
}
)";

struct Vertex {
    float x, y, z;
    float r, g, b, a;
};

VertexBufferLayout coloured_layout() {
    return {sizeof(Vertex), VertexStepMode::Vertex,
            {{VertexFormat::Float32x3, 0, 0}, {VertexFormat::Float32x4, 12, 1}}};
}

RenderPipelineDesc coloured_pipeline(const ShaderModule& m, const PipelineLayout& layout, TextureFormat f,
                                     std::vector<ConstantEntry> constants = {}) {
    RenderPipelineDesc d;
    d.label = "coloured";
    d.layout = layout;
    d.vertex = {{m, "vs", constants}, {coloured_layout()}};
    d.fragment = FragmentState{{m, "fs", constants}, {ColorTargetState{f, std::nullopt, color_writes::All}}};
    return d;
}

TEST_F(Golden, Triangle) {
    auto m = module("coloured", kColoured);
    auto layout = dev_.create_pipeline_layout({"none", {}});
    // Counter-clockwise in WebGPU's clip space: red at the top, green bottom left, blue bottom right.
    const std::vector<Vertex> tri{{0.0f, 0.8f, 0, 1, 0, 0, 1}, {-0.8f, -0.8f, 0, 0, 1, 0, 1}, {0.8f, -0.8f, 0, 0, 0, 1, 1}};
    // The same small triangle wound the other way, drawn with back faces culled: it must not show.
    const std::vector<Vertex> back{{-0.9f, 0.9f, 0, 1, 1, 1, 1}, {-0.7f, 0.9f, 0, 1, 1, 1, 1}, {-0.8f, 0.7f, 0, 1, 1, 1, 1}};
    auto vb = dev_.create_buffer_init("tri", buffer_usage::Vertex, bytes_of(tri));
    auto vb_back = dev_.create_buffer_init("back", buffer_usage::Vertex, bytes_of(back));
    auto desc = coloured_pipeline(m, layout, TextureFormat::Rgba8Unorm);
    desc.primitive.cull_mode = CullMode::Back;
    auto pipeline = dev_.create_render_pipeline(desc);
    ASSERT_TRUE(pipeline->valid);
    auto color = target();
    auto enc = dev_.create_command_encoder();
    auto rp = enc.begin_render_pass(pass(color, {0.05, 0.05, 0.1, 1.0}));
    rp.set_pipeline(pipeline);
    rp.set_vertex_buffer(0, vb);
    rp.draw(3);
    rp.set_vertex_buffer(0, vb_back);
    rp.draw(3);
    rp.end();
    submit(enc);
    const auto px = read(color);
    // Top centre is red, bottom corners green and blue; y grows downwards in the picture.
    const Rgba top = at(px, 128, 40), left = at(px, 40, 215), right = at(px, 215, 215), corner = at(px, 5, 5);
    EXPECT_GT(top.r, 200);
    EXPECT_LT(top.g + top.b, 60);
    EXPECT_GT(left.g, 200);
    EXPECT_GT(right.b, 200);
    EXPECT_EQ(corner.r, 13);  // the clear colour: 0.05 * 255
    EXPECT_EQ(at(px, 25, 19).r, 13);  // the culled triangle left nothing
    expect_golden("triangle_256", px);
}

TEST_F(Golden, OverrideConstantsReachTheShader) {
    auto m = module("coloured", kColoured);
    auto layout = dev_.create_pipeline_layout({"none", {}});
    const std::vector<Vertex> quad{{-1, -1, 0, 1, 1, 1, 1}, {3, -1, 0, 1, 1, 1, 1}, {-1, 3, 0, 1, 1, 1, 1}};
    auto vb = dev_.create_buffer_init("full", buffer_usage::Vertex, bytes_of(quad));
    struct Case {
        std::vector<ConstantEntry> constants;
        int want;
    };
    for (const Case& c : {Case{{}, 255}, Case{{{"GAIN", 0.5}}, 128}, Case{{{"GAIN", 0.0}}, 0}}) {
        auto pipeline = dev_.create_render_pipeline(coloured_pipeline(m, layout, TextureFormat::Rgba8Unorm, c.constants));
        auto color = target();
        auto enc = dev_.create_command_encoder();
        auto rp = enc.begin_render_pass(pass(color, {0.5, 0.5, 0.5, 1}));
        rp.set_pipeline(pipeline);
        rp.set_vertex_buffer(0, vb);
        rp.draw(3);
        rp.end();
        submit(enc);
        const Rgba p = at(read(color), 100, 100);
        EXPECT_EQ(p.r, c.want) << (c.constants.empty() ? "default" : std::to_string(c.constants[0].value));
        EXPECT_EQ(p.a, 255);
    }
}

const char* const kTextured = R"(
struct Tint { color: vec4f };
@group(0) @binding(0) var<uniform> tint: Tint;
@group(0) @binding(1) var tex: texture_2d<f32>;
@group(0) @binding(2) var samp: sampler;
struct VOut {
    @builtin(position) pos: vec4f,
    @location(0) uv: vec2f,
};
@vertex fn vs(@location(0) p: vec2f, @location(1) uv: vec2f) -> VOut {
    var o: VOut;
    o.pos = vec4f(p, 0.0, 1.0);
    o.uv = uv;
    return o;
}
@fragment fn fs(i: VOut) -> @location(0) vec4f {
    return textureSample(tex, samp, i.uv) * tint.color;
}
)";

TEST_F(Golden, TexturedBlendedQuad) {
    auto m = module("textured", kTextured);
    auto bgl = dev_.create_bind_group_layout(
        {"textured",
         {{0, stage::Fragment, BindingType::uniform()},
          {1, stage::Fragment, BindingType::texture(ViewDimension::D2, TextureSampleType::Float)},
          {2, stage::Fragment, BindingType::sampler_of(SamplerBindingType::Filtering)}}});
    auto layout = dev_.create_pipeline_layout({"textured", {bgl}});
    // A 4x4 checker: white and orange.
    std::vector<std::uint8_t> checker;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool white = (x + y) % 2 == 0;
            checker.insert(checker.end(), {255, std::uint8_t(white ? 255 : 128), std::uint8_t(white ? 255 : 0), 255});
        }
    auto tex = dev_.create_texture({"checker", {4, 4, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                    texture_usage::TextureBinding | texture_usage::CopyDst, {}});
    dev_.queue().write_texture({tex}, checker, {0, 16, 4}, {4, 4, 1});
    SamplerDesc nearest;  // nearest and clamped by default
    auto sampler = dev_.create_sampler(nearest);
    const std::vector<float> tint{1.0f, 1.0f, 1.0f, 0.5f};
    auto ubo = dev_.create_buffer_init("tint", buffer_usage::Uniform, bytes_of(tint));
    auto group = dev_.create_bind_group({"textured", bgl,
                                         {{0, ubo, 0, std::nullopt, nullptr, nullptr},
                                          {1, nullptr, 0, std::nullopt, dev_.create_view(tex), nullptr},
                                          {2, nullptr, 0, std::nullopt, nullptr, sampler}}});
    // A quad over the middle half of the target, uv (0,0) at its top left.
    const std::vector<float> verts{-0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 1, 0, 0.5f, -0.5f, 1, 1, -0.5f, -0.5f, 0, 1};
    const std::vector<std::uint16_t> indices{0, 2, 1, 0, 3, 2};
    auto vb = dev_.create_buffer_init("quad", buffer_usage::Vertex, bytes_of(verts));
    auto ib = dev_.create_buffer_init("quad", buffer_usage::Index, bytes_of(indices));
    RenderPipelineDesc d;
    d.label = "textured";
    d.layout = layout;
    d.vertex = {{m, "vs", {}},
                {{16, VertexStepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x2, 8, 1}}}}};
    const BlendComponent over{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
    d.fragment = FragmentState{{m, "fs", {}},
                               {ColorTargetState{TextureFormat::Rgba8Unorm, BlendState{over, over}, color_writes::All}}};
    auto pipeline = dev_.create_render_pipeline(d);
    ASSERT_TRUE(pipeline->valid);
    auto color = target();
    auto enc = dev_.create_command_encoder();
    auto rp = enc.begin_render_pass(pass(color, {0.0, 0.0, 1.0, 1.0}));
    rp.set_pipeline(pipeline);
    rp.set_bind_group(0, group);
    rp.set_vertex_buffer(0, vb);
    rp.set_index_buffer(ib, IndexFormat::Uint16);
    rp.draw_indexed(6);
    rp.end();
    submit(enc);
    const auto px = read(color);
    // Half white over blue at the quad's top-left cell, half orange over blue beside it.
    const Rgba white = at(px, 70, 70), orange = at(px, 100, 70), outside = at(px, 10, 10);
    EXPECT_NEAR(white.r, 128, 1);
    EXPECT_NEAR(white.b, 255, 1);
    EXPECT_NEAR(orange.r, 128, 1);
    EXPECT_NEAR(orange.g, 64, 1);
    EXPECT_NEAR(orange.b, 128, 1);
    EXPECT_EQ(outside.b, 255);
    EXPECT_EQ(outside.r, 0);
    expect_golden("textured_blended_256", px);
}

TEST_F(Golden, DepthTest) {
    auto m = module("coloured", kColoured);
    auto layout = dev_.create_pipeline_layout({"none", {}});
    // A near green triangle drawn first, then a far red square over everything: the test keeps
    // green where it is nearer; a third, nearer blue strip is drawn last and wins.
    const std::vector<Vertex> verts{
        {0.0f, 0.8f, 0.2f, 0, 1, 0, 1},   {-0.8f, -0.8f, 0.2f, 0, 1, 0, 1}, {0.8f, -0.8f, 0.2f, 0, 1, 0, 1},
        {-1, -1, 0.6f, 1, 0, 0, 1},       {1, -1, 0.6f, 1, 0, 0, 1},        {-1, 1, 0.6f, 1, 0, 0, 1},
        {-1, 1, 0.6f, 1, 0, 0, 1},        {1, -1, 0.6f, 1, 0, 0, 1},        {1, 1, 0.6f, 1, 0, 0, 1},
        {-1, 0.1f, 0.1f, 0, 0, 1, 1},     {1, 0.1f, 0.1f, 0, 0, 1, 1},      {-1, -0.1f, 0.1f, 0, 0, 1, 1}};
    auto vb = dev_.create_buffer_init("scene", buffer_usage::Vertex, bytes_of(verts));
    auto desc = coloured_pipeline(m, layout, TextureFormat::Rgba8Unorm);
    desc.depth_stencil = DepthStencilState{};
    desc.depth_stencil->format = TextureFormat::Depth32Float;
    desc.depth_stencil->depth_write_enabled = true;
    desc.depth_stencil->depth_compare = CompareFunction::Less;
    auto pipeline = dev_.create_render_pipeline(desc);
    ASSERT_TRUE(pipeline->valid);
    auto color = target();
    auto depth = dev_.create_texture({"depth", {kSize, kSize, 1}, 1, 1, TextureDimension::D2, TextureFormat::Depth32Float,
                                      texture_usage::RenderAttachment, {}});
    auto enc = dev_.create_command_encoder();
    RenderPassDesc rpd = pass(color, {0, 0, 0, 1});
    rpd.depth_stencil_attachment = RenderPassDepthAttachment{dev_.create_view(depth), LoadOp::Clear, StoreOp::Store, 1.0f, false};
    auto rp = enc.begin_render_pass(rpd);
    rp.set_pipeline(pipeline);
    rp.set_vertex_buffer(0, vb);
    rp.draw(3, 1, 0);
    rp.draw(6, 1, 3);
    rp.draw(3, 1, 9);
    rp.end();
    submit(enc);
    const auto px = read(color);
    const Rgba green = at(px, 128, 200), red = at(px, 10, 10), blue = at(px, 5, 128);
    EXPECT_EQ(green.g, 255);
    EXPECT_EQ(green.r, 0);
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(blue.b, 255);
    expect_golden("depth_test_256", px);
}

TEST_F(Golden, MultisampledResolve) {
    auto m = module("coloured", kColoured);
    auto layout = dev_.create_pipeline_layout({"none", {}});
    // A thin slanted triangle: its edges cover pixels in part, which only multisampling shows.
    const std::vector<Vertex> tri{{-0.9f, -0.9f, 0, 1, 1, 1, 1}, {0.9f, -0.6f, 0, 1, 1, 1, 1}, {-0.7f, 0.9f, 0, 1, 1, 1, 1}};
    auto vb = dev_.create_buffer_init("tri", buffer_usage::Vertex, bytes_of(tri));
    auto desc = coloured_pipeline(m, layout, TextureFormat::Rgba8Unorm);
    desc.multisample.count = 4;
    auto pipeline = dev_.create_render_pipeline(desc);
    ASSERT_TRUE(pipeline->valid);
    auto ms = target(TextureFormat::Rgba8Unorm, 4);
    auto resolved = target();
    auto enc = dev_.create_command_encoder();
    auto rpd = pass(ms, {0, 0, 0, 1}, resolved);
    rpd.color_attachments[0]->store = StoreOp::Discard;
    auto rp = enc.begin_render_pass(rpd);
    rp.set_pipeline(pipeline);
    rp.set_vertex_buffer(0, vb);
    rp.draw(3);
    rp.end();
    submit(enc);
    const auto px = read(resolved);
    // Some pixels along the edges are neither black nor white.
    int partial = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x)
            if (const int r = at(px, x, y).r; r > 0 && r < 255) ++partial;
    EXPECT_GT(partial, 100);
    EXPECT_EQ(at(px, 60, 160).r, 255);
    expect_golden("multisampled_resolve_256", px);
}

// Both write the same picture: a gradient in red and green under a checker of blue.
const char* const kComputeToBuffer = R"(
struct Pixels { data: array<u32> };
@group(0) @binding(0) var<storage, read_write> pixels: Pixels;
override SIZE: u32 = 256u;
@compute @workgroup_size(8, 8) fn main(@builtin(global_invocation_id) id: vec3u) {
    if (id.x >= SIZE || id.y >= SIZE) { return; }
    let ring = (id.x / 32u + id.y / 32u) % 2u;
    pixels.data[id.y * SIZE + id.x] = id.x | (id.y << 8u) | ((ring * 255u) << 16u) | (255u << 24u);
}
)";

const char* const kComputeToTexture = R"(
@group(0) @binding(0) var image: texture_storage_2d<rgba8unorm, write>;
override SIZE: u32 = 256u;
@compute @workgroup_size(8, 8) fn main(@builtin(global_invocation_id) id: vec3u) {
    if (id.x >= SIZE || id.y >= SIZE) { return; }
    let ring = (id.x / 32u + id.y / 32u) % 2u;
    textureStore(image, vec2i(id.xy), vec4f(f32(id.x) / 255.0, f32(id.y) / 255.0, f32(ring), 1.0));
}
)";

TEST_F(Golden, ComputeWritesAnImage) {
    for (const bool to_texture : {true, false}) {
        SCOPED_TRACE(to_texture ? "storage texture" : "storage buffer");
        auto m = module("compute", to_texture ? kComputeToTexture : kComputeToBuffer);
        const BindingType binding = to_texture ? BindingType::storage_texture(TextureFormat::Rgba8Unorm,
                                                                              StorageTextureAccess::WriteOnly)
                                               : BindingType::storage(false);
        auto bgl = dev_.create_bind_group_layout({"pixels", {{0, stage::Compute, binding}}});
        auto layout = dev_.create_pipeline_layout({"pixels", {bgl}});
        auto pipeline = dev_.create_compute_pipeline({"pattern", layout, {m, "main", {}}, nullptr});
        ASSERT_TRUE(pipeline->valid);
        const std::uint64_t size = std::uint64_t{kSize} * kSize * 4;
        auto storage = dev_.create_buffer({"pixels", size, buffer_usage::Storage | buffer_usage::CopySrc});
        std::uint32_t usage = texture_usage::CopyDst | texture_usage::CopySrc;
        if (to_texture) usage |= texture_usage::StorageBinding;
        auto image = dev_.create_texture({"image", {kSize, kSize, 1}, 1, 1, TextureDimension::D2,
                                          TextureFormat::Rgba8Unorm, usage, {}});
        BindGroupEntry entry{0, nullptr, 0, std::nullopt, nullptr, nullptr};
        if (to_texture) entry.view = dev_.create_view(image);
        else entry.buffer = storage;
        auto group = dev_.create_bind_group({"pixels", bgl, {entry}});
        auto enc = dev_.create_command_encoder();
        auto cp = enc.begin_compute_pass();
        cp.set_pipeline(pipeline);
        cp.set_bind_group(0, group);
        cp.dispatch_workgroups(kSize / 8, kSize / 8);
        cp.end();
        if (!to_texture) enc.copy_buffer_to_texture(storage, {0, kSize * 4, kSize}, {image}, {kSize, kSize, 1});
        submit(enc);
        const auto px = read(image);
        const Rgba a = at(px, 10, 20), b = at(px, 40, 20), c = at(px, 255, 255);
        EXPECT_EQ(a.r, 10);
        EXPECT_EQ(a.g, 20);
        EXPECT_EQ(a.b, 0);
        EXPECT_EQ(b.b, 255);
        EXPECT_EQ(c.r, 255);
        EXPECT_EQ(c.a, 255);
        expect_golden("compute_pattern_256", px);
    }
}

TEST_F(Golden, RenderBundlesReplayTheirDraws) {
    auto m = module("coloured", kColoured);
    auto layout = dev_.create_pipeline_layout({"none", {}});
    const std::vector<Vertex> quad{{-1, -1, 0, 0, 1, 0, 1}, {3, -1, 0, 0, 1, 0, 1}, {-1, 3, 0, 0, 1, 0, 1}};
    auto vb = dev_.create_buffer_init("full", buffer_usage::Vertex, bytes_of(quad));
    auto pipeline = dev_.create_render_pipeline(coloured_pipeline(m, layout, TextureFormat::Rgba8Unorm));
    auto be = dev_.create_render_bundle_encoder({"bundle", {TextureFormat::Rgba8Unorm}, std::nullopt, 1});
    be.set_pipeline(pipeline);
    be.set_vertex_buffer(0, vb);
    be.draw(3);
    auto bundle = be.finish();
    auto color = target();
    auto enc = dev_.create_command_encoder();
    auto rp = enc.begin_render_pass(pass(color, {0, 0, 0, 1}));
    rp.execute_bundles(std::span(&bundle, 1));
    rp.end();
    submit(enc);
    EXPECT_EQ(at(read(color), 128, 128).g, 255);
}

TEST_F(Golden, ViewportsAndScissorsLimitTheDraw) {
    auto m = module("coloured", kColoured);
    auto layout = dev_.create_pipeline_layout({"none", {}});
    const std::vector<Vertex> full{{-1, -1, 0, 0, 1, 0, 1}, {3, -1, 0, 0, 1, 0, 1}, {-1, 3, 0, 0, 1, 0, 1}};
    auto vb = dev_.create_buffer_init("full", buffer_usage::Vertex, bytes_of(full));
    auto pipeline = dev_.create_render_pipeline(coloured_pipeline(m, layout, TextureFormat::Rgba8Unorm));
    struct Case {
        const char* name;
        std::function<void(RenderPassEncoder&)> set;
        std::uint32_t inside_x, inside_y, outside_x, outside_y;  // a pixel drawn and one left clear
    };
    const Case cases[] = {
        {"scissor", [](RenderPassEncoder& p) { p.set_scissor_rect(64, 64, 128, 128); }, 100, 100, 20, 20},
        {"viewport", [](RenderPassEncoder& p) { p.set_viewport(0, 0, 128, 128, 0, 1); }, 20, 20, 200, 200},
        {"empty viewport", [](RenderPassEncoder& p) { p.set_viewport(0, 0, 0, 0, 0, 1); }, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto color = target();
        auto enc = dev_.create_command_encoder();
        auto rp = enc.begin_render_pass(pass(color, {0, 0, 0, 1}));
        rp.set_pipeline(pipeline);
        rp.set_vertex_buffer(0, vb);
        c.set(rp);
        rp.draw(3);
        rp.end();
        submit(enc);
        const auto px = read(color);
        if (c.inside_x || c.inside_y) {
            EXPECT_EQ(at(px, c.inside_x, c.inside_y).g, 255) << c.name;
        } else {
            EXPECT_EQ(at(px, 128, 128).g, 0) << c.name;  // nothing drawn anywhere
        }
        EXPECT_EQ(at(px, c.outside_x, c.outside_y).g, 0) << c.name;
    }
}

TEST_F(Golden, TrailingEmptyAttachmentSlotsDoNotCount) {
    auto m = module("coloured", kColoured);
    auto layout = dev_.create_pipeline_layout({"none", {}});
    const std::vector<Vertex> full{{-1, -1, 0, 0, 1, 0, 1}, {3, -1, 0, 0, 1, 0, 1}, {-1, 3, 0, 0, 1, 0, 1}};
    auto vb = dev_.create_buffer_init("full", buffer_usage::Vertex, bytes_of(full));
    auto desc = coloured_pipeline(m, layout, TextureFormat::Rgba8Unorm);
    desc.fragment->targets.push_back(std::nullopt);
    auto pipeline = dev_.create_render_pipeline(desc);
    auto color = target();
    auto enc = dev_.create_command_encoder();
    auto rpd = pass(color, {0, 0, 0, 1});
    rpd.color_attachments.push_back(std::nullopt);
    rpd.color_attachments.push_back(std::nullopt);
    auto rp = enc.begin_render_pass(rpd);
    rp.set_pipeline(pipeline);
    rp.set_vertex_buffer(0, vb);
    rp.draw(3);
    rp.end();
    submit(enc);
    EXPECT_EQ(at(read(color), 128, 128).g, 255);
}

TEST_F(Golden, ATextTheTranslatorRefusesIsAnInternalError) {
    // The layer's reader takes the declarations; the call to an unknown function is naga's to find.
    auto m = module("bad", "@compute @workgroup_size(1) fn main() { let x = nowhere(); }");
    auto layout = dev_.create_pipeline_layout({"none", {}});
    dev_.push_error_scope(ErrorFilter::Internal);
    auto p = dev_.create_compute_pipeline({"bad", layout, {m, "main", {}}, nullptr});
    auto e = dev_.pop_error_scope();
    EXPECT_FALSE(p->valid);
    ASSERT_TRUE(e && *e);
    EXPECT_EQ((*e)->type, ErrorType::Internal);
    EXPECT_NE((*e)->message.find("nowhere"), std::string::npos) << (*e)->message;
}

// A warm start: a second instance whose translator cannot run still makes the pipeline, from the
// translation the first run saved in its cache file; damaged or foreign cache bytes start cold.
TEST_F(Golden, PipelineCacheFileCarriesTranslationsToTheNextRun) {
    const std::string cs = "override K: u32 = 1u;\n@compute @workgroup_size(K) fn main() {}";
    auto device_with_cache = [&](Instance& inst) {
        Features f;
        f.insert(Feature::PipelineCache);
        auto dev = inst.request_adapter()->request_device({"cached", f, {}});
        EXPECT_TRUE(dev.has_value());
        return *dev;
    };
    auto make = [&](Device& dev, const PipelineCache& cache) {
        auto m = dev.create_shader_module({"cs", cs});
        return dev.create_compute_pipeline(
            {"c", dev.create_pipeline_layout({"none", {}}), {m, "main", {{"K", 4}}}, cache});
    };
    Device first = device_with_cache(instance_);
    auto cold = first.create_pipeline_cache({"cold", {}, true});
    ASSERT_TRUE(make(first, cold)->valid);
    const auto saved = first.pipeline_cache_data(cold);
    ASSERT_GT(saved.size(), 100u);

    VulkanOptions o;
    o.validation = true;
    o.on_message = [this](const std::string& m) {
        std::lock_guard lock(mutex_);
        messages_.push_back(m);
    };
    o.translator = "/nonexistent/translate.mjs";
    auto inst = create_vulkan_instance(o);
    ASSERT_TRUE(inst.has_value());
    Device second = device_with_cache(*inst);
    second.push_error_scope(ErrorFilter::Internal);
    auto warm = second.create_pipeline_cache({"warm", saved, false});
    EXPECT_TRUE(warm->valid);
    EXPECT_TRUE(make(second, warm)->valid);
    // Without the saved translation the translator is needed, and cannot run.
    EXPECT_FALSE(make(second, second.create_pipeline_cache({"empty", {}, true}))->valid);
    auto e = second.pop_error_scope();
    ASSERT_TRUE(e && *e);
    EXPECT_NE((*e)->message.find("wgsl translator"), std::string::npos) << (*e)->message;

    // The driver's part of another device (here: its identity bytes changed) is dropped, the
    // translations are kept; a file cut short is refused whole and starts an empty cache.
    auto foreign = saved;
    auto u32_at = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, foreign.data() + at, 4);
        return v;
    };
    std::size_t at = 12;  // past the magic, the version and the key count
    for (std::uint32_t k = 0, keys = u32_at(8); k < keys; ++k) at += 4 + u32_at(at);
    at += 8;                 // the device part's length, then the driver part's length
    ASSERT_LT(at + 16, foreign.size());
    foreign[at + 12] ^= 0xff;  // the device id in the driver's header
    second.push_error_scope(ErrorFilter::Internal);
    EXPECT_TRUE(make(second, second.create_pipeline_cache({"foreign", foreign, false}))->valid);
    auto foreign_error = second.pop_error_scope();
    EXPECT_TRUE(foreign_error && !*foreign_error);
    auto cut = saved;
    cut.resize(cut.size() - 3);
    EXPECT_TRUE(first.create_pipeline_cache({"cut", cut, true})->valid);
    first.push_error_scope(ErrorFilter::Validation);
    EXPECT_FALSE(first.create_pipeline_cache({"cut", cut, false})->valid);
    auto cut_error = first.pop_error_scope();
    EXPECT_TRUE(cut_error && *cut_error);
}

TEST(WgslOverrides, BecomeConstantsOfThePipelinesValues) {
    struct Case {
        const char* name;
        std::string wgsl;
        std::vector<ConstantEntry> constants;
        std::string want;  // the text after, or the start of the error
        bool ok = true;
    };
    const Case cases[] = {
        {"typed, given", "override k: f32 = 1.0;\nfn f() {}", {{"k", 0.25}}, "const k: f32 = f32(0.25);\nfn f() {}"},
        {"typed, default kept and @id dropped", "@id(3) override k: u32 = 4u;", {}, "const k: u32 = 4u;"},
        {"untyped default", "override k = 2.5; // override x: f32;", {}, "const k = 2.5; // override x: f32;"},
        {"bool", "override on: bool;", {{"on", 2.0}}, "const on: bool = true;"},
        {"i32 truncates", "override n: i32;", {{"n", -3.7}}, "const n: i32 = i32(-3);"},
        {"i32 lowest", "override n: i32;", {{"n", -2147483648.0}}, "const n: i32 = i32(-2147483648);"},
        {"last value wins", "override k: u32 = 1u;", {{"k", 2}, {"k", 3}}, "const k: u32 = u32(3);"},
        {"two overrides", "override a: u32 = 1u;\nconst b = 2;\noverride c: f32;", {{"c", 1.5}},
         "const a: u32 = 1u;\nconst b = 2;\nconst c: f32 = f32(1.5);"},
        {"u32 below zero", "override n: u32;", {{"n", -1}}, "Pipeline overridable constant \"n\" has a value", false},
        {"u32 too large", "override n: u32;", {{"n", 4294967296.0}}, "Pipeline overridable constant \"n\" has", false},
        {"f32 too large", "override k: f32;", {{"k", 1e39}}, "Pipeline overridable constant \"k\" has", false},
        {"not a number", "override k: f32;", {{"k", std::nan("")}}, "Pipeline overridable constant \"k\" has", false},
        {"missing", "override k: f32;", {}, "Pipeline overridable constant \"k\" is not set", false},
    };
    for (const Case& c : cases) {
        auto r = reflect_wgsl(c.wgsl);
        ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
        auto out = apply_overrides(c.wgsl, *r, c.constants);
        if (c.ok) {
            ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error();
            EXPECT_EQ(*out, c.want) << c.name;
        } else {
            ASSERT_FALSE(out.has_value()) << c.name;
            EXPECT_TRUE(out.error().starts_with(c.want)) << c.name << ": " << out.error();
        }
    }
}

TEST(WgslTranslator, AMissingHelperIsAnErrorNotACrash) {
    auto r = run_wgsl_translator("/nonexistent/translate.mjs", "@compute @workgroup_size(1) fn main() {}");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("wgsl translator: ")) << r.error();
}

}  // namespace
}  // namespace dv::gpu
