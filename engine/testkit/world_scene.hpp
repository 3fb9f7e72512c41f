#pragma once
// A small scene drawn with the renderer's own opaque world pipeline (layout A): a ground plane and
// an upright wall in front of the camera, each in a plain material that glows in its own colour
// (the test world has no sun shadow or sky light baked). Header-only: whoever includes it links
// dv-render. Used by the Vulkan golden test and the frame-time benchmark.
#include "dv-render/material.hpp"
#include "dv-render/renderer.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace dv::testkit {

struct WorldScene {
    std::uint32_t width = 0, height = 0;
    gpu::Texture color, depth;  // the HDR target and its depth
    gpu::BindGroup frame_group, grass, brick;
    gpu::Buffer instances, vertices, indices;
    std::vector<gpu::Buffer> materials;
};

inline WorldScene make_world_scene(render::Renderer& r, std::uint32_t width, std::uint32_t height) {
    gpu::Device& dev = r.device;
    WorldScene s;
    s.width = width;
    s.height = height;
    auto bytes = [](const auto& v) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(v.data()),
                                             v.size() * sizeof(v[0]));
    };
    // Perspective looking down -z, 60 degrees, depth 0..1 from near 0.5 to far 100, column-major;
    // positions are relative to the eye, as the world shader takes them.
    const float f = 1.0f / std::tan(0.5236f), n = 0.5f, far = 100.0f, aspect = float(width) / float(height);
    const std::array<float, 16> pv{f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, far / (n - far), -1, 0, 0, far * n / (n - far), 0};
    std::vector<std::uint8_t> frame(r.frame_buffer->desc.size, 0);
    auto put = [&](std::size_t at, std::initializer_list<float> v) { std::memcpy(frame.data() + at, v.begin(), v.size() * 4); };
    std::memcpy(frame.data(), pv.data(), 64);
    put(192, {0, 2, 0, 1});                // eye
    put(240, {0.4f, 0.8f, 0.45f, 0});      // sun direction
    put(784, {1.0f, 0.95f, 0.9f, 2.0f});   // sun colour and strength
    r.queue.write_buffer(r.frame_buffer, 0, frame);

    // Each instance's model matrix scales the unit positions and places the quad.
    struct Instance {
        std::array<float, 16> model;
        std::array<float, 4> color;
    };
    const std::vector<Instance> instances{
        {{20, 0, 0, 0, 0, 1, 0, 0, 0, 0, 30, 0, -10, -2, -32, 1}, {0.35f, 0.6f, 0.25f, 1}},  // ground
        {{8, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1, 0, -4, -2, -14, 1}, {0.8f, 0.4f, 0.3f, 1}},       // wall
    };
    s.instances = dev.create_buffer_init("instances", gpu::buffer_usage::Storage, bytes(instances));
    s.frame_group = dev.create_bind_group({"scene", r.frame_layout,
                                           {{0, r.frame_buffer, 0, std::nullopt, nullptr, nullptr},
                                            {1, s.instances, 0, std::nullopt, nullptr, nullptr},
                                            {2, r.zero_chunk_offset, 0, std::nullopt, nullptr, nullptr}}});
    auto material = [&](float red, float green, float blue) {
        const std::vector<float> params{1, 1, 1, 1, 0, 1, 0.5f, 0, 0, 0, 0, 0, red, green, blue, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        s.materials.push_back(dev.create_buffer_init("plain material", gpu::buffer_usage::Uniform, bytes(params)));
        return render::make_material_bind_group(dev, r.material_layout, s.materials.back(), 0, r.white.view,
                                                r.flat_normal.view, r.repeat_sampler);
    };
    s.grass = material(0.2f, 0.6f, 0.1f);
    s.brick = material(0.9f, 0.3f, 0.2f);

    // Layout A: position unorm16x4, normal snorm8x4, uv float32x2, colour unorm8x4 (24 bytes).
    struct Vertex {
        std::uint16_t pos[4];
        std::int8_t normal[4];
        float uv[2];
        std::uint8_t color[4];
    };
    static_assert(sizeof(Vertex) == 24);
    const std::uint16_t one = 65535;
    std::vector<Vertex> all{{{0, 0, 0, one}, {0, 127, 0, 0}, {0, 0}, {255, 255, 255, 255}},
                            {{one, 0, 0, one}, {0, 127, 0, 0}, {1, 0}, {255, 255, 255, 255}},
                            {{one, 0, one, one}, {0, 127, 0, 0}, {1, 1}, {255, 255, 255, 255}},
                            {{0, 0, one, one}, {0, 127, 0, 0}, {0, 1}, {255, 255, 255, 255}}};
    for (std::size_t i = 0; i < 4; ++i) {  // the wall: the same quad standing up in x and y
        Vertex v = all[i];
        std::swap(v.pos[1], v.pos[2]);
        v.normal[1] = 0;
        v.normal[2] = 127;
        all.push_back(v);
    }
    const std::vector<std::uint16_t> indices{0, 1, 2, 0, 2, 3};
    s.vertices = dev.create_buffer_init("scene", gpu::buffer_usage::Vertex, bytes(all));
    s.indices = dev.create_buffer_init("scene", gpu::buffer_usage::Index, bytes(indices));
    s.color = dev.create_texture({"hdr", {width, height, 1}, 1, 1, gpu::TextureDimension::D2, render::kHdrFormat,
                                  gpu::texture_usage::RenderAttachment | gpu::texture_usage::CopySrc, {}});
    s.depth = dev.create_texture({"depth", {width, height, 1}, 1, 1, gpu::TextureDimension::D2, render::kDepthFormat,
                                  gpu::texture_usage::RenderAttachment, {}});
    return s;
}

// One frame of the scene: cleared to the sky colour (0.2, 0.3, 0.5), the ground, then the wall.
inline void encode_world_scene(render::Renderer& r, const WorldScene& s, gpu::CommandEncoder& enc) {
    gpu::RenderPassDesc rpd;
    rpd.color_attachments.push_back(gpu::RenderPassColorAttachment{
        r.device.create_view(s.color), nullptr, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0.2, 0.3, 0.5, 1.0}});
    rpd.depth_stencil_attachment = gpu::RenderPassDepthAttachment{r.device.create_view(s.depth), gpu::LoadOp::Clear,
                                                                  gpu::StoreOp::Store, 1.0f, false};
    auto pass = enc.begin_render_pass(rpd);
    pass.set_pipeline(r.base_pipelines[0]);
    pass.set_bind_group(0, s.frame_group);
    pass.set_bind_group(2, r.world_textures[0]);
    pass.set_vertex_buffer(0, s.vertices);
    pass.set_index_buffer(s.indices, gpu::IndexFormat::Uint16);
    pass.set_bind_group(1, s.grass);
    pass.draw_indexed(6, 1, 0, 0, 0);  // the ground, instance 0
    pass.set_bind_group(1, s.brick);
    pass.draw_indexed(6, 1, 0, 4, 1);  // the wall, instance 1
    pass.end();
}

}  // namespace dv::testkit
