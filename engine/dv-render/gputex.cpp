#include "dv-render/gputex.hpp"

#include "dv-core/env.hpp"
#include "dv-core/json_read.hpp"
#include "dv-core/num.hpp"

#include <zstd.h>

#include <algorithm>
#include <cstring>

namespace dv::render {

namespace {

constexpr std::uint8_t kKtxId[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint64_t le64(const std::uint8_t* p) { return std::uint64_t{le32(p)} | std::uint64_t{le32(p + 4)} << 32; }

struct ZstdFree {
    void operator()(ZSTD_DStream* s) const { ZSTD_freeDStream(s); }
};

// One Zstandard frame, grown with what it actually yields and never past the level limit.
Result<std::vector<std::uint8_t>> unzstd(std::span<const std::uint8_t> in, std::uint64_t capacity) {
    std::unique_ptr<ZSTD_DStream, ZstdFree> ds(ZSTD_createDStream());
    if (!ds) return fail("zstd: cannot create a decompressor");
    if (ZSTD_isError(ZSTD_initDStream(ds.get()))) return fail("zstd: cannot initialise the decompressor");
    std::vector<std::uint8_t> out;
    // The header's figure is a hint only: the reservation is bounded by what the input could hold.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({capacity, kMaxKtxLevelBytes, in.size() * 64ull + 4096})));
    ZSTD_inBuffer ib{in.data(), in.size(), 0};
    std::vector<std::uint8_t> chunk(ZSTD_DStreamOutSize());
    while (true) {
        ZSTD_outBuffer ob{chunk.data(), chunk.size(), 0};
        const std::size_t r = ZSTD_decompressStream(ds.get(), &ob, &ib);
        if (ZSTD_isError(r)) return fail(ZSTD_getErrorName(r));
        if (out.size() + ob.pos > kMaxKtxLevelBytes) return fail("zstd: level larger than 268435456 bytes");
        out.insert(out.end(), chunk.data(), chunk.data() + ob.pos);
        if (r == 0) break;  // the frame is complete
        if (ib.pos == ib.size && ob.pos < ob.size) return fail("zstd: truncated frame");
    }
    return out;
}

const char* kFamilyNames[3] = {"astc", "bc7", "etc2"};
const gpu::Feature kFamilyFeatures[3] = {gpu::Feature::TextureCompressionAstc, gpu::Feature::TextureCompressionBc,
                                         gpu::Feature::TextureCompressionEtc2};

std::optional<GpuTexFormat> family_of(std::string_view name) {
    for (GpuTexFormat f = 0; f < 3; ++f)
        if (name == kFamilyNames[f]) return f;
    return std::nullopt;
}

// A number of an array position or a member; anything else reads as 0.
std::uint64_t num_u64(const core::Json* v) {
    if (!v || !v->is_number()) return 0;
    const double d = v->get<double>();
    return dv::saturating_cast<std::uint64_t>(d);
}
std::uint64_t at_u64(const core::Json& arr, std::size_t i) { return i < arr.size() ? num_u64(&arr[i]) : 0; }

void build_by_path(GpuTexturePack& p) {
    p.by_path.clear();
    for (const auto& [name, fams] : p.by_name)
        for (const auto& [fam, e] : fams) p.by_path[e.path] = e;
}

}  // namespace

Result<Ktx2Texture> parse_ktx2(std::span<const std::uint8_t> b) {
    if (b.size() < 80 || std::memcmp(b.data(), kKtxId, 12) != 0) return fail("not a KTX2 file");
    Ktx2Texture t;
    t.vk_format = le32(b.data() + 12);
    t.width = le32(b.data() + 20);
    t.height = le32(b.data() + 24);
    const std::uint32_t count = std::max(le32(b.data() + 40), 1u);
    const std::uint32_t scheme = le32(b.data() + 44);
    if (scheme != 0 && scheme != 2) return fail("unsupported KTX2 supercompression " + std::to_string(scheme));
    // The index is checked against the bytes present before any level is kept.
    if ((b.size() - 80) / 24 < count) return fail("short index");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = b.data() + 80 + 24ull * i;
        const std::uint64_t off = le64(e);
        const std::uint64_t len = le64(e + 8);
        const std::uint64_t raw = le64(e + 16);
        const auto end = dv::checked_add(off, len);
        if (!end || *end > b.size()) {
            t.levels.emplace_back(std::nullopt);
            continue;
        }
        const auto bytes = b.subspan(static_cast<std::size_t>(off), static_cast<std::size_t>(len));
        if (scheme == 0) {
            t.levels.emplace_back(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        } else {
            auto level = unzstd(bytes, raw);
            if (!level) return fail(level.error());
            t.levels.emplace_back(std::move(*level));
        }
    }
    return t;
}

bool may_use_ktx2(std::string_view key, std::string_view path) {
    if (key.starts_with("paint/")) return false;
    return !(path.ends_with(".raw") || path.starts_with("minimap/") || path.starts_with("aerial/"));
}

std::string gpu_format_name(GpuTexFormat f) { return f < 3 ? kFamilyNames[f] : ""; }

gpu::Features compression_features(const gpu::Features& adapter) {
    gpu::Features out;
    for (gpu::Feature f : kFamilyFeatures)
        if (adapter.contains(f)) out.insert(f);
    return out;
}

GpuTexFormat choose_gpu_format(const gpu::Features& device, std::uint8_t setting) {
    if (setting <= 2) return device.contains(kFamilyFeatures[setting]) ? setting : kNoGpuFormat;
    if (setting == 3)
        for (GpuTexFormat f = 0; f < 3; ++f)
            if (device.contains(kFamilyFeatures[f])) return f;
    return kNoGpuFormat;
}

std::string gpu_manifest_name(GpuTexFormat f) { return "textures-gpu." + gpu_format_name(f) + ".json"; }
std::string paint_manifest_name(GpuTexFormat f) { return "paint-gpu." + gpu_format_name(f) + ".json"; }

std::optional<KtxFormatInfo> ktx_format_info(std::uint32_t vk) {
    using F = gpu::TextureFormat;
    switch (vk) {
        case 145: return KtxFormatInfo{F::Bc7RgbaUnorm, 4, 4, 16};
        case 146: return KtxFormatInfo{F::Bc7RgbaUnormSrgb, 4, 4, 16};
        case 147: return KtxFormatInfo{F::Etc2Rgb8Unorm, 4, 4, 8};
        case 148: return KtxFormatInfo{F::Etc2Rgb8UnormSrgb, 4, 4, 8};
        case 151: return KtxFormatInfo{F::Etc2Rgba8Unorm, 4, 4, 16};
        case 152: return KtxFormatInfo{F::Etc2Rgba8UnormSrgb, 4, 4, 16};
        case 157: return KtxFormatInfo{F::Astc4x4Unorm, 4, 4, 16};
        case 158: return KtxFormatInfo{F::Astc4x4UnormSrgb, 4, 4, 16};
        case 165: return KtxFormatInfo{F::Astc6x6Unorm, 6, 6, 16};
        case 166: return KtxFormatInfo{F::Astc6x6UnormSrgb, 6, 6, 16};
        default: return std::nullopt;
    }
}

std::optional<GpuTexturePack> read_gpu_texture_manifest(std::span<const std::uint8_t> bytes) {
    auto doc = core::parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!doc || !doc->is_object()) return std::nullopt;
    GpuTexturePack p;
    if (auto base = core::read_text(*doc, "base")) p.base = *base;
    const core::Json* version = core::member(*doc, "version");
    if (version && version->is_number() && version->get<double>() == 2.0) {
        const core::Json* fmt = core::member(*doc, "format");
        if (!fmt || !fmt->is_string()) return std::nullopt;
        auto fam = family_of(fmt->get<std::string>());
        if (!fam) return std::nullopt;
        const core::Json* t = core::member(*doc, "t");
        if (!t || !t->is_object()) return std::nullopt;
        for (const auto& [name, arr] : t->items()) {
            if (!arr.is_array() || arr.empty() || !arr[0].is_string()) return std::nullopt;
            GpuTextureEntry e;
            e.path = gpu_format_name(*fam) + "/" + arr[0].get<std::string>() + ".ktx2";
            e.bytes = at_u64(arr, 1);
            e.head1 = at_u64(arr, 2);
            e.heads = {at_u64(arr, 2), at_u64(arr, 3), at_u64(arr, 4), at_u64(arr, 5)};
            e.width = static_cast<std::uint32_t>(std::min<std::uint64_t>(at_u64(arr, 6), UINT32_MAX));
            e.height = static_cast<std::uint32_t>(std::min<std::uint64_t>(at_u64(arr, 7), UINT32_MAX));
            e.tiers = arr.size() > 8 ? static_cast<std::uint8_t>(at_u64(arr, 8) & 0xff) : 63;
            p.by_name[name][*fam] = e;
        }
    } else {
        const core::Json* t = core::member(*doc, "textures");
        if (!t || !t->is_object()) return std::nullopt;
        for (const auto& [name, obj] : t->items()) {
            for (GpuTexFormat f = 0; f < 3; ++f) {
                const core::Json* fe = core::member(obj, kFamilyNames[f]);
                if (!fe) continue;
                const core::Json* path = core::member(*fe, "f");
                if (!path || !path->is_string()) return std::nullopt;
                GpuTextureEntry e;
                e.path = path->get<std::string>();
                e.bytes = num_u64(core::member(*fe, "b"));
                e.head1 = num_u64(core::member(*fe, "head1"));
                e.heads[0] = e.head1;
                e.width = static_cast<std::uint32_t>(std::min<std::uint64_t>(num_u64(core::member(*fe, "w")), UINT32_MAX));
                e.height = static_cast<std::uint32_t>(std::min<std::uint64_t>(num_u64(core::member(*fe, "h")), UINT32_MAX));
                e.vram = num_u64(core::member(*fe, "vram"));
                p.by_name[name][f] = e;
            }
            if (const core::Json* w = core::member(obj, "webp")) {
                const core::Json* b = core::member(*w, "bytes");
                if (b && b->is_number()) p.webp_sizes[name] = num_u64(b);
            }
        }
    }
    build_by_path(p);
    return p;
}

std::optional<GpuTexturePack> GpuTexturePack::load(AssetSource& source, const gpu::Features& device, std::uint8_t setting) {
    const GpuTexFormat fam = choose_gpu_format(device, setting);
    if (fam == kNoGpuFormat) return std::nullopt;
    auto bytes = source.get("textures-gpu.json");
    if (!bytes) return std::nullopt;
    auto pack = read_gpu_texture_manifest(*bytes);
    if (!pack) return std::nullopt;
    const bool any = std::any_of(pack->by_name.begin(), pack->by_name.end(),
                                 [&](const auto& kv) { return kv.second.contains(fam); });
    if (!any) return std::nullopt;
    pack->format = fam;
    return pack;
}

std::optional<GpuTextureEntry> GpuTexturePack::entry(const std::string& name, GpuTexFormat family) const {
    auto it = by_name.find(name);
    if (it == by_name.end()) return std::nullopt;
    auto e = it->second.find(family);
    if (e == it->second.end()) return std::nullopt;
    if (tier_filter && *tier_filter < 8 && !(e->second.tiers & (1u << *tier_filter))) return std::nullopt;
    return e->second;
}

std::optional<std::string> GpuTexturePack::file_path(const std::string& name, GpuTexFormat family) const {
    auto e = entry(name, family);
    if (!e) return std::nullopt;
    return base + e->path;
}

std::map<std::string, std::uint64_t> GpuTexturePack::head_sizes(GpuTexFormat family) const {
    std::map<std::string, std::uint64_t> out;
    for (const auto& [name, fams] : by_name) {
        auto it = fams.find(family);
        if (it != fams.end() && it->second.head1 > 0) out[base + it->second.path] = it->second.head1;
    }
    return out;
}

std::optional<std::uint64_t> GpuTexturePack::has_head_for(const std::string& asset_path, std::uint32_t drop,
                                                          std::uint32_t limit) const {
    if (!asset_path.starts_with(base)) return std::nullopt;
    auto it = by_path.find(asset_path.substr(base.size()));
    if (it == by_path.end()) return std::nullopt;
    const GpuTextureEntry& e = it->second;
    std::uint32_t v = 0;
    if (e.width > 0 && e.height > 0) v = ktx_levels_to_drop(e.width, e.height, drop, limit);
    else v = drop != 0 ? 1 : 0;
    if (v == 0) return std::nullopt;
    for (std::uint32_t k = std::min(v, 4u); k >= 1; --k)
        if (e.heads[k - 1] != 0) return e.heads[k - 1];
    return std::nullopt;
}

void GpuTexturePack::set_tier_from_limit(std::uint32_t limit, bool low) {
    if (limit <= 512) tier_filter = 0;
    else if (limit <= 1024) tier_filter = static_cast<std::uint8_t>(1 + (low ? 1 : 0));
    else if (limit <= 2048) tier_filter = static_cast<std::uint8_t>(3 + (low ? 1 : 0));
    else tier_filter = 5;
}

PaintGpuManifest read_paint_gpu_manifest(std::optional<std::span<const std::uint8_t>> bytes, GpuTexFormat family,
                                         const std::vector<std::pair<std::string, std::string>>& required) {
    PaintGpuManifest refused;
    if (!bytes || family == kNoGpuFormat) return refused;
    auto doc = core::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!doc || !doc->is_object()) return refused;
    const core::Json* version = core::member(*doc, "version");
    const core::Json* fmt = core::member(*doc, "format");
    if (!version || !version->is_number() || version->get<double>() != 2.0) return refused;
    if (!fmt || !fmt->is_string() || fmt->get<std::string>() != gpu_format_name(family)) return refused;
    PaintGpuManifest m;
    if (auto base = core::read_text(*doc, "base")) m.base = *base;
    const core::Json* t = core::member(*doc, "t");
    if (!t || !t->is_object()) return refused;
    for (const auto& [name, arr] : t->items()) {
        if (!arr.is_array()) return refused;
        if (arr.size() >= 7 && at_u64(arr, 6) != at_u64(arr, 7)) continue;  // only square paint textures
        if (arr.empty() || !arr[0].is_string()) return refused;
        PaintGpuEntry e;
        e.path = m.base + gpu_format_name(family) + "/" + arr[0].get<std::string>() + ".ktx2";
        e.heads = {at_u64(arr, 2), at_u64(arr, 3), at_u64(arr, 4), at_u64(arr, 5)};
        e.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(at_u64(arr, 6), UINT32_MAX));
        m.entries[name] = e;
    }
    for (const auto& [a, b] : required)
        if (!m.entries.contains(a) || !m.entries.contains(b)) return refused;
    m.format = family;
    return m;
}

std::uint32_t gpu_mip_boost() {
    static const std::uint32_t boost = [] {
        auto v = core::env_switch("DV_GPU_MIP_BOOST");
        if (!v) return 0u;
        std::uint32_t n = 0;
        for (char c : *v) {
            if (c < '0' || c > '9') return 0u;
            n = std::min<std::uint32_t>(n * 10 + static_cast<std::uint32_t>(c - '0'), 32);
        }
        return n;
    }();
    return boost;
}

std::uint32_t ktx_levels_to_drop(std::uint32_t w, std::uint32_t h, std::uint32_t first, std::uint32_t limit,
                                 std::uint32_t boost) {
    const std::uint32_t l = std::max(limit, 1u);
    std::uint32_t f = first;
    while (f < 32 && ((w >> f) > l || (h >> f) > l)) ++f;
    return f > boost ? f - boost : 0;
}

std::uint32_t ktx_levels_to_drop(std::uint32_t w, std::uint32_t h, std::uint32_t first, std::uint32_t limit) {
    return ktx_levels_to_drop(w, h, first, limit, gpu_mip_boost());
}

namespace {

struct KtxPlan {
    KtxFormatInfo info;
    std::uint32_t first_present = 0;
    bool reduced = false;  // created at the first present level's size
    std::uint32_t tex_w = 0;
    std::uint32_t tex_h = 0;
    std::uint32_t tex_levels = 0;
};

std::uint64_t level_len(const KtxFormatInfo& fi, std::uint32_t w, std::uint32_t h, std::uint32_t j) {
    const std::uint64_t wj = std::max(w >> j, 1u);
    const std::uint64_t hj = std::max(h >> j, 1u);
    return (wj + fi.block_width - 1) / fi.block_width * ((hj + fi.block_height - 1) / fi.block_height) * fi.block_bytes;
}

std::optional<KtxPlan> plan_ktx(const Ktx2Texture& ktx, std::uint32_t first) {
    auto info = ktx_format_info(ktx.vk_format);
    if (!info) return std::nullopt;
    const std::uint32_t n = static_cast<std::uint32_t>(ktx.levels.size());
    if (ktx.width == 0 || ktx.height == 0 || n == 0 || n > 32) return std::nullopt;
    first = std::min(first, n - 1);
    std::uint32_t i = first;
    while (i < n && !ktx.levels[i]) ++i;
    if (i >= n) return std::nullopt;
    for (std::uint32_t j = i; j < n; ++j)
        if (!ktx.levels[j]) return std::nullopt;
    KtxPlan p;
    p.info = *info;
    p.first_present = i;
    const std::uint32_t wi = std::max(ktx.width >> i, 1u);
    const std::uint32_t hi = std::max(ktx.height >> i, 1u);
    if (wi % info->block_width == 0 && hi % info->block_height == 0) {
        p.reduced = true;
        p.tex_w = wi;
        p.tex_h = hi;
        p.tex_levels = n - i;
    } else {
        p.tex_w = ktx.width;
        p.tex_h = ktx.height;
        p.tex_levels = n;
    }
    return p;
}

}  // namespace

std::optional<KtxGpuTexture> create_ktx_texture(gpu::Device& device, gpu::Queue& queue, const Ktx2Texture& ktx,
                                                std::uint32_t first, const std::string& label) {
    auto p = plan_ktx(ktx, first);
    if (!p) return std::nullopt;
    const std::uint32_t max = device.limits().max_texture_dimension_2d;
    if (p->tex_w > max || p->tex_h > max) return std::nullopt;
    // Every level is checked against its exact length before the texture exists.
    const std::uint32_t n = static_cast<std::uint32_t>(ktx.levels.size());
    for (std::uint32_t j = p->first_present; j < n; ++j)
        if (ktx.levels[j]->size() != level_len(p->info, ktx.width, ktx.height, j)) return std::nullopt;
    gpu::TextureDesc d;
    d.label = label;
    d.size = {p->tex_w, p->tex_h, 1};
    d.mip_level_count = p->tex_levels;
    d.format = p->info.format;
    d.usage = gpu::texture_usage::CopyDst | gpu::texture_usage::TextureBinding;
    device.push_error_scope(gpu::ErrorFilter::Validation);
    KtxGpuTexture out;
    out.texture = device.create_texture(d);
    for (std::uint32_t j = p->first_present; j < n; ++j) {
        const std::uint32_t wj = std::max(ktx.width >> j, 1u);
        const std::uint32_t hj = std::max(ktx.height >> j, 1u);
        const std::uint32_t bw = (wj + p->info.block_width - 1) / p->info.block_width;
        const std::uint32_t bh = (hj + p->info.block_height - 1) / p->info.block_height;
        const std::uint32_t level = p->reduced ? j - p->first_present : j;
        queue.write_texture({out.texture, level, 0, 0, 0}, *ktx.levels[j], {0, bw * p->info.block_bytes, bh},
                            {bw * p->info.block_width, bh * p->info.block_height, 1});
        out.bytes += ktx.levels[j]->size();
    }
    gpu::TextureViewDesc v;
    v.base_mip_level = p->reduced ? 0 : p->first_present;
    v.mip_level_count = n - p->first_present;
    out.view = device.create_view(out.texture, v);
    auto err = device.pop_error_scope();
    if (!err || *err || !out.texture->valid) return std::nullopt;
    return out;
}

bool ktx_levels_ready(const Ktx2Texture& ktx, std::uint32_t first, std::uint32_t limit) {
    auto p = plan_ktx(ktx, first);
    if (!p) return false;
    const std::uint32_t wi = std::max(ktx.width >> p->first_present, 1u);
    const std::uint32_t hi = std::max(ktx.height >> p->first_present, 1u);
    if (wi > limit || hi > limit) return false;
    for (std::uint32_t j = p->first_present; j < ktx.levels.size(); ++j)
        if (ktx.levels[j]->size() != level_len(p->info, ktx.width, ktx.height, j)) return false;
    return true;
}

}  // namespace dv::render
