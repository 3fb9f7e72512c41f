// Writes every WGSL module the renderer can assemble and the pipelines it creates from them as one
// JSON document, after creating all of them on the headless device. The compiler check reads it.
#include "dv-gpu/headless.hpp"
#include "dv-render/gpu.hpp"
#include "dv-render/particles.hpp"
#include "dv-render/passes.hpp"
#include "dv-render/shaders.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

using namespace dv;
using nlohmann::json;

namespace {

std::string vertex_format(gpu::VertexFormat f) {
    using V = gpu::VertexFormat;
    switch (f) {
        case V::Uint8x4: return "uint8x4";
        case V::Unorm8x4: return "unorm8x4";
        case V::Snorm8x4: return "snorm8x4";
        case V::Uint16x4: return "uint16x4";
        case V::Unorm16x4: return "unorm16x4";
        case V::Snorm16x4: return "snorm16x4";
        case V::Float16x4: return "float16x4";
        case V::Float32: return "float32";
        case V::Float32x2: return "float32x2";
        case V::Float32x3: return "float32x3";
        case V::Float32x4: return "float32x4";
        case V::Uint32: return "uint32";
        case V::Uint32x2: return "uint32x2";
        case V::Uint32x4: return "uint32x4";
        case V::Sint32: return "sint32";
        case V::Sint32x4: return "sint32x4";
    }
    return "";
}

const char* view_dim(gpu::ViewDimension d) {
    using D = gpu::ViewDimension;
    switch (d) {
        case D::D1: return "1d";
        case D::D2: return "2d";
        case D::D2Array: return "2d-array";
        case D::Cube: return "cube";
        case D::CubeArray: return "cube-array";
        case D::D3: return "3d";
        default: return "2d";
    }
}

const char* sample_type(gpu::TextureSampleType s) {
    using S = gpu::TextureSampleType;
    switch (s) {
        case S::Float: return "float";
        case S::UnfilterableFloat: return "unfilterable-float";
        case S::Depth: return "depth";
        case S::Sint: return "sint";
        case S::Uint: return "uint";
    }
    return "float";
}

const char* blend_factor(gpu::BlendFactor f) {
    using B = gpu::BlendFactor;
    switch (f) {
        case B::Zero: return "zero";
        case B::One: return "one";
        case B::Src: return "src";
        case B::OneMinusSrc: return "one-minus-src";
        case B::SrcAlpha: return "src-alpha";
        case B::OneMinusSrcAlpha: return "one-minus-src-alpha";
        case B::Dst: return "dst";
        case B::OneMinusDst: return "one-minus-dst";
        case B::DstAlpha: return "dst-alpha";
        case B::OneMinusDstAlpha: return "one-minus-dst-alpha";
    }
    return "one";
}

json layout_json(const gpu::BindGroupLayoutDesc& d) {
    json entries = json::array();
    for (const auto& e : d.entries) {
        json j{{"binding", e.binding}, {"visibility", e.visibility}};
        switch (e.type.kind) {
            case gpu::BindingType::Kind::Buffer:
                j["buffer"] = {{"type", e.type.buffer == gpu::BufferBindingType::Uniform ? "uniform"
                                        : e.type.buffer == gpu::BufferBindingType::Storage ? "storage"
                                                                                           : "read-only-storage"}};
                break;
            case gpu::BindingType::Kind::Sampler:
                j["sampler"] = {{"type", e.type.sampler == gpu::SamplerBindingType::Comparison ? "comparison"
                                         : e.type.sampler == gpu::SamplerBindingType::Filtering ? "filtering"
                                                                                                : "non-filtering"}};
                break;
            case gpu::BindingType::Kind::StorageTexture:
                j["storageTexture"] = {{"access", e.type.access == gpu::StorageTextureAccess::WriteOnly ? "write-only"
                                                  : e.type.access == gpu::StorageTextureAccess::ReadOnly ? "read-only"
                                                                                                         : "read-write"},
                                       {"format", gpu::format_name(e.type.format)},
                                       {"viewDimension", view_dim(e.type.view_dimension)}};
                break;
            case gpu::BindingType::Kind::Texture:
                j["texture"] = {{"viewDimension", view_dim(e.type.view_dimension)},
                                {"sampleType", sample_type(e.type.sample_type)},
                                {"multisampled", e.type.multisampled}};
                break;
        }
        entries.push_back(j);
    }
    return {{"label", d.label}, {"entries", entries}};
}

json pipeline_json(const gpu::RenderPipelineDesc& d, const std::string& module, const std::string& layout) {
    json buffers = json::array();
    for (const auto& b : d.vertex.buffers) {
        json attrs = json::array();
        for (const auto& a : b.attributes)
            attrs.push_back({{"format", vertex_format(a.format)}, {"offset", a.offset}, {"shaderLocation", a.shader_location}});
        buffers.push_back({{"arrayStride", b.array_stride},
                           {"stepMode", b.step_mode == gpu::VertexStepMode::Vertex ? "vertex" : "instance"},
                           {"attributes", attrs}});
    }
    json j{{"label", d.label},
           {"module", module},
           {"layout", layout},
           {"vertex", {{"entryPoint", d.vertex.stage.entry_point}, {"buffers", buffers}, {"constants", [&] {
                           json c = json::object();
                           for (const auto& k : d.vertex.stage.constants) c[k.key] = k.value;
                           return c;
                       }()}}},
           {"primitive", {{"topology", "triangle-list"}, {"frontFace", "ccw"}, {"cullMode", "none"}}},
           {"multisample", {{"count", d.multisample.count}}}};
    if (d.fragment) {
        json targets = json::array();
        for (const auto& t : d.fragment->targets) {
            json tj{{"format", gpu::format_name(t->format)}, {"writeMask", t->write_mask}};
            if (t->blend)
                tj["blend"] = {{"color", {{"srcFactor", blend_factor(t->blend->color.src_factor)},
                                          {"dstFactor", blend_factor(t->blend->color.dst_factor)},
                                          {"operation", "add"}}},
                               {"alpha", {{"srcFactor", blend_factor(t->blend->alpha.src_factor)},
                                          {"dstFactor", blend_factor(t->blend->alpha.dst_factor)},
                                          {"operation", "add"}}}};
            targets.push_back(tj);
        }
        json constants = json::object();
        for (const auto& c : d.fragment->stage.constants) constants[c.key] = c.value;
        j["fragment"] = {{"entryPoint", d.fragment->stage.entry_point}, {"targets", targets}, {"constants", constants}};
    }
    if (d.depth_stencil)
        j["depthStencil"] = {{"format", gpu::format_name(d.depth_stencil->format)},
                             {"depthWriteEnabled", d.depth_stencil->depth_write_enabled},
                             {"depthCompare", d.depth_stencil->depth_compare == gpu::CompareFunction::Always ? "always"
                                                                                                          : "less-equal"},
                             {"depthBias", d.depth_stencil->bias.constant},
                             {"depthBiasSlopeScale", d.depth_stencil->bias.slope_scale},
                             {"depthBiasClamp", d.depth_stencil->bias.clamp}};
    return j;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: dv-wgsl-dump OUT.json\n";
        return 2;
    }
    gpu::Instance inst = gpu::create_headless_instance();
    gpu::Device dev = *inst.request_adapter()->request_device({});
    std::vector<std::string> errors;
    dev.set_uncaptured_error_callback([&](const gpu::Error& e) { errors.push_back(e.message); });

    json out;
    out["layouts"] = json::object();
    std::map<std::string, gpu::BindGroupLayout> layouts;
    gpu::BindGroupLayoutDesc tree_group{"tree data",
                                        {{0, gpu::stage::Vertex, gpu::BindingType::storage(true)},
                                         {1, gpu::stage::Vertex, gpu::BindingType::storage(true)},
                                         {2, gpu::stage::Vertex, gpu::BindingType::storage(true)}}};
    for (const auto& d : {render::frame_layout_desc(), render::material_layout_desc(), render::world_layout_desc(),
                          render::motion_layout_desc(), tree_group, render::post_layout_desc(), render::ao_layout_desc(),
                          render::upscale_layout_desc(), render::env_filter_layout_desc(),
                          render::water_mosaic_layout_desc(), render::shadow_scroll_layout_desc(),
                          render::particle_uniform_layout_desc(), render::particle_texture_layout_desc()}) {
        out["layouts"][d.label] = layout_json(d);
        layouts[d.label] = dev.create_bind_group_layout(d);
    }
    out["pipelineLayouts"] = {{"world", {"frame", "material", "world"}},
                              {"motion", {"motion"}},
                              {"trees", {"frame", "material", "world", "tree data"}},
                              {"post", {"post"}},
                              {"ao", {"ao"}},
                              {"upscale", {"upscale"}},
                              {"env", {"env filter"}},
                              {"coarse water mosaic", {"coarse water mosaic"}},
                              {"shadow scroll", {"shadow scroll"}},
                              {"particles", {"particles uniforms", "particles textures"}}};
    auto world_layout = dev.create_pipeline_layout({"world", {layouts["frame"], layouts["material"], layouts["world"]}});
    auto motion_layout = dev.create_pipeline_layout({"motion", {layouts["motion"]}});
    auto tree_layout = dev.create_pipeline_layout(
        {"trees", {layouts["frame"], layouts["material"], layouts["world"], layouts["tree data"]}});

    json modules = json::object();
    std::map<std::string, gpu::ShaderModule> made;
    auto module = [&](const std::string& name, const std::string& code) {
        modules[name] = code;
        made[name] = dev.create_shader_module({name, code});
        return made[name];
    };
    json pipelines = json::array();
    auto pipeline = [&](const gpu::RenderPipelineDesc& d, const std::string& mod, const std::string& layout) {
        dev.create_render_pipeline(d);
        pipelines.push_back(pipeline_json(d, mod, layout));
    };

    for (bool car : {false, true}) {
        const std::string name = car ? "world (car probe)" : "world";
        auto m = module(name, render::world_source_car(car));
        for (std::uint32_t samples : {1u, 4u}) {
            render::WorldPipelineContext ctx{world_layout, samples, nullptr};
            for (int layout = 0; layout < 2; ++layout)
                for (int kind = 0; kind < 3; ++kind) pipeline(render::world_pipeline_desc(ctx, layout, kind, m), name, "world");
            for (const auto& b : render::builtin_pipelines()) {
                auto d = render::builtin_pipeline_desc(b, b.motion_layout ? motion_layout : world_layout, m, samples, nullptr);
                pipeline(d, name, b.motion_layout ? "motion" : "world");
            }
        }
    }
    for (const auto& [name, code] : {std::pair<std::string, std::string>{"world (vehicles)", render::vehicle_world_source()},
                                     {"world (vehicles, lean)", render::world_source_for(388, false, true, true)}}) {
        auto m = module(name, code);
        render::WorldPipelineContext ctx{world_layout, 4, nullptr};
        pipeline(render::world_pipeline_desc(ctx, 0, 0, m), name, "world");
        pipeline(render::world_pipeline_desc(ctx, 0, 1, m), name, "world");
    }
    std::set<std::string> seen;
    for (bool phone : {false, true})
        for (bool solid : {false, true})
            for (bool skip_cuts : {false, true})
                for (std::uint32_t g = 0; g < 11; ++g) {
                    const std::string code = render::variant_module_source(g, phone, solid, skip_cuts);
                    if (!seen.insert(code).second) continue;
                    const std::string name = "world variant " + std::to_string(g) + (phone ? " phone" : "") +
                                             (solid ? " solid-walls" : "") + (skip_cuts ? " no-cuts" : "");
                    auto m = module(name, code);
                    render::WorldPipelineContext ctx{world_layout, 4, nullptr};
                    pipeline(render::variant_pipeline_desc(ctx, 0, m), name, "world");
                    pipeline(render::variant_pipeline_desc(ctx, 1, m), name, "world");
                }
    {
        auto m = module("world trees", render::tree_source());
        gpu::RenderPipelineDesc d;
        d.label = "trees";
        d.layout = tree_layout;
        d.vertex.stage = {m, "vs_tree", {}};
        d.fragment = gpu::FragmentState{{m, "fs_tree", {{"TREE_LITE", 1.0}}}, {render::opaque_target()}};
        d.depth_stencil = gpu::DepthStencilState{};
        pipeline(d, "world trees", "trees");
        gpu::RenderPipelineDesc s;
        s.label = "tree shadows";
        s.layout = tree_layout;
        s.vertex.stage = {m, "shadow_vs_tree", {}};
        s.fragment = gpu::FragmentState{{m, "shadow_fs", {}}, {}};
        s.depth_stencil = gpu::DepthStencilState{};
        s.depth_stencil->depth_write_enabled = true;
        pipeline(s, "world trees", "trees");
    }
    module("people", render::skin_source());
    {
        auto layout_of = [&](const char* name, std::vector<gpu::BindGroupLayout> groups) {
            return dev.create_pipeline_layout({name, std::move(groups)});
        };
        auto post_layout = layout_of("post", {layouts["post"]});
        auto ao_layout = layout_of("ao", {layouts["ao"]});
        auto post = module("post", render::post_shader_source());
        auto ao = module("ao", render::ao_shader_source());
        const std::pair<std::uint8_t, gpu::TextureFormat> outputs[] = {{0, gpu::TextureFormat::Bgra8UnormSrgb},
                                                                        {1, gpu::TextureFormat::Rgba8Unorm},
                                                                        {2, gpu::TextureFormat::Rgba16Float},
                                                                        {3, gpu::TextureFormat::Rgba16Float}};
        for (const auto& [mode, format] : outputs)
            for (const auto& d : render::post_chain_descs(post, post_layout, ao, ao_layout, format, mode, nullptr))
                pipeline(d, d.vertex.stage.module == ao ? "ao" : "post", d.vertex.stage.module == ao ? "ao" : "post");
        auto up = module("upscale", render::upscale_shader_source());
        for (auto f : {gpu::TextureFormat::Bgra8UnormSrgb, gpu::TextureFormat::Rgba16Float})
            pipeline(render::fullscreen_pipeline_desc(up, layout_of("upscale", {layouts["upscale"]}), "upscale", "fs",
                                                      {gpu::ColorTargetState{f, std::nullopt, 15}}, {}, nullptr),
                     "upscale", "upscale");
        auto env = module("env", render::env_filter_shader_source());
        pipeline(render::fullscreen_pipeline_desc(env, layout_of("env", {layouts["env filter"]}), "env filter", "fs",
                                                  {render::opaque_target()}, {}, nullptr),
                 "env", "env");
        auto mosaic = module("coarse water mosaic", render::water_mosaic_shader_source());
        pipeline(render::fullscreen_pipeline_desc(mosaic, layout_of("coarse water mosaic", {layouts["coarse water mosaic"]}),
                                                  "coarse water mosaic", "fs",
                                                  {gpu::ColorTargetState{gpu::TextureFormat::Rgba8Unorm, std::nullopt, 15}},
                                                  {}, nullptr),
                 "coarse water mosaic", "coarse water mosaic");
        auto scroll = module("shadow scroll", render::shadow_scroll_shader_source());
        auto sd = render::fullscreen_pipeline_desc(scroll, layout_of("shadow scroll", {layouts["shadow scroll"]}),
                                                   "shadow scroll", "fs", {}, {}, nullptr);
        sd.depth_stencil = gpu::DepthStencilState{};
        sd.depth_stencil->depth_write_enabled = true;
        sd.depth_stencil->depth_compare = gpu::CompareFunction::Always;
        pipeline(sd, "shadow scroll", "shadow scroll");
    }

    {
        auto m = module("particles", render::particle_shader_source());
        auto layout = dev.create_pipeline_layout({"particles", {layouts["particles uniforms"], layouts["particles textures"]}});
        const render::ParticleTarget targets[] = {{render::kHdrFormat, render::kDepthFormat, false, 4},
                                                  {render::kHdrFormat, render::kDepthFormat, true, 1},
                                                  {gpu::TextureFormat::Bgra8UnormSrgb, std::nullopt, true, 1}};
        for (const auto& t : targets)
            for (std::uint32_t i = 0; i < 3; ++i)
                pipeline(render::particle_pipeline_desc(layout, m, i, t, nullptr), "particles", "particles");
    }

    out["modules"] = modules;
    out["pipelines"] = pipelines;
    std::ofstream f(argv[1]);
    f << out.dump(1) << "\n";
    if (!f) {
        std::cerr << "dv-wgsl-dump: cannot write " << argv[1] << "\n";
        return 1;
    }
    for (const std::string& e : errors) std::cerr << "headless: " << e << "\n";
    std::cout << modules.size() << " modules, " << pipelines.size() << " pipelines\n";
    return errors.empty() ? 0 : 1;
}
