#include "dv-gpu/texels.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dv::gpu {

LevelExtent level_extent(const TextureDesc& d, std::uint32_t mip) {
    const FormatInfo fi = format_info(d.format);
    LevelExtent e;
    e.width = std::max(d.size.width >> mip, 1u);
    e.height = std::max(d.size.height >> mip, 1u);
    e.blocks_wide = (e.width + fi.block_width - 1) / fi.block_width;
    e.blocks_high = (e.height + fi.block_height - 1) / fi.block_height;
    return e;
}

std::uint64_t level_bytes(const TextureDesc& d, std::uint32_t mip) {
    const LevelExtent e = level_extent(d, mip);
    std::uint64_t depth = 1;
    if (d.dimension == TextureDimension::D3) depth = std::max(d.size.depth_or_layers >> mip, 1u);
    return std::uint64_t{e.blocks_wide} * e.blocks_high * format_info(d.format).block_bytes * depth;
}

std::optional<std::string> check_texel_copy(const TexelCopyTexture& t, Extent3d size,
                                            const TexelCopyBufferLayout& layout, std::uint64_t data_size,
                                            bool encoder, bool to_texture) {
    if (!t.texture || !t.texture->valid || t.texture->destroyed) return "Invalid texture.";
    const TextureDesc& d = t.texture->desc;
    const FormatInfo fi = format_info(d.format);
    const std::uint32_t need = to_texture ? texture_usage::CopyDst : texture_usage::CopySrc;
    if (!(d.usage & need))
        return std::string("The texture lacks the ") + (to_texture ? "CopyDst" : "CopySrc") + " usage.";
    if (d.sample_count != 1) return "A multisampled texture cannot be copied to or from a buffer.";
    if (fi.depth && (to_texture || d.format == TextureFormat::Depth24Plus))
        return "Format " + format_name(d.format) + " cannot be copied " + (to_texture ? "into." : "out of.");
    if (t.mip_level >= d.mip_level_count)
        return "Mip level (" + std::to_string(t.mip_level) + ") is out of range (" +
               std::to_string(d.mip_level_count) + " levels).";
    const LevelExtent e = level_extent(d, t.mip_level);
    const std::uint32_t phys_w = e.blocks_wide * fi.block_width;
    const std::uint32_t phys_h = e.blocks_high * fi.block_height;
    const std::uint32_t layers = d.dimension == TextureDimension::D3 ? 1 : d.size.depth_or_layers;
    if (std::uint64_t{t.x} + size.width > phys_w || std::uint64_t{t.y} + size.height > phys_h ||
        std::uint64_t{t.z} + size.depth_or_layers > layers)
        return "Copy range (origin " + std::to_string(t.x) + "," + std::to_string(t.y) + "," +
               std::to_string(t.z) + ", size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
               "x" + std::to_string(size.depth_or_layers) + ") touches outside of the texture.";
    if (t.x % fi.block_width || t.y % fi.block_height || size.width % fi.block_width ||
        size.height % fi.block_height)
        return "Copy origin or size is not a multiple of the block size of " + format_name(d.format) + ".";
    const std::uint64_t bw = size.width / fi.block_width;
    const std::uint64_t bh = size.height / fi.block_height;
    const std::uint64_t row = bw * fi.block_bytes;
    if (encoder && layout.offset % fi.block_bytes != 0)
        return "Buffer offset (" + std::to_string(layout.offset) + ") is not a multiple of the texel block size.";
    if (layout.bytes_per_row) {
        if (encoder && *layout.bytes_per_row % 256 != 0)
            return "bytesPerRow (" + std::to_string(*layout.bytes_per_row) + ") is not a multiple of 256.";
        if (bh > 0 && *layout.bytes_per_row < row)
            return "bytesPerRow (" + std::to_string(*layout.bytes_per_row) + ") is too small for the copy width (" +
                   std::to_string(row) + " bytes).";
    } else if (bh > 1 || size.depth_or_layers > 1) {
        return "bytesPerRow must be given for a copy of more than one row.";
    }
    if (layout.rows_per_image) {
        if (*layout.rows_per_image < bh) return "rowsPerImage is smaller than the copy height.";
    } else if (size.depth_or_layers > 1) {
        return "rowsPerImage must be given for a copy of more than one layer.";
    }
    if (bw == 0 || bh == 0 || size.depth_or_layers == 0) return std::nullopt;
    const std::uint64_t bpr = layout.bytes_per_row.value_or(static_cast<std::uint32_t>(row));
    const std::uint64_t rpi = layout.rows_per_image.value_or(static_cast<std::uint32_t>(bh));
    const std::uint64_t span = bpr * (rpi * (size.depth_or_layers - 1) + (bh - 1)) + row;
    if (layout.offset > data_size || span > data_size - layout.offset)
        return "Copy of " + std::to_string(span) + " bytes from offset " + std::to_string(layout.offset) +
               " exceeds the data size (" + std::to_string(data_size) + ").";
    return std::nullopt;
}

void texel_region(TextureObj& t, const TexelCopyTexture& at, Extent3d size, std::uint8_t* linear,
                  const TexelCopyBufferLayout& layout, bool to_texture) {
    const TextureDesc& d = t.desc;
    const FormatInfo fi = format_info(d.format);
    const LevelExtent e = level_extent(d, at.mip_level);
    const std::uint64_t bw = size.width / fi.block_width;
    const std::uint64_t bh = size.height / fi.block_height;
    const std::uint64_t row = bw * fi.block_bytes;
    const std::uint64_t bpr = layout.bytes_per_row.value_or(static_cast<std::uint32_t>(row));
    const std::uint64_t rpi = layout.rows_per_image.value_or(static_cast<std::uint32_t>(bh));
    const std::uint32_t layers = d.dimension == TextureDimension::D3 ? 1 : d.size.depth_or_layers;
    const std::uint64_t stride = std::uint64_t{e.blocks_wide} * fi.block_bytes;
    for (std::uint32_t z = 0; z < size.depth_or_layers; ++z) {
        auto& img = t.images[std::size_t{at.mip_level} * layers + at.z + z];
        for (std::uint64_t r = 0; r < bh; ++r) {
            std::uint8_t* lin = linear + layout.offset + bpr * (rpi * z + r);
            std::uint8_t* tex = img.data() + (at.y / fi.block_height + r) * stride +
                                std::uint64_t{at.x / fi.block_width} * fi.block_bytes;
            if (to_texture) std::memcpy(tex, lin, row);
            else std::memcpy(lin, tex, row);
        }
    }
}

std::uint16_t f32_to_f16(float v) {
    std::uint32_t x = 0;
    std::memcpy(&x, &v, 4);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    const std::uint32_t exp = (x >> 23) & 0xffu;
    std::uint32_t mant = x & 0x7fffffu;
    if (exp == 0xff) return static_cast<std::uint16_t>(sign | 0x7c00u | (mant ? 0x200u : 0u));
    const int e = static_cast<int>(exp) - 127 + 15;
    if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
    if (e <= 0) {
        if (e < -10) return static_cast<std::uint16_t>(sign);
        mant |= 0x800000u;
        const int shift = 14 - e;
        std::uint32_t h = mant >> shift;
        const std::uint32_t rem = mant & ((1u << shift) - 1);
        const std::uint32_t half = 1u << (shift - 1);
        if (rem > half || (rem == half && (h & 1u))) ++h;
        return static_cast<std::uint16_t>(sign | h);
    }
    std::uint32_t h = (static_cast<std::uint32_t>(e) << 10) | (mant >> 13);
    const std::uint32_t rem = mant & 0x1fffu;
    if (rem > 0x1000u || (rem == 0x1000u && (h & 1u))) ++h;  // may carry into the exponent: correct
    return static_cast<std::uint16_t>(sign | h);
}

namespace {
std::uint8_t unorm8(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 1.0) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0));
}
double to_srgb(double v) {
    if (!(v > 0.0)) return 0.0;
    if (v >= 1.0) return 1.0;
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}
void put_f32(std::vector<std::uint8_t>& out, double v) {
    const float f = static_cast<float>(v);
    std::uint8_t b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
}
void put_f16(std::vector<std::uint8_t>& out, double v) {
    const std::uint16_t h = f32_to_f16(static_cast<float>(v));
    out.push_back(static_cast<std::uint8_t>(h & 0xff));
    out.push_back(static_cast<std::uint8_t>(h >> 8));
}
std::uint32_t uint_of(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}
}  // namespace

std::vector<std::uint8_t> clear_texel(TextureFormat f, const Color& c) {
    using F = TextureFormat;
    std::vector<std::uint8_t> out;
    switch (f) {
        case F::R8Unorm: out = {unorm8(c.r)}; break;
        case F::Rg8Unorm: out = {unorm8(c.r), unorm8(c.g)}; break;
        case F::Rgba8Unorm: out = {unorm8(c.r), unorm8(c.g), unorm8(c.b), unorm8(c.a)}; break;
        case F::Rgba8UnormSrgb:
            out = {unorm8(to_srgb(c.r)), unorm8(to_srgb(c.g)), unorm8(to_srgb(c.b)), unorm8(c.a)};
            break;
        case F::Bgra8Unorm: out = {unorm8(c.b), unorm8(c.g), unorm8(c.r), unorm8(c.a)}; break;
        case F::Bgra8UnormSrgb:
            out = {unorm8(to_srgb(c.b)), unorm8(to_srgb(c.g)), unorm8(to_srgb(c.r)), unorm8(c.a)};
            break;
        case F::R8Uint: out = {static_cast<std::uint8_t>(std::min<std::uint32_t>(uint_of(c.r), 255))}; break;
        case F::Rgba8Uint:
            for (double v : {c.r, c.g, c.b, c.a})
                out.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(uint_of(v), 255)));
            break;
        case F::R32Uint: {
            const std::uint32_t v = uint_of(c.r);
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            break;
        }
        case F::R16Float: put_f16(out, c.r); break;
        case F::Rg16Float: put_f16(out, c.r); put_f16(out, c.g); break;
        case F::Rgba16Float:
            for (double v : {c.r, c.g, c.b, c.a}) put_f16(out, v);
            break;
        case F::R32Float:
        case F::Depth32Float:
        case F::Depth24Plus: put_f32(out, c.r); break;
        case F::Rg32Float: put_f32(out, c.r); put_f32(out, c.g); break;
        case F::Rgba32Float:
            for (double v : {c.r, c.g, c.b, c.a}) put_f32(out, v);
            break;
        default: out.assign(format_info(f).block_bytes, 0); break;
    }
    return out;
}

}  // namespace dv::gpu
