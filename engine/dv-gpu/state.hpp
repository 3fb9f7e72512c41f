#pragma once
// Internal records shared by the layer's source files; callers never include this.
#include "dv-gpu/gpu.hpp"
#include "dv-gpu/headless.hpp"

#include <array>
#include <map>
#include <mutex>
#include <set>

namespace dv::gpu {

struct DeviceState;

// One recorded command of a render or compute pass, replayed by a back end that runs real work.
// Only calls that passed validation are recorded.
struct PassCommand {
    enum class Kind : std::uint8_t {
        RenderPipeline, ComputePipeline, BindGroup, VertexBuffer, IndexBuffer, Viewport, Scissor,
        Draw, DrawIndexed, Dispatch
    } kind = Kind::Draw;
    RenderPipeline render;
    ComputePipeline compute;
    BindGroup group;
    Buffer buffer;
    std::uint32_t slot = 0;  // bind group index or vertex buffer slot
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    IndexFormat index_format = IndexFormat::Uint16;
    std::array<float, 6> rect{};        // viewport: x, y, width, height, min and max depth
    std::array<std::uint32_t, 4> n{};   // counts and firsts of draws, workgroups, scissor rectangles
    std::int32_t base_vertex = 0;

    explicit PassCommand(Kind k) : kind(k) {}
};
using PassCommands = std::vector<PassCommand>;

// A back end that runs validated work on a real device. The layer checks every call and keeps its
// records as the headless back end does; this side owns the device objects. Contents live on the
// device: a buffer's `bytes` is only the staging copy a mapping reads or writes (absent for buffers
// that are never mapped), and textures keep no `images`.
struct NativeBackend {
    virtual ~NativeBackend() = default;
    virtual Result<void> create_buffer(BufferObj& b) = 0;
    virtual Result<void> create_texture(TextureObj& t) = 0;
    virtual Result<void> create_sampler(SamplerObj& s) = 0;
    virtual Result<void> create_bind_group_layout(BindGroupLayoutObj& l) = 0;
    virtual Result<void> create_bind_group(BindGroupObj& g) = 0;
    virtual Result<void> create_pipeline_layout(PipelineLayoutObj& p) = 0;
    virtual Result<void> create_query_set(QuerySetObj& q) = 0;
    virtual void write_timestamp(QuerySetObj& q, std::uint32_t index) = 0;
    // Unwritten queries resolve to zero, as in WebGPU.
    virtual void resolve_queries(QuerySetObj& q, std::uint32_t first, std::uint32_t count, BufferObj& dst,
                                 std::uint64_t offset) = 0;
    virtual float timestamp_period() const = 0;
    // Whether the object lives on this device (and has not been destroyed).
    virtual bool owns(const BufferObj& b) const = 0;
    virtual bool owns(const TextureObj& t) const = 0;
    // bytes[offset, offset + size) to the device, and back.
    virtual void upload(BufferObj& b, std::uint64_t offset, std::uint64_t size) = 0;
    virtual void download(BufferObj& b, std::uint64_t offset, std::uint64_t size) = 0;
    virtual void write_buffer(BufferObj& b, std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
    virtual void write_texture(const TexelCopyTexture& dst, std::span<const std::uint8_t> data,
                               const TexelCopyBufferLayout& layout, Extent3d size) = 0;
    // Commands between begin_submit and end_submit go into one submission, which ends finished.
    virtual void begin_submit() = 0;
    virtual void end_submit() = 0;
    virtual void copy_buffer(BufferObj& src, std::uint64_t src_offset, BufferObj& dst, std::uint64_t dst_offset,
                             std::uint64_t size) = 0;
    virtual void copy_buffer_texture(BufferObj& buf, const TexelCopyBufferLayout& layout, const TexelCopyTexture& tex,
                                     Extent3d size, bool to_texture) = 0;
    virtual void copy_texture(const TexelCopyTexture& src, const TexelCopyTexture& dst, Extent3d size) = 0;
    virtual void clear_buffer(BufferObj& b, std::uint64_t offset, std::uint64_t size) = 0;
    virtual void render_pass(const RenderPassDesc& d, const PassCommands& commands) = 0;
    virtual void compute_pass(const PassCommands& commands) = 0;
    virtual Result<void> create_render_pipeline(RenderPipelineObj& p) = 0;
    virtual Result<void> create_compute_pipeline(ComputePipelineObj& p) = 0;
    // The device's cache from the bytes an earlier run saved (empty for a new cache); bytes it
    // cannot use start an empty cache. And the bytes to save.
    virtual std::shared_ptr<void> create_pipeline_cache(std::span<const std::uint8_t> saved) = 0;
    virtual std::vector<std::uint8_t> pipeline_cache_data(const PipelineCacheObj& c) = 0;
};

struct InstanceState {
    HeadlessConfig config;
    // Opens the device of a real adapter; none on the headless back end.
    std::function<Result<std::shared_ptr<NativeBackend>>(std::size_t adapter, DeviceState& dev)> open_device;
};

// An instance over the given state (for back ends that fill it themselves).
Instance make_instance(std::shared_ptr<InstanceState> s);

struct PipelineCacheStore {
    std::mutex mutex;
    std::set<std::string> keys;
};

struct ErrorScope {
    ErrorFilter filter = ErrorFilter::Validation;
    std::optional<Error> error;
};

struct PendingMap {
    Buffer buffer;
    MapCallback callback;
};

struct DeviceState {
    std::shared_ptr<InstanceState> instance;
    AdapterInfo info;
    Features features;
    Limits limits;
    std::string label;

    mutable std::recursive_mutex mutex;  // one device serves several threads
    std::vector<ErrorScope> scopes;
    std::function<void(const Error&)> uncaptured;
    DeviceLostCallback lost_callback;
    bool lost = false;
    DeviceCounters counters;
    std::vector<PendingMap> pending_maps;
    std::uint64_t clock_ns = 0;  // timestamps advance by a fixed step per query
    std::shared_ptr<NativeBackend> backend;  // none on the headless back end

    void error(ErrorType type, std::string message);
    void validation(std::string message) { error(ErrorType::Validation, std::move(message)); }
    void lose(DeviceLostReason reason, const std::string& message);
};

struct DeviceAccess {
    static std::shared_ptr<DeviceState> state(const Device& d) { return d.s_; }
    static Device make(std::shared_ptr<DeviceState> s) {
        Device d;
        d.s_ = std::move(s);
        return d;
    }
};

}  // namespace dv::gpu
