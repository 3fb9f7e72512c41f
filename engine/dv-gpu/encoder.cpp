// Command encoding and the queue. Encoding validates each call and records what submission does;
// errors of a pass or an encoder surface when the encoder is finished, as in WebGPU.
#include "dv-gpu/state.hpp"
#include "dv-gpu/texels.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

namespace dv::gpu {

struct DrawState {
    std::shared_ptr<DeviceState> dev;
    CommandBuffer cb;  // the encoder's buffer for a pass; none for a bundle
    std::shared_ptr<int> open;
    bool bundle = false;
    bool ended = false;
    std::vector<TextureFormat> color_formats;  // Undefined for an empty slot
    std::optional<TextureFormat> depth_format;
    std::uint32_t samples = 1;
    std::uint32_t width = 0, height = 0;  // of the pass's attachments
    bool depth_read_only = false;
    RenderPipeline pipeline;
    std::array<BindGroup, 8> groups;
    struct Bound {
        Buffer buffer;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };
    std::array<std::optional<Bound>, 16> vertex;
    std::optional<Bound> index;
    IndexFormat index_format = IndexFormat::Uint16;
    std::uint64_t draws = 0;
    std::string error;
    std::shared_ptr<PassCommands> cmds;  // what a hardware back end replays; none headless

    void record(PassCommand c) {
        if (cmds) cmds->push_back(std::move(c));
    }

    void fail(std::string text) {
        std::string& slot = cb ? cb->error : error;
        if (slot.empty()) slot = std::move(text);
    }
    bool usable() {
        if (ended) {
            fail("The pass has already ended.");
            return false;
        }
        return true;
    }
    void set_pipeline(const RenderPipeline& p);
    void set_bind_group(std::uint32_t index, const BindGroup& g);
    std::optional<Bound> bind_range(const Buffer& b, std::uint32_t usage, const char* what, std::uint64_t offset,
                                    std::optional<std::uint64_t> size);
    bool check_draw(bool indexed, std::uint64_t first, std::uint64_t count, std::uint64_t first_instance,
                    std::uint64_t instances);
    void set_vertex_buffer(std::uint32_t slot, const Buffer& b, std::uint64_t offset, std::optional<std::uint64_t> size) {
        if (!usable()) return;
        if (slot >= dev->limits.max_vertex_buffers) return fail("Vertex buffer slot exceeds the maximum.");
        if (auto r = bind_range(b, buffer_usage::Vertex, "vertex", offset, size)) {
            vertex[slot] = r;
            PassCommand c{PassCommand::Kind::VertexBuffer};
            c.buffer = b;
            c.slot = slot;
            c.offset = r->offset;
            c.size = r->size;
            record(std::move(c));
        }
    }
    void set_index_buffer(const Buffer& b, IndexFormat f, std::uint64_t offset, std::optional<std::uint64_t> size) {
        if (!usable()) return;
        if (offset % (f == IndexFormat::Uint16 ? 2 : 4) != 0) return fail("Index buffer offset is not aligned.");
        if (auto r = bind_range(b, buffer_usage::Index, "index", offset, size)) {
            index = r;
            index_format = f;
            PassCommand c{PassCommand::Kind::IndexBuffer};
            c.buffer = b;
            c.offset = r->offset;
            c.size = r->size;
            c.index_format = f;
            record(std::move(c));
        }
    }
    void record_draw();
    void draw(bool indexed, std::uint32_t count, std::uint32_t instances, std::uint32_t first, std::int32_t base_vertex,
              std::uint32_t first_instance) {
        if (!check_draw(indexed, first, count, first_instance, instances)) return;
        PassCommand c{indexed ? PassCommand::Kind::DrawIndexed : PassCommand::Kind::Draw};
        c.n = {count, instances, first, first_instance};
        c.base_vertex = base_vertex;
        record(std::move(c));
        record_draw();
    }
};

namespace {
std::string label_of(const RenderPipeline& p) { return "[RenderPipeline \"" + p->desc.label + "\"]"; }
}  // namespace

void DrawState::set_pipeline(const RenderPipeline& p) {
    if (!usable()) return;
    if (!p || !p->valid) return fail("Invalid render pipeline.");
    const RenderPipelineDesc& d = p->desc;
    std::vector<TextureFormat> pf;
    if (d.fragment)
        for (const auto& t : d.fragment->targets) pf.push_back(t ? t->format : TextureFormat::Undefined);
    auto trim = [](std::vector<TextureFormat> v) {
        while (!v.empty() && v.back() == TextureFormat::Undefined) v.pop_back();
        return v;
    };
    const std::optional<TextureFormat> pd =
        d.depth_stencil ? std::optional<TextureFormat>(d.depth_stencil->format) : std::nullopt;
    if (trim(pf) != trim(color_formats) || pd != depth_format || d.multisample.count != samples)
        return fail("Attachment state of " + label_of(p) + " is not compatible with the " +
                    (bundle ? "render bundle encoder." : "render pass."));
    if (depth_read_only && d.depth_stencil && d.depth_stencil->depth_write_enabled)
        return fail(label_of(p) + " writes depth but the pass's depth attachment is read-only.");
    pipeline = p;
    PassCommand c{PassCommand::Kind::RenderPipeline};
    c.render = p;
    record(std::move(c));
}

void DrawState::set_bind_group(std::uint32_t index, const BindGroup& g) {
    if (!usable()) return;
    if (index >= dev->limits.max_bind_groups)
        return fail("Bind group index (" + std::to_string(index) + ") exceeds the maximum (" +
                    std::to_string(dev->limits.max_bind_groups) + ").");
    if (!g || !g->valid) return fail("Invalid bind group.");
    for (const auto& e : g->desc.layout->desc.entries)
        if (e.type.kind == BindingType::Kind::Buffer && e.type.has_dynamic_offset)
            return fail("The bind group has dynamic offsets, but none were given.");
    groups[index] = g;
    PassCommand c{PassCommand::Kind::BindGroup};
    c.group = g;
    c.slot = index;
    record(std::move(c));
}

std::optional<DrawState::Bound> DrawState::bind_range(const Buffer& b, std::uint32_t usage, const char* what,
                                                      std::uint64_t offset, std::optional<std::uint64_t> size) {
    if (!b || !b->valid || b->destroyed) {
        fail(std::string("Invalid ") + what + " buffer.");
        return std::nullopt;
    }
    if (!(b->desc.usage & usage)) {
        fail(std::string("The ") + what + " buffer [Buffer \"" + b->desc.label + "\"] lacks the " +
             (usage == buffer_usage::Index ? "Index" : "Vertex") + " usage.");
        return std::nullopt;
    }
    if (offset > b->desc.size || (size && *size > b->desc.size - offset)) {
        fail(std::string("The ") + what + " buffer range exceeds the buffer size (" + std::to_string(b->desc.size) + ").");
        return std::nullopt;
    }
    return Bound{b, offset, size.value_or(b->desc.size - offset)};
}

bool DrawState::check_draw(bool indexed, std::uint64_t first, std::uint64_t count, std::uint64_t first_instance,
                           std::uint64_t instances) {
    if (!usable()) return false;
    if (!pipeline) {
        fail("No pipeline set before the draw.");
        return false;
    }
    const auto& layouts = pipeline->desc.layout->desc.bind_group_layouts;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        if (!groups[i]) {
            fail("No bind group set at index " + std::to_string(i) + " for " + label_of(pipeline) + ".");
            return false;
        }
        const auto& have = groups[i]->desc.layout;
        if (have != layouts[i]) {
            // Layouts made from equal descriptors are interchangeable.
            const auto& a = have->desc.entries;
            const auto& b = layouts[i]->desc.entries;
            bool same = a.size() == b.size();
            for (std::size_t k = 0; same && k < a.size(); ++k)
                same = a[k].binding == b[k].binding && a[k].visibility == b[k].visibility &&
                       a[k].type.kind == b[k].type.kind && a[k].type.buffer == b[k].type.buffer &&
                       a[k].type.sampler == b[k].type.sampler && a[k].type.sample_type == b[k].type.sample_type &&
                       a[k].type.view_dimension == b[k].type.view_dimension &&
                       a[k].type.multisampled == b[k].type.multisampled && a[k].type.access == b[k].type.access &&
                       a[k].type.format == b[k].type.format;
            if (!same) {
                fail("The bind group at index " + std::to_string(i) + " is incompatible with the layout of " +
                     label_of(pipeline) + ".");
                return false;
            }
        }
    }
    const auto& vbs = pipeline->desc.vertex.buffers;
    for (std::size_t slot = 0; slot < vbs.size(); ++slot) {
        const VertexBufferLayout& l = vbs[slot];
        if (l.attributes.empty()) continue;
        if (!vertex[slot]) {
            fail("Vertex buffer slot " + std::to_string(slot) + " required by " + label_of(pipeline) + " is not set.");
            return false;
        }
        std::uint64_t last = 0;
        for (const VertexAttribute& a : l.attributes)
            last = std::max(last, a.offset + vertex_format_info(a.format).size);
        const bool per_vertex = l.step_mode == VertexStepMode::Vertex;
        if (per_vertex && indexed) continue;  // indices pick the vertices; checked by robust access
        const std::uint64_t n = per_vertex ? count : instances;
        const std::uint64_t f = per_vertex ? first : first_instance;
        if (n == 0) continue;
        const std::uint64_t need = (f + n - 1) * l.array_stride + last;
        if (need > vertex[slot]->size) {
            fail("Vertex range (first: " + std::to_string(f) + ", count: " + std::to_string(n) +
                 ") requires a larger buffer (" + std::to_string(need) + ") than the bound buffer size (" +
                 std::to_string(vertex[slot]->size) + ") of the vertex buffer at slot " + std::to_string(slot) + ".");
            return false;
        }
    }
    if (indexed) {
        if (!index) {
            fail("Index buffer is not set.");
            return false;
        }
        const PrimitiveTopology t = pipeline->desc.primitive.topology;
        const bool strip = t == PrimitiveTopology::LineStrip || t == PrimitiveTopology::TriangleStrip;
        if (strip && pipeline->desc.primitive.strip_index_format != index_format) {
            fail("The index format does not match the pipeline's strip index format.");
            return false;
        }
        const std::uint64_t isz = index_format == IndexFormat::Uint16 ? 2 : 4;
        if ((first + count) * isz > index->size) {
            fail("Index range (first: " + std::to_string(first) + ", count: " + std::to_string(count) +
                 ") does not fit in the index buffer range (" + std::to_string(index->size) + " bytes).");
            return false;
        }
    }
    return true;
}

void DrawState::record_draw() {
    ++draws;
    if (cb) {
        auto d = dev;
        cb->ops.push_back([d] {
            std::lock_guard lock(d->mutex);
            ++d->counters.draws;
        });
    }
}

// ---- render pass -------------------------------------------------------------------------------

RenderPassEncoder::RenderPassEncoder() : s_(std::make_unique<DrawState>()) {}
RenderPassEncoder::RenderPassEncoder(RenderPassEncoder&&) noexcept = default;
RenderPassEncoder& RenderPassEncoder::operator=(RenderPassEncoder&&) noexcept = default;
RenderPassEncoder::~RenderPassEncoder() = default;

void RenderPassEncoder::set_pipeline(const RenderPipeline& p) { s_->set_pipeline(p); }
void RenderPassEncoder::set_bind_group(std::uint32_t i, const BindGroup& g) { s_->set_bind_group(i, g); }
void RenderPassEncoder::set_vertex_buffer(std::uint32_t slot, const Buffer& b, std::uint64_t offset,
                                          std::optional<std::uint64_t> size) {
    s_->set_vertex_buffer(slot, b, offset, size);
}
void RenderPassEncoder::set_index_buffer(const Buffer& b, IndexFormat f, std::uint64_t offset,
                                         std::optional<std::uint64_t> size) {
    s_->set_index_buffer(b, f, offset, size);
}
void RenderPassEncoder::set_viewport(float x, float y, float w, float h, float min_depth, float max_depth) {
    if (!s_->usable()) return;
    if (!(w >= 0 && h >= 0) || !(min_depth >= 0 && max_depth <= 1 && min_depth <= max_depth) || !(x == x && y == y))
        return s_->fail("Invalid viewport.");
    PassCommand c{PassCommand::Kind::Viewport};
    c.rect = {x, y, w, h, min_depth, max_depth};
    s_->record(std::move(c));
}
void RenderPassEncoder::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    if (!s_->usable()) return;
    if (std::uint64_t{x} + w > s_->width || std::uint64_t{y} + h > s_->height)
        return s_->fail("Scissor rect (x: " + std::to_string(x) + ", y: " + std::to_string(y) + ", width: " +
                        std::to_string(w) + ", height: " + std::to_string(h) + ") is not contained in the render target (" +
                        std::to_string(s_->width) + " x " + std::to_string(s_->height) + ").");
    PassCommand c{PassCommand::Kind::Scissor};
    c.n = {x, y, w, h};
    s_->record(std::move(c));
}
void RenderPassEncoder::draw(std::uint32_t v, std::uint32_t i, std::uint32_t fv, std::uint32_t fi) {
    s_->draw(false, v, i, fv, 0, fi);
}
void RenderPassEncoder::draw_indexed(std::uint32_t n, std::uint32_t i, std::uint32_t first, std::int32_t base,
                                     std::uint32_t fi) {
    s_->draw(true, n, i, first, base, fi);
}
void RenderPassEncoder::execute_bundles(std::span<const RenderBundle> bundles) {
    if (!s_->usable()) return;
    for (const RenderBundle& b : bundles) {
        if (!b || !b->valid) return s_->fail("Invalid render bundle.");
        auto trim = [](std::vector<TextureFormat> v) {
            while (!v.empty() && v.back() == TextureFormat::Undefined) v.pop_back();
            return v;
        };
        if (trim(b->color_formats) != trim(s_->color_formats) || b->depth_format != s_->depth_format ||
            b->sample_count != s_->samples)
            return s_->fail("The render bundle's attachment state is not compatible with the render pass.");
        for (std::uint64_t k = 0; k < b->draws; ++k) s_->record_draw();
        if (s_->cmds && b->commands) {
            const auto& more = *static_cast<const PassCommands*>(b->commands.get());
            s_->cmds->insert(s_->cmds->end(), more.begin(), more.end());
        }
    }
    // Bundles leave the pass's state unset, as in WebGPU.
    s_->pipeline.reset();
    s_->groups = {};
    s_->vertex = {};
    s_->index.reset();
}
void RenderPassEncoder::end() {
    if (!s_->usable()) return;
    s_->ended = true;
    if (s_->open) --*s_->open;
}

// ---- render bundles ----------------------------------------------------------------------------

RenderBundleEncoder::RenderBundleEncoder() : s_(std::make_unique<DrawState>()) {}
RenderBundleEncoder::RenderBundleEncoder(RenderBundleEncoder&&) noexcept = default;
RenderBundleEncoder& RenderBundleEncoder::operator=(RenderBundleEncoder&&) noexcept = default;
RenderBundleEncoder::~RenderBundleEncoder() = default;

void RenderBundleEncoder::set_pipeline(const RenderPipeline& p) { s_->set_pipeline(p); }
void RenderBundleEncoder::set_bind_group(std::uint32_t i, const BindGroup& g) { s_->set_bind_group(i, g); }
void RenderBundleEncoder::set_vertex_buffer(std::uint32_t slot, const Buffer& b, std::uint64_t offset,
                                            std::optional<std::uint64_t> size) {
    s_->set_vertex_buffer(slot, b, offset, size);
}
void RenderBundleEncoder::set_index_buffer(const Buffer& b, IndexFormat f, std::uint64_t offset,
                                           std::optional<std::uint64_t> size) {
    s_->set_index_buffer(b, f, offset, size);
}
void RenderBundleEncoder::draw(std::uint32_t v, std::uint32_t i, std::uint32_t fv, std::uint32_t fi) {
    s_->draw(false, v, i, fv, 0, fi);
}
void RenderBundleEncoder::draw_indexed(std::uint32_t n, std::uint32_t i, std::uint32_t first, std::int32_t base,
                                       std::uint32_t fi) {
    s_->draw(true, n, i, first, base, fi);
}
RenderBundle RenderBundleEncoder::finish() {
    auto b = std::make_shared<RenderBundleObj>();
    b->color_formats = s_->color_formats;
    b->depth_format = s_->depth_format;
    b->sample_count = s_->samples;
    b->draws = s_->draws;
    b->commands = s_->cmds;
    if (!s_->usable()) {
        b->valid = false;
        return b;
    }
    s_->ended = true;
    if (!s_->error.empty()) {
        b->valid = false;
        s_->dev->validation("Error while finishing [RenderBundle]: " + s_->error);
    }
    return b;
}

RenderBundleEncoder Device::create_render_bundle_encoder(const RenderBundleEncoderDesc& d) {
    RenderBundleEncoder e;
    e.s_->dev = s_;
    e.s_->bundle = true;
    e.s_->color_formats = d.color_formats;
    e.s_->depth_format = d.depth_format;
    e.s_->samples = d.sample_count;
    if (s_->backend) e.s_->cmds = std::make_shared<PassCommands>();
    if (d.sample_count != 1 && d.sample_count != 4) e.s_->fail("Sample count is not supported.");
    for (TextureFormat f : d.color_formats)
        if (f != TextureFormat::Undefined && !format_info(f).renderable) e.s_->fail("Color format is not renderable.");
    if (d.depth_format && !format_info(*d.depth_format).depth) e.s_->fail("The depth format is not a depth format.");
    return e;
}

// ---- compute -----------------------------------------------------------------------------------

struct ComputePassEncoder::State {
    std::shared_ptr<DeviceState> dev;
    CommandBuffer cb;
    std::shared_ptr<int> open;
    ComputePipeline pipeline;
    std::array<BindGroup, 8> groups;
    bool ended = false;
    std::shared_ptr<PassCommands> cmds;  // what a hardware back end replays; none headless
    void fail(std::string t) {
        if (cb->error.empty()) cb->error = std::move(t);
    }
    void record(PassCommand c) {
        if (cmds) cmds->push_back(std::move(c));
    }
};

ComputePassEncoder::ComputePassEncoder() : s_(std::make_unique<State>()) {}
ComputePassEncoder::ComputePassEncoder(ComputePassEncoder&&) noexcept = default;
ComputePassEncoder& ComputePassEncoder::operator=(ComputePassEncoder&&) noexcept = default;
ComputePassEncoder::~ComputePassEncoder() = default;

void ComputePassEncoder::set_pipeline(const ComputePipeline& p) {
    if (s_->ended) return s_->fail("The pass has already ended.");
    if (!p || !p->valid) return s_->fail("Invalid compute pipeline.");
    s_->pipeline = p;
    PassCommand c{PassCommand::Kind::ComputePipeline};
    c.compute = p;
    s_->record(std::move(c));
}
void ComputePassEncoder::set_bind_group(std::uint32_t i, const BindGroup& g) {
    if (s_->ended) return s_->fail("The pass has already ended.");
    if (i >= s_->dev->limits.max_bind_groups) return s_->fail("Bind group index exceeds the maximum.");
    if (!g || !g->valid) return s_->fail("Invalid bind group.");
    s_->groups[i] = g;
    PassCommand c{PassCommand::Kind::BindGroup};
    c.group = g;
    c.slot = i;
    s_->record(std::move(c));
}
void ComputePassEncoder::dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if (s_->ended) return s_->fail("The pass has already ended.");
    if (!s_->pipeline) return s_->fail("No pipeline set before the dispatch.");
    const std::uint32_t m = s_->dev->limits.max_compute_workgroups_per_dimension;
    if (x > m || y > m || z > m)
        return s_->fail("Dispatch workgroup count exceeds the maximum (" + std::to_string(m) + ").");
    const auto& layouts = s_->pipeline->desc.layout->desc.bind_group_layouts;
    for (std::size_t i = 0; i < layouts.size(); ++i)
        if (!s_->groups[i] || s_->groups[i]->desc.layout != layouts[i])
            return s_->fail("The bind group at index " + std::to_string(i) + " is missing or incompatible.");
    PassCommand c{PassCommand::Kind::Dispatch};
    c.n = {x, y, z, 0};
    s_->record(std::move(c));
}
void ComputePassEncoder::end() {
    if (s_->ended) return s_->fail("The pass has already ended.");
    s_->ended = true;
    --*s_->open;
}

// ---- command encoder ---------------------------------------------------------------------------

CommandEncoder Device::create_command_encoder(std::string) {
    CommandEncoder e;
    e.dev_ = s_;
    e.cb_ = std::make_shared<CommandBufferObj>();
    e.open_passes_ = std::make_shared<int>(0);
    return e;
}

void CommandEncoder::encode_error(std::string text) {
    if (cb_->error.empty()) cb_->error = std::move(text);
}

RenderPassEncoder CommandEncoder::begin_render_pass(const RenderPassDesc& d) {
    RenderPassEncoder p;
    DrawState& s = *p.s_;
    s.dev = dev_;
    s.cb = cb_;
    s.open = open_passes_;
    ++*open_passes_;
    if (*open_passes_ > 1) s.fail("A pass is already open on this encoder.");
    if (d.color_attachments.size() > dev_->limits.max_color_attachments)
        s.fail("Color attachment count exceeds the maximum.");
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    std::optional<std::uint32_t> samples;
    auto attachment_size = [&](const TextureView& v, const char* what) -> bool {
        if (!v || !v->valid || !v->texture || v->texture->destroyed) {
            s.fail(std::string("Invalid ") + what + " view.");
            return false;
        }
        if (!(v->texture->desc.usage & texture_usage::RenderAttachment)) {
            s.fail(std::string("The ") + what + " texture [Texture \"" + v->texture->desc.label +
                   "\"] lacks the RenderAttachment usage.");
            return false;
        }
        if (v->mip_level_count != 1 || v->array_layer_count != 1) {
            s.fail(std::string("The ") + what + " view must cover one mip level and one layer.");
            return false;
        }
        const LevelExtent e = level_extent(v->texture->desc, v->base_mip_level);
        if (size && (size->first != e.width || size->second != e.height)) {
            s.fail("Attachments have different sizes.");
            return false;
        }
        if (samples && *samples != v->texture->desc.sample_count) {
            s.fail("Attachments have different sample counts.");
            return false;
        }
        size = {e.width, e.height};
        samples = v->texture->desc.sample_count;
        return true;
    };
    for (const auto& a : d.color_attachments) {
        if (!a) {
            s.color_formats.push_back(TextureFormat::Undefined);
            continue;
        }
        if (!attachment_size(a->view, "color attachment")) continue;
        const FormatInfo fi = format_info(a->view->format);
        if (fi.depth || !fi.renderable) s.fail("Color attachment format " + format_name(a->view->format) + " is not color renderable.");
        s.color_formats.push_back(a->view->format);
        if (a->resolve_target) {
            const auto& r = a->resolve_target;
            if (!r->valid || a->view->texture->desc.sample_count == 1 || r->texture->desc.sample_count != 1 ||
                r->format != a->view->format || !(r->texture->desc.usage & texture_usage::RenderAttachment)) {
                s.fail("Invalid resolve target for a color attachment.");
            } else {
                const LevelExtent e = level_extent(r->texture->desc, r->base_mip_level);
                if (e.width != size->first || e.height != size->second) s.fail("The resolve target's size differs.");
            }
        }
    }
    if (d.depth_stencil_attachment) {
        const auto& da = *d.depth_stencil_attachment;
        if (attachment_size(da.view, "depth attachment")) {
            if (!format_info(da.view->format).depth)
                s.fail("Depth attachment format " + format_name(da.view->format) + " is not a depth format.");
            s.depth_format = da.view->format;
            s.depth_read_only = da.depth_read_only;
        }
    }
    if (!size) s.fail("A render pass needs at least one attachment.");
    s.samples = samples.value_or(1);
    if (size) std::tie(s.width, s.height) = *size;
    if (d.timestamp_writes) {
        const auto& tw = *d.timestamp_writes;
        if (!tw.query_set || !tw.query_set->valid || tw.query_set->desc.type != QueryType::Timestamp)
            s.fail("Timestamp writes need a valid timestamp query set.");
        else if ((tw.beginning && *tw.beginning >= tw.query_set->desc.count) ||
                 (tw.end && *tw.end >= tw.query_set->desc.count))
            s.fail("Timestamp write index is out of the query set's range.");
    }
    if (!cb_->error.empty()) return p;

    // Submission performs the loads and the resolves; draws add nothing to the bytes headless.
    for (const auto& a : d.color_attachments) {
        if (!a) continue;
        cb_->used_textures.push_back(a->view->texture);
        if (a->resolve_target) cb_->used_textures.push_back(a->resolve_target->texture);
    }
    if (d.depth_stencil_attachment) cb_->used_textures.push_back(d.depth_stencil_attachment->view->texture);
    RenderPassDesc copy = d;
    auto dev = dev_;
    if (dev_->backend) {
        s.cmds = std::make_shared<PassCommands>();
        cb_->ops.push_back([copy, dev, cmds = s.cmds] { dev->backend->render_pass(copy, *cmds); });
        return p;
    }
    cb_->ops.push_back([copy, dev] {
        auto fill = [](const TextureView& v, const std::vector<std::uint8_t>& texel) {
            TextureObj& t = *v->texture;
            const std::uint32_t layers = t.desc.dimension == TextureDimension::D3 ? 1 : t.desc.size.depth_or_layers;
            auto& img = t.images[std::size_t{v->base_mip_level} * layers + v->base_array_layer];
            for (std::size_t i = 0; i + texel.size() <= img.size(); i += texel.size())
                std::memcpy(img.data() + i, texel.data(), texel.size());
        };
        if (copy.timestamp_writes && copy.timestamp_writes->beginning) {
            std::lock_guard lock(dev->mutex);
            dev->clock_ns += 1000;
            copy.timestamp_writes->query_set->values[*copy.timestamp_writes->beginning] = dev->clock_ns;
        }
        for (const auto& a : copy.color_attachments) {
            if (!a) continue;
            if (a->load == LoadOp::Clear) fill(a->view, clear_texel(a->view->format, a->clear_value));
            if (a->resolve_target) {
                const TextureObj& ms = *a->view->texture;
                TextureObj& rt = *a->resolve_target->texture;
                const std::uint32_t layers = rt.desc.dimension == TextureDimension::D3 ? 1 : rt.desc.size.depth_or_layers;
                auto& dst = rt.images[std::size_t{a->resolve_target->base_mip_level} * layers +
                                      a->resolve_target->base_array_layer];
                const auto& src = ms.images[0];
                std::memcpy(dst.data(), src.data(), std::min(dst.size(), src.size()));
            }
            // A discarded attachment reads as zero afterwards, as WebGPU defines it.
            if (a->store == StoreOp::Discard) fill(a->view, std::vector<std::uint8_t>(format_info(a->view->format).block_bytes, 0));
        }
        if (copy.depth_stencil_attachment && !copy.depth_stencil_attachment->depth_read_only) {
            const auto& da = *copy.depth_stencil_attachment;
            if (da.depth_load == LoadOp::Clear)
                fill(da.view, clear_texel(da.view->format, Color{da.depth_clear_value, 0, 0, 0}));
            if (da.depth_store == StoreOp::Discard)
                fill(da.view, std::vector<std::uint8_t>(format_info(da.view->format).block_bytes, 0));
        }
        if (copy.timestamp_writes && copy.timestamp_writes->end) {
            std::lock_guard lock(dev->mutex);
            dev->clock_ns += 1000;
            copy.timestamp_writes->query_set->values[*copy.timestamp_writes->end] = dev->clock_ns;
        }
    });
    return p;
}

ComputePassEncoder CommandEncoder::begin_compute_pass(std::string) {
    ComputePassEncoder p;
    p.s_->dev = dev_;
    p.s_->cb = cb_;
    p.s_->open = open_passes_;
    ++*open_passes_;
    if (*open_passes_ > 1) p.s_->fail("A pass is already open on this encoder.");
    if (dev_->backend) {
        p.s_->cmds = std::make_shared<PassCommands>();
        cb_->ops.push_back([dev = dev_, cmds = p.s_->cmds] { dev->backend->compute_pass(*cmds); });
    }
    return p;
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& src, std::uint64_t so, const Buffer& dst, std::uint64_t doff,
                                           std::uint64_t size) {
    if (*open_passes_ > 0) return encode_error("A pass is open on this encoder.");
    if (!src || !src->valid || src->destroyed || !dst || !dst->valid || dst->destroyed)
        return encode_error("Invalid buffer in a buffer copy.");
    if (!(src->desc.usage & buffer_usage::CopySrc)) return encode_error("The source buffer lacks the CopySrc usage.");
    if (!(dst->desc.usage & buffer_usage::CopyDst)) return encode_error("The destination buffer lacks the CopyDst usage.");
    if (size % 4 || so % 4 || doff % 4) return encode_error("Copy size (" + std::to_string(size) + ") or offsets are not a multiple of 4.");
    if (so > src->desc.size || size > src->desc.size - so)
        return encode_error("Copy range exceeds the size of the source buffer (" + std::to_string(src->desc.size) + ").");
    if (doff > dst->desc.size || size > dst->desc.size - doff)
        return encode_error("Copy range exceeds the size of the destination buffer (" + std::to_string(dst->desc.size) + ").");
    if (src == dst) return encode_error("Source and destination are the same buffer.");
    cb_->used_buffers.insert(cb_->used_buffers.end(), {src, dst});
    if (auto be = dev_->backend)
        return cb_->ops.push_back([be, src, so, dst, doff, size] { be->copy_buffer(*src, so, *dst, doff, size); });
    cb_->ops.push_back([src, so, dst, doff, size] {
        std::memcpy(dst->bytes.data() + doff, src->bytes.data() + so, static_cast<std::size_t>(size));
    });
}

void CommandEncoder::copy_buffer_to_texture(const Buffer& src, const TexelCopyBufferLayout& layout,
                                            const TexelCopyTexture& dst, Extent3d size) {
    if (*open_passes_ > 0) return encode_error("A pass is open on this encoder.");
    if (!src || !src->valid || src->destroyed) return encode_error("Invalid source buffer.");
    if (!(src->desc.usage & buffer_usage::CopySrc)) return encode_error("The source buffer lacks the CopySrc usage.");
    if (auto e = check_texel_copy(dst, size, layout, src->desc.size, true, true)) return encode_error(*e);
    cb_->used_buffers.push_back(src);
    cb_->used_textures.push_back(dst.texture);
    if (auto be = dev_->backend)
        return cb_->ops.push_back([be, src, layout, dst, size] { be->copy_buffer_texture(*src, layout, dst, size, true); });
    cb_->ops.push_back([src, layout, dst, size] {
        texel_region(*dst.texture, dst, size, src->bytes.data(), layout, true);
    });
}

void CommandEncoder::copy_texture_to_buffer(const TexelCopyTexture& src, const Buffer& dst,
                                            const TexelCopyBufferLayout& layout, Extent3d size) {
    if (*open_passes_ > 0) return encode_error("A pass is open on this encoder.");
    if (!dst || !dst->valid || dst->destroyed) return encode_error("Invalid destination buffer.");
    if (!(dst->desc.usage & buffer_usage::CopyDst)) return encode_error("The destination buffer lacks the CopyDst usage.");
    if (auto e = check_texel_copy(src, size, layout, dst->desc.size, true, false)) return encode_error(*e);
    cb_->used_buffers.push_back(dst);
    cb_->used_textures.push_back(src.texture);
    if (auto be = dev_->backend)
        return cb_->ops.push_back([be, src, layout, dst, size] { be->copy_buffer_texture(*dst, layout, src, size, false); });
    cb_->ops.push_back([src, layout, dst, size] {
        texel_region(*src.texture, src, size, dst->bytes.data(), layout, false);
    });
}

void CommandEncoder::copy_texture_to_texture(const TexelCopyTexture& src, const TexelCopyTexture& dst, Extent3d size) {
    if (*open_passes_ > 0) return encode_error("A pass is open on this encoder.");
    if (!src.texture || !dst.texture || !src.texture->valid || !dst.texture->valid)
        return encode_error("Invalid texture in a texture copy.");
    if (format_linear(src.texture->desc.format) != format_linear(dst.texture->desc.format))
        return encode_error("Source format " + format_name(src.texture->desc.format) + " and destination format " +
                            format_name(dst.texture->desc.format) + " are not copy-compatible.");
    if (src.texture->desc.sample_count != dst.texture->desc.sample_count)
        return encode_error("Source and destination sample counts differ.");
    const FormatInfo fi = format_info(src.texture->desc.format);
    const std::uint64_t row = std::uint64_t{size.width / std::max(fi.block_width, 1u)} * fi.block_bytes;
    const std::uint64_t rows = size.height / std::max(fi.block_height, 1u);
    TexelCopyBufferLayout lay{0, static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(rows)};
    const std::uint64_t span = row * rows * size.depth_or_layers;
    // Checked as two linear copies through a staging area of the exact size.
    if (auto e = check_texel_copy(src, size, lay, span, false, false)) return encode_error(*e);
    TexelCopyTexture dst_check = dst;
    if (auto e = [&]() -> std::optional<std::string> {
            if (!(dst.texture->desc.usage & texture_usage::CopyDst)) return "The destination texture lacks the CopyDst usage.";
            if (format_info(dst.texture->desc.format).depth) return std::nullopt;
            return check_texel_copy(dst_check, size, lay, span, false, true);
        }())
        return encode_error(*e);
    cb_->used_textures.insert(cb_->used_textures.end(), {src.texture, dst.texture});
    if (auto be = dev_->backend) return cb_->ops.push_back([be, src, dst, size] { be->copy_texture(src, dst, size); });
    cb_->ops.push_back([src, dst, size, lay, span] {
        std::vector<std::uint8_t> staging(static_cast<std::size_t>(span));
        texel_region(*src.texture, src, size, staging.data(), lay, false);
        texel_region(*dst.texture, dst, size, staging.data(), lay, true);
    });
}

void CommandEncoder::clear_buffer(const Buffer& b, std::uint64_t offset, std::optional<std::uint64_t> size) {
    if (*open_passes_ > 0) return encode_error("A pass is open on this encoder.");
    if (!b || !b->valid || b->destroyed) return encode_error("Invalid buffer to clear.");
    if (!(b->desc.usage & buffer_usage::CopyDst)) return encode_error("The buffer lacks the CopyDst usage.");
    const std::uint64_t n = size.value_or(offset <= b->desc.size ? b->desc.size - offset : 0);
    if (offset % 4 || n % 4) return encode_error("Clear offset or size is not a multiple of 4.");
    if (offset > b->desc.size || n > b->desc.size - offset) return encode_error("Clear range exceeds the buffer size.");
    cb_->used_buffers.push_back(b);
    if (auto be = dev_->backend) return cb_->ops.push_back([be, b, offset, n] { be->clear_buffer(*b, offset, n); });
    cb_->ops.push_back([b, offset, n] { std::memset(b->bytes.data() + offset, 0, static_cast<std::size_t>(n)); });
}

void CommandEncoder::write_timestamp(const QuerySet& q, std::uint32_t index) {
    if (!q || !q->valid || q->desc.type != QueryType::Timestamp) return encode_error("Invalid timestamp query set.");
    if (index >= q->desc.count) return encode_error("Query index is out of range.");
    if (auto be = dev_->backend) return cb_->ops.push_back([be, q, index] { be->write_timestamp(*q, index); });
    auto dev = dev_;
    cb_->ops.push_back([q, index, dev] {
        std::lock_guard lock(dev->mutex);
        dev->clock_ns += 1000;
        q->values[index] = dev->clock_ns;
    });
}

void CommandEncoder::resolve_query_set(const QuerySet& q, std::uint32_t first, std::uint32_t count, const Buffer& dst,
                                       std::uint64_t dst_offset) {
    if (*open_passes_ > 0) return encode_error("A pass is open on this encoder.");
    if (!q || !q->valid) return encode_error("Invalid query set.");
    if (!dst || !dst->valid || dst->destroyed) return encode_error("Invalid destination buffer.");
    if (!(dst->desc.usage & buffer_usage::QueryResolve)) return encode_error("The destination buffer lacks the QueryResolve usage.");
    if (std::uint64_t{first} + count > q->desc.count) return encode_error("Query range exceeds the query set's count.");
    if (dst_offset % 256) return encode_error("Destination offset (" + std::to_string(dst_offset) + ") is not a multiple of 256.");
    if (dst_offset > dst->desc.size || std::uint64_t{count} * 8 > dst->desc.size - dst_offset)
        return encode_error("Resolve range exceeds the destination buffer size.");
    cb_->used_buffers.push_back(dst);
    if (auto be = dev_->backend)
        return cb_->ops.push_back([be, q, first, count, dst, dst_offset] { be->resolve_queries(*q, first, count, *dst, dst_offset); });
    cb_->ops.push_back([q, first, count, dst, dst_offset] {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t v = q->values[first + i];
            for (int k = 0; k < 8; ++k) dst->bytes[dst_offset + 8 * i + k] = static_cast<std::uint8_t>(v >> (8 * k));
        }
    });
}

CommandBuffer CommandEncoder::finish() {
    if (*open_passes_ > 0) encode_error("A pass is still open on this encoder.");
    if (!cb_->error.empty()) {
        cb_->valid = false;
        dev_->validation("Error while finishing [CommandEncoder]: " + cb_->error);
    }
    return cb_;
}

// ---- queue -------------------------------------------------------------------------------------

float Queue::timestamp_period() const { return dev_->backend ? dev_->backend->timestamp_period() : 1.0f; }

void Queue::write_buffer(const Buffer& b, std::uint64_t offset, std::span<const std::uint8_t> data) {
    {
        std::lock_guard lock(dev_->mutex);
        if (dev_->lost) return;
    }
    const std::string name = b ? "[Buffer \"" + b->desc.label + "\"]" : "[Buffer]";
    if (!b || !b->valid || b->destroyed) return dev_->validation("Error in write_buffer: invalid buffer " + name + ".");
    if (!(b->desc.usage & buffer_usage::CopyDst))
        return dev_->validation("Error in write_buffer: " + name + " lacks the CopyDst usage.");
    if (offset % 4 || data.size() % 4)
        return dev_->validation("Error in write_buffer: offset (" + std::to_string(offset) + ") or size (" +
                                std::to_string(data.size()) + ") is not a multiple of 4.");
    if (offset > b->desc.size || data.size() > b->desc.size - offset)
        return dev_->validation("Error in write_buffer: write range [" + std::to_string(offset) + ", " +
                                std::to_string(offset + data.size()) + ") exceeds the size of " + name + " (" +
                                std::to_string(b->desc.size) + ").");
    if (b->map_state != BufferObj::MapState::Unmapped)
        return dev_->validation("Error in write_buffer: " + name + " is mapped.");
    if (data.empty()) return;
    if (dev_->backend) return dev_->backend->write_buffer(*b, offset, data);
    std::memcpy(b->bytes.data() + offset, data.data(), data.size());
}

void Queue::write_texture(const TexelCopyTexture& dst, std::span<const std::uint8_t> data,
                          const TexelCopyBufferLayout& layout, Extent3d size) {
    {
        std::lock_guard lock(dev_->mutex);
        if (dev_->lost) return;
    }
    if (auto e = check_texel_copy(dst, size, layout, data.size(), false, true))
        return dev_->validation("Error in write_texture: " + *e);
    if (size.width == 0 || size.height == 0 || size.depth_or_layers == 0) return;
    if (dev_->backend) return dev_->backend->write_texture(dst, data, layout, size);
    texel_region(*dst.texture, dst, size, const_cast<std::uint8_t*>(data.data()), layout, true);
}

void Queue::submit(std::span<const CommandBuffer> buffers) {
    {
        std::lock_guard lock(dev_->mutex);
        if (dev_->lost) return;
    }
    for (const CommandBuffer& cb : buffers) {
        if (!cb || !cb->valid) return dev_->validation("Error in submit: invalid command buffer.");
        if (cb->submitted) return dev_->validation("Error in submit: command buffer already submitted.");
        for (const Buffer& b : cb->used_buffers)
            if (b->destroyed)
                return dev_->validation("Error in submit: destroyed buffer [Buffer \"" + b->desc.label + "\"] used in a submit.");
            else if (b->map_state != BufferObj::MapState::Unmapped)
                return dev_->validation("Error in submit: buffer [Buffer \"" + b->desc.label + "\"] used in a submit while mapped.");
        for (const Texture& t : cb->used_textures)
            if (t->destroyed)
                return dev_->validation("Error in submit: destroyed texture [Texture \"" + t->desc.label + "\"] used in a submit.");
    }
    if (dev_->backend) dev_->backend->begin_submit();
    for (const CommandBuffer& cb : buffers) {
        cb->submitted = true;
        for (auto& op : cb->ops) op();
        cb->ops.clear();
    }
    if (dev_->backend) dev_->backend->end_submit();
    std::lock_guard lock(dev_->mutex);
    ++dev_->counters.submissions;
}

}  // namespace dv::gpu
