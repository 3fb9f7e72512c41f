#pragma once
// The plain vocabulary of the GPU layer: formats, usages, features, limits and the descriptor
// records that callers fill. Values follow WebGPU, so that a second back end maps them one to one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dv::gpu {

enum class Backend : std::uint8_t { Headless, Vulkan, Dx12, Metal, Gl };
enum class DeviceType : std::uint8_t { DiscreteGpu, IntegratedGpu, VirtualGpu, Cpu, Other };

struct AdapterInfo {
    std::string name;
    std::uint32_t vendor = 0;
    std::uint32_t device = 0;
    DeviceType device_type = DeviceType::Other;
    Backend backend = Backend::Headless;
    std::string driver;
};

// Optional device capabilities, as bits.
enum class Feature : std::uint32_t {
    TextureCompressionBc = 1u << 0,
    TextureCompressionEtc2 = 1u << 1,
    TextureCompressionAstc = 1u << 2,
    TimestampQuery = 1u << 3,
    Float32Filterable = 1u << 4,
    DepthClipControl = 1u << 5,
    PipelineCache = 1u << 6,
};
struct Features {
    std::uint32_t bits = 0;
    bool contains(Feature f) const { return (bits & static_cast<std::uint32_t>(f)) != 0; }
    bool contains_all(Features o) const { return (bits & o.bits) == o.bits; }
    Features& insert(Feature f) {
        bits |= static_cast<std::uint32_t>(f);
        return *this;
    }
    Features with(Feature f) const {
        Features c = *this;
        return c.insert(f);
    }
    bool operator==(const Features&) const = default;
};
std::string feature_name(Feature f);

// The WebGPU default limits; "max" limits are better when higher, alignments when lower.
struct Limits {
    std::uint32_t max_texture_dimension_1d = 8192;
    std::uint32_t max_texture_dimension_2d = 8192;
    std::uint32_t max_texture_dimension_3d = 2048;
    std::uint32_t max_texture_array_layers = 256;
    std::uint32_t max_bind_groups = 4;
    std::uint32_t max_bindings_per_bind_group = 1000;
    std::uint32_t max_sampled_textures_per_shader_stage = 16;
    std::uint32_t max_samplers_per_shader_stage = 16;
    std::uint32_t max_storage_buffers_per_shader_stage = 8;
    std::uint32_t max_storage_textures_per_shader_stage = 4;
    std::uint32_t max_uniform_buffers_per_shader_stage = 12;
    std::uint64_t max_uniform_buffer_binding_size = 65536;
    std::uint64_t max_storage_buffer_binding_size = 134217728;
    std::uint32_t min_uniform_buffer_offset_alignment = 256;
    std::uint32_t min_storage_buffer_offset_alignment = 256;
    std::uint32_t max_vertex_buffers = 8;
    std::uint64_t max_buffer_size = 268435456;
    std::uint32_t max_vertex_attributes = 16;
    std::uint32_t max_vertex_buffer_array_stride = 2048;
    std::uint32_t max_color_attachments = 8;
    std::uint32_t max_compute_workgroups_per_dimension = 65535;
};
// The first limit of `wanted` that `have` does not reach, by name; none when all are met.
std::optional<std::string> limit_exceeding(const Limits& have, const Limits& wanted);

enum class TextureFormat : std::uint8_t {
    Undefined,
    R8Unorm,
    Rg8Unorm,
    R8Uint,
    R32Uint,
    Rgba8Uint,
    R16Float,
    Rg16Float,
    R32Float,
    Rg32Float,
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Bgra8Unorm,
    Bgra8UnormSrgb,
    Rgb10a2Unorm,
    Rg11b10Ufloat,
    Rgba16Float,
    Rgba32Float,
    Depth32Float,
    Depth24Plus,
    Bc7RgbaUnorm,
    Bc7RgbaUnormSrgb,
    Etc2Rgb8Unorm,
    Etc2Rgb8UnormSrgb,
    Etc2Rgba8Unorm,
    Etc2Rgba8UnormSrgb,
    Astc4x4Unorm,
    Astc4x4UnormSrgb,
    Astc6x6Unorm,
    Astc6x6UnormSrgb,
};

enum class SampleKind : std::uint8_t { Float, UnfilterableFloat, Depth, Sint, Uint };

struct FormatInfo {
    std::uint32_t block_width = 1;
    std::uint32_t block_height = 1;
    std::uint32_t block_bytes = 0;  // bytes of one block (a texel for plain formats)
    std::uint32_t components = 0;
    SampleKind sample = SampleKind::Float;
    bool renderable = false;
    bool blendable = false;
    bool depth = false;
    bool srgb = false;
    std::optional<Feature> needs;  // the device feature a compressed family needs
};
FormatInfo format_info(TextureFormat f);
std::string format_name(TextureFormat f);
// Whether shaders may write the format as a storage texture (WebGPU's core storage formats).
bool storage_format(TextureFormat f);
// The same format without its sRGB encoding (itself when it has none), and with it.
TextureFormat format_linear(TextureFormat f);
TextureFormat format_srgb(TextureFormat f);

namespace buffer_usage {
constexpr std::uint32_t MapRead = 1, MapWrite = 2, CopySrc = 4, CopyDst = 8, Index = 16, Vertex = 32,
                        Uniform = 64, Storage = 128, Indirect = 256, QueryResolve = 512;
}
namespace texture_usage {
constexpr std::uint32_t CopySrc = 1, CopyDst = 2, TextureBinding = 4, StorageBinding = 8,
                        RenderAttachment = 16;
}
namespace stage {
constexpr std::uint32_t Vertex = 1, Fragment = 2, Compute = 4;
}

struct BufferDesc {
    std::string label;
    std::uint64_t size = 0;
    std::uint32_t usage = 0;
    bool mapped_at_creation = false;
};

enum class TextureDimension : std::uint8_t { D1, D2, D3 };
enum class ViewDimension : std::uint8_t { Undefined, D1, D2, D2Array, Cube, CubeArray, D3 };

struct Extent3d {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth_or_layers = 1;
};

struct TextureDesc {
    std::string label;
    Extent3d size;
    std::uint32_t mip_level_count = 1;
    std::uint32_t sample_count = 1;
    TextureDimension dimension = TextureDimension::D2;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::uint32_t usage = 0;
    std::vector<TextureFormat> view_formats;
};

enum class TextureAspect : std::uint8_t { All, DepthOnly };

struct TextureViewDesc {
    std::string label;
    TextureFormat format = TextureFormat::Undefined;  // the texture's own when undefined
    ViewDimension dimension = ViewDimension::Undefined;
    TextureAspect aspect = TextureAspect::All;
    std::uint32_t base_mip_level = 0;
    std::optional<std::uint32_t> mip_level_count;    // to the last level when none
    std::uint32_t base_array_layer = 0;
    std::optional<std::uint32_t> array_layer_count;  // to the last layer when none
};

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t {
    Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always
};

struct SamplerDesc {
    std::string label;
    AddressMode address_u = AddressMode::ClampToEdge;
    AddressMode address_v = AddressMode::ClampToEdge;
    AddressMode address_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
    std::optional<CompareFunction> compare;
    std::uint16_t max_anisotropy = 1;
};

enum class BufferBindingType : std::uint8_t { Uniform, Storage, ReadOnlyStorage };
enum class SamplerBindingType : std::uint8_t { Filtering, NonFiltering, Comparison };
enum class TextureSampleType : std::uint8_t { Float, UnfilterableFloat, Depth, Sint, Uint };

enum class StorageTextureAccess : std::uint8_t { WriteOnly, ReadOnly, ReadWrite };

struct BindingType {
    enum class Kind : std::uint8_t { Buffer, Sampler, Texture, StorageTexture } kind = Kind::Buffer;
    BufferBindingType buffer = BufferBindingType::Uniform;
    bool has_dynamic_offset = false;
    std::uint64_t min_binding_size = 0;
    SamplerBindingType sampler = SamplerBindingType::Filtering;
    TextureSampleType sample_type = TextureSampleType::Float;
    ViewDimension view_dimension = ViewDimension::D2;
    bool multisampled = false;
    StorageTextureAccess access = StorageTextureAccess::WriteOnly;  // storage textures
    TextureFormat format = TextureFormat::Undefined;                // storage textures

    static BindingType uniform() { return {}; }
    static BindingType storage(bool read_only) {
        BindingType t;
        t.buffer = read_only ? BufferBindingType::ReadOnlyStorage : BufferBindingType::Storage;
        return t;
    }
    static BindingType sampler_of(SamplerBindingType s) {
        BindingType t;
        t.kind = Kind::Sampler;
        t.sampler = s;
        return t;
    }
    static BindingType texture(ViewDimension d, TextureSampleType s, bool ms = false) {
        BindingType t;
        t.kind = Kind::Texture;
        t.view_dimension = d;
        t.sample_type = s;
        t.multisampled = ms;
        return t;
    }
    static BindingType storage_texture(TextureFormat f, StorageTextureAccess a, ViewDimension d = ViewDimension::D2) {
        BindingType t;
        t.kind = Kind::StorageTexture;
        t.format = f;
        t.access = a;
        t.view_dimension = d;
        return t;
    }
};

struct BindGroupLayoutEntry {
    std::uint32_t binding = 0;
    std::uint32_t visibility = 0;
    BindingType type;
};

struct BindGroupLayoutDesc {
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;
};

enum class VertexFormat : std::uint8_t {
    Uint8x4, Unorm8x4, Snorm8x4, Uint16x4, Unorm16x4, Snorm16x4, Float16x4, Float32, Float32x2,
    Float32x3, Float32x4, Uint32, Uint32x2, Uint32x4, Sint32, Sint32x4
};
struct VertexFormatInfo {
    std::uint32_t size = 0;
    std::uint32_t components = 0;
    SampleKind kind = SampleKind::Float;  // Float, Uint or Sint
};
VertexFormatInfo vertex_format_info(VertexFormat f);

enum class VertexStepMode : std::uint8_t { Vertex, Instance };

struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32x4;
    std::uint64_t offset = 0;
    std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
    std::uint64_t array_stride = 0;
    VertexStepMode step_mode = VertexStepMode::Vertex;
    std::vector<VertexAttribute> attributes;
};

enum class PrimitiveTopology : std::uint8_t {
    PointList, LineList, LineStrip, TriangleList, TriangleStrip
};
enum class IndexFormat : std::uint8_t { Uint16, Uint32 };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Front, Back };
enum class PolygonMode : std::uint8_t { Fill, Line, Point };

struct PrimitiveState {
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    std::optional<IndexFormat> strip_index_format;
    FrontFace front_face = FrontFace::Ccw;
    CullMode cull_mode = CullMode::None;
    PolygonMode polygon_mode = PolygonMode::Fill;
    bool unclipped_depth = false;
    bool conservative = false;
};

enum class StencilOperation : std::uint8_t { Keep, Zero, Replace, Invert, IncrementClamp,
                                             DecrementClamp, IncrementWrap, DecrementWrap };
struct StencilFaceState {
    CompareFunction compare = CompareFunction::Always;
    StencilOperation fail_op = StencilOperation::Keep;
    StencilOperation depth_fail_op = StencilOperation::Keep;
    StencilOperation pass_op = StencilOperation::Keep;
};

struct DepthBiasState {
    std::int32_t constant = 0;
    float slope_scale = 0.0f;
    float clamp = 0.0f;
};

struct DepthStencilState {
    TextureFormat format = TextureFormat::Depth32Float;
    bool depth_write_enabled = false;
    CompareFunction depth_compare = CompareFunction::LessEqual;
    StencilFaceState stencil_front;
    StencilFaceState stencil_back;
    std::uint32_t stencil_read_mask = 0;
    std::uint32_t stencil_write_mask = 0;
    DepthBiasState bias;
};

struct MultisampleState {
    std::uint32_t count = 1;
    std::uint64_t mask = ~0ull;
    bool alpha_to_coverage_enabled = false;
};

enum class BlendFactor : std::uint8_t {
    Zero, One, Src, OneMinusSrc, SrcAlpha, OneMinusSrcAlpha, Dst, OneMinusDst, DstAlpha,
    OneMinusDstAlpha
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
struct BlendComponent {
    BlendFactor src_factor = BlendFactor::One;
    BlendFactor dst_factor = BlendFactor::Zero;
    BlendOperation operation = BlendOperation::Add;
};
struct BlendState {
    BlendComponent color;
    BlendComponent alpha;
};

namespace color_writes {
constexpr std::uint32_t Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15;
}

struct ColorTargetState {
    TextureFormat format = TextureFormat::Rgba16Float;
    std::optional<BlendState> blend;
    std::uint32_t write_mask = color_writes::All;
};

// A pipeline-overridable constant, by its WGSL name.
struct ConstantEntry {
    std::string key;
    double value = 0.0;
};

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
};

enum class LoadOp : std::uint8_t { Load, Clear };
enum class StoreOp : std::uint8_t { Store, Discard };

enum class QueryType : std::uint8_t { Occlusion, Timestamp };

enum class ErrorFilter : std::uint8_t { Validation, OutOfMemory, Internal };
enum class ErrorType : std::uint8_t { Validation, OutOfMemory, Internal };
struct Error {
    ErrorType type = ErrorType::Validation;
    std::string message;
};

enum class DeviceLostReason : std::uint8_t { Unknown, Destroyed };

enum class MapMode : std::uint8_t { Read, Write };
enum class MapStatus : std::uint8_t { Success, ValidationError, Aborted, DeviceLost };

enum class PresentMode : std::uint8_t { Fifo, Immediate, Mailbox };
enum class SurfaceStatus : std::uint8_t { Success, Timeout, Outdated, Lost, OutOfMemory };

}  // namespace dv::gpu
