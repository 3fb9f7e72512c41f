#include "dv-render/textures.hpp"

#include "dv-core/env.hpp"
#include "dv-core/log.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-core/thread.hpp"
#include "dv-data/overlay_index.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dv::render {

using namespace gpu;

namespace {

TextureFormat layout_format(std::uint8_t layout) {
    switch (layout) {
        case 1: return TextureFormat::Rgba8UnormSrgb;
        case 2: return TextureFormat::R8Unorm;
        case 3: return TextureFormat::Rg8Unorm;
        default: return TextureFormat::Rgba8Unorm;
    }
}

std::uint32_t layout_bpp(std::uint8_t layout) { return layout == 2 ? 1 : layout == 3 ? 2 : 4; }

}  // namespace

Texture create_texture_with_mips(Device& device, Queue& queue, const ImageData& image, const std::string& label) {
    core::CategoryScope memory(core::MemCategory::Textures);
    const std::uint32_t n = static_cast<std::uint32_t>(image.levels.size());
    const std::uint32_t max = device.limits().max_texture_dimension_2d;
    std::uint32_t i = 0;
    if (n >= 2)
        while (i < n - 1 && ((image.width >> i) > max || (image.height >> i) > max)) ++i;
    TextureDesc d;
    d.label = label;
    d.size = {std::max(image.width >> i, 1u), std::max(image.height >> i, 1u), 1};
    d.mip_level_count = std::max(n - i, 1u);
    d.format = layout_format(image.layout);
    d.usage = texture_usage::CopyDst | texture_usage::TextureBinding;
    Texture t = device.create_texture(d);
    const std::uint32_t bpp = layout_bpp(image.layout);
    for (std::uint32_t k = i; k < n; ++k) {
        const std::uint32_t w = std::max(d.size.width >> (k - i), 1u);
        const std::uint32_t h = std::max(d.size.height >> (k - i), 1u);
        queue.write_texture({t, k - i, 0, 0, 0}, image.levels[k], {0, w * bpp, h}, {w, h, 1});
    }
    return t;
}

namespace {

std::optional<ImageData> decode_entry(AssetSource& source, const data::TextureEntry& e, std::uint32_t level_drop,
                                      bool low_detail, bool mips) {
    if (!e.file) return std::nullopt;
    // The reduced file serves when levels are dropped and it is there; else the entry's own file.
    std::optional<Bytes> bytes;
    if ((level_drop > 0 || low_detail) && e.low_file) bytes = source.get("textures/" + *e.low_file);
    if (!bytes) bytes = source.get("textures/" + *e.file);
    if (!bytes) return std::nullopt;
    const std::uint8_t layout = e.colorSpace && *e.colorSpace == "srgb" ? 1 : 0;
    auto img = decode_texture_image(*bytes, layout, e.flipY, level_drop);
    if (!img) return std::nullopt;
    if (!mips) img->levels.resize(1);
    return std::move(*img);
}

}  // namespace

std::optional<ImageData> texture_request(const TextureLoadContext& ctx, const std::string& name, bool mips) {
    if (!ctx.table || !ctx.source) return std::nullopt;
    auto it = ctx.table->find(name);
    if (it == ctx.table->end()) return std::nullopt;
    return decode_entry(*ctx.source, it->second, ctx.level_drop, ctx.low_detail, mips);
}

std::optional<std::pair<std::string, data::TextureEntry>> entry_cloned(
    const std::map<std::string, data::TextureEntry>& table, const std::string& name) {
    auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return std::pair{it->first, it->second};
}

std::optional<TextureLoadRequest> follow_request(const std::map<std::string, data::TextureEntry>& table,
                                                 std::uint32_t level_drop, std::uint32_t size_limit, bool low_detail,
                                                 const std::string& name) {
    auto entry = entry_cloned(table, name);
    if (!entry) return std::nullopt;
    return TextureLoadRequest{name + "#follow", std::move(entry->second), level_drop, size_limit, 0xFFFFFFFFu,
                              low_detail};
}

std::optional<ImageData> decode_texture_file(AssetSource& source, const TextureLoadRequest& request) {
    core::CategoryScope memory(core::MemCategory::Textures);
    return decode_entry(source, request.entry, request.level_drop, request.low_detail, true);
}

void texture_decode_main(core::Receiver<TextureLoadRequest> jobs, core::Sender<TextureDecodeResult> results,
                         const TextureDecodeFn& decode) {
    while (auto job = jobs.recv()) {
        TextureDecodeResult out{job->key, std::nullopt};
        // One faulting file must not end the worker: it yields an empty result.
        try {
            out.image = decode(*job);
        } catch (...) {
            out.image.reset();
        }
        if (!results.send(std::move(out))) return;
    }
}

Result<TextureDecodeWorker> spawn_texture_decode(TextureDecodeFn decode) {
    auto [job_tx, job_rx] = core::channel<TextureLoadRequest>();
    auto [result_tx, result_rx] = core::channel<TextureDecodeResult>();
    auto body = [rx = std::make_shared<core::Receiver<TextureLoadRequest>>(std::move(job_rx)),
                 tx = std::make_shared<core::Sender<TextureDecodeResult>>(std::move(result_tx)),
                 fn = std::move(decode)]() mutable { texture_decode_main(std::move(*rx), std::move(*tx), fn); };
    auto thread = core::spawn_named("dv-texture-decode", std::move(body));
    if (!thread) return fail(std::move(thread.error()));
    return TextureDecodeWorker{std::move(job_tx), std::move(result_rx), std::move(*thread)};
}

Result<TextureDecodeWorker> spawn_texture_decode(std::shared_ptr<AssetSource> source) {
    return spawn_texture_decode([source = std::move(source)](const TextureLoadRequest& r) {
        return decode_texture_file(*source, r);
    });
}

std::vector<std::string> startup_texture_paths(const std::map<std::string, data::TextureEntry>& table,
                                               const std::vector<WorldAtlas>& atlases, std::uint8_t quality) {
    std::vector<std::string> names;
    for (const auto& [atlas_name, layer_name] : kWorldSlotPairs) {
        const auto atlas = std::find_if(atlases.begin(), atlases.end(),
                                        [&](const WorldAtlas& a) { return a.name == atlas_name; });
        if (atlas == atlases.end()) continue;
        const auto layer = atlas->layers.find(layer_name);
        if (layer != atlas->layers.end()) names.push_back(layer->second);
    }
    for (const char* n : {"landscape/crop", "landscape/soil", "landscape/flowers", "landscape/furrows-normal"})
        names.emplace_back(n);
    std::vector<std::string> paths;
    for (const auto& name : names) {
        const auto it = table.find(name);
        if (it == table.end() || !it->second.file) continue;
        const auto variant = data::texture_detail_file(it->second, quality < 2, quality == 0);
        std::string path = "textures/" + (variant ? variant->first : *it->second.file);
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
    }
    return paths;
}

std::optional<CachedTexture> upload_texture(const TextureLoadContext& ctx, Device& device, Queue& queue,
                                            const std::string& name, TextureRequest request) {
    core::CategoryScope memory(core::MemCategory::Textures);
    auto upload_image = [&](const ImageData& img) -> std::optional<CachedTexture> {
        CachedTexture c;
        c.texture = create_texture_with_mips(device, queue, img, name);
        if (!c.texture->valid) return std::nullopt;
        c.view = device.create_view(c.texture);
        c.width = c.texture->desc.size.width;
        c.height = c.texture->desc.size.height;
        c.levels = c.texture->desc.mip_level_count;
        c.format = c.texture->desc.format;
        std::uint64_t bytes = 0;
        for (const auto& l : img.levels) bytes += l.size();
        if (ctx.gpu_bytes) *ctx.gpu_bytes += bytes;
        if (ctx.cache) (*ctx.cache)[name] = c;
        if (ctx.table && ctx.source) release_texture_files(*ctx.source, *ctx.table, name);
        if (core::env_switch("DV_TEX_TRACE"))
            core::log_line("rgba texture " + name + ": " + std::to_string(c.width) + "x" + std::to_string(c.height));
        return c;
    };
    if (auto* img = std::get_if<ImageData>(&request)) return upload_image(*img);
    auto* k = std::get_if<KtxRequest>(&request);
    if (!k) return std::nullopt;
    auto made = create_ktx_texture(device, queue, k->ktx, k->first, name);
    if (!made) {
        auto img = texture_request(ctx, name, true);
        if (!img) return std::nullopt;
        return upload_image(*img);
    }
    if (ctx.source) ctx.source->release(k->path);
    CachedTexture c{made->texture, made->view, made->texture->desc.size.width, made->texture->desc.size.height,
                    made->texture->desc.mip_level_count, made->texture->desc.format};
    // Read at every upload, as a developer toggles it while a world runs.
    if (core::env_switch("DV_TEX_TRACE")) {
        char kb[32];
        std::snprintf(kb, sizeof kb, "%.0f", static_cast<double>(made->bytes) / 1024.0);
        std::fprintf(stderr, "gpu texture %s: %s %ux%u %s KB\n", name.c_str(),
                     ctx.pack ? gpu_format_name(ctx.pack->format).c_str() : "", c.width, c.height, kb);
    }
    if (ctx.gpu_bytes) *ctx.gpu_bytes += made->bytes;
    if (ctx.cache) (*ctx.cache)[name] = c;
    return c;
}

bool texture_head_suffices(const TextureLoadContext& ctx, const std::string& path) {
    if (!ctx.pack) return false;
    return ctx.pack->has_head_for(path, ctx.level_drop, ctx.size_limit).has_value();
}

Buffer create_buffer_tracked(Device& device, const std::string& label, std::span<const std::uint8_t> contents,
                             std::uint32_t usage) {
    core::CategoryScope memory(core::MemCategory::RenderGpuHost);
    return device.create_buffer_init(label, usage, contents);
}

TextureView load_coarse_paint(Device& device, Queue& queue) {
    ImageData img;
    img.width = img.height = 1;
    img.levels.push_back({0, 0, 0, 0});
    return device.create_view(create_texture_with_mips(device, queue, img, "no coarse paint"));
}

std::optional<PaintImage> pick_paint_image(const std::vector<data::PaintedMask>& images, std::string_view kind,
                                           bool finest) {
    std::vector<const data::PaintedMask*> c;
    for (const auto& m : images)
        if (m.name == kind || m.id == kind) c.push_back(&m);
    if (c.empty()) return std::nullopt;
    auto area = [](const data::PaintedMask* m) { return (m->bounds[2] - m->bounds[0]) * (m->bounds[3] - m->bounds[1]); };
    std::stable_sort(c.begin(), c.end(), [&](auto* a, auto* b) {
        const double x = area(a), y = area(b);
        return std::strong_order(x, y) < 0;  // the total order of doubles
    });
    const data::PaintedMask* m = finest ? c.front() : c.back();
    return PaintImage{m->id,
                      {static_cast<float>(m->bounds[0]), static_cast<float>(m->bounds[1]),
                       static_cast<float>(m->bounds[2] - m->bounds[0]), static_cast<float>(m->bounds[3] - m->bounds[1])}};
}

std::string texture_description(const std::optional<std::vector<std::vector<std::uint8_t>>>& levels, std::uint32_t side) {
    if (!levels) return "missing";
    return std::to_string(side) + "x" + std::to_string(side) + " " + std::to_string(levels->size()) + " levels";
}

void release_texture_files(AssetSource& source, const std::map<std::string, data::TextureEntry>& table,
                           const std::string& name) {
    auto it = table.find(name);
    if (it == table.end() || !it->second.file) return;
    source.release("textures/" + *it->second.file);
    if (it->second.low_file) source.release("textures/" + *it->second.low_file);
    if (it->second.phone_file) source.release("textures/" + *it->second.phone_file);
}

Result<std::vector<std::vector<std::uint8_t>>> read_paint_ktx_levels(std::span<const std::uint8_t> bytes,
                                                                     std::uint32_t skip, TextureFormat expected,
                                                                     std::uint32_t side) {
    auto ktx = parse_ktx2(bytes);
    if (!ktx) return fail(ktx.error());
    auto info = ktx_format_info(ktx->vk_format);
    if (!info) return fail("unknown vk format " + std::to_string(ktx->vk_format));
    if (info->format != expected) return fail(format_name(info->format) + ", not " + format_name(expected));
    if (ktx->width != ktx->height || std::max(ktx->width >> std::min(skip, 31u), 1u) != side)
        return fail(std::to_string(ktx->width) + "x" + std::to_string(ktx->height) + " with " + std::to_string(skip) +
                    " levels dropped is not " + std::to_string(side));
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = skip; i < ktx->levels.size(); ++i) {
        if (!ktx->levels[i]) return fail("level " + std::to_string(i) + " missing (a partial file)");
        out.push_back(std::move(*ktx->levels[i]));
    }
    return out;
}

}  // namespace dv::render
