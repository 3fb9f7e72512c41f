// The renderer on the Vulkan back end (Mesa's software device where no GPU is present): every
// pipeline it builds is translated by naga and made by the driver, and a world pipeline draws a
// small scene that is compared with its golden image. The validation layer is on throughout.
#include "dv-gpu/vulkan/vulkan.hpp"
#include "dv-render/material.hpp"
#include "dv-render/renderer.hpp"
#include "testkit/golden_image.hpp"
#include "testkit/render_content.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace dv::render {
namespace {

// Keeps Mesa's software driver loaded for the leak checker (see the GPU layer's tests).
[[maybe_unused]] const void* const kKeepSoftwareDriver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);

class RendererOnVulkan : public ::testing::Test {
protected:
    void SetUp() override {
        gpu::VulkanOptions o;
        o.validation = true;
        o.on_message = [this](const std::string& m) {
            std::lock_guard lock(mutex_);
            messages_.push_back(m);
        };
        auto inst = gpu::create_vulkan_instance(o);
        if (!inst) GTEST_SKIP() << "no Vulkan: " << inst.error();
        if (inst->enumerate_adapters().empty()) GTEST_SKIP() << "no Vulkan 1.3 device present";
        instance_ = *inst;
        auto adapter = instance_.request_adapter();
        gpu::DeviceDesc want;
        want.required_features = adapter->features();
        auto dev = adapter->request_device(want);
        ASSERT_TRUE(dev.has_value()) << dev.error();
        dev_ = *dev;
        dev_.set_uncaptured_error_callback([this](const gpu::Error& e) {
            std::lock_guard lock(mutex_);
            errors_.push_back(e.message);
        });
        AssetStore store;
        for (const auto& [path, bytes] : testkit::render_content({})) store.put(path, bytes);
        auto r = Renderer::create(dev_, dev_.queue(), {}, 256, 256, std::make_shared<StoreAssetSource>(store), settings_);
        ASSERT_TRUE(r.has_value()) << r.error();
        renderer_ = std::move(*r);
    }

    void TearDown() override {
        renderer_.reset();
        dev_ = {};
        instance_ = {};
        std::lock_guard lock(mutex_);
        for (const auto& e : errors_) ADD_FAILURE() << "GPU error: " << e;
        for (const auto& m : messages_) ADD_FAILURE() << "validation layer: " << m;
    }

    gpu::Instance instance_;
    gpu::Device dev_;
    RenderSettings settings_;
    std::unique_ptr<Renderer> renderer_;
    std::mutex mutex_;
    std::vector<std::string> messages_, errors_;
};

TEST_F(RendererOnVulkan, BuildsEveryPipelineWithTheValidationLayerSilent) {
    Renderer& r = *renderer_;
    for (const auto& p : r.base_pipelines) EXPECT_TRUE(p && p->valid);
    for (const auto& [label, p] : r.builtin) EXPECT_TRUE(p->valid) << label;
    for (int i = 0; i < 2000 && r.spec; ++i) {
        r.poll_spec_pipelines();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(r.spec.has_value());
    EXPECT_FALSE(r.variant_table.empty());
    for (const auto& [a, b] : r.variant_table) {
        if (a) EXPECT_TRUE(a->valid);
        if (b) EXPECT_TRUE(b->valid);
    }
    EXPECT_GT(dev_.counters().pipelines, 20u);
}

float half_to_float(std::uint16_t h) {
    const int exponent = (h >> 10) & 31, mantissa = h & 1023;
    const float sign = (h & 0x8000) ? -1.0f : 1.0f;
    if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
    if (exponent == 31) return mantissa ? NAN : sign * INFINITY;
    return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

// Column-major, as WGSL reads it.
using Mat4 = std::array<float, 16>;

// A ground plane and an upright wall in front of the camera, drawn with the renderer's opaque
// world pipeline of layout A, its frame layout, default material and world textures.
TEST_F(RendererOnVulkan, AWorldPipelineDrawsASmallScene) {
    Renderer& r = *renderer_;
    constexpr std::uint32_t kSize = 256;
    // Perspective looking down -z, 60 degrees, depth 0..1 from near 0.5 to far 100; positions are
    // relative to the eye, as the world shader takes them.
    const float f = 1.0f / std::tan(0.5236f), n = 0.5f, far = 100.0f;
    const Mat4 pv{f, 0, 0, 0, 0, f, 0, 0, 0, 0, far / (n - far), -1, 0, 0, far * n / (n - far), 0};
    std::vector<std::uint8_t> frame(r.frame_buffer->desc.size, 0);
    auto put_floats = [&](std::size_t at, std::initializer_list<float> v) { std::memcpy(frame.data() + at, v.begin(), v.size() * 4); };
    std::memcpy(frame.data(), pv.data(), 64);
    put_floats(192, {0, 2, 0, 1});            // eye
    put_floats(240, {0.4f, 0.8f, 0.45f, 0});  // sun direction
    put_floats(784, {1.0f, 0.95f, 0.9f, 2.0f});  // sun colour and strength
    r.queue.write_buffer(r.frame_buffer, 0, frame);

    // Two instances: each model matrix scales the unit positions and places the quad.
    struct Instance {
        Mat4 model;
        std::array<float, 4> color;
    };
    const std::vector<Instance> instances{
        {{20, 0, 0, 0, 0, 1, 0, 0, 0, 0, 30, 0, -10, -2, -32, 1}, {0.35f, 0.6f, 0.25f, 1}},  // ground
        {{8, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1, 0, -4, -2, -14, 1}, {0.8f, 0.4f, 0.3f, 1}},       // wall
    };
    auto instance_buffer = dev_.create_buffer_init(
        "instances", gpu::buffer_usage::Storage,
        {reinterpret_cast<const std::uint8_t*>(instances.data()), instances.size() * sizeof(Instance)});
    auto group = dev_.create_bind_group({"scene", r.frame_layout,
                                         {{0, r.frame_buffer, 0, std::nullopt, nullptr, nullptr},
                                          {1, instance_buffer, 0, std::nullopt, nullptr, nullptr},
                                          {2, r.zero_chunk_offset, 0, std::nullopt, nullptr, nullptr}}});

    // Plain materials (kind 0) over the renderer's white texture and flat normal map. The test
    // world has no sun shadow or sky light baked, so each glows in its own emissive colour.
    std::vector<gpu::Buffer> material_buffers;
    auto material = [&](float r_, float g_, float b_) {
        const std::vector<float> params{1, 1, 1, 1, 0, 1, 0.5f, 0, 0, 0, 0, 0, r_, g_, b_, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        material_buffers.push_back(dev_.create_buffer_init(
            "plain material", gpu::buffer_usage::Uniform,
            {reinterpret_cast<const std::uint8_t*>(params.data()), params.size() * 4}));
        return make_material_bind_group(dev_, r.material_layout, material_buffers.back(), 0, r.white.view,
                                        r.flat_normal.view, r.repeat_sampler);
    };
    const auto grass = material(0.2f, 0.6f, 0.1f), brick = material(0.9f, 0.3f, 0.2f);

    // Layout A: position unorm16x4, normal snorm8x4, uv float32x2, colour unorm8x4 (24 bytes).
    struct Vertex {
        std::uint16_t pos[4];
        std::int8_t normal[4];
        float uv[2];
        std::uint8_t color[4];
    };
    static_assert(sizeof(Vertex) == 24);
    const std::uint16_t one = 65535;
    const std::vector<Vertex> ground{{{0, 0, 0, one}, {0, 127, 0, 0}, {0, 0}, {255, 255, 255, 255}},
                                     {{one, 0, 0, one}, {0, 127, 0, 0}, {1, 0}, {255, 255, 255, 255}},
                                     {{one, 0, one, one}, {0, 127, 0, 0}, {1, 1}, {255, 255, 255, 255}},
                                     {{0, 0, one, one}, {0, 127, 0, 0}, {0, 1}, {255, 255, 255, 255}}};
    std::vector<Vertex> wall = ground;
    for (Vertex& v : wall) {
        std::swap(v.pos[1], v.pos[2]);  // the quad stands up in x and y
        v.normal[1] = 0;
        v.normal[2] = 127;
    }
    std::vector<Vertex> all = ground;
    all.insert(all.end(), wall.begin(), wall.end());
    const std::vector<std::uint16_t> indices{0, 1, 2, 0, 2, 3};
    auto vb = dev_.create_buffer_init("scene", gpu::buffer_usage::Vertex,
                                      {reinterpret_cast<const std::uint8_t*>(all.data()), all.size() * sizeof(Vertex)});
    auto ib = dev_.create_buffer_init("scene", gpu::buffer_usage::Index,
                                      {reinterpret_cast<const std::uint8_t*>(indices.data()), indices.size() * 2});

    auto color = dev_.create_texture({"hdr", {kSize, kSize, 1}, 1, 1, gpu::TextureDimension::D2, kHdrFormat,
                                      gpu::texture_usage::RenderAttachment | gpu::texture_usage::CopySrc, {}});
    auto depth = dev_.create_texture({"depth", {kSize, kSize, 1}, 1, 1, gpu::TextureDimension::D2, kDepthFormat,
                                      gpu::texture_usage::RenderAttachment, {}});
    const gpu::Color sky{0.2, 0.3, 0.5, 1.0};  // in a half-float target 0.5 is exact
    gpu::RenderPassDesc rpd;
    rpd.color_attachments.push_back(
        gpu::RenderPassColorAttachment{dev_.create_view(color), nullptr, gpu::LoadOp::Clear, gpu::StoreOp::Store, sky});
    rpd.depth_stencil_attachment =
        gpu::RenderPassDepthAttachment{dev_.create_view(depth), gpu::LoadOp::Clear, gpu::StoreOp::Store, 1.0f, false};
    const std::uint64_t row = kSize * 8;
    auto readback = dev_.create_buffer({"readback", row * kSize, gpu::buffer_usage::MapRead | gpu::buffer_usage::CopyDst});
    auto enc = dev_.create_command_encoder();
    auto pass = enc.begin_render_pass(rpd);
    ASSERT_EQ(r.sample_count, 1u);
    pass.set_pipeline(r.base_pipelines[0]);
    pass.set_bind_group(0, group);
    pass.set_bind_group(2, r.world_textures[0]);
    pass.set_vertex_buffer(0, vb);
    pass.set_index_buffer(ib, gpu::IndexFormat::Uint16);
    pass.set_bind_group(1, grass);
    pass.draw_indexed(6, 1, 0, 0, 0);  // the ground, instance 0
    pass.set_bind_group(1, brick);
    pass.draw_indexed(6, 1, 0, 4, 1);  // the wall, instance 1
    pass.end();
    enc.copy_texture_to_buffer({color}, readback, {0, static_cast<std::uint32_t>(row), kSize}, {kSize, kSize, 1});
    auto cb = enc.finish();
    dev_.queue().submit(std::span(&cb, 1));
    bool mapped = false;
    dev_.map_async(readback, gpu::MapMode::Read, 0, row * kSize, [&](gpu::MapStatus s) { mapped = s == gpu::MapStatus::Success; });
    while (!dev_.poll()) {
    }
    ASSERT_TRUE(mapped);
    const auto half = dev_.mapped_range(readback, 0, row * kSize);
    // The HDR picture through x / (1 + x), rounded to eight bits for the golden.
    std::vector<std::uint8_t> px(std::size_t{kSize} * kSize * 4);
    int non_finite = 0;
    for (std::size_t i = 0; i < px.size(); ++i) {
        std::uint16_t h;
        std::memcpy(&h, half.data() + i * 2, 2);
        const float v = half_to_float(h);
        if (!std::isfinite(v)) ++non_finite;
        const float c = std::isfinite(v) ? std::max(v, 0.0f) : 0.0f;
        px[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(std::lround(c / (1.0f + c) * 255.0f));
    }
    dev_.unmap(readback);
    EXPECT_EQ(non_finite, 0);
    auto at = [&](std::uint32_t x, std::uint32_t y) { return &px[(std::size_t{y} * kSize + x) * 4]; };
    // The sky is the clear colour, above the wall; the ground and the wall are drawn over it.
    EXPECT_EQ(at(128, 5)[2], 85);  // 0.5 / 1.5
    int drawn = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x)
            if (std::memcmp(at(x, y), at(128, 5), 3) != 0) ++drawn;
    EXPECT_GT(drawn, 5000);
    // The wall is nearer than the ground behind it and keeps its red; the ground below is green.
    EXPECT_GT(at(128, 110)[0], at(128, 110)[1]);
    EXPECT_GT(at(128, 240)[1], at(128, 240)[0]);
    const auto g = testkit::match_golden(std::string(DV_TEST_DIR) + "/../../dv-gpu/tests/golden/world_scene_256.png",
                                         kSize, kSize, px);
    EXPECT_TRUE(g.ok) << g.detail;
}

}  // namespace
}  // namespace dv::render
