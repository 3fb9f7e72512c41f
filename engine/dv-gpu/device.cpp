// Device, queue and resource creation with WebGPU's validation; the headless back end keeps the
// bytes of buffers and textures in the objects themselves.
#include "dv-gpu/shared_handles.hpp"
#include "dv-gpu/state.hpp"
#include "dv-gpu/texels.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace dv::gpu {

namespace {

std::string quoted(const std::string& label, const char* kind) {
    return std::string("[") + kind + " \"" + label + "\"]";
}

bool is_pow2_multiple(std::uint64_t v, std::uint64_t m) { return m != 0 && v % m == 0; }

std::uint32_t max_mips(std::uint32_t w, std::uint32_t h) {
    return static_cast<std::uint32_t>(std::bit_width(std::max({w, h, 1u})));
}

}  // namespace

void DeviceState::error(ErrorType type, std::string message) {
    std::function<void(const Error&)> cb;
    {
        std::lock_guard lock(mutex);
        if (lost) return;  // a lost device reports nothing more
        const ErrorFilter want = type == ErrorType::Validation  ? ErrorFilter::Validation
                                 : type == ErrorType::OutOfMemory ? ErrorFilter::OutOfMemory
                                                                  : ErrorFilter::Internal;
        for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
            if (it->filter == want) {
                if (!it->error) it->error = Error{type, std::move(message)};
                return;
            }
        }
        cb = uncaptured;
    }
    if (cb) cb(Error{type, message});
}

void DeviceState::lose(DeviceLostReason reason, const std::string& message) {
    DeviceLostCallback cb;
    std::vector<PendingMap> maps;
    {
        std::lock_guard lock(mutex);
        if (lost) return;
        lost = true;
        cb = std::move(lost_callback);
        lost_callback = nullptr;
        maps.swap(pending_maps);
    }
    for (auto& m : maps) {
        m.buffer->map_state = BufferObj::MapState::Unmapped;
        if (m.callback) m.callback(MapStatus::DeviceLost);
    }
    if (cb) cb(reason, message);
}

// ---- device ------------------------------------------------------------------------------------

const Features& Device::features() const { return s_->features; }
const Limits& Device::limits() const { return s_->limits; }
const AdapterInfo& Device::adapter_info() const { return s_->info; }
Queue Device::queue() const {
    Queue q;
    q.dev_ = s_;
    return q;
}
bool Device::is_lost() const {
    std::lock_guard lock(s_->mutex);
    return s_->lost;
}
DeviceCounters Device::counters() const {
    std::lock_guard lock(s_->mutex);
    return s_->counters;
}

void Device::push_error_scope(ErrorFilter f) {
    std::lock_guard lock(s_->mutex);
    s_->scopes.push_back({f, std::nullopt});
}

Result<std::optional<Error>> Device::pop_error_scope() {
    std::lock_guard lock(s_->mutex);
    if (s_->scopes.empty()) return fail("No error scopes to pop");
    auto e = std::move(s_->scopes.back().error);
    s_->scopes.pop_back();
    return e;
}

void Device::set_uncaptured_error_callback(std::function<void(const Error&)> cb) {
    std::lock_guard lock(s_->mutex);
    s_->uncaptured = std::move(cb);
}

void Device::set_device_lost_callback(DeviceLostCallback cb) {
    std::lock_guard lock(s_->mutex);
    s_->lost_callback = std::move(cb);
}

void Device::destroy() { s_->lose(DeviceLostReason::Destroyed, "Device was destroyed."); }

Buffer Device::create_buffer(const BufferDesc& d) {
    auto b = std::make_shared<BufferObj>();
    b->desc = d;
    const std::string name = quoted(d.label, "Buffer");
    auto bad = [&](std::string why) {
        b->valid = false;
        s_->validation("Error while creating " + name + ": " + why);
        return b;
    };
    if (is_lost()) {
        b->valid = false;
        return b;
    }
    if (d.usage == 0) return bad("Buffer usages must not be 0.");
    if (d.usage >= (buffer_usage::QueryResolve << 1)) return bad("Buffer usages contain unknown bits.");
    if ((d.usage & buffer_usage::MapRead) && (d.usage & ~(buffer_usage::MapRead | buffer_usage::CopyDst)))
        return bad("Buffer usages (MapRead) may only be combined with CopyDst.");
    if ((d.usage & buffer_usage::MapWrite) && (d.usage & ~(buffer_usage::MapWrite | buffer_usage::CopySrc)))
        return bad("Buffer usages (MapWrite) may only be combined with CopySrc.");
    if (d.size > s_->limits.max_buffer_size)
        return bad("Buffer size (" + std::to_string(d.size) + ") exceeds the max buffer size limit (" +
                   std::to_string(s_->limits.max_buffer_size) + ").");
    if (d.mapped_at_creation && d.size % 4 != 0)
        return bad("Buffer is mapped at creation but its size (" + std::to_string(d.size) +
                   ") is not a multiple of 4.");
    const bool mappable = d.usage & (buffer_usage::MapRead | buffer_usage::MapWrite);
    if (!s_->backend || mappable || d.mapped_at_creation) b->bytes.assign(static_cast<std::size_t>(d.size), 0);
    if (s_->backend) {
        if (auto r = s_->backend->create_buffer(*b); !r) {
            b->valid = false;
            s_->error(ErrorType::OutOfMemory, "Error while creating " + name + ": " + r.error());
            return b;
        }
    }
    if (d.mapped_at_creation) {
        b->map_state = BufferObj::MapState::Mapped;
        b->map_mode = MapMode::Write;
        b->map_offset = 0;
        b->map_size = d.size;
    }
    return b;
}

Buffer Device::create_buffer_init(const std::string& label, std::uint32_t usage,
                                  std::span<const std::uint8_t> contents) {
    BufferDesc d;
    d.label = label;
    d.usage = usage;
    d.size = (contents.size() + 3) / 4 * 4;
    d.mapped_at_creation = true;
    Buffer b = create_buffer(d);
    if (b->valid) {
        if (!contents.empty()) std::memcpy(b->bytes.data(), contents.data(), contents.size());
        unmap(b);
    }
    return b;
}

Texture Device::create_texture(const TextureDesc& d) {
    auto t = std::make_shared<TextureObj>();
    t->desc = d;
    const std::string name = quoted(d.label, "Texture");
    auto bad = [&](std::string why) {
        t->valid = false;
        s_->validation("Error while creating " + name + ": " + why);
        return t;
    };
    if (is_lost()) {
        t->valid = false;
        return t;
    }
    const FormatInfo fi = format_info(d.format);
    const Limits& L = s_->limits;
    if (d.format == TextureFormat::Undefined) return bad("Texture format is undefined.");
    if (d.usage == 0) return bad("Texture usages must not be 0.");
    if (d.size.width == 0 || d.size.height == 0 || d.size.depth_or_layers == 0)
        return bad("The texture size (" + std::to_string(d.size.width) + "x" + std::to_string(d.size.height) +
                   "x" + std::to_string(d.size.depth_or_layers) + ") is empty.");
    if (fi.needs && !s_->features.contains(*fi.needs))
        return bad("Texture format " + format_name(d.format) + " requires the feature " +
                   feature_name(*fi.needs) + ".");
    if (d.dimension == TextureDimension::D2) {
        if (d.size.width > L.max_texture_dimension_2d || d.size.height > L.max_texture_dimension_2d)
            return bad("Texture size (" + std::to_string(d.size.width) + "x" + std::to_string(d.size.height) +
                       ") exceeds the maximum 2D texture dimension (" +
                       std::to_string(L.max_texture_dimension_2d) + ").");
        if (d.size.depth_or_layers > L.max_texture_array_layers)
            return bad("Texture array layer count (" + std::to_string(d.size.depth_or_layers) +
                       ") exceeds the maximum texture array layers (" +
                       std::to_string(L.max_texture_array_layers) + ").");
    } else if (d.dimension == TextureDimension::D1) {
        if (d.size.width > L.max_texture_dimension_1d || d.size.height != 1 || d.size.depth_or_layers != 1)
            return bad("Texture size is invalid for a 1D texture.");
        if (d.mip_level_count != 1) return bad("A 1D texture has exactly one mip level.");
    } else {
        if (d.size.width > L.max_texture_dimension_3d || d.size.height > L.max_texture_dimension_3d ||
            d.size.depth_or_layers > L.max_texture_dimension_3d)
            return bad("Texture size exceeds the maximum 3D texture dimension.");
        if (fi.depth || fi.block_width > 1) return bad("Format " + format_name(d.format) + " cannot be 3D.");
    }
    if (fi.block_width > 1 &&
        (d.size.width % fi.block_width != 0 || d.size.height % fi.block_height != 0))
        return bad("The size (" + std::to_string(d.size.width) + "x" + std::to_string(d.size.height) +
                   ") is not a multiple of the block size of " + format_name(d.format) + ".");
    const std::uint32_t mips = d.dimension == TextureDimension::D3
                                   ? max_mips(std::max(d.size.width, d.size.depth_or_layers), d.size.height)
                                   : max_mips(d.size.width, d.size.height);
    if (d.mip_level_count == 0 || d.mip_level_count > mips)
        return bad("Texture mip level count (" + std::to_string(d.mip_level_count) +
                   ") exceeds the maximum (" + std::to_string(mips) + ").");
    if (d.sample_count != 1 && d.sample_count != 4)
        return bad("The sample count (" + std::to_string(d.sample_count) + ") is not supported.");
    if (d.sample_count == 4) {
        if (d.mip_level_count != 1 || d.size.depth_or_layers != 1 || d.dimension != TextureDimension::D2)
            return bad("A multisampled texture has one mip level and one layer.");
        if (!(d.usage & texture_usage::RenderAttachment))
            return bad("A multisampled texture needs the RenderAttachment usage.");
        if (d.usage & texture_usage::StorageBinding)
            return bad("A multisampled texture cannot have the StorageBinding usage.");
    }
    if ((d.usage & texture_usage::RenderAttachment) && (!fi.renderable || fi.block_width > 1))
        return bad("Format " + format_name(d.format) + " is not renderable.");
    if ((d.usage & texture_usage::RenderAttachment) && d.dimension == TextureDimension::D1)
        return bad("A 1D texture cannot be a render attachment.");
    if ((d.usage & texture_usage::StorageBinding) && !storage_format(d.format))
        return bad("Format " + format_name(d.format) + " does not support the StorageBinding usage.");
    for (TextureFormat vf : d.view_formats)
        if (format_linear(vf) != format_linear(d.format))
            return bad("View format " + format_name(vf) + " is not compatible with " + format_name(d.format) + ".");
    // Storage grows with what the caller asked for and the limits allow; nothing is sized from
    // content here.
    if (s_->backend) {
        if (auto r = s_->backend->create_texture(*t); !r) {
            t->valid = false;
            s_->error(ErrorType::OutOfMemory, "Error while creating " + name + ": " + r.error());
        }
        return t;
    }
    const std::uint32_t layers = d.dimension == TextureDimension::D3 ? 1 : d.size.depth_or_layers;
    t->images.resize(static_cast<std::size_t>(d.mip_level_count) * layers);
    for (std::uint32_t m = 0; m < d.mip_level_count; ++m) {
        const std::uint64_t bytes = level_bytes(d, m) * d.sample_count;
        for (std::uint32_t l = 0; l < layers; ++l) t->images[m * layers + l].assign(bytes, 0);
    }
    return t;
}

TextureView Device::create_view(const Texture& t, const TextureViewDesc& d) {
    auto v = std::make_shared<TextureViewObj>();
    v->texture = t;
    v->label = d.label;
    auto bad = [&](std::string why) {
        v->valid = false;
        s_->validation("Error while creating " + quoted(d.label, "TextureView") + ": " + why);
        return v;
    };
    if (is_lost()) {
        v->valid = false;
        return v;
    }
    if (!t || !t->valid) return bad("Invalid texture.");
    if (t->destroyed) return bad("The texture is destroyed.");
    const TextureDesc& td = t->desc;
    v->format = d.format == TextureFormat::Undefined ? td.format : d.format;
    if (v->format != td.format &&
        std::find(td.view_formats.begin(), td.view_formats.end(), v->format) == td.view_formats.end())
        return bad("View format " + format_name(v->format) + " is not the texture's format " +
                   format_name(td.format) + " nor one of its view formats.");
    const std::uint32_t layers = td.dimension == TextureDimension::D3 ? 1 : td.size.depth_or_layers;
    v->dimension = d.dimension;
    if (v->dimension == ViewDimension::Undefined) {
        v->dimension = td.dimension == TextureDimension::D1   ? ViewDimension::D1
                       : td.dimension == TextureDimension::D3 ? ViewDimension::D3
                       : layers == 1                          ? ViewDimension::D2
                                                              : ViewDimension::D2Array;
    }
    v->aspect = d.aspect;
    if (d.aspect == TextureAspect::DepthOnly && !format_info(td.format).depth)
        return bad("The depth aspect of a colour texture.");
    v->base_mip_level = d.base_mip_level;
    if (d.base_mip_level >= td.mip_level_count)
        return bad("Base mip level (" + std::to_string(d.base_mip_level) + ") is out of range (" +
                   std::to_string(td.mip_level_count) + " levels).");
    v->mip_level_count = d.mip_level_count.value_or(td.mip_level_count - d.base_mip_level);
    if (v->mip_level_count == 0 ||
        std::uint64_t{d.base_mip_level} + v->mip_level_count > td.mip_level_count)
        return bad("Mip range [" + std::to_string(d.base_mip_level) + ", " +
                   std::to_string(std::uint64_t{d.base_mip_level} + v->mip_level_count) +
                   ") exceeds the texture's " + std::to_string(td.mip_level_count) + " levels.");
    v->base_array_layer = d.base_array_layer;
    if (d.base_array_layer >= layers)
        return bad("Base array layer (" + std::to_string(d.base_array_layer) + ") is out of range (" +
                   std::to_string(layers) + " layers).");
    const bool single = v->dimension == ViewDimension::D1 || v->dimension == ViewDimension::D2 ||
                        v->dimension == ViewDimension::D3;
    v->array_layer_count = d.array_layer_count.value_or(single ? 1 : layers - d.base_array_layer);
    if (v->array_layer_count == 0 ||
        std::uint64_t{d.base_array_layer} + v->array_layer_count > layers)
        return bad("Array layer range exceeds the texture's " + std::to_string(layers) + " layers.");
    switch (v->dimension) {
        case ViewDimension::D1:
            if (td.dimension != TextureDimension::D1) return bad("A 1D view needs a 1D texture.");
            break;
        case ViewDimension::D2:
            if (td.dimension != TextureDimension::D2) return bad("A 2D view needs a 2D texture.");
            if (v->array_layer_count != 1) return bad("A 2D view covers exactly one layer.");
            break;
        case ViewDimension::D2Array:
            if (td.dimension != TextureDimension::D2) return bad("A 2D array view needs a 2D texture.");
            break;
        case ViewDimension::Cube:
        case ViewDimension::CubeArray:
            if (td.dimension != TextureDimension::D2) return bad("A cube view needs a 2D texture.");
            if (v->dimension == ViewDimension::Cube && v->array_layer_count != 6)
                return bad("A cube view covers exactly 6 layers, not " + std::to_string(v->array_layer_count) + ".");
            if (v->dimension == ViewDimension::CubeArray && v->array_layer_count % 6 != 0)
                return bad("A cube array view covers a multiple of 6 layers.");
            if (td.size.width != td.size.height) return bad("A cube view needs square faces.");
            break;
        case ViewDimension::D3:
            if (td.dimension != TextureDimension::D3) return bad("A 3D view needs a 3D texture.");
            break;
        case ViewDimension::Undefined: break;
    }
    return v;
}

Sampler Device::create_sampler(const SamplerDesc& d) {
    auto s = std::make_shared<SamplerObj>();
    s->desc = d;
    auto bad = [&](std::string why) {
        s->valid = false;
        s_->validation("Error while creating " + quoted(d.label, "Sampler") + ": " + why);
        return s;
    };
    if (is_lost()) {
        s->valid = false;
        return s;
    }
    if (!(d.lod_min_clamp >= 0.0f) || !(d.lod_max_clamp >= d.lod_min_clamp))
        return bad("The LOD clamp range (" + std::to_string(d.lod_min_clamp) + ", " +
                   std::to_string(d.lod_max_clamp) + ") is invalid.");
    if (d.max_anisotropy < 1) return bad("Max anisotropy must be at least 1.");
    if (d.max_anisotropy > 1 && (d.mag_filter != FilterMode::Linear || d.min_filter != FilterMode::Linear ||
                                 d.mipmap_filter != FilterMode::Linear))
        return bad("Anisotropic filtering needs linear mag, min and mipmap filters.");
    if (s_->backend) {
        if (auto r = s_->backend->create_sampler(*s); !r) {
            s->valid = false;
            s_->error(ErrorType::OutOfMemory, "Error while creating " + quoted(d.label, "Sampler") + ": " + r.error());
        }
    }
    return s;
}

// ---- bind groups -------------------------------------------------------------------------------

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDesc& d) {
    auto l = std::make_shared<BindGroupLayoutObj>();
    l->desc = d;
    std::sort(l->desc.entries.begin(), l->desc.entries.end(),
              [](const auto& a, const auto& b) { return a.binding < b.binding; });
    auto bad = [&](std::string why) {
        l->valid = false;
        s_->validation("Error while creating " + quoted(d.label, "BindGroupLayout") + ": " + why);
        return l;
    };
    if (is_lost()) {
        l->valid = false;
        return l;
    }
    const Limits& L = s_->limits;
    if (d.entries.size() > L.max_bindings_per_bind_group) return bad("Too many bindings.");
    struct Count {
        std::uint32_t sampled = 0, samplers = 0, storage = 0, uniform = 0, storage_textures = 0;
    };
    Count per[3];
    for (std::size_t i = 0; i < l->desc.entries.size(); ++i) {
        const auto& e = l->desc.entries[i];
        if (i > 0 && l->desc.entries[i - 1].binding == e.binding)
            return bad("Binding " + std::to_string(e.binding) + " is declared twice.");
        if (e.visibility == 0 || e.visibility > 7)
            return bad("Binding " + std::to_string(e.binding) + " has an invalid visibility.");
        if (e.type.kind == BindingType::Kind::Buffer && e.type.buffer == BufferBindingType::Storage &&
            (e.visibility & stage::Vertex))
            return bad("Binding " + std::to_string(e.binding) +
                       ": writable storage buffers are not allowed in the vertex stage.");
        if (e.type.kind == BindingType::Kind::StorageTexture) {
            if (e.type.access != StorageTextureAccess::ReadOnly && (e.visibility & stage::Vertex))
                return bad("Binding " + std::to_string(e.binding) +
                           ": writable storage textures are not allowed in the vertex stage.");
            if (!storage_format(e.type.format))
                return bad("Binding " + std::to_string(e.binding) + ": format " + format_name(e.type.format) +
                           " is not a storage texture format.");
            if (e.type.view_dimension == ViewDimension::Cube || e.type.view_dimension == ViewDimension::CubeArray)
                return bad("Binding " + std::to_string(e.binding) + ": storage textures cannot be cube views.");
        }
        if (e.type.kind == BindingType::Kind::Texture && e.type.multisampled) {
            if (e.type.view_dimension != ViewDimension::D2)
                return bad("Multisampled texture bindings must be 2D.");
            if (e.type.sample_type == TextureSampleType::Float)
                return bad("Multisampled texture bindings cannot be filterable float.");
        }
        for (int st = 0; st < 3; ++st) {
            if (!(e.visibility & (1u << st))) continue;
            switch (e.type.kind) {
                case BindingType::Kind::Texture: ++per[st].sampled; break;
                case BindingType::Kind::StorageTexture: ++per[st].storage_textures; break;
                case BindingType::Kind::Sampler: ++per[st].samplers; break;
                case BindingType::Kind::Buffer:
                    if (e.type.buffer == BufferBindingType::Uniform) ++per[st].uniform;
                    else ++per[st].storage;
                    break;
            }
        }
    }
    static const char* stage_names[3] = {"vertex", "fragment", "compute"};
    for (int st = 0; st < 3; ++st) {
        if (per[st].sampled > L.max_sampled_textures_per_shader_stage)
            return bad("The number of sampled textures (" + std::to_string(per[st].sampled) + ") in the " +
                       stage_names[st] + " stage exceeds the maximum per-stage limit (" +
                       std::to_string(L.max_sampled_textures_per_shader_stage) + ").");
        if (per[st].samplers > L.max_samplers_per_shader_stage)
            return bad(std::string("Too many samplers in the ") + stage_names[st] + " stage.");
        if (per[st].storage > L.max_storage_buffers_per_shader_stage)
            return bad("The number of storage buffers (" + std::to_string(per[st].storage) + ") in the " +
                       stage_names[st] + " stage exceeds the maximum per-stage limit (" +
                       std::to_string(L.max_storage_buffers_per_shader_stage) + ").");
        if (per[st].storage_textures > L.max_storage_textures_per_shader_stage)
            return bad(std::string("Too many storage textures in the ") + stage_names[st] + " stage.");
        if (per[st].uniform > L.max_uniform_buffers_per_shader_stage)
            return bad(std::string("Too many uniform buffers in the ") + stage_names[st] + " stage.");
    }
    if (s_->backend) {
        if (auto r = s_->backend->create_bind_group_layout(*l); !r) {
            l->valid = false;
            s_->error(ErrorType::OutOfMemory, "Error while creating " + quoted(d.label, "BindGroupLayout") + ": " + r.error());
        }
    }
    return l;
}

namespace {

bool sample_type_fits(TextureSampleType want, const TextureViewObj& v, const Features& f) {
    const FormatInfo fi = format_info(v.format);
    switch (fi.sample) {
        case SampleKind::Float:
            return want == TextureSampleType::Float || want == TextureSampleType::UnfilterableFloat;
        case SampleKind::UnfilterableFloat:
            return want == TextureSampleType::UnfilterableFloat ||
                   (want == TextureSampleType::Float && f.contains(Feature::Float32Filterable) &&
                    v.format != TextureFormat::Rgba32Float);
        case SampleKind::Depth:
            return want == TextureSampleType::Depth || want == TextureSampleType::UnfilterableFloat;
        case SampleKind::Uint: return want == TextureSampleType::Uint;
        case SampleKind::Sint: return want == TextureSampleType::Sint;
    }
    return false;
}

}  // namespace

BindGroup Device::create_bind_group(const BindGroupDesc& d) {
    auto g = std::make_shared<BindGroupObj>();
    g->desc = d;
    auto bad = [&](std::string why) {
        g->valid = false;
        s_->validation("Error while creating " + quoted(d.label, "BindGroup") + ": " + why);
        return g;
    };
    if (is_lost()) {
        g->valid = false;
        return g;
    }
    if (!d.layout || !d.layout->valid) return bad("Invalid bind group layout.");
    const auto& entries = d.layout->desc.entries;
    if (d.entries.size() != entries.size())
        return bad("The number of entries (" + std::to_string(d.entries.size()) +
                   ") does not match the number of entries in the layout (" +
                   std::to_string(entries.size()) + ").");
    const Limits& L = s_->limits;
    std::set<std::uint32_t> seen;
    for (const BindGroupEntry& e : d.entries) {
        const std::string which = "Binding " + std::to_string(e.binding);
        if (!seen.insert(e.binding).second) return bad(which + " is given twice.");
        auto le = std::find_if(entries.begin(), entries.end(),
                               [&](const auto& x) { return x.binding == e.binding; });
        if (le == entries.end()) return bad(which + " is not in the layout.");
        const BindingType& ty = le->type;
        switch (ty.kind) {
            case BindingType::Kind::Buffer: {
                if (!e.buffer) return bad(which + " expects a buffer.");
                if (!e.buffer->valid || e.buffer->destroyed) return bad(which + ": invalid buffer.");
                const bool uniform = ty.buffer == BufferBindingType::Uniform;
                const std::uint32_t need = uniform ? buffer_usage::Uniform : buffer_usage::Storage;
                if (!(e.buffer->desc.usage & need))
                    return bad(which + ": the buffer lacks the " + (uniform ? "Uniform" : "Storage") + " usage.");
                const std::uint32_t align = uniform ? L.min_uniform_buffer_offset_alignment
                                                    : L.min_storage_buffer_offset_alignment;
                if (!is_pow2_multiple(e.offset, align))
                    return bad(which + ": offset (" + std::to_string(e.offset) +
                               ") is not a multiple of the offset alignment (" + std::to_string(align) + ").");
                if (e.offset > e.buffer->desc.size) return bad(which + ": offset is past the buffer's end.");
                const std::uint64_t size = e.size.value_or(e.buffer->desc.size - e.offset);
                if (size == 0 || e.offset + size > e.buffer->desc.size)
                    return bad(which + ": the binding range [" + std::to_string(e.offset) + ", " +
                               std::to_string(e.offset + size) + ") exceeds the buffer size (" +
                               std::to_string(e.buffer->desc.size) + ").");
                const std::uint64_t max = uniform ? L.max_uniform_buffer_binding_size
                                                  : L.max_storage_buffer_binding_size;
                if (size > max)
                    return bad(which + ": binding size (" + std::to_string(size) +
                               ") exceeds the maximum binding size (" + std::to_string(max) + ").");
                if (!uniform && size % 4 != 0) return bad(which + ": storage binding size is not a multiple of 4.");
                if (size < ty.min_binding_size)
                    return bad(which + ": binding size is smaller than the minimum binding size.");
                break;
            }
            case BindingType::Kind::Sampler: {
                if (!e.sampler) return bad(which + " expects a sampler.");
                if (!e.sampler->valid) return bad(which + ": invalid sampler.");
                const bool comparison = e.sampler->desc.compare.has_value();
                const bool filtering = e.sampler->desc.mag_filter == FilterMode::Linear ||
                                       e.sampler->desc.min_filter == FilterMode::Linear ||
                                       e.sampler->desc.mipmap_filter == FilterMode::Linear;
                if ((ty.sampler == SamplerBindingType::Comparison) != comparison)
                    return bad(which + ": the sampler's comparison does not match the layout.");
                if (ty.sampler == SamplerBindingType::NonFiltering && filtering)
                    return bad(which + ": a filtering sampler in a non-filtering binding.");
                break;
            }
            case BindingType::Kind::Texture: {
                if (!e.view) return bad(which + " expects a texture view.");
                if (!e.view->valid || !e.view->texture || e.view->texture->destroyed)
                    return bad(which + ": invalid texture view.");
                if (!(e.view->texture->desc.usage & texture_usage::TextureBinding))
                    return bad(which + ": the texture lacks the TextureBinding usage.");
                if (e.view->dimension != ty.view_dimension)
                    return bad(which + ": the view dimension does not match the layout.");
                if ((e.view->texture->desc.sample_count > 1) != ty.multisampled)
                    return bad(which + ": the texture's sample count does not match the layout.");
                if (!sample_type_fits(ty.sample_type, *e.view, s_->features))
                    return bad(which + ": the view format " + format_name(e.view->format) +
                               " is not compatible with the layout's sample type.");
                break;
            }
            case BindingType::Kind::StorageTexture: {
                if (!e.view) return bad(which + " expects a texture view.");
                if (!e.view->valid || !e.view->texture || e.view->texture->destroyed)
                    return bad(which + ": invalid texture view.");
                if (!(e.view->texture->desc.usage & texture_usage::StorageBinding))
                    return bad(which + ": the texture lacks the StorageBinding usage.");
                if (e.view->dimension != ty.view_dimension)
                    return bad(which + ": the view dimension does not match the layout.");
                if (e.view->format != ty.format)
                    return bad(which + ": the view format " + format_name(e.view->format) +
                               " does not match the layout's format " + format_name(ty.format) + ".");
                if (e.view->mip_level_count != 1) return bad(which + ": a storage view covers one mip level.");
                break;
            }
        }
    }
    if (s_->backend) {
        if (auto r = s_->backend->create_bind_group(*g); !r) {
            g->valid = false;
            s_->error(ErrorType::OutOfMemory, "Error while creating " + quoted(d.label, "BindGroup") + ": " + r.error());
        }
    }
    return g;
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDesc& d) {
    auto p = std::make_shared<PipelineLayoutObj>();
    p->desc = d;
    if (is_lost()) {
        p->valid = false;
        return p;
    }
    if (d.bind_group_layouts.size() > s_->limits.max_bind_groups) {
        p->valid = false;
        s_->validation("Error while creating " + quoted(d.label, "PipelineLayout") + ": bind group layout count (" +
                       std::to_string(d.bind_group_layouts.size()) + ") exceeds the maximum (" +
                       std::to_string(s_->limits.max_bind_groups) + ").");
        return p;
    }
    for (const auto& l : d.bind_group_layouts) {
        if (!l || !l->valid) {
            p->valid = false;
            s_->validation("Error while creating " + quoted(d.label, "PipelineLayout") + ": invalid bind group layout.");
            return p;
        }
    }
    if (s_->backend) {
        if (auto r = s_->backend->create_pipeline_layout(*p); !r) {
            p->valid = false;
            s_->error(ErrorType::OutOfMemory, "Error while creating " + quoted(d.label, "PipelineLayout") + ": " + r.error());
        }
    }
    return p;
}

ShaderModule Device::create_shader_module(const ShaderModuleDesc& d) {
    auto m = std::make_shared<ShaderModuleObj>();
    m->label = d.label;
    m->wgsl = d.wgsl;
    if (is_lost()) {
        m->valid = false;
        return m;
    }
    {
        std::lock_guard lock(s_->mutex);
        ++s_->counters.shader_modules;
    }
    auto r = reflect_wgsl(d.wgsl);
    if (!r) {
        m->valid = false;
        m->messages.push_back(r.error());
        s_->validation("Error while parsing WGSL of " + quoted(d.label, "ShaderModule") + ": " + r.error());
        return m;
    }
    m->reflection = std::move(*r);
    return m;
}

QuerySet Device::create_query_set(const QuerySetDesc& d) {
    auto q = std::make_shared<QuerySetObj>();
    q->desc = d;
    if (is_lost()) {
        q->valid = false;
        return q;
    }
    auto bad = [&](std::string why) {
        q->valid = false;
        s_->validation("Error while creating " + quoted(d.label, "QuerySet") + ": " + why);
        return q;
    };
    if (d.type == QueryType::Timestamp && !s_->features.contains(Feature::TimestampQuery))
        return bad("Timestamp queries need the feature timestamp-query.");
    if (d.count == 0 || d.count > 4096)
        return bad("Query count (" + std::to_string(d.count) + ") must be between 1 and 4096.");
    q->values.assign(d.count, 0);
    if (s_->backend) {
        if (auto r = s_->backend->create_query_set(*q); !r) {
            q->valid = false;
            s_->error(ErrorType::OutOfMemory, "Error while creating " + quoted(d.label, "QuerySet") + ": " + r.error());
        }
    }
    return q;
}

namespace {
constexpr char kCacheMagic[4] = {'D', 'V', 'P', 'C'};
constexpr std::uint32_t kCacheVersion = 1;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The file: magic, version, the pipeline keys, then what the device itself saved (absent on the
// headless back end and in files written by it).
struct CacheBlob {
    std::set<std::string> keys;
    std::span<const std::uint8_t> device;
};
std::optional<CacheBlob> read_cache_blob(std::span<const std::uint8_t> b) {
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{b[at + i]} << (8 * i);
        return v;
    };
    if (b.size() < 12 || std::memcmp(b.data(), kCacheMagic, 4) != 0 || u32(4) != kCacheVersion)
        return std::nullopt;
    const std::uint32_t count = u32(8);
    std::set<std::string> keys;
    std::size_t at = 12;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (b.size() - at < 4) return std::nullopt;
        const std::uint32_t len = u32(at);
        at += 4;
        if (b.size() - at < len) return std::nullopt;
        keys.emplace(reinterpret_cast<const char*>(b.data() + at), len);
        at += len;
    }
    CacheBlob out{std::move(keys), {}};
    if (at == b.size()) return out;
    if (b.size() - at < 4) return std::nullopt;
    const std::uint32_t len = u32(at);
    at += 4;
    if (b.size() - at != len) return std::nullopt;
    out.device = b.subspan(at, len);
    return out;
}
}  // namespace

PipelineCache Device::create_pipeline_cache(const PipelineCacheDesc& d) {
    auto c = std::make_shared<PipelineCacheObj>();
    c->label = d.label;
    c->store = std::make_shared<PipelineCacheStore>();
    if (is_lost()) {
        c->valid = false;
        return c;
    }
    if (!s_->features.contains(Feature::PipelineCache)) {
        c->valid = false;
        s_->validation("Error while creating " + quoted(d.label, "PipelineCache") +
                       ": Pipeline caches need the feature pipeline-cache.");
        return c;
    }
    std::span<const std::uint8_t> saved;
    if (!d.data.empty()) {
        auto blob = read_cache_blob(d.data);
        if (blob) {
            c->store->keys = std::move(blob->keys);
            saved = blob->device;
        } else if (!d.fallback) {
            c->valid = false;
            s_->validation("Error while creating " + quoted(d.label, "PipelineCache") +
                           ": the cache data is not usable on this device.");
            return c;
        }
    }
    if (s_->backend) c->native = s_->backend->create_pipeline_cache(saved);
    return c;
}

std::vector<std::uint8_t> Device::pipeline_cache_data(const PipelineCache& c) {
    std::vector<std::uint8_t> out;
    if (!c || !c->valid) return out;
    out.insert(out.end(), kCacheMagic, kCacheMagic + 4);
    put_u32(out, kCacheVersion);
    std::lock_guard lock(c->store->mutex);
    put_u32(out, static_cast<std::uint32_t>(c->store->keys.size()));
    for (const std::string& k : c->store->keys) {
        put_u32(out, static_cast<std::uint32_t>(k.size()));
        out.insert(out.end(), k.begin(), k.end());
    }
    if (s_->backend && c->native) {
        const auto device = s_->backend->pipeline_cache_data(*c);
        put_u32(out, static_cast<std::uint32_t>(device.size()));
        out.insert(out.end(), device.begin(), device.end());
    }
    return out;
}

// ---- mapping -----------------------------------------------------------------------------------

void Device::map_async(const Buffer& b, MapMode mode, std::uint64_t offset, std::uint64_t size, MapCallback cb) {
    auto refuse = [&](std::string why, MapStatus st) {
        if (!why.empty()) s_->validation("Error while mapping " + quoted(b ? b->desc.label : "", "Buffer") + ": " + why);
        if (cb) cb(st);
    };
    if (is_lost()) return refuse("", MapStatus::DeviceLost);
    if (!b || !b->valid || b->destroyed) return refuse("Invalid buffer.", MapStatus::ValidationError);
    if (b->map_state != BufferObj::MapState::Unmapped)
        return refuse("The buffer is already mapped or has a pending map.", MapStatus::ValidationError);
    const std::uint32_t need = mode == MapMode::Read ? buffer_usage::MapRead : buffer_usage::MapWrite;
    if (!(b->desc.usage & need))
        return refuse(std::string("The buffer lacks the ") + (mode == MapMode::Read ? "MapRead" : "MapWrite") + " usage.",
                      MapStatus::ValidationError);
    if (offset % 8 != 0) return refuse("Offset (" + std::to_string(offset) + ") is not a multiple of 8.", MapStatus::ValidationError);
    if (size % 4 != 0) return refuse("Size (" + std::to_string(size) + ") is not a multiple of 4.", MapStatus::ValidationError);
    if (offset > b->desc.size || size > b->desc.size - offset)
        return refuse("Mapping range [" + std::to_string(offset) + ", " + std::to_string(offset + size) +
                          ") exceeds the buffer size (" + std::to_string(b->desc.size) + ").",
                      MapStatus::ValidationError);
    std::lock_guard lock(s_->mutex);
    b->map_state = BufferObj::MapState::Pending;
    b->map_mode = mode;
    b->map_offset = offset;
    b->map_size = size;
    s_->pending_maps.push_back({b, std::move(cb)});
}

bool Device::poll() {
    std::vector<PendingMap> done;
    {
        std::lock_guard lock(s_->mutex);
        done.swap(s_->pending_maps);
    }
    for (auto& m : done) {
        // Submissions end finished, so the device copy is final here.
        if (s_->backend && !m.buffer->destroyed)
            s_->backend->download(*m.buffer, m.buffer->map_offset, m.buffer->map_size);
        m.buffer->map_state = BufferObj::MapState::Mapped;
        if (m.callback) m.callback(MapStatus::Success);
    }
    return true;
}

std::span<std::uint8_t> Device::mapped_range(const Buffer& b, std::uint64_t offset, std::uint64_t size) {
    if (!b || b->map_state != BufferObj::MapState::Mapped) return {};
    if (offset < b->map_offset || offset % 8 != 0 || size % 4 != 0 || size > b->map_offset + b->map_size ||
        offset > b->map_offset + b->map_size - size)
        return {};
    return std::span<std::uint8_t>(b->bytes.data() + offset, static_cast<std::size_t>(size));
}

void Device::unmap(const Buffer& b) {
    if (!b || !b->valid) return;
    std::lock_guard lock(s_->mutex);
    if (b->map_state == BufferObj::MapState::Pending) {
        for (auto it = s_->pending_maps.begin(); it != s_->pending_maps.end(); ++it) {
            if (it->buffer == b) {
                auto cb = std::move(it->callback);
                s_->pending_maps.erase(it);
                if (cb) cb(MapStatus::Aborted);
                break;
            }
        }
    }
    if (s_->backend && b->map_state == BufferObj::MapState::Mapped && b->map_mode == MapMode::Write && !b->destroyed) {
        s_->backend->upload(*b, b->map_offset, b->map_size);
        // Contents given at creation of a buffer never mapped again need no staging copy.
        if (!(b->desc.usage & (buffer_usage::MapRead | buffer_usage::MapWrite))) {
            b->bytes.clear();
            b->bytes.shrink_to_fit();
        }
    }
    b->map_state = BufferObj::MapState::Unmapped;
}

void Device::destroy_buffer(const Buffer& b) {
    if (!b) return;
    unmap(b);
    b->destroyed = true;
    b->native.reset();
    b->bytes.clear();
    b->bytes.shrink_to_fit();
}

void Device::destroy_texture(const Texture& t) {
    if (!t) return;
    t->destroyed = true;
    t->native.reset();
    t->images.clear();
}

// ---- shared frames -----------------------------------------------------------------------------

std::uint64_t Device::export_texture(const Texture& t) {
    if (!t || !t->valid) {
        s_->validation("Error while exporting a texture: invalid texture.");
        return 0;
    }
    auto& table = shared_handle_table();
    std::lock_guard lock(table.mutex);
    if (t->shared_handle == 0) {
        t->shared_handle = table.next_handle++;
        table.textures[t->shared_handle] = t;
    }
    return t->shared_handle;
}

Texture Device::import_texture(std::uint64_t handle, const TextureDesc& expected) {
    Texture found;
    {
        auto& table = shared_handle_table();
        std::lock_guard lock(table.mutex);
        auto it = table.textures.find(handle);
        if (it != table.textures.end()) {
            found = it->second.lock();
            if (!found) table.textures.erase(it);
        }
    }
    auto bad = [&](std::string why) {
        auto t = std::make_shared<TextureObj>();
        t->desc = expected;
        t->valid = false;
        s_->validation("Error while importing shared texture " + std::to_string(handle) + ": " + why);
        return t;
    };
    if (!found || found->destroyed) return bad("no such shared texture.");
    if (s_->backend && !s_->backend->owns(*found))
        return bad("sharing textures between devices is not available on this back end yet.");
    // A headless device reads texels from memory, so it cannot open a texture that lives on a
    // hardware device either.
    if (!s_->backend && found->native) return bad("the texture lives on a device of another back end.");
    const TextureDesc& d = found->desc;
    if (d.format != expected.format || d.size.width != expected.size.width ||
        d.size.height != expected.size.height)
        return bad("the texture is " + format_name(d.format) + " " + std::to_string(d.size.width) + "x" +
                   std::to_string(d.size.height) + ", not as expected.");
    if ((d.usage & expected.usage) != expected.usage) return bad("the texture lacks the expected usages.");
    return found;
}

std::uint64_t Device::create_shared_fence() {
    auto& table = shared_handle_table();
    std::lock_guard lock(table.mutex);
    const std::uint64_t h = table.next_handle++;
    table.fences[h] = 0;
    return h;
}

void Device::signal_shared_fence(std::uint64_t fence, std::uint64_t value) {
    auto& table = shared_handle_table();
    std::lock_guard lock(table.mutex);
    auto it = table.fences.find(fence);
    if (it == table.fences.end()) return;
    it->second = std::max(it->second, value);  // fences only count upwards
}

std::uint64_t Device::shared_fence_value(std::uint64_t fence) const {
    auto& table = shared_handle_table();
    std::lock_guard lock(table.mutex);
    auto it = table.fences.find(fence);
    return it == table.fences.end() ? 0 : it->second;
}

}  // namespace dv::gpu
