// Pipelines checked against their shader: entry points, the bindings each stage reaches against
// the pipeline layout, vertex inputs against the vertex buffers, colour outputs against the targets,
// and overridable constants against the module's overrides.
#include "dv-gpu/state.hpp"

#include <algorithm>
#include <set>

namespace dv::gpu {

namespace {

std::string stage_name(ShaderStage s) {
    return s == ShaderStage::Vertex ? "vertex" : s == ShaderStage::Fragment ? "fragment" : "compute";
}

std::uint32_t stage_bit(ShaderStage s) {
    return s == ShaderStage::Vertex ? stage::Vertex : s == ShaderStage::Fragment ? stage::Fragment : stage::Compute;
}

std::optional<std::string> check_stage(const ProgrammableStage& st, ShaderStage want, const PipelineLayout& layout,
                                       const EntryPoint** out) {
    if (!st.module || !st.module->valid) return "Invalid shader module.";
    const ShaderReflection& r = st.module->reflection;
    const EntryPoint* e = r.entry(st.entry_point);
    if (!e) return "Entry point \"" + st.entry_point + "\" doesn't exist in the shader module " +
                   "[ShaderModule \"" + st.module->label + "\"].";
    if (e->stage != want)
        return "Entry point \"" + st.entry_point + "\" is not a " + stage_name(want) + " entry point.";
    for (const ConstantEntry& c : st.constants) {
        const bool known = std::any_of(r.overrides.begin(), r.overrides.end(),
                                       [&](const ShaderOverride& o) { return o.name == c.key; });
        if (!known) return "Pipeline overridable constant \"" + c.key + "\" not found in the shader.";
    }
    for (const ShaderOverride& o : r.overrides) {
        if (o.has_default) continue;
        const bool given = std::any_of(st.constants.begin(), st.constants.end(),
                                       [&](const ConstantEntry& c) { return c.key == o.name; });
        if (!given) return "Pipeline overridable constant \"" + o.name + "\" is not set and has no default.";
    }
    for (const auto& [g, b] : e->bindings) {
        const ShaderBinding* sb = r.binding(g, b);
        const std::string where = "Binding (group " + std::to_string(g) + ", binding " + std::to_string(b) +
                                  ") \"" + sb->name + "\" used by " + stage_name(want) + " entry point \"" +
                                  st.entry_point + "\"";
        if (g >= layout->desc.bind_group_layouts.size())
            return where + " is not present in the pipeline layout (it has " +
                   std::to_string(layout->desc.bind_group_layouts.size()) + " bind group layouts).";
        const auto& entries = layout->desc.bind_group_layouts[g]->desc.entries;
        auto le = std::find_if(entries.begin(), entries.end(), [&](const auto& x) { return x.binding == b; });
        if (le == entries.end()) return where + " is not present in the bind group layout.";
        if (!(le->visibility & stage_bit(want)))
            return where + " is not visible to the " + stage_name(want) + " stage in the bind group layout.";
        const BindingType& lt = le->type;
        const BindingType& st_ = sb->type;
        if (lt.kind != st_.kind) return where + " has a different kind in the bind group layout.";
        switch (lt.kind) {
            case BindingType::Kind::Buffer:
                if ((lt.buffer == BufferBindingType::Uniform) != (st_.buffer == BufferBindingType::Uniform))
                    return where + " is a " + (st_.buffer == BufferBindingType::Uniform ? "uniform" : "storage") +
                           " buffer in the shader but not in the layout.";
                if (st_.buffer == BufferBindingType::Storage && lt.buffer == BufferBindingType::ReadOnlyStorage)
                    return where + " is read-write in the shader but read-only in the layout.";
                if (st_.buffer == BufferBindingType::ReadOnlyStorage && lt.buffer == BufferBindingType::Storage)
                    return where + " is read-only in the shader but read-write in the layout.";
                break;
            case BindingType::Kind::Sampler:
                if (st_.sampler == SamplerBindingType::Comparison && lt.sampler != SamplerBindingType::Comparison)
                    return where + " is a comparison sampler in the shader but not in the layout.";
                if (st_.sampler != SamplerBindingType::Comparison && lt.sampler == SamplerBindingType::Comparison)
                    return where + " is a comparison sampler in the layout but not in the shader.";
                break;
            case BindingType::Kind::StorageTexture:
                if (lt.view_dimension != st_.view_dimension)
                    return where + " has a different view dimension in the bind group layout.";
                if (lt.format != st_.format)
                    return where + " has the format " + format_name(st_.format) + " in the shader but " +
                           format_name(lt.format) + " in the bind group layout.";
                if (lt.access != st_.access) return where + " has a different access in the bind group layout.";
                break;
            case BindingType::Kind::Texture: {
                if (lt.view_dimension != st_.view_dimension)
                    return where + " has a different view dimension in the bind group layout.";
                if (lt.multisampled != st_.multisampled)
                    return where + " has a different multisampling in the bind group layout.";
                bool fits = lt.sample_type == st_.sample_type;
                if (sb->float_any)
                    fits = lt.sample_type == TextureSampleType::Float ||
                           lt.sample_type == TextureSampleType::UnfilterableFloat;
                if (st_.sample_type == TextureSampleType::Depth)
                    fits = lt.sample_type == TextureSampleType::Depth;
                if (!fits) return where + " has a sample type incompatible with the bind group layout.";
                break;
            }
        }
    }
    *out = e;
    return std::nullopt;
}

std::string pipeline_key(const std::string& kind, const std::vector<const ProgrammableStage*>& stages) {
    std::string k = kind;
    for (const ProgrammableStage* s : stages) {
        k += '|';
        k += std::to_string(std::hash<std::string>{}(s->module->wgsl));
        k += ':';
        k += s->entry_point;
        for (const ConstantEntry& c : s->constants) k += "," + c.key + "=" + std::to_string(c.value);
    }
    return k;
}

}  // namespace

RenderPipeline Device::create_render_pipeline(const RenderPipelineDesc& d) {
    auto p = std::make_shared<RenderPipelineObj>();
    p->desc = d;
    const std::string name = "[RenderPipeline \"" + d.label + "\"]";
    auto bad = [&](std::string why) {
        p->valid = false;
        s_->validation("Error while creating " + name + ": " + why);
        return p;
    };
    if (is_lost()) {
        p->valid = false;
        return p;
    }
    {
        std::lock_guard lock(s_->mutex);
        ++s_->counters.pipelines;
    }
    const Limits& L = s_->limits;
    if (!d.layout || !d.layout->valid) return bad("Invalid pipeline layout.");
    if (d.cache && !d.cache->valid) return bad("Invalid pipeline cache.");
    const EntryPoint* vs = nullptr;
    if (auto e = check_stage(d.vertex.stage, ShaderStage::Vertex, d.layout, &vs)) return bad(*e);

    // Vertex buffers against the vertex inputs.
    if (d.vertex.buffers.size() > L.max_vertex_buffers)
        return bad("Vertex buffer count (" + std::to_string(d.vertex.buffers.size()) + ") exceeds the maximum (" +
                   std::to_string(L.max_vertex_buffers) + ").");
    std::map<std::uint32_t, VertexFormat> provided;
    std::uint32_t attributes = 0;
    for (std::size_t i = 0; i < d.vertex.buffers.size(); ++i) {
        const VertexBufferLayout& vb = d.vertex.buffers[i];
        const std::string which = "Vertex buffer " + std::to_string(i);
        if (vb.array_stride > L.max_vertex_buffer_array_stride)
            return bad(which + ": array stride (" + std::to_string(vb.array_stride) + ") exceeds the maximum (" +
                       std::to_string(L.max_vertex_buffer_array_stride) + ").");
        if (vb.array_stride % 4 != 0)
            return bad(which + ": array stride (" + std::to_string(vb.array_stride) + ") is not a multiple of 4.");
        for (const VertexAttribute& a : vb.attributes) {
            ++attributes;
            const VertexFormatInfo fi = vertex_format_info(a.format);
            if (a.shader_location >= L.max_vertex_attributes)
                return bad(which + ": shader location " + std::to_string(a.shader_location) + " exceeds the maximum.");
            if (a.offset % std::min<std::uint32_t>(4, fi.size) != 0)
                return bad(which + ": attribute offset (" + std::to_string(a.offset) + ") is not aligned.");
            const std::uint64_t end = a.offset + fi.size;
            if (vb.array_stride == 0 ? end > L.max_vertex_buffer_array_stride : end > vb.array_stride)
                return bad(which + ": attribute at location " + std::to_string(a.shader_location) +
                           " (offset " + std::to_string(a.offset) + ", size " + std::to_string(fi.size) +
                           ") does not fit in the array stride (" + std::to_string(vb.array_stride) + ").");
            if (!provided.emplace(a.shader_location, a.format).second)
                return bad("Shader location " + std::to_string(a.shader_location) + " is used twice.");
        }
    }
    if (attributes > L.max_vertex_attributes) return bad("Too many vertex attributes.");
    for (const ShaderIo& in : vs->inputs) {
        auto it = provided.find(in.location);
        if (it == provided.end())
            return bad("Vertex input at location " + std::to_string(in.location) + " of entry point \"" +
                       d.vertex.stage.entry_point + "\" is not provided by the vertex buffers.");
        const VertexFormatInfo fi = vertex_format_info(it->second);
        if (fi.kind != in.kind)
            return bad("Vertex attribute at location " + std::to_string(in.location) +
                       " has a base type that does not match the shader input.");
    }

    if (d.primitive.strip_index_format && d.primitive.topology != PrimitiveTopology::LineStrip &&
        d.primitive.topology != PrimitiveTopology::TriangleStrip)
        return bad("A strip index format is only allowed with strip topologies.");
    if (d.primitive.unclipped_depth && !s_->features.contains(Feature::DepthClipControl))
        return bad("Unclipped depth needs the feature depth-clip-control.");
    if (d.multisample.count != 1 && d.multisample.count != 4)
        return bad("Multisample count (" + std::to_string(d.multisample.count) + ") is not supported.");
    if (d.multisample.alpha_to_coverage_enabled && d.multisample.count == 1)
        return bad("Alpha to coverage needs a multisample count above 1.");

    if (d.depth_stencil) {
        const DepthStencilState& ds = *d.depth_stencil;
        if (!format_info(ds.format).depth)
            return bad("Depth-stencil format " + format_name(ds.format) + " is not a depth format.");
        if ((ds.bias.constant != 0 || ds.bias.slope_scale != 0.0f) &&
            d.primitive.topology != PrimitiveTopology::TriangleList &&
            d.primitive.topology != PrimitiveTopology::TriangleStrip)
            return bad("Depth bias needs a triangle topology.");
    }

    std::size_t color_targets = 0;
    if (d.fragment) {
        const EntryPoint* fs = nullptr;
        if (auto e = check_stage(d.fragment->stage, ShaderStage::Fragment, d.layout, &fs)) return bad(*e);
        if (d.fragment->targets.size() > L.max_color_attachments)
            return bad("Color target count exceeds the maximum.");
        for (std::size_t i = 0; i < d.fragment->targets.size(); ++i) {
            const auto& t = d.fragment->targets[i];
            if (!t) continue;
            ++color_targets;
            const FormatInfo fi = format_info(t->format);
            const std::string which = "Color target " + std::to_string(i);
            if (!fi.renderable || fi.depth || fi.block_width > 1)
                return bad(which + ": format " + format_name(t->format) + " is not color renderable.");
            if (t->blend && !fi.blendable)
                return bad(which + ": format " + format_name(t->format) + " is not blendable.");
            if (t->write_mask > color_writes::All) return bad(which + ": invalid write mask.");
            auto out = std::find_if(fs->outputs.begin(), fs->outputs.end(),
                                    [&](const ShaderIo& o) { return o.location == i; });
            if (out == fs->outputs.end()) {
                if (t->write_mask != 0)
                    return bad(which + " has a non-zero write mask but the fragment stage of entry point \"" +
                               d.fragment->stage.entry_point + "\" has no output at location " +
                               std::to_string(i) + ".");
                continue;
            }
            const SampleKind want = fi.sample == SampleKind::UnfilterableFloat ? SampleKind::Float : fi.sample;
            if (out->kind != want)
                return bad(which + ": the fragment output type does not match the format " +
                           format_name(t->format) + ".");
            if (out->components < fi.components && !(t->write_mask == 0))
                return bad(which + ": the fragment output has fewer components than the format " +
                           format_name(t->format) + ".");
        }
        for (const ShaderIo& o : fs->outputs) {
            if (o.location >= d.fragment->targets.size() || !d.fragment->targets[o.location])
                continue;  // an output without a target is dropped
        }
    }
    if (color_targets == 0 && !d.depth_stencil)
        return bad("A render pipeline needs at least one color target or a depth-stencil state.");
    if (s_->backend) {
        if (auto r = s_->backend->create_render_pipeline(*p); !r) {
            p->valid = false;
            s_->error(ErrorType::Internal, "Error while creating " + name + ": " + r.error());
            return p;
        }
    }

    if (d.cache) {
        std::vector<const ProgrammableStage*> stages{&d.vertex.stage};
        if (d.fragment) stages.push_back(&d.fragment->stage);
        std::lock_guard lock(d.cache->store->mutex);
        d.cache->store->keys.insert(pipeline_key("render", stages));
    }
    return p;
}

ComputePipeline Device::create_compute_pipeline(const ComputePipelineDesc& d) {
    auto p = std::make_shared<ComputePipelineObj>();
    p->desc = d;
    if (is_lost()) {
        p->valid = false;
        return p;
    }
    {
        std::lock_guard lock(s_->mutex);
        ++s_->counters.pipelines;
    }
    auto bad = [&](std::string why) {
        p->valid = false;
        s_->validation("Error while creating [ComputePipeline \"" + d.label + "\"]: " + why);
        return p;
    };
    if (!d.layout || !d.layout->valid) return bad("Invalid pipeline layout.");
    const EntryPoint* cs = nullptr;
    if (auto e = check_stage(d.compute, ShaderStage::Compute, d.layout, &cs)) return bad(*e);
    if (s_->backend) {
        if (auto r = s_->backend->create_compute_pipeline(*p); !r) {
            p->valid = false;
            s_->error(ErrorType::Internal, "Error while creating [ComputePipeline \"" + d.label + "\"]: " + r.error());
            return p;
        }
    }
    if (d.cache) {
        std::lock_guard lock(d.cache->store->mutex);
        d.cache->store->keys.insert(pipeline_key("compute", {&d.compute}));
    }
    return p;
}

}  // namespace dv::gpu
