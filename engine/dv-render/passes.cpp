#include "dv-render/passes.hpp"

#include "dv-render/shaders.hpp"
#include "dv-render/world_pipelines.hpp"

#include <cstring>

namespace dv::render {

using namespace gpu;

namespace {
constexpr std::uint32_t F = stage::Fragment;

BindingType tex2d() { return BindingType::texture(ViewDimension::D2, TextureSampleType::Float); }
BindingType filtering() { return BindingType::sampler_of(SamplerBindingType::Filtering); }

ColorTargetState target(TextureFormat f) { return {f, std::nullopt, color_writes::All}; }

Buffer uniform16(Device& dev, const std::string& label, std::array<float, 4> v) {
    std::vector<std::uint8_t> b(16);
    std::memcpy(b.data(), v.data(), 16);
    return dev.create_buffer_init(label, buffer_usage::Uniform | buffer_usage::CopyDst, b);
}
}  // namespace

RenderPipelineDesc fullscreen_pipeline_desc(const ShaderModule& module, const PipelineLayout& layout,
                                            const std::string& label, const std::string& fragment,
                                            std::vector<std::optional<ColorTargetState>> targets,
                                            std::vector<ConstantEntry> constants, const PipelineCache& cache) {
    RenderPipelineDesc d;
    d.label = label;
    d.layout = layout;
    d.cache = cache;
    d.vertex.stage = {module, "vs", constants};
    d.fragment = FragmentState{{module, fragment, std::move(constants)}, std::move(targets)};
    d.multisample.count = 1;
    return d;
}

RenderPipeline create_fullscreen_pipeline(Device& device, const ShaderModule& module, const PipelineLayout& layout,
                                          const std::string& label, const std::string& fragment,
                                          std::vector<std::optional<ColorTargetState>> targets,
                                          std::vector<ConstantEntry> constants) {
    return device.create_render_pipeline(fullscreen_pipeline_desc(module, layout, label, fragment, std::move(targets),
                                                                  std::move(constants),
                                                                  shared_pipeline_cache(device).value_or(nullptr)));
}

std::vector<ConstantEntry> output_constants(std::uint8_t mode) {
    const bool p3 = mode >= 1, hdr = mode >= 2, encoded = mode == 3, scrgb = mode == 2;
    return {{"OUT_P3", p3 ? 1.0 : 0.0},
            {"OUT_HDR", hdr ? 1.0 : 0.0},
            {"OUT_ENCODED", encoded ? 1.0 : 0.0},
            {"OUT_SCRGB", scrgb ? 1.0 : 0.0},
            {"PAPER_WHITE", 1.0}};
}

TextureFormat intermediate_format(std::uint8_t mode) {
    return mode >= 2 ? TextureFormat::Rgba16Float : TextureFormat::Rgba8Unorm;
}

BindGroupLayoutDesc post_layout_desc() {
    return {"post",
            {{0, F, BindingType::uniform()},
             {1, F, tex2d()},
             {2, F, filtering()},
             {3, F, tex2d()},
             {4, F, tex2d()},
             {5, F, BindingType::texture(ViewDimension::D2, TextureSampleType::Depth)}}};
}

BindGroupLayoutDesc ao_layout_desc() {
    return {"ao", {{0, F, BindingType::uniform()}, {1, F, BindingType::texture(ViewDimension::D2, TextureSampleType::Depth)}}};
}

BindGroupLayoutDesc upscale_layout_desc() {
    return {"upscale", {{0, F, tex2d()}, {1, F, filtering()}, {2, F, BindingType::uniform()}}};
}

BindGroupLayoutDesc env_filter_layout_desc() {
    return {"env filter",
            {{0, F, BindingType::texture(ViewDimension::Cube, TextureSampleType::Float)},
             {1, F, filtering()},
             {2, F, BindingType::uniform()}}};
}

BindGroupLayoutDesc water_mosaic_layout_desc() { return {"coarse water mosaic", {{0, F, tex2d()}, {1, F, filtering()}}}; }

BindGroupLayoutDesc shadow_scroll_layout_desc() {
    return {"shadow scroll",
            {{0, F, BindingType::texture(ViewDimension::D2, TextureSampleType::Depth)}, {1, F, BindingType::uniform()}}};
}

std::vector<RenderPipelineDesc> post_chain_descs(const ShaderModule& post, const PipelineLayout& post_layout,
                                                 const ShaderModule& ao, const PipelineLayout& ao_layout,
                                                 TextureFormat output, std::uint8_t mode, const PipelineCache& cache) {
    const auto k = output_constants(mode);
    const TextureFormat mid = intermediate_format(mode);
    ColorTargetState additive = target(TextureFormat::Rgba16Float);
    additive.blend = BlendState{{BlendFactor::One, BlendFactor::One, BlendOperation::Add},
                                {BlendFactor::Zero, BlendFactor::One, BlendOperation::Add}};
    return {
        fullscreen_pipeline_desc(post, post_layout, "bloom_prefilter", "bloom_prefilter", {target(TextureFormat::Rgba16Float)}, {}, cache),
        fullscreen_pipeline_desc(post, post_layout, "bloom_down", "bloom_down", {target(TextureFormat::Rgba16Float)}, {}, cache),
        fullscreen_pipeline_desc(post, post_layout, "bloom_up", "bloom_up", {additive}, {}, cache),
        fullscreen_pipeline_desc(post, post_layout, "ao_blur_h", "ao_blur_h", {target(TextureFormat::Rg8Unorm)}, {}, cache),
        fullscreen_pipeline_desc(post, post_layout, "ao_blur_v", "ao_blur_v", {target(TextureFormat::Rg8Unorm)}, {}, cache),
        fullscreen_pipeline_desc(post, post_layout, "tonemap", "tonemap", {target(mid)}, k, cache),
        fullscreen_pipeline_desc(post, post_layout, "fxaa", "fxaa", {target(output)}, k, cache),
        fullscreen_pipeline_desc(post, post_layout, "taa", "taa", {target(mid), target(output)}, k, cache),
        fullscreen_pipeline_desc(ao, ao_layout, "ambient occlusion", "fs", {target(TextureFormat::Rg8Unorm)}, {}, cache),
    };
}

PostChain create_post_chain(Device& device, Queue& queue, TextureFormat output, std::uint8_t mode) {
    PostChain c;
    c.mode = mode;
    c.post_layout = device.create_bind_group_layout(post_layout_desc());
    c.ao_layout = device.create_bind_group_layout(ao_layout_desc());
    c.post_module = device.create_shader_module({"post", post_shader_source()});
    c.ao_module = device.create_shader_module({"ao", ao_shader_source()});
    c.post_pipeline_layout = device.create_pipeline_layout({"post", {c.post_layout}});
    c.ao_pipeline_layout = device.create_pipeline_layout({"ao", {c.ao_layout}});
    const auto cache = shared_pipeline_cache(device).value_or(nullptr);
    auto descs = post_chain_descs(c.post_module, c.post_pipeline_layout, c.ao_module, c.ao_pipeline_layout, output, mode, cache);
    gpu::RenderPipeline* slots[] = {&c.bloom_prefilter, &c.bloom_down, &c.bloom_up, &c.ao_blur_h, &c.ao_blur_v,
                                    &c.tonemap,         &c.fxaa,       &c.taa,      &c.ao};
    for (std::size_t i = 0; i < descs.size(); ++i) *slots[i] = device.create_render_pipeline(descs[i]);
    SamplerDesc s;
    s.label = "post";
    s.mag_filter = s.min_filter = FilterMode::Linear;
    s.mipmap_filter = FilterMode::Nearest;
    c.sampler = device.create_sampler(s);
    c.white = device.create_texture({"post white", {1, 1, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                     texture_usage::TextureBinding | texture_usage::CopyDst, {}});
    const std::uint8_t white[4] = {255, 255, 255, 255};
    queue.write_texture({c.white}, white, {0, 4, 1}, {1, 1, 1});
    c.white_view = device.create_view(c.white);
    return c;
}

Upscale create_upscale_pass(Device& device, TextureFormat output) {
    Upscale u;
    u.format = output;
    u.layout = device.create_bind_group_layout(upscale_layout_desc());
    auto module = device.create_shader_module({"upscale", upscale_shader_source()});
    auto layout = device.create_pipeline_layout({"upscale", {u.layout}});
    u.pipeline = create_fullscreen_pipeline(device, module, layout, "upscale", "fs", {target(output)}, {});
    SamplerDesc s;
    s.label = "upscale";
    s.mag_filter = s.min_filter = FilterMode::Linear;
    u.sampler = device.create_sampler(s);
    u.params = uniform16(device, "upscale params", {0, 0, 0, 0});
    return u;
}

SkyEnvironment create_env_filter_pass(Device& device, Queue&, std::uint32_t n) {
    SkyEnvironment e;
    e.texture = device.create_texture({"sky environment", {n, n, 6}, 5, 1, TextureDimension::D2, TextureFormat::Rgba16Float,
                                       texture_usage::TextureBinding | texture_usage::RenderAttachment, {}});
    TextureViewDesc cube;
    cube.dimension = ViewDimension::Cube;
    e.cube_view = device.create_view(e.texture, cube);
    for (std::uint32_t m = 0; m < 5; ++m) {
        TextureViewDesc v;
        v.dimension = ViewDimension::D2Array;
        v.base_mip_level = m;
        v.mip_level_count = 1;
        e.level_views[m] = device.create_view(e.texture, v);
    }
    e.dummy = device.create_texture({"env dummy", {1, 1, 6}, 1, 1, TextureDimension::D2, TextureFormat::Rgba16Float,
                                     texture_usage::TextureBinding, {}});
    e.dummy_view = device.create_view(e.dummy, cube);
    e.layout = device.create_bind_group_layout(env_filter_layout_desc());
    SamplerDesc s;
    s.label = "env";
    s.mag_filter = s.min_filter = s.mipmap_filter = FilterMode::Linear;
    e.sampler = device.create_sampler(s);
    for (std::uint32_t m = 1; m <= 4; ++m) {
        e.level_params[m - 1] = uniform16(device, "env level", {kEnvLevelAlpha[m], 0, 0, 0});
        TextureViewDesc below;
        below.dimension = ViewDimension::Cube;
        below.base_mip_level = m - 1;
        below.mip_level_count = 1;
        e.level_groups[m - 1] = device.create_bind_group({"env filter",
                                                          e.layout,
                                                          {{0, nullptr, 0, std::nullopt, device.create_view(e.texture, below), nullptr},
                                                           {1, nullptr, 0, std::nullopt, nullptr, e.sampler},
                                                           {2, e.level_params[m - 1], 0, std::nullopt, nullptr, nullptr}}});
    }
    auto module = device.create_shader_module({"env", env_filter_shader_source()});
    auto layout = device.create_pipeline_layout({"env", {e.layout}});
    e.pipeline = create_fullscreen_pipeline(device, module, layout, "env filter", "fs", {target(TextureFormat::Rgba16Float)}, {});
    return e;
}

bool WaterMosaic::offer_texture(const std::string& name, std::vector<std::uint8_t> rgba) {
    if (!awaited || name != *awaited + "#mosaic") return false;
    awaited_texture = std::move(rgba);
    return true;
}

WaterMosaic create_water_mosaic_pass(Device& device, Queue& queue) {
    WaterMosaic w;
    w.texture = device.create_texture({"coarse water mask (3 x 3 cells)", {768, 768, 1}, 1, 1, TextureDimension::D2,
                                       TextureFormat::Rgba8Unorm,
                                       texture_usage::TextureBinding | texture_usage::RenderAttachment, {}});
    w.view = device.create_view(w.texture);
    w.layout = device.create_bind_group_layout(water_mosaic_layout_desc());
    auto module = device.create_shader_module({"coarse water mosaic", water_mosaic_shader_source()});
    auto layout = device.create_pipeline_layout({"coarse water mosaic", {w.layout}});
    w.pipeline = create_fullscreen_pipeline(device, module, layout, "coarse water mosaic", "fs",
                                            {target(TextureFormat::Rgba8Unorm)}, {});
    SamplerDesc s;
    s.mag_filter = s.min_filter = FilterMode::Linear;
    w.sampler = device.create_sampler(s);
    w.sea_cell = device.create_texture({"sea cell", {1, 1, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                        texture_usage::TextureBinding | texture_usage::CopyDst, {}});
    const std::uint8_t red[4] = {255, 0, 0, 255};
    queue.write_texture({w.sea_cell}, red, {0, 4, 1}, {1, 1, 1});
    w.sea_group = device.create_bind_group({"sea cell",
                                            w.layout,
                                            {{0, nullptr, 0, std::nullopt, device.create_view(w.sea_cell), nullptr},
                                             {1, nullptr, 0, std::nullopt, nullptr, w.sampler}}});
    return w;
}

ShadowScroll create_shadow_scroll_pass(Device& device, const Texture& shadow, std::uint32_t size, bool far,
                                       bool full_detail) {
    ShadowScroll s;
    s.layout = device.create_bind_group_layout(shadow_scroll_layout_desc());
    auto module = device.create_shader_module({"shadow scroll", shadow_scroll_shader_source()});
    auto layout = device.create_pipeline_layout({"shadow scroll", {s.layout}});
    RenderPipelineDesc d = fullscreen_pipeline_desc(module, layout, "shadow scroll", "fs", {}, {},
                                                    shared_pipeline_cache(device).value_or(nullptr));
    DepthStencilState ds;
    ds.format = TextureFormat::Depth32Float;
    ds.depth_write_enabled = true;
    ds.depth_compare = CompareFunction::Always;
    d.depth_stencil = ds;
    s.pipeline = device.create_render_pipeline(d);
    s.near_shift = uniform16(device, "shadow scroll near", {0, 0, static_cast<float>(size), 0});
    s.far_shift = uniform16(device, "shadow scroll far", {0, 0, static_cast<float>(size), 0});
    const std::uint32_t layers = 3 + (far ? 1 : 0) + (far && full_detail ? 1 : 0);
    for (std::uint32_t l = 0; l < layers; ++l) {
        TextureViewDesc v;
        v.dimension = ViewDimension::D2;
        v.base_array_layer = l;
        v.array_layer_count = 1;
        s.layer_views.push_back(device.create_view(shadow, v));
    }
    return s;
}

}  // namespace dv::render
