#pragma once
// The full-screen and image passes: post chain, upscale, sky environment prefilter, coarse water
// mosaic and shadow scroll, each with its layouts, samplers, buffers and pipelines.
#include "dv-gpu/gpu.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace dv::render {

gpu::RenderPipelineDesc fullscreen_pipeline_desc(const gpu::ShaderModule& module, const gpu::PipelineLayout& layout,
                                                 const std::string& label, const std::string& fragment,
                                                 std::vector<std::optional<gpu::ColorTargetState>> targets,
                                                 std::vector<gpu::ConstantEntry> constants, const gpu::PipelineCache& cache);
gpu::RenderPipeline create_fullscreen_pipeline(gpu::Device& device, const gpu::ShaderModule& module,
                                               const gpu::PipelineLayout& layout, const std::string& label,
                                               const std::string& fragment,
                                               std::vector<std::optional<gpu::ColorTargetState>> targets,
                                               std::vector<gpu::ConstantEntry> constants);

// Mode 0 to 3: the four output constants and the intermediate format.
std::vector<gpu::ConstantEntry> output_constants(std::uint8_t mode);
gpu::TextureFormat intermediate_format(std::uint8_t mode);

gpu::BindGroupLayoutDesc post_layout_desc();
gpu::BindGroupLayoutDesc ao_layout_desc();
gpu::BindGroupLayoutDesc upscale_layout_desc();
gpu::BindGroupLayoutDesc env_filter_layout_desc();
gpu::BindGroupLayoutDesc water_mosaic_layout_desc();
gpu::BindGroupLayoutDesc shadow_scroll_layout_desc();

struct PostChain {
    gpu::BindGroupLayout post_layout, ao_layout;
    gpu::ShaderModule post_module, ao_module;
    gpu::PipelineLayout post_pipeline_layout, ao_pipeline_layout;
    gpu::RenderPipeline bloom_prefilter, bloom_down, bloom_up, ao_blur_h, ao_blur_v, tonemap, fxaa, taa, ao;
    gpu::Sampler sampler;
    gpu::Texture white;
    gpu::TextureView white_view;
    std::uint8_t mode = 0;
};
// The descriptors of every post-chain pipeline for an output, in the record's order.
std::vector<gpu::RenderPipelineDesc> post_chain_descs(const gpu::ShaderModule& post, const gpu::PipelineLayout& post_layout,
                                                      const gpu::ShaderModule& ao, const gpu::PipelineLayout& ao_layout,
                                                      gpu::TextureFormat output, std::uint8_t mode,
                                                      const gpu::PipelineCache& cache);
PostChain create_post_chain(gpu::Device& device, gpu::Queue& queue, gpu::TextureFormat output, std::uint8_t mode);

struct Upscale {
    gpu::RenderPipeline pipeline;
    gpu::BindGroupLayout layout;
    gpu::Sampler sampler;
    gpu::Buffer params;
    gpu::TextureFormat format = gpu::TextureFormat::Bgra8Unorm;
    float sharpness = 0.0f;
    gpu::Texture scaled_frame;  // made by the frame graph at the render size
};
Upscale create_upscale_pass(gpu::Device& device, gpu::TextureFormat output);

// GGX alpha each prefiltered level adds to the previous one (level 0 adds none).
inline constexpr std::array<float, 5> kEnvLevelAlpha = {0.0f, 0.0625f, 0.2421f, 0.5039f, 0.8268f};

struct SkyEnvironment {
    gpu::Texture texture;
    gpu::TextureView cube_view;
    std::array<gpu::TextureView, 5> level_views;  // 2D-array render views, one per mip level
    gpu::Texture dummy;
    gpu::TextureView dummy_view;
    gpu::BindGroupLayout layout;
    gpu::Sampler sampler;
    std::array<gpu::Buffer, 4> level_params;     // levels 1 to 4
    std::array<gpu::BindGroup, 4> level_groups;  // each reads only the level below
    gpu::RenderPipeline pipeline;
};
SkyEnvironment create_env_filter_pass(gpu::Device& device, gpu::Queue& queue, std::uint32_t face_size);

struct WaterMosaic {
    gpu::Texture texture;  // "coarse water mask (3 x 3 cells)"
    gpu::TextureView view;
    gpu::BindGroupLayout layout;
    gpu::RenderPipeline pipeline;
    gpu::Sampler sampler;
    gpu::Texture sea_cell;
    gpu::BindGroup sea_group;
    std::vector<std::string> pending;
    std::optional<std::string> awaited;
    std::optional<std::vector<std::uint8_t>> awaited_texture;

    // Keeps a texture offered as "<awaited name>#mosaic"; anything else is dropped.
    bool offer_texture(const std::string& name, std::vector<std::uint8_t> rgba);
};
WaterMosaic create_water_mosaic_pass(gpu::Device& device, gpu::Queue& queue);

struct ShadowScroll {
    gpu::BindGroupLayout layout;
    gpu::RenderPipeline pipeline;
    gpu::Buffer near_shift, far_shift;
    std::vector<gpu::TextureView> layer_views;
};
ShadowScroll create_shadow_scroll_pass(gpu::Device& device, const gpu::Texture& shadow, std::uint32_t size, bool far,
                                       bool full_detail);

}  // namespace dv::render
