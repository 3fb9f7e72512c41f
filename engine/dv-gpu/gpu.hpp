#pragma once
// The GPU layer as the engine calls it: instance, adapters, device and queue, resources, pipelines,
// command encoding, error scopes, device loss, surfaces and shared frame textures. Objects are
// shared handles; creating one from a bad descriptor gives an invalid object and an error in the
// innermost error scope, as WebGPU does, and every later use of an invalid object is an error too.
// Which back end runs is the instance's choice; callers never see it.
#include "dv-core/result.hpp"
#include "dv-gpu/types.hpp"
#include "dv-gpu/wgsl_reflect.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dv::gpu {

struct DeviceState;
struct InstanceState;

// ---- resources ---------------------------------------------------------------------------------

struct BufferObj {
    BufferDesc desc;
    bool valid = true;
    bool destroyed = false;
    enum class MapState : std::uint8_t { Unmapped, Pending, Mapped } map_state = MapState::Unmapped;
    MapMode map_mode = MapMode::Read;
    std::uint64_t map_offset = 0;
    std::uint64_t map_size = 0;
    std::vector<std::uint8_t> bytes;  // the back end's copy of the contents
    std::shared_ptr<void> native;     // the device's own buffer on a hardware back end
};
using Buffer = std::shared_ptr<BufferObj>;

struct TextureObj {
    TextureDesc desc;
    bool valid = true;
    bool destroyed = false;
    std::uint64_t shared_handle = 0;  // non-zero when the texture is shared with another device
    // Back-end storage: one tightly packed image per (mip level, layer), index level * layers + layer.
    std::vector<std::vector<std::uint8_t>> images;
    std::shared_ptr<void> native;  // the device's own image on a hardware back end
};
using Texture = std::shared_ptr<TextureObj>;

struct TextureViewObj {
    Texture texture;
    TextureFormat format = TextureFormat::Undefined;
    ViewDimension dimension = ViewDimension::D2;
    TextureAspect aspect = TextureAspect::All;
    std::uint32_t base_mip_level = 0;
    std::uint32_t mip_level_count = 1;
    std::uint32_t base_array_layer = 0;
    std::uint32_t array_layer_count = 1;
    std::string label;
    bool valid = true;
};
using TextureView = std::shared_ptr<TextureViewObj>;

struct SamplerObj {
    SamplerDesc desc;
    bool valid = true;
    std::shared_ptr<void> native;  // the device's own object on a hardware back end
};
using Sampler = std::shared_ptr<SamplerObj>;

struct BindGroupLayoutObj {
    BindGroupLayoutDesc desc;  // entries sorted by binding
    bool valid = true;
    std::shared_ptr<void> native;  // the device's own object on a hardware back end
};
using BindGroupLayout = std::shared_ptr<BindGroupLayoutObj>;

struct BindGroupEntry {
    std::uint32_t binding = 0;
    Buffer buffer;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> size;  // to the end of the buffer when none
    TextureView view;
    Sampler sampler;
};
struct BindGroupDesc {
    std::string label;
    BindGroupLayout layout;
    std::vector<BindGroupEntry> entries;
};
struct BindGroupObj {
    BindGroupDesc desc;
    bool valid = true;
    std::shared_ptr<void> native;  // the device's own object on a hardware back end
};
using BindGroup = std::shared_ptr<BindGroupObj>;

struct PipelineLayoutDesc {
    std::string label;
    std::vector<BindGroupLayout> bind_group_layouts;
};
struct PipelineLayoutObj {
    PipelineLayoutDesc desc;
    bool valid = true;
    std::shared_ptr<void> native;  // the device's own object on a hardware back end
};
using PipelineLayout = std::shared_ptr<PipelineLayoutObj>;

struct ShaderModuleDesc {
    std::string label;
    std::string wgsl;
};
struct ShaderModuleObj {
    std::string label;
    std::string wgsl;
    ShaderReflection reflection;
    std::vector<std::string> messages;  // compilation messages (errors) of the text
    bool valid = true;
};
using ShaderModule = std::shared_ptr<ShaderModuleObj>;

struct PipelineCacheDesc {
    std::string label;
    std::vector<std::uint8_t> data;  // a blob from an earlier run, or empty
    bool fallback = true;            // an unusable blob starts an empty cache instead of failing
};
struct PipelineCacheObj {
    std::string label;
    bool valid = true;
    std::shared_ptr<struct PipelineCacheStore> store;
    std::shared_ptr<void> native;  // the device's own cache on a hardware back end
};
using PipelineCache = std::shared_ptr<PipelineCacheObj>;

struct ProgrammableStage {
    ShaderModule module;
    std::string entry_point;
    std::vector<ConstantEntry> constants;
};

struct VertexState {
    ProgrammableStage stage;
    std::vector<VertexBufferLayout> buffers;
};
struct FragmentState {
    ProgrammableStage stage;
    std::vector<std::optional<ColorTargetState>> targets;
};

struct RenderPipelineDesc {
    std::string label;
    PipelineLayout layout;
    VertexState vertex;
    PrimitiveState primitive;
    std::optional<DepthStencilState> depth_stencil;
    MultisampleState multisample;
    std::optional<FragmentState> fragment;
    PipelineCache cache;
};
struct RenderPipelineObj {
    RenderPipelineDesc desc;
    bool valid = true;
    std::shared_ptr<void> native;  // the device's own pipeline on a hardware back end
};
using RenderPipeline = std::shared_ptr<RenderPipelineObj>;

struct ComputePipelineDesc {
    std::string label;
    PipelineLayout layout;
    ProgrammableStage compute;
    PipelineCache cache;
};
struct ComputePipelineObj {
    ComputePipelineDesc desc;
    bool valid = true;
    std::shared_ptr<void> native;  // the device's own pipeline on a hardware back end
};
using ComputePipeline = std::shared_ptr<ComputePipelineObj>;

struct QuerySetDesc {
    std::string label;
    QueryType type = QueryType::Timestamp;
    std::uint32_t count = 0;
};
struct QuerySetObj {
    QuerySetDesc desc;
    bool valid = true;
    std::vector<std::uint64_t> values;
    std::shared_ptr<void> native;  // the device's own query pool on a hardware back end
};
using QuerySet = std::shared_ptr<QuerySetObj>;

// ---- command encoding --------------------------------------------------------------------------

struct RenderPassColorAttachment {
    TextureView view;
    TextureView resolve_target;
    LoadOp load = LoadOp::Clear;
    StoreOp store = StoreOp::Store;
    Color clear_value;
};
struct RenderPassDepthAttachment {
    TextureView view;
    LoadOp depth_load = LoadOp::Clear;
    StoreOp depth_store = StoreOp::Store;
    float depth_clear_value = 1.0f;
    bool depth_read_only = false;
};
struct PassTimestampWrites {
    QuerySet query_set;
    std::optional<std::uint32_t> beginning;
    std::optional<std::uint32_t> end;
};
struct RenderPassDesc {
    std::string label;
    std::vector<std::optional<RenderPassColorAttachment>> color_attachments;
    std::optional<RenderPassDepthAttachment> depth_stencil_attachment;
    std::optional<PassTimestampWrites> timestamp_writes;
};

struct TexelCopyBufferLayout {
    std::uint64_t offset = 0;
    std::optional<std::uint32_t> bytes_per_row;
    std::optional<std::uint32_t> rows_per_image;
};
struct TexelCopyTexture {
    Texture texture;
    std::uint32_t mip_level = 0;
    std::uint32_t x = 0, y = 0, z = 0;  // z is the first array layer
};

struct CommandBufferObj {
    std::vector<std::function<void()>> ops;  // run in order at submission
    bool valid = true;
    bool submitted = false;
    std::string error;  // the first encoding error, reported at finish
    // What the commands read or write; none may be destroyed by the time they are submitted.
    std::vector<Buffer> used_buffers;
    std::vector<Texture> used_textures;
};
using CommandBuffer = std::shared_ptr<CommandBufferObj>;

struct RenderBundleObj {
    std::vector<TextureFormat> color_formats;
    std::optional<TextureFormat> depth_format;
    std::uint32_t sample_count = 1;
    std::uint64_t draws = 0;
    bool valid = true;
    std::shared_ptr<void> commands;  // what a hardware back end replays where the bundle runs
};
using RenderBundle = std::shared_ptr<RenderBundleObj>;

// The draw state shared by render passes and render bundles.
struct DrawState;

class RenderPassEncoder {
public:
    void set_pipeline(const RenderPipeline& p);
    void set_bind_group(std::uint32_t index, const BindGroup& g);
    void set_vertex_buffer(std::uint32_t slot, const Buffer& b, std::uint64_t offset = 0,
                           std::optional<std::uint64_t> size = std::nullopt);
    void set_index_buffer(const Buffer& b, IndexFormat f, std::uint64_t offset = 0,
                          std::optional<std::uint64_t> size = std::nullopt);
    void set_viewport(float x, float y, float w, float h, float min_depth, float max_depth);
    void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);
    void draw(std::uint32_t vertices, std::uint32_t instances = 1, std::uint32_t first_vertex = 0,
              std::uint32_t first_instance = 0);
    void draw_indexed(std::uint32_t indices, std::uint32_t instances = 1, std::uint32_t first_index = 0,
                      std::int32_t base_vertex = 0, std::uint32_t first_instance = 0);
    void execute_bundles(std::span<const RenderBundle> bundles);
    void end();

    RenderPassEncoder(RenderPassEncoder&&) noexcept;
    RenderPassEncoder& operator=(RenderPassEncoder&&) noexcept;
    ~RenderPassEncoder();

private:
    friend class CommandEncoder;
    RenderPassEncoder();
    std::unique_ptr<DrawState> s_;
};

class RenderBundleEncoder {
public:
    void set_pipeline(const RenderPipeline& p);
    void set_bind_group(std::uint32_t index, const BindGroup& g);
    void set_vertex_buffer(std::uint32_t slot, const Buffer& b, std::uint64_t offset = 0,
                           std::optional<std::uint64_t> size = std::nullopt);
    void set_index_buffer(const Buffer& b, IndexFormat f, std::uint64_t offset = 0,
                          std::optional<std::uint64_t> size = std::nullopt);
    void draw(std::uint32_t vertices, std::uint32_t instances = 1, std::uint32_t first_vertex = 0,
              std::uint32_t first_instance = 0);
    void draw_indexed(std::uint32_t indices, std::uint32_t instances = 1, std::uint32_t first_index = 0,
                      std::int32_t base_vertex = 0, std::uint32_t first_instance = 0);
    RenderBundle finish();

    RenderBundleEncoder(RenderBundleEncoder&&) noexcept;
    RenderBundleEncoder& operator=(RenderBundleEncoder&&) noexcept;
    ~RenderBundleEncoder();

private:
    friend class Device;
    RenderBundleEncoder();
    std::unique_ptr<DrawState> s_;
};

struct RenderBundleEncoderDesc {
    std::string label;
    std::vector<TextureFormat> color_formats;
    std::optional<TextureFormat> depth_format;
    std::uint32_t sample_count = 1;
};

class ComputePassEncoder {
public:
    void set_pipeline(const ComputePipeline& p);
    void set_bind_group(std::uint32_t index, const BindGroup& g);
    void dispatch_workgroups(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1);
    void end();

    ComputePassEncoder(ComputePassEncoder&&) noexcept;
    ComputePassEncoder& operator=(ComputePassEncoder&&) noexcept;
    ~ComputePassEncoder();

private:
    friend class CommandEncoder;
    ComputePassEncoder();
    struct State;
    std::unique_ptr<State> s_;
};

class CommandEncoder {
public:
    RenderPassEncoder begin_render_pass(const RenderPassDesc& desc);
    ComputePassEncoder begin_compute_pass(std::string label = {});
    void copy_buffer_to_buffer(const Buffer& src, std::uint64_t src_offset, const Buffer& dst,
                               std::uint64_t dst_offset, std::uint64_t size);
    void copy_buffer_to_texture(const Buffer& src, const TexelCopyBufferLayout& layout,
                                const TexelCopyTexture& dst, Extent3d size);
    void copy_texture_to_buffer(const TexelCopyTexture& src, const Buffer& dst,
                                const TexelCopyBufferLayout& layout, Extent3d size);
    void copy_texture_to_texture(const TexelCopyTexture& src, const TexelCopyTexture& dst, Extent3d size);
    void clear_buffer(const Buffer& b, std::uint64_t offset = 0, std::optional<std::uint64_t> size = std::nullopt);
    void write_timestamp(const QuerySet& q, std::uint32_t index);
    void resolve_query_set(const QuerySet& q, std::uint32_t first, std::uint32_t count, const Buffer& dst,
                           std::uint64_t dst_offset);
    CommandBuffer finish();

private:
    friend class Device;
    friend class RenderPassEncoder;
    friend class ComputePassEncoder;
    std::shared_ptr<DeviceState> dev_;
    CommandBuffer cb_;
    std::shared_ptr<int> open_passes_;  // a pass not ended blocks finish
    void encode_error(std::string text);
};

// ---- device and queue --------------------------------------------------------------------------

struct DeviceDesc {
    std::string label;
    Features required_features;
    Limits required_limits;
};

using DeviceLostCallback = std::function<void(DeviceLostReason, const std::string&)>;
using MapCallback = std::function<void(MapStatus)>;

class Queue {
public:
    void write_buffer(const Buffer& b, std::uint64_t offset, std::span<const std::uint8_t> data);
    void write_texture(const TexelCopyTexture& dst, std::span<const std::uint8_t> data,
                       const TexelCopyBufferLayout& layout, Extent3d size);
    void submit(std::span<const CommandBuffer> buffers);
    // Nanoseconds per timestamp tick.
    float timestamp_period() const;

private:
    friend class Device;
    std::shared_ptr<DeviceState> dev_;
};

struct DeviceCounters {
    std::uint64_t draws = 0;          // draw calls executed by submitted work
    std::uint64_t submissions = 0;
    std::uint64_t pipelines = 0;      // render and compute pipelines created
    std::uint64_t shader_modules = 0;
};

class Device {
public:
    Device() = default;
    bool valid() const { return static_cast<bool>(s_); }

    const Features& features() const;
    const Limits& limits() const;
    const AdapterInfo& adapter_info() const;
    Queue queue() const;

    Buffer create_buffer(const BufferDesc& d);
    // A buffer created mapped and filled with `contents` (its size rounded up to 4).
    Buffer create_buffer_init(const std::string& label, std::uint32_t usage,
                              std::span<const std::uint8_t> contents);
    Texture create_texture(const TextureDesc& d);
    TextureView create_view(const Texture& t, const TextureViewDesc& d = {});
    Sampler create_sampler(const SamplerDesc& d);
    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDesc& d);
    BindGroup create_bind_group(const BindGroupDesc& d);
    PipelineLayout create_pipeline_layout(const PipelineLayoutDesc& d);
    ShaderModule create_shader_module(const ShaderModuleDesc& d);
    RenderPipeline create_render_pipeline(const RenderPipelineDesc& d);
    ComputePipeline create_compute_pipeline(const ComputePipelineDesc& d);
    QuerySet create_query_set(const QuerySetDesc& d);
    PipelineCache create_pipeline_cache(const PipelineCacheDesc& d);
    std::vector<std::uint8_t> pipeline_cache_data(const PipelineCache& c);
    CommandEncoder create_command_encoder(std::string label = {});
    RenderBundleEncoder create_render_bundle_encoder(const RenderBundleEncoderDesc& d);

    // Buffer mapping: the callback runs from `poll` (or at once when the request is refused).
    void map_async(const Buffer& b, MapMode mode, std::uint64_t offset, std::uint64_t size, MapCallback cb);
    std::span<std::uint8_t> mapped_range(const Buffer& b, std::uint64_t offset, std::uint64_t size);
    void unmap(const Buffer& b);
    void destroy_buffer(const Buffer& b);
    void destroy_texture(const Texture& t);
    // Completes pending map requests; true when nothing is left pending.
    bool poll();

    void push_error_scope(ErrorFilter f);
    // The first error captured by the innermost scope, none when it caught nothing; popping with no
    // scope open is itself reported as a validation error of the result.
    Result<std::optional<Error>> pop_error_scope();
    void set_uncaptured_error_callback(std::function<void(const Error&)> cb);
    void set_device_lost_callback(DeviceLostCallback cb);
    void destroy();
    bool is_lost() const;

    // Shared frame textures: a texture made shareable gets a numeric handle, which another device
    // in the process imports (of any instance); fences count upwards.
    std::uint64_t export_texture(const Texture& t);
    Texture import_texture(std::uint64_t handle, const TextureDesc& expected);
    std::uint64_t create_shared_fence();
    void signal_shared_fence(std::uint64_t fence, std::uint64_t value);
    std::uint64_t shared_fence_value(std::uint64_t fence) const;

    DeviceCounters counters() const;

    bool operator==(const Device& o) const { return s_ == o.s_; }

private:
    friend class Adapter;
    friend struct DeviceAccess;
    std::shared_ptr<DeviceState> s_;
};

// ---- instance, adapters, surfaces --------------------------------------------------------------

class Adapter {
public:
    const AdapterInfo& info() const;
    const Features& features() const;
    const Limits& limits() const;
    // The name under which compiled pipelines of this adapter are kept between runs; only Vulkan
    // drivers can take such data back, so other back ends give none.
    std::optional<std::string> pipeline_cache_key() const;
    // A device with the asked features and limits; refused when the adapter lacks them.
    Result<Device> request_device(const DeviceDesc& d) const;

private:
    friend struct InstanceAccess;
    std::shared_ptr<InstanceState> inst_;
    std::size_t index_ = 0;
};

struct SurfaceConfiguration {
    TextureFormat format = TextureFormat::Bgra8Unorm;
    std::uint32_t usage = texture_usage::RenderAttachment;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PresentMode present_mode = PresentMode::Fifo;
    std::vector<TextureFormat> view_formats;
};

struct SurfaceTexture {
    SurfaceStatus status = SurfaceStatus::Success;
    bool suboptimal = false;
    Texture texture;  // set with Success
};

struct SurfaceState;

class Surface {
public:
    std::vector<TextureFormat> formats() const;
    Result<void> configure(Device& device, const SurfaceConfiguration& c);
    SurfaceTexture get_current_texture();
    Result<void> present();
    std::uint64_t presented() const;

private:
    friend struct InstanceAccess;
    friend struct SurfaceAccess;
    std::shared_ptr<SurfaceState> s_;
};

// What a surface shows into: the headless target is a window of a given size that the host can
// resize, hide or lose (a real back end takes the window system's handle instead).
struct SurfaceTarget {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t native_handle = 0;
};

class Instance {
public:
    std::vector<Adapter> enumerate_adapters() const;
    // The first adapter of the wanted power preference, or the first at all; none without one.
    std::optional<Adapter> request_adapter(bool high_performance = true) const;
    Result<Surface> create_surface(const SurfaceTarget& target) const;

private:
    friend struct InstanceAccess;
    std::shared_ptr<InstanceState> s_;
};

}  // namespace dv::gpu
