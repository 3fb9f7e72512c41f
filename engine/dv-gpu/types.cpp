#include "dv-gpu/types.hpp"

namespace dv::gpu {

std::string feature_name(Feature f) {
    switch (f) {
        case Feature::TextureCompressionBc: return "texture-compression-bc";
        case Feature::TextureCompressionEtc2: return "texture-compression-etc2";
        case Feature::TextureCompressionAstc: return "texture-compression-astc";
        case Feature::TimestampQuery: return "timestamp-query";
        case Feature::Float32Filterable: return "float32-filterable";
        case Feature::DepthClipControl: return "depth-clip-control";
        case Feature::PipelineCache: return "pipeline-cache";
    }
    return "unknown";
}

std::optional<std::string> limit_exceeding(const Limits& have, const Limits& want) {
#define DV_MAX(field)                                   \
    if (want.field > have.field) return std::string(#field);
#define DV_ALIGN(field)                                 \
    if (want.field < have.field) return std::string(#field);
    DV_MAX(max_texture_dimension_1d)
    DV_MAX(max_texture_dimension_2d)
    DV_MAX(max_texture_dimension_3d)
    DV_MAX(max_texture_array_layers)
    DV_MAX(max_bind_groups)
    DV_MAX(max_bindings_per_bind_group)
    DV_MAX(max_sampled_textures_per_shader_stage)
    DV_MAX(max_samplers_per_shader_stage)
    DV_MAX(max_storage_buffers_per_shader_stage)
    DV_MAX(max_storage_textures_per_shader_stage)
    DV_MAX(max_uniform_buffers_per_shader_stage)
    DV_MAX(max_uniform_buffer_binding_size)
    DV_MAX(max_storage_buffer_binding_size)
    DV_ALIGN(min_uniform_buffer_offset_alignment)
    DV_ALIGN(min_storage_buffer_offset_alignment)
    DV_MAX(max_vertex_buffers)
    DV_MAX(max_buffer_size)
    DV_MAX(max_vertex_attributes)
    DV_MAX(max_vertex_buffer_array_stride)
    DV_MAX(max_color_attachments)
    DV_MAX(max_compute_workgroups_per_dimension)
#undef DV_MAX
#undef DV_ALIGN
    return std::nullopt;
}

FormatInfo format_info(TextureFormat f) {
    using F = TextureFormat;
    using S = SampleKind;
    auto plain = [](std::uint32_t bytes, std::uint32_t comps, S s, bool render, bool blend) {
        FormatInfo i;
        i.block_bytes = bytes;
        i.components = comps;
        i.sample = s;
        i.renderable = render;
        i.blendable = blend;
        return i;
    };
    auto block = [](std::uint32_t w, std::uint32_t h, std::uint32_t bytes, Feature need, bool srgb) {
        FormatInfo i;
        i.block_width = w;
        i.block_height = h;
        i.block_bytes = bytes;
        i.components = 4;
        i.needs = need;
        i.srgb = srgb;
        return i;
    };
    switch (f) {
        case F::Undefined: return {};
        case F::R8Unorm: return plain(1, 1, S::Float, true, true);
        case F::Rg8Unorm: return plain(2, 2, S::Float, true, true);
        case F::R8Uint: return plain(1, 1, S::Uint, true, false);
        case F::R32Uint: return plain(4, 1, S::Uint, true, false);
        case F::Rgba8Uint: return plain(4, 4, S::Uint, true, false);
        case F::R16Float: return plain(2, 1, S::Float, true, true);
        case F::Rg16Float: return plain(4, 2, S::Float, true, true);
        case F::R32Float: return plain(4, 1, S::UnfilterableFloat, true, false);
        case F::Rg32Float: return plain(8, 2, S::UnfilterableFloat, true, false);
        case F::Rgba8Unorm: return plain(4, 4, S::Float, true, true);
        case F::Rgba8UnormSrgb: {
            auto i = plain(4, 4, S::Float, true, true);
            i.srgb = true;
            return i;
        }
        case F::Bgra8Unorm: return plain(4, 4, S::Float, true, true);
        case F::Bgra8UnormSrgb: {
            auto i = plain(4, 4, S::Float, true, true);
            i.srgb = true;
            return i;
        }
        case F::Rgb10a2Unorm: return plain(4, 4, S::Float, true, true);
        case F::Rg11b10Ufloat: return plain(4, 3, S::Float, false, false);
        case F::Rgba16Float: return plain(8, 4, S::Float, true, true);
        case F::Rgba32Float: return plain(16, 4, S::UnfilterableFloat, true, false);
        case F::Depth32Float:
        case F::Depth24Plus: {
            auto i = plain(4, 1, S::Depth, true, false);
            i.depth = true;
            return i;
        }
        case F::Bc7RgbaUnorm: return block(4, 4, 16, Feature::TextureCompressionBc, false);
        case F::Bc7RgbaUnormSrgb: return block(4, 4, 16, Feature::TextureCompressionBc, true);
        case F::Etc2Rgb8Unorm: return block(4, 4, 8, Feature::TextureCompressionEtc2, false);
        case F::Etc2Rgb8UnormSrgb: return block(4, 4, 8, Feature::TextureCompressionEtc2, true);
        case F::Etc2Rgba8Unorm: return block(4, 4, 16, Feature::TextureCompressionEtc2, false);
        case F::Etc2Rgba8UnormSrgb: return block(4, 4, 16, Feature::TextureCompressionEtc2, true);
        case F::Astc4x4Unorm: return block(4, 4, 16, Feature::TextureCompressionAstc, false);
        case F::Astc4x4UnormSrgb: return block(4, 4, 16, Feature::TextureCompressionAstc, true);
        case F::Astc6x6Unorm: return block(6, 6, 16, Feature::TextureCompressionAstc, false);
        case F::Astc6x6UnormSrgb: return block(6, 6, 16, Feature::TextureCompressionAstc, true);
    }
    return {};
}

bool storage_format(TextureFormat f) {
    using F = TextureFormat;
    return f == F::Rgba8Unorm || f == F::Rgba8Uint || f == F::Rgba16Float || f == F::R32Uint || f == F::R32Float ||
           f == F::Rg32Float || f == F::Rgba32Float;
}

std::string format_name(TextureFormat f) {
    using F = TextureFormat;
    switch (f) {
        case F::Undefined: return "undefined";
        case F::R8Unorm: return "r8unorm";
        case F::Rg8Unorm: return "rg8unorm";
        case F::R8Uint: return "r8uint";
        case F::R32Uint: return "r32uint";
        case F::Rgba8Uint: return "rgba8uint";
        case F::R16Float: return "r16float";
        case F::Rg16Float: return "rg16float";
        case F::R32Float: return "r32float";
        case F::Rg32Float: return "rg32float";
        case F::Rgba8Unorm: return "rgba8unorm";
        case F::Rgba8UnormSrgb: return "rgba8unorm-srgb";
        case F::Bgra8Unorm: return "bgra8unorm";
        case F::Bgra8UnormSrgb: return "bgra8unorm-srgb";
        case F::Rgb10a2Unorm: return "rgb10a2unorm";
        case F::Rg11b10Ufloat: return "rg11b10ufloat";
        case F::Rgba16Float: return "rgba16float";
        case F::Rgba32Float: return "rgba32float";
        case F::Depth32Float: return "depth32float";
        case F::Depth24Plus: return "depth24plus";
        case F::Bc7RgbaUnorm: return "bc7-rgba-unorm";
        case F::Bc7RgbaUnormSrgb: return "bc7-rgba-unorm-srgb";
        case F::Etc2Rgb8Unorm: return "etc2-rgb8unorm";
        case F::Etc2Rgb8UnormSrgb: return "etc2-rgb8unorm-srgb";
        case F::Etc2Rgba8Unorm: return "etc2-rgba8unorm";
        case F::Etc2Rgba8UnormSrgb: return "etc2-rgba8unorm-srgb";
        case F::Astc4x4Unorm: return "astc-4x4-unorm";
        case F::Astc4x4UnormSrgb: return "astc-4x4-unorm-srgb";
        case F::Astc6x6Unorm: return "astc-6x6-unorm";
        case F::Astc6x6UnormSrgb: return "astc-6x6-unorm-srgb";
    }
    return "unknown";
}

TextureFormat format_linear(TextureFormat f) {
    using F = TextureFormat;
    switch (f) {
        case F::Rgba8UnormSrgb: return F::Rgba8Unorm;
        case F::Bgra8UnormSrgb: return F::Bgra8Unorm;
        case F::Bc7RgbaUnormSrgb: return F::Bc7RgbaUnorm;
        case F::Etc2Rgb8UnormSrgb: return F::Etc2Rgb8Unorm;
        case F::Etc2Rgba8UnormSrgb: return F::Etc2Rgba8Unorm;
        case F::Astc4x4UnormSrgb: return F::Astc4x4Unorm;
        case F::Astc6x6UnormSrgb: return F::Astc6x6Unorm;
        default: return f;
    }
}

TextureFormat format_srgb(TextureFormat f) {
    using F = TextureFormat;
    switch (f) {
        case F::Rgba8Unorm: return F::Rgba8UnormSrgb;
        case F::Bgra8Unorm: return F::Bgra8UnormSrgb;
        case F::Bc7RgbaUnorm: return F::Bc7RgbaUnormSrgb;
        case F::Etc2Rgb8Unorm: return F::Etc2Rgb8UnormSrgb;
        case F::Etc2Rgba8Unorm: return F::Etc2Rgba8UnormSrgb;
        case F::Astc4x4Unorm: return F::Astc4x4UnormSrgb;
        case F::Astc6x6Unorm: return F::Astc6x6UnormSrgb;
        default: return f;
    }
}

VertexFormatInfo vertex_format_info(VertexFormat f) {
    using V = VertexFormat;
    using S = SampleKind;
    switch (f) {
        case V::Uint8x4: return {4, 4, S::Uint};
        case V::Unorm8x4: return {4, 4, S::Float};
        case V::Snorm8x4: return {4, 4, S::Float};
        case V::Uint16x4: return {8, 4, S::Uint};
        case V::Unorm16x4: return {8, 4, S::Float};
        case V::Snorm16x4: return {8, 4, S::Float};
        case V::Float16x4: return {8, 4, S::Float};
        case V::Float32: return {4, 1, S::Float};
        case V::Float32x2: return {8, 2, S::Float};
        case V::Float32x3: return {12, 3, S::Float};
        case V::Float32x4: return {16, 4, S::Float};
        case V::Uint32: return {4, 1, S::Uint};
        case V::Uint32x2: return {8, 2, S::Uint};
        case V::Uint32x4: return {16, 4, S::Uint};
        case V::Sint32: return {4, 1, S::Sint};
        case V::Sint32x4: return {16, 4, S::Sint};
    }
    return {};
}

}  // namespace dv::gpu
