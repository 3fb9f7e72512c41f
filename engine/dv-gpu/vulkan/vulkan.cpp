// The Vulkan back end. The layer has already validated every call that reaches this file, so what
// is left here is the device work: resources, copies and render passes, with the barriers and image
// layouts that WebGPU hides from its callers. Each submission ends finished, which keeps buffer
// writes and read-backs ordered without further fences.
#include "dv-gpu/vulkan/vulkan.hpp"

#include "dv-gpu/state.hpp"
#include "dv-gpu/vulkan/spirv.hpp"
#include "dv-gpu/texels.hpp"
#include "dv-core/num.hpp"

#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace dv::gpu {

namespace {

std::string vk_text(VkResult r) {
    switch (r) {
        case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of host memory";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of device memory";
        case VK_ERROR_INITIALIZATION_FAILED: return "initialization failed";
        case VK_ERROR_DEVICE_LOST: return "device lost";
        case VK_ERROR_LAYER_NOT_PRESENT: return "layer not present";
        case VK_ERROR_EXTENSION_NOT_PRESENT: return "extension not present";
        case VK_ERROR_FEATURE_NOT_PRESENT: return "feature not present";
        case VK_ERROR_INCOMPATIBLE_DRIVER: return "incompatible driver";
        case VK_ERROR_FORMAT_NOT_SUPPORTED: return "format not supported";
        default: return "VkResult " + std::to_string(static_cast<int>(r));
    }
}

// A Vulkan record with its type tag set and everything else zero.
template <class T>
T vk_struct(VkStructureType type) {
    T v{};
    v.sType = type;
    return v;
}

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

struct VkInstanceHolder {
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    std::function<void(const std::string&)> on_message;
    std::vector<VkPhysicalDevice> physical;
    std::shared_ptr<SpirvCache> spirv;

    ~VkInstanceHolder() {
        if (messenger) {
            auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
            if (destroy) destroy(instance, messenger, nullptr);
        }
        if (instance) vkDestroyInstance(instance, nullptr);
    }
};

VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                                 VkDebugUtilsMessageTypeFlagsEXT,
                                                 const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    auto* holder = static_cast<VkInstanceHolder*>(user);
    if (holder->on_message) holder->on_message(data && data->pMessage ? data->pMessage : "");
    return VK_FALSE;
}

VkFormat vk_format(TextureFormat f) {
    switch (f) {
        case TextureFormat::R8Unorm: return VK_FORMAT_R8_UNORM;
        case TextureFormat::Rg8Unorm: return VK_FORMAT_R8G8_UNORM;
        case TextureFormat::R8Uint: return VK_FORMAT_R8_UINT;
        case TextureFormat::R32Uint: return VK_FORMAT_R32_UINT;
        case TextureFormat::Rgba8Uint: return VK_FORMAT_R8G8B8A8_UINT;
        case TextureFormat::R16Float: return VK_FORMAT_R16_SFLOAT;
        case TextureFormat::Rg16Float: return VK_FORMAT_R16G16_SFLOAT;
        case TextureFormat::R32Float: return VK_FORMAT_R32_SFLOAT;
        case TextureFormat::Rg32Float: return VK_FORMAT_R32G32_SFLOAT;
        case TextureFormat::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
        case TextureFormat::Rgba8UnormSrgb: return VK_FORMAT_R8G8B8A8_SRGB;
        case TextureFormat::Bgra8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
        case TextureFormat::Bgra8UnormSrgb: return VK_FORMAT_B8G8R8A8_SRGB;
        case TextureFormat::Rgb10a2Unorm: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
        case TextureFormat::Rg11b10Ufloat: return VK_FORMAT_B10G11R11_UFLOAT_PACK32;
        case TextureFormat::Rgba16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
        case TextureFormat::Rgba32Float: return VK_FORMAT_R32G32B32A32_SFLOAT;
        case TextureFormat::Depth32Float: return VK_FORMAT_D32_SFLOAT;
        // The layer stores 24-bit depth as 32-bit floats, so the device does too.
        case TextureFormat::Depth24Plus: return VK_FORMAT_D32_SFLOAT;
        case TextureFormat::Bc7RgbaUnorm: return VK_FORMAT_BC7_UNORM_BLOCK;
        case TextureFormat::Bc7RgbaUnormSrgb: return VK_FORMAT_BC7_SRGB_BLOCK;
        case TextureFormat::Etc2Rgb8Unorm: return VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK;
        case TextureFormat::Etc2Rgb8UnormSrgb: return VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK;
        case TextureFormat::Etc2Rgba8Unorm: return VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK;
        case TextureFormat::Etc2Rgba8UnormSrgb: return VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK;
        case TextureFormat::Astc4x4Unorm: return VK_FORMAT_ASTC_4x4_UNORM_BLOCK;
        case TextureFormat::Astc4x4UnormSrgb: return VK_FORMAT_ASTC_4x4_SRGB_BLOCK;
        case TextureFormat::Astc6x6Unorm: return VK_FORMAT_ASTC_6x6_UNORM_BLOCK;
        case TextureFormat::Astc6x6UnormSrgb: return VK_FORMAT_ASTC_6x6_SRGB_BLOCK;
        case TextureFormat::Undefined: break;
    }
    return VK_FORMAT_UNDEFINED;
}

VkImageAspectFlags aspect_of(TextureFormat f) {
    return format_info(f).depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

std::uint32_t layers_of(const TextureDesc& d) {
    return d.dimension == TextureDimension::D3 ? 1 : d.size.depth_or_layers;
}

struct VkContext;

struct VkBufferNative {
    std::shared_ptr<VkContext> ctx;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::uint8_t* mapped = nullptr;
    ~VkBufferNative();
};

struct VkImageNative {
    std::shared_ptr<VkContext> ctx;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;  // of every subresource, as recorded so far
    ~VkImageNative();
};

struct VkContext {
    std::shared_ptr<VkInstanceHolder> instance;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t family = 0;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory{};
    bool anisotropy = false;
    bool independent_blend = false;
    float timestamp_period = 1.0f;
    float max_anisotropy = 1.0f;

    ~VkContext() {
        if (device) {
            vkDeviceWaitIdle(device);
            if (pool) vkDestroyCommandPool(device, pool, nullptr);
            vkDestroyDevice(device, nullptr);
        }
    }

    std::optional<std::uint32_t> memory_type(std::uint32_t bits, VkMemoryPropertyFlags want) const {
        for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i)
            if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & want) == want) return i;
        return std::nullopt;
    }
};

VkBufferNative::~VkBufferNative() {
    if (buffer) vkDestroyBuffer(ctx->device, buffer, nullptr);
    if (memory) vkFreeMemory(ctx->device, memory, nullptr);
}

VkImageNative::~VkImageNative() {
    if (image) vkDestroyImage(ctx->device, image, nullptr);
    if (memory) vkFreeMemory(ctx->device, memory, nullptr);
}

// Device objects that go with one layer object, released together in reverse order of creation.
struct VkOwned {
    std::shared_ptr<VkContext> ctx;
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkQueryPool queries = VK_NULL_HANDLE;
    std::vector<VkImageView> views;
    std::vector<std::shared_ptr<void>> keep;  // what the descriptors point at

    ~VkOwned() {
        VkDevice d = ctx->device;
        if (queries) vkDestroyQueryPool(d, queries, nullptr);
        if (pool) vkDestroyDescriptorPool(d, pool, nullptr);
        for (VkImageView v : views) vkDestroyImageView(d, v, nullptr);
        if (pipeline_layout) vkDestroyPipelineLayout(d, pipeline_layout, nullptr);
        if (set_layout) vkDestroyDescriptorSetLayout(d, set_layout, nullptr);
        if (sampler) vkDestroySampler(d, sampler, nullptr);
    }
};

VkShaderStageFlags vk_stages(std::uint32_t visibility) {
    VkShaderStageFlags f = 0;
    if (visibility & stage::Vertex) f |= VK_SHADER_STAGE_VERTEX_BIT;
    if (visibility & stage::Fragment) f |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (visibility & stage::Compute) f |= VK_SHADER_STAGE_COMPUTE_BIT;
    return f;
}

VkDescriptorType vk_descriptor(const BindingType& t) {
    switch (t.kind) {
        case BindingType::Kind::Sampler: return VK_DESCRIPTOR_TYPE_SAMPLER;
        case BindingType::Kind::Texture: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        case BindingType::Kind::StorageTexture: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        case BindingType::Kind::Buffer: break;
    }
    if (t.buffer == BufferBindingType::Uniform)
        return t.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    return t.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

VkImageViewType vk_view_type(ViewDimension d) {
    switch (d) {
        case ViewDimension::D1: return VK_IMAGE_VIEW_TYPE_1D;
        case ViewDimension::D2Array: return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
        case ViewDimension::Cube: return VK_IMAGE_VIEW_TYPE_CUBE;
        case ViewDimension::CubeArray: return VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
        case ViewDimension::D3: return VK_IMAGE_VIEW_TYPE_3D;
        default: return VK_IMAGE_VIEW_TYPE_2D;
    }
}

// A pipeline with what it was made from kept alive.
struct VkPipelineNative {
    std::shared_ptr<VkContext> ctx;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;  // the layout's own, kept by `keep`
    std::shared_ptr<void> keep;
    ~VkPipelineNative() {
        if (pipeline) vkDestroyPipeline(ctx->device, pipeline, nullptr);
    }
};

// The device's pipeline cache and the SPIR-V translated for it, both saved with the cache file, so
// that a warm start neither runs the translator nor compiles pipelines the driver already has.
struct VkCacheNative {
    std::shared_ptr<VkContext> ctx;
    VkPipelineCache cache = VK_NULL_HANDLE;
    std::mutex mutex;  // guards `spirv`
    std::map<std::uint64_t, std::vector<std::uint32_t>> spirv;  // by text_key of the translated text
    ~VkCacheNative() {
        if (cache) vkDestroyPipelineCache(ctx->device, cache, nullptr);
    }
};

// FNV-1a over the text, with its length folded in.
std::uint64_t text_key(const std::string& s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h ^ (static_cast<std::uint64_t>(s.size()) * 0x9e3779b97f4a7c15ull);
}

// Shader modules live only while a pipeline is made from them.
struct VkShaderHolder {
    VkDevice device = VK_NULL_HANDLE;
    std::vector<VkShaderModule> modules;
    ~VkShaderHolder() {
        for (VkShaderModule m : modules) vkDestroyShaderModule(device, m, nullptr);
    }
};

VkFormat vk_vertex_format(VertexFormat f) {
    switch (f) {
        case VertexFormat::Uint8x4: return VK_FORMAT_R8G8B8A8_UINT;
        case VertexFormat::Unorm8x4: return VK_FORMAT_R8G8B8A8_UNORM;
        case VertexFormat::Snorm8x4: return VK_FORMAT_R8G8B8A8_SNORM;
        case VertexFormat::Uint16x4: return VK_FORMAT_R16G16B16A16_UINT;
        case VertexFormat::Unorm16x4: return VK_FORMAT_R16G16B16A16_UNORM;
        case VertexFormat::Snorm16x4: return VK_FORMAT_R16G16B16A16_SNORM;
        case VertexFormat::Float16x4: return VK_FORMAT_R16G16B16A16_SFLOAT;
        case VertexFormat::Float32: return VK_FORMAT_R32_SFLOAT;
        case VertexFormat::Float32x2: return VK_FORMAT_R32G32_SFLOAT;
        case VertexFormat::Float32x3: return VK_FORMAT_R32G32B32_SFLOAT;
        case VertexFormat::Float32x4: return VK_FORMAT_R32G32B32A32_SFLOAT;
        case VertexFormat::Uint32: return VK_FORMAT_R32_UINT;
        case VertexFormat::Uint32x2: return VK_FORMAT_R32G32_UINT;
        case VertexFormat::Uint32x4: return VK_FORMAT_R32G32B32A32_UINT;
        case VertexFormat::Sint32: return VK_FORMAT_R32_SINT;
        case VertexFormat::Sint32x4: return VK_FORMAT_R32G32B32A32_SINT;
    }
    return VK_FORMAT_UNDEFINED;
}

VkPrimitiveTopology vk_topology(PrimitiveTopology t) {
    switch (t) {
        case PrimitiveTopology::PointList: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
        case PrimitiveTopology::LineList: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
        case PrimitiveTopology::LineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
        case PrimitiveTopology::TriangleList: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        case PrimitiveTopology::TriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    }
    return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
}

VkBlendFactor vk_blend_factor(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero: return VK_BLEND_FACTOR_ZERO;
        case BlendFactor::One: return VK_BLEND_FACTOR_ONE;
        case BlendFactor::Src: return VK_BLEND_FACTOR_SRC_COLOR;
        case BlendFactor::OneMinusSrc: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
        case BlendFactor::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::Dst: return VK_BLEND_FACTOR_DST_COLOR;
        case BlendFactor::OneMinusDst: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
        case BlendFactor::DstAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    }
    return VK_BLEND_FACTOR_ONE;
}

VkBlendOp vk_blend_op(BlendOperation o) {
    switch (o) {
        case BlendOperation::Add: return VK_BLEND_OP_ADD;
        case BlendOperation::Subtract: return VK_BLEND_OP_SUBTRACT;
        case BlendOperation::ReverseSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
        case BlendOperation::Min: return VK_BLEND_OP_MIN;
        case BlendOperation::Max: return VK_BLEND_OP_MAX;
    }
    return VK_BLEND_OP_ADD;
}

VkOwned& owned_of(const std::shared_ptr<void>& p) { return *static_cast<VkOwned*>(p.get()); }

VkBufferNative& native_of(BufferObj& b) { return *static_cast<VkBufferNative*>(b.native.get()); }
VkImageNative& native_of(TextureObj& t) { return *static_cast<VkImageNative*>(t.native.get()); }

class VulkanBackend final : public NativeBackend {
public:
    VulkanBackend(std::shared_ptr<VkContext> ctx, DeviceState& dev) : ctx_(std::move(ctx)), dev_(&dev) {}

    // The SPIR-V of one stage: its text with the pipeline's override values, then naga (unless the
    // pipeline's cache has it already).
    Result<VkShaderModule> shader_module(const ProgrammableStage& st, VkShaderHolder& holder, VkCacheNative* cache) {
        auto text = apply_overrides(st.module->wgsl, st.module->reflection, st.constants);
        if (!text) return fail(text.error());
        const std::uint64_t key = text_key(*text);
        Result<std::vector<std::uint32_t>> words = fail("");
        if (cache) {
            std::lock_guard lock(cache->mutex);
            if (auto it = cache->spirv.find(key); it != cache->spirv.end()) words = it->second;
        }
        if (!words) {
            words = ctx_->instance->spirv->translate(*text);
            if (!words) return fail(words.error());
            if (cache) {
                std::lock_guard lock(cache->mutex);
                cache->spirv.emplace(key, *words);
            }
        }
        auto mi = vk_struct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
        mi.codeSize = words->size() * 4;
        mi.pCode = words->data();
        VkShaderModule m = VK_NULL_HANDLE;
        if (VkResult r = vkCreateShaderModule(ctx_->device, &mi, nullptr, &m); r != VK_SUCCESS)
            return fail("vkCreateShaderModule: " + vk_text(r));
        holder.modules.push_back(m);
        return m;
    }

    static VkPipelineShaderStageCreateInfo stage_info(VkShaderStageFlagBits stage, VkShaderModule m,
                                                      const std::string& entry) {
        auto si = vk_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
        si.stage = stage;
        si.module = m;
        si.pName = entry.c_str();
        return si;
    }

    Result<std::shared_ptr<VkPipelineNative>> pipeline_native(const PipelineLayout& layout) {
        if (!layout || !layout->native) return fail("a pipeline layout of another back end");
        auto n = std::make_shared<VkPipelineNative>();
        n->ctx = ctx_;
        n->layout = owned_of(layout->native).pipeline_layout;
        n->keep = layout->native;
        return n;
    }

    Result<void> create_render_pipeline(RenderPipelineObj& p) override {
        const RenderPipelineDesc& d = p.desc;
        auto n = pipeline_native(d.layout);
        if (!n) return fail(n.error());
        VkShaderHolder holder{ctx_->device, {}};
        VkCacheNative* cache = cache_of(d.cache);
        std::vector<VkPipelineShaderStageCreateInfo> stages;
        auto vs = shader_module(d.vertex.stage, holder, cache);
        if (!vs) return fail(vs.error());
        stages.push_back(stage_info(VK_SHADER_STAGE_VERTEX_BIT, *vs, d.vertex.stage.entry_point));
        if (d.fragment) {
            auto fs = shader_module(d.fragment->stage, holder, cache);
            if (!fs) return fail(fs.error());
            stages.push_back(stage_info(VK_SHADER_STAGE_FRAGMENT_BIT, *fs, d.fragment->stage.entry_point));
        }

        // Only the attributes the shader reads: the others would draw a warning for nothing.
        const EntryPoint* entry = d.vertex.stage.module->reflection.entry(d.vertex.stage.entry_point);
        auto read = [&](std::uint32_t location) {
            return entry && std::any_of(entry->inputs.begin(), entry->inputs.end(),
                                        [&](const ShaderIo& io) { return io.location == location; });
        };
        std::vector<VkVertexInputBindingDescription> bindings;
        std::vector<VkVertexInputAttributeDescription> attributes;
        for (std::size_t i = 0; i < d.vertex.buffers.size(); ++i) {
            const VertexBufferLayout& vb = d.vertex.buffers[i];
            bool used = false;
            for (const VertexAttribute& a : vb.attributes) {
                if (!read(a.shader_location)) continue;
                used = true;
                attributes.push_back({a.shader_location, static_cast<std::uint32_t>(i), vk_vertex_format(a.format),
                                      static_cast<std::uint32_t>(a.offset)});
            }
            if (used)
                bindings.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(vb.array_stride),
                                    vb.step_mode == VertexStepMode::Instance ? VK_VERTEX_INPUT_RATE_INSTANCE
                                                                             : VK_VERTEX_INPUT_RATE_VERTEX});
        }
        auto vi = vk_struct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
        vi.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
        vi.pVertexBindingDescriptions = bindings.data();
        vi.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
        vi.pVertexAttributeDescriptions = attributes.data();

        auto ia = vk_struct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
        ia.topology = vk_topology(d.primitive.topology);
        // WebGPU always restarts strips at the largest index.
        ia.primitiveRestartEnable = d.primitive.topology == PrimitiveTopology::LineStrip ||
                                    d.primitive.topology == PrimitiveTopology::TriangleStrip;

        auto vp = vk_struct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
        vp.viewportCount = 1;
        vp.scissorCount = 1;

        auto rs = vk_struct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
        rs.polygonMode = VK_POLYGON_MODE_FILL;
        rs.cullMode = d.primitive.cull_mode == CullMode::Front  ? VK_CULL_MODE_FRONT_BIT
                      : d.primitive.cull_mode == CullMode::Back ? VK_CULL_MODE_BACK_BIT
                                                                : VK_CULL_MODE_NONE;
        // naga flips y into Vulkan's clip space, and Vulkan's winding is counted with y down: the two
        // cancel, so WebGPU's front face carries over as it is.
        rs.frontFace = d.primitive.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
        rs.lineWidth = 1.0f;
        if (d.depth_stencil) {
            const DepthBiasState& b = d.depth_stencil->bias;
            rs.depthBiasEnable = b.constant != 0 || b.slope_scale != 0.0f;
            rs.depthBiasConstantFactor = static_cast<float>(b.constant);
            rs.depthBiasSlopeFactor = b.slope_scale;
            rs.depthBiasClamp = b.clamp;
        }

        auto ms = vk_struct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
        ms.rasterizationSamples = static_cast<VkSampleCountFlagBits>(d.multisample.count);
        const VkSampleMask mask = static_cast<VkSampleMask>(d.multisample.mask & 0xffffffffu);
        ms.pSampleMask = &mask;
        ms.alphaToCoverageEnable = d.multisample.alpha_to_coverage_enabled;

        auto ds = vk_struct<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
        if (d.depth_stencil) {
            ds.depthTestEnable = VK_TRUE;
            ds.depthWriteEnable = d.depth_stencil->depth_write_enabled;
            ds.depthCompareOp = static_cast<VkCompareOp>(d.depth_stencil->depth_compare);  // the same order
        }

        std::vector<VkPipelineColorBlendAttachmentState> blends;
        std::vector<VkFormat> formats;
        if (d.fragment)
            for (const auto& t : d.fragment->targets) {
                VkPipelineColorBlendAttachmentState b{};
                formats.push_back(t ? vk_format(t->format) : VK_FORMAT_UNDEFINED);
                if (t) {
                    b.colorWriteMask = t->write_mask;  // the same bits as WebGPU's
                    if (t->blend) {
                        b.blendEnable = VK_TRUE;
                        b.srcColorBlendFactor = vk_blend_factor(t->blend->color.src_factor);
                        b.dstColorBlendFactor = vk_blend_factor(t->blend->color.dst_factor);
                        b.colorBlendOp = vk_blend_op(t->blend->color.operation);
                        b.srcAlphaBlendFactor = vk_blend_factor(t->blend->alpha.src_factor);
                        b.dstAlphaBlendFactor = vk_blend_factor(t->blend->alpha.dst_factor);
                        b.alphaBlendOp = vk_blend_op(t->blend->alpha.operation);
                    }
                }
                blends.push_back(b);
            }
        // Trailing empty slots do not count in WebGPU, and Vulkan wants the pass's count: both drop them.
        while (!formats.empty() && formats.back() == VK_FORMAT_UNDEFINED) {
            formats.pop_back();
            blends.pop_back();
        }
        if (!ctx_->independent_blend)
            for (const auto& b : blends)
                if (std::memcmp(&b, &blends[0], sizeof b) != 0)
                    return fail("the device cannot blend its color targets differently");
        auto cb = vk_struct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
        cb.attachmentCount = static_cast<std::uint32_t>(blends.size());
        cb.pAttachments = blends.data();

        const VkDynamicState dynamic[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        auto dy = vk_struct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
        dy.dynamicStateCount = 2;
        dy.pDynamicStates = dynamic;

        auto ri = vk_struct<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
        ri.colorAttachmentCount = static_cast<std::uint32_t>(formats.size());
        ri.pColorAttachmentFormats = formats.data();
        ri.depthAttachmentFormat = d.depth_stencil ? vk_format(d.depth_stencil->format) : VK_FORMAT_UNDEFINED;

        auto gi = vk_struct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
        gi.pNext = &ri;
        gi.stageCount = static_cast<std::uint32_t>(stages.size());
        gi.pStages = stages.data();
        gi.pVertexInputState = &vi;
        gi.pInputAssemblyState = &ia;
        gi.pViewportState = &vp;
        gi.pRasterizationState = &rs;
        gi.pMultisampleState = &ms;
        gi.pDepthStencilState = &ds;
        gi.pColorBlendState = &cb;
        gi.pDynamicState = &dy;
        gi.layout = (*n)->layout;
        if (VkResult r = vkCreateGraphicsPipelines(ctx_->device, cache ? cache->cache : VK_NULL_HANDLE, 1, &gi,
                                                   nullptr, &(*n)->pipeline);
            r != VK_SUCCESS)
            return fail("vkCreateGraphicsPipelines: " + vk_text(r));
        p.native = std::move(*n);
        return {};
    }

    Result<void> create_compute_pipeline(ComputePipelineObj& p) override {
        auto n = pipeline_native(p.desc.layout);
        if (!n) return fail(n.error());
        VkShaderHolder holder{ctx_->device, {}};
        VkCacheNative* cache = cache_of(p.desc.cache);
        auto cs = shader_module(p.desc.compute, holder, cache);
        if (!cs) return fail(cs.error());
        auto ci = vk_struct<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
        ci.stage = stage_info(VK_SHADER_STAGE_COMPUTE_BIT, *cs, p.desc.compute.entry_point);
        ci.layout = (*n)->layout;
        if (VkResult r = vkCreateComputePipelines(ctx_->device, cache ? cache->cache : VK_NULL_HANDLE, 1, &ci, nullptr,
                                                  &(*n)->pipeline);
            r != VK_SUCCESS)
            return fail("vkCreateComputePipelines: " + vk_text(r));
        p.native = std::move(*n);
        return {};
    }

    ~VulkanBackend() override {
        std::lock_guard lock(mutex_);
        if (cmd_) vkFreeCommandBuffers(ctx_->device, ctx_->pool, 1, &cmd_);
    }

    Result<void> create_buffer(BufferObj& b) override {
        auto n = std::make_shared<VkBufferNative>();
        n->ctx = ctx_;
        auto bi = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
        // Zero-sized buffers are valid in WebGPU but not in Vulkan: they get four bytes nobody sees.
        bi.size = std::max<std::uint64_t>(b.desc.size, 4);
        bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        const std::uint32_t u = b.desc.usage;
        if (u & buffer_usage::Index) bi.usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
        if (u & buffer_usage::Vertex) bi.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
        if (u & buffer_usage::Uniform) bi.usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
        if (u & buffer_usage::Storage) bi.usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        if (u & buffer_usage::Indirect) bi.usage |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
        bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (VkResult r = vkCreateBuffer(ctx_->device, &bi, nullptr, &n->buffer); r != VK_SUCCESS)
            return fail("vkCreateBuffer: " + vk_text(r));
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(ctx_->device, n->buffer, &req);
        // Host-visible memory keeps queue writes and read-backs direct; every submission has ended
        // before the host touches it again.
        auto type = ctx_->memory_type(req.memoryTypeBits,
                                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        if (!type) return fail("no host-visible memory for buffers");
        auto ai = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        ai.allocationSize = req.size;
        ai.memoryTypeIndex = *type;
        if (VkResult r = vkAllocateMemory(ctx_->device, &ai, nullptr, &n->memory); r != VK_SUCCESS)
            return fail("vkAllocateMemory: " + vk_text(r));
        vkBindBufferMemory(ctx_->device, n->buffer, n->memory, 0);
        void* p = nullptr;
        if (VkResult r = vkMapMemory(ctx_->device, n->memory, 0, VK_WHOLE_SIZE, 0, &p); r != VK_SUCCESS)
            return fail("vkMapMemory: " + vk_text(r));
        n->mapped = static_cast<std::uint8_t*>(p);
        std::memset(n->mapped, 0, static_cast<std::size_t>(bi.size));  // WebGPU buffers start zeroed
        b.native = std::move(n);
        return {};
    }

    Result<void> create_texture(TextureObj& t) override {
        const TextureDesc& d = t.desc;
        const VkFormat format = vk_format(d.format);
        if (format == VK_FORMAT_UNDEFINED) return fail("format " + format_name(d.format) + " has no device format");
        auto n = std::make_shared<VkImageNative>();
        n->ctx = ctx_;
        auto ii = vk_struct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
        ii.imageType = d.dimension == TextureDimension::D1   ? VK_IMAGE_TYPE_1D
                       : d.dimension == TextureDimension::D3 ? VK_IMAGE_TYPE_3D
                                                             : VK_IMAGE_TYPE_2D;
        ii.format = format;
        ii.extent = {d.size.width, d.size.height, d.dimension == TextureDimension::D3 ? d.size.depth_or_layers : 1};
        ii.mipLevels = d.mip_level_count;
        ii.arrayLayers = layers_of(d);
        ii.samples = static_cast<VkSampleCountFlagBits>(d.sample_count);
        ii.tiling = VK_IMAGE_TILING_OPTIMAL;
        const bool depth = format_info(d.format).depth;
        // Transfers are always allowed: the back end clears new and discarded images itself.
        ii.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        if (d.usage & texture_usage::TextureBinding) ii.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
        if (d.usage & texture_usage::StorageBinding) ii.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
        if (d.usage & texture_usage::RenderAttachment)
            ii.usage |= depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        if (format_linear(d.format) != format_srgb(d.format) || !d.view_formats.empty())
            ii.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
        if (ii.imageType == VK_IMAGE_TYPE_2D && ii.arrayLayers >= 6 && d.size.width == d.size.height &&
            d.sample_count == 1)
            ii.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
        ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        VkImageFormatProperties props;
        if (VkResult r = vkGetPhysicalDeviceImageFormatProperties(ctx_->physical, ii.format, ii.imageType, ii.tiling,
                                                                  ii.usage, ii.flags, &props);
            r != VK_SUCCESS)
            return fail("format " + format_name(d.format) + " with these usages: " + vk_text(r));
        if (VkResult r = vkCreateImage(ctx_->device, &ii, nullptr, &n->image); r != VK_SUCCESS)
            return fail("vkCreateImage: " + vk_text(r));
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(ctx_->device, n->image, &req);
        auto type = ctx_->memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (!type) type = ctx_->memory_type(req.memoryTypeBits, 0);
        if (!type) return fail("no memory type for the image");
        auto ai = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        ai.allocationSize = req.size;
        ai.memoryTypeIndex = *type;
        if (VkResult r = vkAllocateMemory(ctx_->device, &ai, nullptr, &n->memory); r != VK_SUCCESS)
            return fail("vkAllocateMemory: " + vk_text(r));
        vkBindImageMemory(ctx_->device, n->image, n->memory, 0);
        t.native = n;
        // WebGPU textures read as zero until written.
        std::lock_guard lock(mutex_);
        const bool outer = cmd_ == VK_NULL_HANDLE;
        if (outer) open_commands();
        zero_image(t);
        if (outer) submit_and_wait();
        return {};
    }

    Result<void> create_sampler(SamplerObj& obj) override {
        const SamplerDesc& d = obj.desc;
        auto o = owned();
        auto si = vk_struct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
        auto address = [](AddressMode m) {
            return m == AddressMode::Repeat         ? VK_SAMPLER_ADDRESS_MODE_REPEAT
                   : m == AddressMode::MirrorRepeat ? VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT
                                                    : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        };
        si.magFilter = d.mag_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
        si.minFilter = d.min_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
        si.mipmapMode = d.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
        si.addressModeU = address(d.address_u);
        si.addressModeV = address(d.address_v);
        si.addressModeW = address(d.address_w);
        // WebGPU lets the device clamp anisotropy to what it has; without the feature it is off.
        if (d.max_anisotropy > 1 && ctx_->anisotropy) {
            si.anisotropyEnable = VK_TRUE;
            si.maxAnisotropy = std::min<float>(d.max_anisotropy, ctx_->max_anisotropy);
        }
        if (d.compare) {
            si.compareEnable = VK_TRUE;
            si.compareOp = static_cast<VkCompareOp>(*d.compare);  // the same order as WebGPU's
        }
        si.minLod = d.lod_min_clamp;
        si.maxLod = d.lod_max_clamp;
        if (VkResult r = vkCreateSampler(ctx_->device, &si, nullptr, &o->sampler); r != VK_SUCCESS)
            return fail("vkCreateSampler: " + vk_text(r));
        obj.native = std::move(o);
        return {};
    }

    Result<void> create_bind_group_layout(BindGroupLayoutObj& obj) override {
        auto o = owned();
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        for (const BindGroupLayoutEntry& e : obj.desc.entries) {
            VkDescriptorSetLayoutBinding b{};
            b.binding = e.binding;
            b.descriptorType = vk_descriptor(e.type);
            b.descriptorCount = 1;
            b.stageFlags = vk_stages(e.visibility);
            bindings.push_back(b);
        }
        auto li = vk_struct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
        li.bindingCount = static_cast<std::uint32_t>(bindings.size());
        li.pBindings = bindings.data();
        if (VkResult r = vkCreateDescriptorSetLayout(ctx_->device, &li, nullptr, &o->set_layout); r != VK_SUCCESS)
            return fail("vkCreateDescriptorSetLayout: " + vk_text(r));
        obj.native = std::move(o);
        return {};
    }

    Result<void> create_pipeline_layout(PipelineLayoutObj& obj) override {
        auto o = owned();
        std::vector<VkDescriptorSetLayout> sets;
        for (const BindGroupLayout& l : obj.desc.bind_group_layouts) {
            if (!l || !l->native) return fail("a bind group layout of another back end");
            sets.push_back(owned_of(l->native).set_layout);
            o->keep.push_back(l->native);
        }
        auto pi = vk_struct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
        pi.setLayoutCount = static_cast<std::uint32_t>(sets.size());
        pi.pSetLayouts = sets.data();
        if (VkResult r = vkCreatePipelineLayout(ctx_->device, &pi, nullptr, &o->pipeline_layout); r != VK_SUCCESS)
            return fail("vkCreatePipelineLayout: " + vk_text(r));
        obj.native = std::move(o);
        return {};
    }

    Result<void> create_bind_group(BindGroupObj& obj) override {
        const BindGroupLayout& layout = obj.desc.layout;
        if (!layout->native) return fail("a bind group layout of another back end");
        auto o = owned();
        o->keep.push_back(layout->native);
        std::vector<VkDescriptorPoolSize> sizes;
        for (const BindGroupLayoutEntry& e : layout->desc.entries) {
            const VkDescriptorType t = vk_descriptor(e.type);
            auto it = std::find_if(sizes.begin(), sizes.end(), [&](const auto& p) { return p.type == t; });
            if (it == sizes.end()) sizes.push_back({t, 1});
            else ++it->descriptorCount;
        }
        auto pi = vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
        pi.maxSets = 1;
        pi.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
        pi.pPoolSizes = sizes.data();
        if (VkResult r = vkCreateDescriptorPool(ctx_->device, &pi, nullptr, &o->pool); r != VK_SUCCESS)
            return fail("vkCreateDescriptorPool: " + vk_text(r));
        auto ai = vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
        ai.descriptorPool = o->pool;
        ai.descriptorSetCount = 1;
        ai.pSetLayouts = &owned_of(layout->native).set_layout;
        if (VkResult r = vkAllocateDescriptorSets(ctx_->device, &ai, &o->set); r != VK_SUCCESS)
            return fail("vkAllocateDescriptorSets: " + vk_text(r));
        // Filled in one call; the infos must stay put until then.
        const std::size_t n = obj.desc.entries.size();
        std::vector<VkDescriptorBufferInfo> buffers(n);
        std::vector<VkDescriptorImageInfo> images(n);
        std::vector<VkWriteDescriptorSet> writes;
        for (std::size_t i = 0; i < n; ++i) {
            const BindGroupEntry& e = obj.desc.entries[i];
            const auto le = std::find_if(layout->desc.entries.begin(), layout->desc.entries.end(),
                                         [&](const auto& x) { return x.binding == e.binding; });
            auto w = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
            w.dstSet = o->set;
            w.dstBinding = e.binding;
            w.descriptorCount = 1;
            w.descriptorType = vk_descriptor(le->type);
            if (e.buffer) {
                if (!owns(*e.buffer)) return fail("a buffer of another device");
                buffers[i] = {native_of(*e.buffer).buffer, e.offset, e.size.value_or(e.buffer->desc.size - e.offset)};
                w.pBufferInfo = &buffers[i];
                o->keep.push_back(e.buffer->native);
            } else if (e.sampler) {
                if (!e.sampler->native) return fail("a sampler of another back end");
                images[i].sampler = owned_of(e.sampler->native).sampler;
                w.pImageInfo = &images[i];
                o->keep.push_back(e.sampler->native);
            } else if (e.view) {
                if (!owns(*e.view->texture)) return fail("a texture of another device");
                auto vi = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
                vi.image = native_of(*e.view->texture).image;
                vi.viewType = vk_view_type(e.view->dimension);
                vi.format = vk_format(e.view->format);
                vi.subresourceRange = {aspect_of(e.view->format), e.view->base_mip_level, e.view->mip_level_count,
                                       e.view->base_array_layer, e.view->array_layer_count};
                VkImageView view = VK_NULL_HANDLE;
                if (VkResult r = vkCreateImageView(ctx_->device, &vi, nullptr, &view); r != VK_SUCCESS)
                    return fail("vkCreateImageView: " + vk_text(r));
                o->views.push_back(view);
                // Passes move the images to this layout before they use them.
                images[i].imageView = view;
                images[i].imageLayout = le->type.kind == BindingType::Kind::StorageTexture
                                            ? VK_IMAGE_LAYOUT_GENERAL
                                            : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
                w.pImageInfo = &images[i];
                o->keep.push_back(e.view->texture->native);
            } else {
                continue;
            }
            writes.push_back(w);
        }
        vkUpdateDescriptorSets(ctx_->device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
        obj.native = std::move(o);
        return {};
    }

    Result<void> create_query_set(QuerySetObj& q) override {
        auto o = owned();
        auto qi = vk_struct<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
        qi.queryType = q.desc.type == QueryType::Timestamp ? VK_QUERY_TYPE_TIMESTAMP : VK_QUERY_TYPE_OCCLUSION;
        qi.queryCount = q.desc.count;
        if (VkResult r = vkCreateQueryPool(ctx_->device, &qi, nullptr, &o->queries); r != VK_SUCCESS)
            return fail("vkCreateQueryPool: " + vk_text(r));
        vkResetQueryPool(ctx_->device, o->queries, 0, q.desc.count);
        q.native = std::move(o);
        return {};
    }

    void write_timestamp(QuerySetObj& q, std::uint32_t index) override {
        const VkQueryPool pool = owned_of(q.native).queries;
        vkCmdResetQueryPool(cmd_, pool, index, 1);
        vkCmdWriteTimestamp2(cmd_, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, pool, index);
        memory_barrier();
    }

    void resolve_queries(QuerySetObj& q, std::uint32_t first, std::uint32_t count, BufferObj& dst,
                         std::uint64_t offset) override {
        if (count == 0 || !usable(dst)) return;
        // Queries never written since the set was made copy nothing, so the range starts zeroed.
        vkCmdFillBuffer(cmd_, native_of(dst).buffer, offset, std::uint64_t{count} * 8, 0);
        memory_barrier();
        vkCmdCopyQueryPoolResults(cmd_, owned_of(q.native).queries, first, count, native_of(dst).buffer, offset, 8,
                                  VK_QUERY_RESULT_64_BIT);
        memory_barrier();
    }

    float timestamp_period() const override { return ctx_->timestamp_period; }

    bool owns(const BufferObj& b) const override {
        return b.native && static_cast<const VkBufferNative*>(b.native.get())->ctx == ctx_;
    }
    bool owns(const TextureObj& t) const override {
        return t.native && static_cast<const VkImageNative*>(t.native.get())->ctx == ctx_;
    }

    void upload(BufferObj& b, std::uint64_t offset, std::uint64_t size) override {
        if (!usable(b) || size == 0) return;
        std::lock_guard lock(mutex_);  // after any submission under way, as the queue orders them
        std::memcpy(native_of(b).mapped + offset, b.bytes.data() + offset, static_cast<std::size_t>(size));
    }

    void download(BufferObj& b, std::uint64_t offset, std::uint64_t size) override {
        if (!usable(b) || size == 0) return;
        std::lock_guard lock(mutex_);  // after any submission under way, as the queue orders them
        std::memcpy(b.bytes.data() + offset, native_of(b).mapped + offset, static_cast<std::size_t>(size));
    }

    void write_buffer(BufferObj& b, std::uint64_t offset, std::span<const std::uint8_t> data) override {
        if (!usable(b) || data.empty()) return;
        std::lock_guard lock(mutex_);
        std::memcpy(native_of(b).mapped + offset, data.data(), data.size());
    }

    void write_texture(const TexelCopyTexture& dst, std::span<const std::uint8_t> data,
                       const TexelCopyBufferLayout& layout, Extent3d size) override {
        if (!usable(*dst.texture)) return;
        // Queue writes may use any row pitch; they go through a tight staging buffer.
        const FormatInfo fi = format_info(dst.texture->desc.format);
        const std::uint64_t blocks_wide = (size.width + fi.block_width - 1) / fi.block_width;
        const std::uint64_t blocks_high = (size.height + fi.block_height - 1) / fi.block_height;
        const std::uint64_t row = blocks_wide * fi.block_bytes;
        const std::uint64_t pitch = layout.bytes_per_row.value_or(static_cast<std::uint32_t>(row));
        const std::uint64_t image_rows = layout.rows_per_image.value_or(static_cast<std::uint32_t>(blocks_high));
        BufferObj staging;
        staging.desc.size = row * blocks_high * size.depth_or_layers;
        staging.desc.usage = buffer_usage::CopySrc;
        if (!create_buffer(staging)) return dev_->error(ErrorType::OutOfMemory, "write_texture: no staging memory");
        std::uint8_t* out = native_of(staging).mapped;
        for (std::uint64_t z = 0; z < size.depth_or_layers; ++z)
            for (std::uint64_t y = 0; y < blocks_high; ++y)
                std::memcpy(out + (z * blocks_high + y) * row, data.data() + layout.offset + (z * image_rows + y) * pitch,
                            static_cast<std::size_t>(row));
        std::lock_guard lock(mutex_);
        const bool outer = cmd_ == VK_NULL_HANDLE;
        if (outer) open_commands();
        copy_buffer_texture(staging, TexelCopyBufferLayout{0, static_cast<std::uint32_t>(row),
                                                           static_cast<std::uint32_t>(blocks_high)},
                            dst, size, true);
        if (outer) submit_and_wait();
        else keep_.push_back(std::move(staging.native));
    }

    void begin_submit() override {
        mutex_.lock();
        open_commands();
    }

    void end_submit() override {
        submit_and_wait();
        mutex_.unlock();
    }

    void copy_buffer(BufferObj& src, std::uint64_t so, BufferObj& dst, std::uint64_t doff, std::uint64_t size) override {
        if (size == 0 || !usable(src) || !usable(dst)) return;
        VkBufferCopy c{so, doff, size};
        vkCmdCopyBuffer(cmd_, native_of(src).buffer, native_of(dst).buffer, 1, &c);
        memory_barrier();
    }

    void copy_buffer_texture(BufferObj& buf, const TexelCopyBufferLayout& layout, const TexelCopyTexture& tex,
                             Extent3d size, bool to_texture) override {
        if (size.width == 0 || size.height == 0 || size.depth_or_layers == 0) return;
        if (!usable(buf) || !usable(*tex.texture)) return;
        TextureObj& t = *tex.texture;
        const FormatInfo fi = format_info(t.desc.format);
        VkBufferImageCopy c{};
        c.bufferOffset = layout.offset;
        // Vulkan counts rows in texels; WebGPU counts them in bytes and block rows.
        c.bufferRowLength = layout.bytes_per_row ? *layout.bytes_per_row / fi.block_bytes * fi.block_width : 0;
        c.bufferImageHeight = layout.rows_per_image ? *layout.rows_per_image * fi.block_height : 0;
        const bool d3 = t.desc.dimension == TextureDimension::D3;
        c.imageSubresource = {aspect_of(t.desc.format), tex.mip_level, d3 ? 0 : tex.z, d3 ? 1 : size.depth_or_layers};
        c.imageOffset = {static_cast<std::int32_t>(tex.x), static_cast<std::int32_t>(tex.y),
                         static_cast<std::int32_t>(d3 ? tex.z : 0)};
        c.imageExtent = {size.width, size.height, d3 ? size.depth_or_layers : 1};
        if (to_texture) {
            transition(t, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            vkCmdCopyBufferToImage(cmd_, native_of(buf).buffer, native_of(t).image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   1, &c);
        } else {
            transition(t, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            vkCmdCopyImageToBuffer(cmd_, native_of(t).image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, native_of(buf).buffer,
                                   1, &c);
        }
        memory_barrier();
    }

    void copy_texture(const TexelCopyTexture& src, const TexelCopyTexture& dst, Extent3d size) override {
        if (size.width == 0 || size.height == 0 || size.depth_or_layers == 0) return;
        if (!usable(*src.texture) || !usable(*dst.texture)) return;
        TextureObj& s = *src.texture;
        TextureObj& d = *dst.texture;
        const bool s3 = s.desc.dimension == TextureDimension::D3;
        const bool d3 = d.desc.dimension == TextureDimension::D3;
        VkImageCopy c{};
        c.srcSubresource = {aspect_of(s.desc.format), src.mip_level, s3 ? 0 : src.z, s3 ? 1 : size.depth_or_layers};
        c.dstSubresource = {aspect_of(d.desc.format), dst.mip_level, d3 ? 0 : dst.z, d3 ? 1 : size.depth_or_layers};
        c.srcOffset = {static_cast<std::int32_t>(src.x), static_cast<std::int32_t>(src.y),
                       static_cast<std::int32_t>(s3 ? src.z : 0)};
        c.dstOffset = {static_cast<std::int32_t>(dst.x), static_cast<std::int32_t>(dst.y),
                       static_cast<std::int32_t>(d3 ? dst.z : 0)};
        c.extent = {size.width, size.height, s3 ? size.depth_or_layers : 1};
        if (&s == &d) {
            transition(s, VK_IMAGE_LAYOUT_GENERAL);
            vkCmdCopyImage(cmd_, native_of(s).image, VK_IMAGE_LAYOUT_GENERAL, native_of(d).image, VK_IMAGE_LAYOUT_GENERAL,
                           1, &c);
        } else {
            transition(s, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            transition(d, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            vkCmdCopyImage(cmd_, native_of(s).image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, native_of(d).image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
        }
        memory_barrier();
    }

    void clear_buffer(BufferObj& b, std::uint64_t offset, std::uint64_t size) override {
        if (size == 0 || !usable(b)) return;
        vkCmdFillBuffer(cmd_, native_of(b).buffer, offset, size, 0);
        memory_barrier();
    }

    void render_pass(const RenderPassDesc& d, const PassCommands& commands) override {
        for (const auto& a : d.color_attachments)
            if (a && (!usable(*a->view->texture) || (a->resolve_target && !usable(*a->resolve_target->texture)))) return;
        if (d.depth_stencil_attachment && !usable(*d.depth_stencil_attachment->view->texture)) return;
        std::vector<VkRenderingAttachmentInfo> colors;
        std::vector<const RenderPassColorAttachment*> discarded;
        std::uint32_t width = 0, height = 0;
        auto extent = [&](const TextureView& v) {
            const LevelExtent e = level_extent(v->texture->desc, v->base_mip_level);
            width = e.width;
            height = e.height;
        };
        std::size_t used = d.color_attachments.size();
        while (used > 0 && !d.color_attachments[used - 1]) --used;
        for (std::size_t i = 0; i < used; ++i) {
            const auto& a = d.color_attachments[i];
            auto info = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
            if (!a) {
                colors.push_back(info);  // a hole: no image view
                continue;
            }
            extent(a->view);
            transition(*a->view->texture, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            info.imageView = view_of(a->view);
            info.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            info.loadOp = a->load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
            info.storeOp = a->store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
            info.clearValue.color = clear_color(a->view->format, a->clear_value);
            if (a->resolve_target) {
                transition(*a->resolve_target->texture, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
                const SampleKind k = format_info(a->view->format).sample;
                info.resolveMode = k == SampleKind::Sint || k == SampleKind::Uint ? VK_RESOLVE_MODE_SAMPLE_ZERO_BIT
                                                                                  : VK_RESOLVE_MODE_AVERAGE_BIT;
                info.resolveImageView = view_of(a->resolve_target);
                info.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            }
            if (a->store == StoreOp::Discard) discarded.push_back(&*a);
            colors.push_back(info);
        }
        auto depth = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
        const RenderPassDepthAttachment* da = d.depth_stencil_attachment ? &*d.depth_stencil_attachment : nullptr;
        if (da) {
            extent(da->view);
            const VkImageLayout lay = da->depth_read_only ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                          : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
            transition(*da->view->texture, lay);
            depth.imageView = view_of(da->view);
            depth.imageLayout = lay;
            depth.loadOp = da->depth_read_only || da->depth_load == LoadOp::Load ? VK_ATTACHMENT_LOAD_OP_LOAD
                                                                                 : VK_ATTACHMENT_LOAD_OP_CLEAR;
            depth.storeOp = da->depth_read_only || da->depth_store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE
                                                                                     : VK_ATTACHMENT_STORE_OP_DONT_CARE;
            depth.clearValue.depthStencil = {da->depth_clear_value, 0};
        }
        auto ri = vk_struct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
        ri.renderArea = {{0, 0}, {width, height}};
        ri.layerCount = 1;
        ri.colorAttachmentCount = static_cast<std::uint32_t>(colors.size());
        ri.pColorAttachments = colors.data();
        ri.pDepthAttachment = da ? &depth : nullptr;
        const PassTimestampWrites* tw = d.timestamp_writes ? &*d.timestamp_writes : nullptr;
        if (tw && tw->beginning) write_timestamp(*tw->query_set, *tw->beginning);
        // Layouts cannot change inside the pass: what its draws sample moves beforehand.
        for (const PassCommand& c : commands)
            if (c.kind == PassCommand::Kind::BindGroup) prepare_group(*c.group);
        vkCmdBeginRendering(cmd_, &ri);
        // Each pass starts with the whole target as viewport and scissor, as in WebGPU.
        const VkViewport full{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
        const VkRect2D all{{0, 0}, {width, height}};
        vkCmdSetViewport(cmd_, 0, 1, &full);
        vkCmdSetScissor(cmd_, 0, 1, &all);
        replay(commands, VK_PIPELINE_BIND_POINT_GRAPHICS);
        vkCmdEndRendering(cmd_);
        memory_barrier();
        if (tw && tw->end) write_timestamp(*tw->query_set, *tw->end);
        // WebGPU's discard leaves the attachment reading as zero, which Vulkan's DONT_CARE does not.
        for (const RenderPassColorAttachment* a : discarded) zero_view(a->view);
        if (da && !da->depth_read_only && da->depth_store == StoreOp::Discard) zero_view(da->view);
    }

    // Saved: the driver's cache, then each translation as its key, word count and words.
    std::shared_ptr<void> create_pipeline_cache(std::span<const std::uint8_t> saved) override {
        auto c = std::make_shared<VkCacheNative>();
        c->ctx = ctx_;
        std::span<const std::uint8_t> driver;
        std::size_t at = 0;
        auto u32 = [&](std::uint32_t& v) {
            if (saved.size() - at < 4) return false;
            std::memcpy(&v, saved.data() + at, 4);
            at += 4;
            return true;
        };
        std::uint32_t len = 0, count = 0;
        if (u32(len) && saved.size() - at >= len) {
            driver = saved.subspan(at, len);
            at += len;
            if (u32(count)) {
                for (std::uint32_t i = 0; i < count; ++i) {
                    std::uint64_t key = 0;
                    std::uint32_t words = 0;
                    if (saved.size() - at < 8) break;
                    std::memcpy(&key, saved.data() + at, 8);
                    at += 8;
                    if (!u32(words) || (saved.size() - at) / 4 < words) break;
                    std::vector<std::uint32_t> code(words);
                    std::memcpy(code.data(), saved.data() + at, std::size_t{words} * 4);
                    at += std::size_t{words} * 4;
                    c->spirv.emplace(key, std::move(code));
                }
            }
        }
        // The driver's part is only for this very device: its header names vendor, device and
        // the driver's cache identity, and anything else starts empty.
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(ctx_->physical, &props);
        bool ours = driver.size() >= 16 + VK_UUID_SIZE;
        if (ours) {
            std::uint32_t head[4];
            std::memcpy(head, driver.data(), 16);
            ours = head[0] >= 16 + VK_UUID_SIZE && head[0] <= driver.size() &&
                   head[1] == VK_PIPELINE_CACHE_HEADER_VERSION_ONE && head[2] == props.vendorID &&
                   head[3] == props.deviceID &&
                   std::memcmp(driver.data() + 16, props.pipelineCacheUUID, VK_UUID_SIZE) == 0;
        }
        auto ci = vk_struct<VkPipelineCacheCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO);
        if (ours) {
            ci.initialDataSize = driver.size();
            ci.pInitialData = driver.data();
        }
        if (vkCreatePipelineCache(ctx_->device, &ci, nullptr, &c->cache) != VK_SUCCESS) c->cache = VK_NULL_HANDLE;
        return c;
    }

    std::vector<std::uint8_t> pipeline_cache_data(const PipelineCacheObj& obj) override {
        auto* c = static_cast<VkCacheNative*>(obj.native.get());
        std::vector<std::uint8_t> out;
        auto put = [&](const void* p, std::size_t n) {
            const auto* b = static_cast<const std::uint8_t*>(p);
            out.insert(out.end(), b, b + n);
        };
        std::size_t size = 0;
        std::vector<std::uint8_t> driver;
        if (c->cache && vkGetPipelineCacheData(ctx_->device, c->cache, &size, nullptr) == VK_SUCCESS) {
            driver.resize(size);
            if (vkGetPipelineCacheData(ctx_->device, c->cache, &size, driver.data()) != VK_SUCCESS) size = 0;
            driver.resize(size);
        }
        const auto len = static_cast<std::uint32_t>(driver.size());
        put(&len, 4);
        put(driver.data(), driver.size());
        std::lock_guard lock(c->mutex);
        const auto count = static_cast<std::uint32_t>(c->spirv.size());
        put(&count, 4);
        for (const auto& [key, words] : c->spirv) {
            const auto n = static_cast<std::uint32_t>(words.size());
            put(&key, 8);
            put(&n, 4);
            put(words.data(), words.size() * 4);
        }
        return out;
    }

    void compute_pass(const PassCommands& commands) override {
        for (const PassCommand& c : commands)
            if (c.kind == PassCommand::Kind::BindGroup) prepare_group(*c.group);
        replay(commands, VK_PIPELINE_BIND_POINT_COMPUTE);
        memory_barrier();
    }

private:
    static VkCacheNative* cache_of(const PipelineCache& c) {
        return c && c->valid && c->native ? static_cast<VkCacheNative*>(c->native.get()) : nullptr;
    }

    // Images to the layout their descriptors name.
    void prepare_group(const BindGroupObj& g) {
        const auto& entries = g.desc.layout->desc.entries;
        for (const BindGroupEntry& e : g.desc.entries) {
            if (!e.view || !usable(*e.view->texture)) continue;
            const auto le = std::find_if(entries.begin(), entries.end(), [&](const auto& x) { return x.binding == e.binding; });
            const bool storage = le != entries.end() && le->type.kind == BindingType::Kind::StorageTexture;
            transition(*e.view->texture, storage ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        }
    }

    // Bind groups are bound at the draw or dispatch, with the layout of the pipeline then set.
    void replay(const PassCommands& commands, VkPipelineBindPoint point) {
        const VkPipelineNative* pipeline = nullptr;
        std::array<const BindGroupObj*, 8> groups{};
        std::array<const BindGroupObj*, 8> bound{};
        const VkPipelineNative* bound_for = nullptr;
        bool empty_viewport = false;
        auto flush = [&]() -> bool {
            if (!pipeline) return false;
            for (std::size_t i = 0; i < groups.size(); ++i) {
                if (!groups[i] || (bound_for == pipeline && bound[i] == groups[i])) continue;
                if (!groups[i]->native) return false;
                if (i >= pipeline_sets_) continue;
                const VkDescriptorSet set = owned_of(groups[i]->native).set;
                vkCmdBindDescriptorSets(cmd_, point, pipeline->layout, static_cast<std::uint32_t>(i), 1, &set, 0,
                                        nullptr);
                bound[i] = groups[i];
            }
            bound_for = pipeline;
            return true;
        };
        for (const PassCommand& c : commands) {
            switch (c.kind) {
                case PassCommand::Kind::RenderPipeline:
                case PassCommand::Kind::ComputePipeline: {
                    const std::shared_ptr<void>& native = c.render ? c.render->native : c.compute->native;
                    if (!native) break;
                    pipeline = static_cast<const VkPipelineNative*>(native.get());
                    pipeline_sets_ = c.render ? c.render->desc.layout->desc.bind_group_layouts.size()
                                              : c.compute->desc.layout->desc.bind_group_layouts.size();
                    vkCmdBindPipeline(cmd_, point, pipeline->pipeline);
                    bound = {};
                    break;
                }
                case PassCommand::Kind::BindGroup:
                    if (c.slot < groups.size()) groups[c.slot] = c.group.get();
                    break;
                case PassCommand::Kind::VertexBuffer:
                    if (c.size == 0 || !usable(*c.buffer)) break;  // an empty range has nothing to read
                    vkCmdBindVertexBuffers(cmd_, c.slot, 1, &native_of(*c.buffer).buffer, &c.offset);
                    break;
                case PassCommand::Kind::IndexBuffer:
                    if (c.size == 0 || !usable(*c.buffer)) break;
                    vkCmdBindIndexBuffer(cmd_, native_of(*c.buffer).buffer, c.offset,
                                         c.index_format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
                    break;
                case PassCommand::Kind::Viewport: {
                    // WebGPU allows an empty viewport, which draws nothing; Vulkan's has a size, so
                    // the draws go to a one-pixel one and are left out while it is empty.
                    empty_viewport = c.rect[2] == 0.0f || c.rect[3] == 0.0f;
                    const VkViewport v{c.rect[0], c.rect[1], std::max(c.rect[2], 1.0f), std::max(c.rect[3], 1.0f),
                                       c.rect[4], c.rect[5]};
                    vkCmdSetViewport(cmd_, 0, 1, &v);
                    break;
                }
                case PassCommand::Kind::Scissor: {
                    const VkRect2D r{{static_cast<std::int32_t>(c.n[0]), static_cast<std::int32_t>(c.n[1])},
                                     {c.n[2], c.n[3]}};
                    vkCmdSetScissor(cmd_, 0, 1, &r);
                    break;
                }
                case PassCommand::Kind::Draw:
                    if (c.n[0] == 0 || c.n[1] == 0 || empty_viewport || !flush()) break;
                    vkCmdDraw(cmd_, c.n[0], c.n[1], c.n[2], c.n[3]);
                    break;
                case PassCommand::Kind::DrawIndexed:
                    if (c.n[0] == 0 || c.n[1] == 0 || empty_viewport || !flush()) break;
                    vkCmdDrawIndexed(cmd_, c.n[0], c.n[1], c.n[2], c.base_vertex, c.n[3]);
                    break;
                case PassCommand::Kind::Dispatch:
                    if (c.n[0] == 0 || c.n[1] == 0 || c.n[2] == 0 || !flush()) break;
                    vkCmdDispatch(cmd_, c.n[0], c.n[1], c.n[2]);
                    // A later dispatch may read what this one wrote.
                    memory_barrier();
                    break;
            }
        }
    }

    std::shared_ptr<VkContext> ctx_;
    std::size_t pipeline_sets_ = 0;  // bind groups of the pipeline being replayed
    DeviceState* dev_;
    std::recursive_mutex mutex_;  // the queue and the open command buffer
    VkCommandBuffer cmd_ = VK_NULL_HANDLE;
    std::vector<VkImageView> views_;          // made for the open command buffer
    std::vector<std::shared_ptr<void>> keep_;  // staging kept alive until the submission ends

    std::shared_ptr<VkOwned> owned() const {
        auto o = std::make_shared<VkOwned>();
        o->ctx = ctx_;
        return o;
    }

    // Work on a resource destroyed since it was encoded, or made by another device, is dropped
    // with an error instead of reaching the driver.
    template <class Obj>
    bool usable(const Obj& o) {
        if (owns(o)) return true;
        dev_->validation(o.destroyed ? "A destroyed resource was used in a submission."
                                     : "A resource of another device was used.");
        return false;
    }

    void open_commands() {
        auto ai = vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        ai.commandPool = ctx_->pool;
        ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        ai.commandBufferCount = 1;
        vkAllocateCommandBuffers(ctx_->device, &ai, &cmd_);
        auto bi = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cmd_, &bi);
    }

    void submit_and_wait() {
        vkEndCommandBuffer(cmd_);
        auto fi = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
        VkFence fence = VK_NULL_HANDLE;
        VkResult r = vkCreateFence(ctx_->device, &fi, nullptr, &fence);
        if (r == VK_SUCCESS) {
            auto si = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
            si.commandBufferCount = 1;
            si.pCommandBuffers = &cmd_;
            r = vkQueueSubmit(ctx_->queue, 1, &si, fence);
            if (r == VK_SUCCESS) r = vkWaitForFences(ctx_->device, 1, &fence, VK_TRUE, UINT64_MAX);
            vkDestroyFence(ctx_->device, fence, nullptr);
        }
        vkFreeCommandBuffers(ctx_->device, ctx_->pool, 1, &cmd_);
        cmd_ = VK_NULL_HANDLE;
        for (VkImageView v : views_) vkDestroyImageView(ctx_->device, v, nullptr);
        views_.clear();
        keep_.clear();
        if (r == VK_ERROR_DEVICE_LOST) dev_->lose(DeviceLostReason::Unknown, "The Vulkan device was lost.");
        else if (r != VK_SUCCESS) dev_->error(ErrorType::Internal, "Queue submission failed: " + vk_text(r));
    }

    // Every command waits for all earlier ones: correct whatever the usage, and the software
    // device gains nothing from finer barriers.
    void memory_barrier() {
        auto mb = vk_struct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
        mb.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        mb.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0,
                             nullptr, 0, nullptr);
    }

    void transition(TextureObj& t, VkImageLayout to) {
        VkImageNative& n = native_of(t);
        auto ib = vk_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        ib.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        ib.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        ib.oldLayout = n.layout;
        ib.newLayout = to;
        ib.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        ib.image = n.image;
        ib.subresourceRange = {aspect_of(t.desc.format), 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
        vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr,
                             0, nullptr, 1, &ib);
        n.layout = to;
    }

    void zero_range(TextureObj& t, const VkImageSubresourceRange& range) {
        transition(t, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        if (format_info(t.desc.format).depth) {
            VkClearDepthStencilValue z{0.0f, 0};
            vkCmdClearDepthStencilImage(cmd_, native_of(t).image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &z, 1, &range);
        } else if (format_info(t.desc.format).block_width == 1) {
            VkClearColorValue z{};
            vkCmdClearColorImage(cmd_, native_of(t).image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &z, 1, &range);
        } else {
            zero_compressed(t, range);
        }
        memory_barrier();
    }

    // Compressed images cannot be cleared; zero blocks are copied in instead.
    void zero_compressed(TextureObj& t, const VkImageSubresourceRange& range) {
        const std::uint64_t bytes = level_bytes(t.desc, range.baseMipLevel) * layers_of(t.desc);
        BufferObj zeros;
        zeros.desc.size = bytes;
        zeros.desc.usage = buffer_usage::CopySrc;
        if (!create_buffer(zeros)) return;
        for (std::uint32_t m = range.baseMipLevel; m < t.desc.mip_level_count; ++m) {
            const LevelExtent e = level_extent(t.desc, m);
            VkBufferImageCopy c{};
            const bool d3 = t.desc.dimension == TextureDimension::D3;
            c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, m, 0, layers_of(t.desc)};
            c.imageExtent = {e.width, e.height, d3 ? std::max(1u, t.desc.size.depth_or_layers >> m) : 1};
            vkCmdCopyBufferToImage(cmd_, native_of(zeros).buffer, native_of(t).image,
                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
        }
        keep_.push_back(std::move(zeros.native));
    }

    void zero_image(TextureObj& t) {
        zero_range(t, {aspect_of(t.desc.format), 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS});
    }

    void zero_view(const TextureView& v) {
        zero_range(*v->texture, {aspect_of(v->format), v->base_mip_level, 1, v->base_array_layer, 1});
    }

    VkImageView view_of(const TextureView& v) {
        auto vi = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        vi.image = native_of(*v->texture).image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = vk_format(v->format);
        vi.subresourceRange = {aspect_of(v->format), v->base_mip_level, 1, v->base_array_layer, 1};
        VkImageView out = VK_NULL_HANDLE;
        if (vkCreateImageView(ctx_->device, &vi, nullptr, &out) == VK_SUCCESS) views_.push_back(out);
        return out;
    }

    static VkClearColorValue clear_color(TextureFormat f, const Color& c) {
        VkClearColorValue v{};
        switch (format_info(f).sample) {
            case SampleKind::Uint:
                v.uint32[0] = saturating_cast<std::uint32_t>(c.r);
                v.uint32[1] = saturating_cast<std::uint32_t>(c.g);
                v.uint32[2] = saturating_cast<std::uint32_t>(c.b);
                v.uint32[3] = saturating_cast<std::uint32_t>(c.a);
                break;
            case SampleKind::Sint:
                v.int32[0] = saturating_cast<std::int32_t>(c.r);
                v.int32[1] = saturating_cast<std::int32_t>(c.g);
                v.int32[2] = saturating_cast<std::int32_t>(c.b);
                v.int32[3] = saturating_cast<std::int32_t>(c.a);
                break;
            default:
                v.float32[0] = static_cast<float>(c.r);
                v.float32[1] = static_cast<float>(c.g);
                v.float32[2] = static_cast<float>(c.b);
                v.float32[3] = static_cast<float>(c.a);
        }
        return v;
    }
};

Limits limits_of(const VkPhysicalDeviceLimits& v) {
    Limits l;
    auto lower = [](auto& have, auto dev) { have = std::min<std::decay_t<decltype(have)>>(have, dev); };
    // The adapter reports what the device can, so maxima are the device's own where WebGPU names one.
    l.max_texture_dimension_1d = v.maxImageDimension1D;
    l.max_texture_dimension_2d = v.maxImageDimension2D;
    l.max_texture_dimension_3d = v.maxImageDimension3D;
    l.max_texture_array_layers = v.maxImageArrayLayers;
    lower(l.max_bind_groups, v.maxBoundDescriptorSets);
    lower(l.max_sampled_textures_per_shader_stage, v.maxPerStageDescriptorSampledImages);
    lower(l.max_samplers_per_shader_stage, v.maxPerStageDescriptorSamplers);
    lower(l.max_storage_buffers_per_shader_stage, v.maxPerStageDescriptorStorageBuffers);
    lower(l.max_storage_textures_per_shader_stage, v.maxPerStageDescriptorStorageImages);
    lower(l.max_uniform_buffers_per_shader_stage, v.maxPerStageDescriptorUniformBuffers);
    l.max_uniform_buffer_binding_size = v.maxUniformBufferRange;
    l.max_storage_buffer_binding_size = v.maxStorageBufferRange;
    l.min_uniform_buffer_offset_alignment =
        std::max<std::uint32_t>(32, static_cast<std::uint32_t>(v.minUniformBufferOffsetAlignment));
    l.min_storage_buffer_offset_alignment =
        std::max<std::uint32_t>(32, static_cast<std::uint32_t>(v.minStorageBufferOffsetAlignment));
    lower(l.max_vertex_buffers, v.maxVertexInputBindings);
    lower(l.max_vertex_attributes, v.maxVertexInputAttributes);
    lower(l.max_vertex_buffer_array_stride, v.maxVertexInputBindingStride);
    lower(l.max_color_attachments, v.maxColorAttachments);
    l.max_compute_workgroups_per_dimension =
        std::min({v.maxComputeWorkGroupCount[0], v.maxComputeWorkGroupCount[1], v.maxComputeWorkGroupCount[2]});
    return l;
}

DeviceType device_type(VkPhysicalDeviceType t) {
    switch (t) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return DeviceType::DiscreteGpu;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return DeviceType::IntegratedGpu;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return DeviceType::VirtualGpu;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return DeviceType::Cpu;
        default: return DeviceType::Other;
    }
}

Result<std::shared_ptr<NativeBackend>> open_device(const std::shared_ptr<VkInstanceHolder>& inst, std::size_t index,
                                                   DeviceState& dev) {
    if (index >= inst->physical.size()) return fail("no such Vulkan adapter");
    auto ctx = std::make_shared<VkContext>();
    ctx->instance = inst;
    ctx->physical = inst->physical[index];
    vkGetPhysicalDeviceMemoryProperties(ctx->physical, &ctx->memory);
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(ctx->physical, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(ctx->physical, &count, families.data());
    std::optional<std::uint32_t> family;
    for (std::uint32_t i = 0; i < count; ++i)
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && (families[i].queueFlags & VK_QUEUE_COMPUTE_BIT)) {
            family = i;
            break;
        }
    if (!family) return fail("the Vulkan device has no graphics and compute queue");
    ctx->family = *family;
    const float priority = 1.0f;
    auto qi = vk_struct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    qi.queueFamilyIndex = *family;
    qi.queueCount = 1;
    qi.pQueuePriorities = &priority;
    VkPhysicalDeviceFeatures supported{};
    vkGetPhysicalDeviceFeatures(ctx->physical, &supported);
    VkPhysicalDeviceFeatures wanted{};
    if (dev.features.contains(Feature::TextureCompressionBc)) wanted.textureCompressionBC = VK_TRUE;
    if (dev.features.contains(Feature::TextureCompressionEtc2)) wanted.textureCompressionETC2 = VK_TRUE;
    if (dev.features.contains(Feature::TextureCompressionAstc)) wanted.textureCompressionASTC_LDR = VK_TRUE;
    wanted.independentBlend = supported.independentBlend;
    wanted.sampleRateShading = supported.sampleRateShading;
    wanted.imageCubeArray = supported.imageCubeArray;
    wanted.samplerAnisotropy = supported.samplerAnisotropy;
    ctx->anisotropy = supported.samplerAnisotropy == VK_TRUE;
    ctx->independent_blend = supported.independentBlend == VK_TRUE;
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(ctx->physical, &props);
    ctx->max_anisotropy = props.limits.maxSamplerAnisotropy;
    ctx->timestamp_period = props.limits.timestampPeriod;
    auto v12 = vk_struct<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    v12.hostQueryReset = VK_TRUE;
    auto v13 = vk_struct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    v13.dynamicRendering = VK_TRUE;
    v13.synchronization2 = VK_TRUE;
    v13.pNext = &v12;
    auto di = vk_struct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    di.pNext = &v13;
    di.queueCreateInfoCount = 1;
    di.pQueueCreateInfos = &qi;
    di.pEnabledFeatures = &wanted;
    if (VkResult r = vkCreateDevice(ctx->physical, &di, nullptr, &ctx->device); r != VK_SUCCESS)
        return fail("vkCreateDevice: " + vk_text(r));
    vkGetDeviceQueue(ctx->device, *family, 0, &ctx->queue);
    auto pi = vk_struct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pi.queueFamilyIndex = *family;
    if (VkResult r = vkCreateCommandPool(ctx->device, &pi, nullptr, &ctx->pool); r != VK_SUCCESS)
        return fail("vkCreateCommandPool: " + vk_text(r));
    return std::shared_ptr<NativeBackend>(std::make_shared<VulkanBackend>(std::move(ctx), dev));
}

}  // namespace

Result<Instance> create_vulkan_instance(const VulkanOptions& options) {
    auto holder = std::make_shared<VkInstanceHolder>();
    holder->on_message = options.on_message;
    auto app = vk_struct<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = "Dravena";
    app.pEngineName = "Dravena";
    app.apiVersion = VK_API_VERSION_1_3;
    std::uint32_t loader = 0;
    if (vkEnumerateInstanceVersion(&loader) != VK_SUCCESS || loader < VK_API_VERSION_1_3)
        return fail("the Vulkan loader does not offer Vulkan 1.3");
    std::vector<const char*> layers, extensions;
    auto mi = vk_struct<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
    mi.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    // The loader's own notes (general messages) say how drivers were found, not what this code did.
    mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    mi.pfnUserCallback = on_debug_message;
    mi.pUserData = holder.get();
    if (options.validation) {
        std::uint32_t n = 0;
        vkEnumerateInstanceLayerProperties(&n, nullptr);
        std::vector<VkLayerProperties> have(n);
        vkEnumerateInstanceLayerProperties(&n, have.data());
        const bool found = std::any_of(have.begin(), have.end(),
                                       [](const VkLayerProperties& l) { return std::strcmp(l.layerName, kValidationLayer) == 0; });
        if (!found) return fail("the Vulkan validation layer is not installed");
        layers.push_back(kValidationLayer);
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }
    auto ci = vk_struct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    ci.pApplicationInfo = &app;
    ci.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
    ci.ppEnabledLayerNames = layers.data();
    ci.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    ci.ppEnabledExtensionNames = extensions.data();
    if (options.validation) ci.pNext = &mi;  // also reports on instance creation and destruction
    if (VkResult r = vkCreateInstance(&ci, nullptr, &holder->instance); r != VK_SUCCESS)
        return fail("vkCreateInstance: " + vk_text(r));
    if (options.validation) {
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(holder->instance, "vkCreateDebugUtilsMessengerEXT"));
        if (!create || create(holder->instance, &mi, nullptr, &holder->messenger) != VK_SUCCESS)
            return fail("the Vulkan validation messages cannot be received");
    }

    std::uint32_t n = 0;
    vkEnumeratePhysicalDevices(holder->instance, &n, nullptr);
    std::vector<VkPhysicalDevice> all(n);
    vkEnumeratePhysicalDevices(holder->instance, &n, all.data());
    HeadlessConfig config;
    for (VkPhysicalDevice pd : all) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(pd, &p);
        if (p.apiVersion < VK_API_VERSION_1_3) continue;
        auto v13 = vk_struct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
        auto v12 = vk_struct<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
        v13.pNext = &v12;
        auto f2 = vk_struct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
        f2.pNext = &v13;
        vkGetPhysicalDeviceFeatures2(pd, &f2);
        if (!v13.dynamicRendering || !v13.synchronization2 || !v12.hostQueryReset) continue;
        HeadlessAdapter a;
        a.info.name = p.deviceName;
        a.info.vendor = p.vendorID;
        a.info.device = p.deviceID;
        a.info.device_type = device_type(p.deviceType);
        a.info.backend = Backend::Vulkan;
        auto drv = vk_struct<VkPhysicalDeviceDriverProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES);
        auto p2 = vk_struct<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
        p2.pNext = &drv;
        vkGetPhysicalDeviceProperties2(pd, &p2);
        a.info.driver = drv.driverName;
        a.limits = limits_of(p.limits);
        if (f2.features.textureCompressionBC) a.features.insert(Feature::TextureCompressionBc);
        if (f2.features.textureCompressionETC2) a.features.insert(Feature::TextureCompressionEtc2);
        if (f2.features.textureCompressionASTC_LDR) a.features.insert(Feature::TextureCompressionAstc);
        if (p.limits.timestampComputeAndGraphics) a.features.insert(Feature::TimestampQuery);
        a.features.insert(Feature::PipelineCache);
        config.adapters.push_back(std::move(a));
        holder->physical.push_back(pd);
    }
    holder->spirv = std::make_shared<SpirvCache>(options.translator.empty() ? std::string(DV_WGSL_TRANSLATOR)
                                                                            : options.translator);
    auto s = std::make_shared<InstanceState>();
    s->config = std::move(config);
    s->open_device = [holder](std::size_t index, DeviceState& dev) { return open_device(holder, index, dev); };
    return make_instance(std::move(s));
}

std::vector<Backend> backends_from_switch(const char* value) {
    const std::string v = value ? value : "";
    if (v == "vulkan") return {Backend::Vulkan};
    if (v == "dx12") return {Backend::Dx12};
    return {Backend::Dx12, Backend::Vulkan};
}

}  // namespace dv::gpu
