#include "dv-render/renderer.hpp"

#include "dv-core/env.hpp"
#include "dv-core/json_read.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-core/num.hpp"
#include "dv-core/prof.hpp"
#include "dv-data/gz.hpp"
#include "dv-data/indexes.hpp"
#include "dv-render/helpers.hpp"
#include "dv-render/images.hpp"
#include "dv-render/shaders.hpp"
#include "dv-render/switches.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace dv::render {

using namespace gpu;

namespace {

class PhaseClock {
public:
    explicit PhaseClock(std::map<std::string, double>& out) : out_(out) {}
    void end(const char* name) {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - start_).count();
        core::prof_record_spike(name, ms);
        out_[name] = ms;
        start_ = now;
    }

private:
    std::map<std::string, double>& out_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

GpuTexture texture_from_levels(Device& dev, Queue& q, const std::string& label, std::uint32_t w, std::uint32_t h,
                               std::uint32_t layers, const std::vector<std::vector<std::vector<std::uint8_t>>>& images,
                               TextureFormat format, ViewDimension view) {
    // images[layer][level], tightly packed RGBA8 (or the format's texel size).
    TextureDesc d;
    d.label = label;
    d.size = {w, h, layers};
    d.mip_level_count = static_cast<std::uint32_t>(images.empty() ? 1 : images[0].size());
    d.format = format;
    d.usage = texture_usage::TextureBinding | texture_usage::CopyDst;
    GpuTexture t;
    t.texture = dev.create_texture(d);
    const std::uint32_t texel = format_info(format).block_bytes;
    for (std::uint32_t l = 0; l < layers && l < images.size(); ++l)
        for (std::uint32_t m = 0; m < images[l].size(); ++m) {
            const std::uint32_t lw = std::max(w >> m, 1u), lh = std::max(h >> m, 1u);
            q.write_texture({t.texture, m, 0, 0, l}, images[l][m], {0, lw * texel, lh}, {lw, lh, 1});
            t.bytes += images[l][m].size();
        }
    TextureViewDesc v;
    v.dimension = view;
    t.view = dev.create_view(t.texture, v);
    return t;
}

GpuTexture solid_texture(Device& dev, Queue& q, const std::string& label, std::uint32_t side,
                         std::array<std::uint8_t, 4> rgba, bool mips, TextureFormat format = TextureFormat::Rgba8Unorm) {
    std::vector<std::uint8_t> px(std::size_t{side} * side * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = rgba[i % 4];
    auto levels = mips ? build_mip_chain(side, side, std::move(px), 4) : std::vector<std::vector<std::uint8_t>>{std::move(px)};
    return texture_from_levels(dev, q, label, side, side, 1, {levels}, format, ViewDimension::D2);
}

GpuTexture blank_texture(Device& dev, const std::string& label, std::uint32_t w, std::uint32_t h, std::uint32_t layers,
                         TextureFormat format, std::uint32_t usage, ViewDimension view, std::uint32_t mips = 1,
                         std::uint32_t samples = 1) {
    TextureDesc d;
    d.label = label;
    d.size = {w, h, layers};
    d.format = format;
    d.usage = usage;
    d.mip_level_count = mips;
    d.sample_count = samples;
    GpuTexture t;
    t.texture = dev.create_texture(d);
    TextureViewDesc v;
    v.dimension = view;
    t.view = dev.create_view(t.texture, v);
    return t;
}

Buffer zero_buffer(Device& dev, const std::string& label, std::uint64_t size, std::uint32_t usage) {
    return dev.create_buffer_init(label, usage, std::vector<std::uint8_t>(size, 0));
}

float settings_f32(const data::OptF64& v, float current) { return v ? static_cast<float>(*v) : current; }

}  // namespace

Renderer::~Renderer() {
    // The compiler thread's one send goes nowhere once the renderer is gone; it ends by itself.
    if (spec && spec->thread.joinable()) spec->thread.join();
}

TextureLoadContext Renderer::texture_context() {
    TextureLoadContext c;
    c.table = &world.textures;
    c.source = source.get();
    c.cache = &texture_cache;
    c.gpu_bytes = &gpu_bytes;
    c.pack = pack ? &*pack : nullptr;
    c.level_drop = std::max<std::uint32_t>(settings.texture_level_drop, low_detail ? 1 : 0);
    c.size_limit = settings.texture_size_limit;
    c.low_detail = low_detail;
    return c;
}

void Renderer::poll_spec_pipelines() { render::poll_spec_pipelines(spec, variant_table); }

std::vector<bool> Renderer::mark_used_assets(std::span<const std::string> candidates) const {
    std::vector<bool> out(candidates.size(), false);
    if (candidates.empty()) return out;
    auto mark = [&](const std::string& path) {
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (candidates[i] == path) out[i] = true;
    };
    const bool gpu_paths = pack && std::any_of(candidates.begin(), candidates.end(),
                                               [&](const std::string& p) { return p.starts_with(pack->base); });
    for (const BankMaterial& m : bank) {
        if (!m.bind_group) continue;
        for (const auto& name : {m.desc.map, m.desc.normal}) {
            if (!name) continue;
            auto it = world.textures.find(*name);
            if (it == world.textures.end()) continue;
            const data::TextureEntry& e = it->second;
            if (e.file) mark("textures/" + *e.file);
            if (e.low_file) mark("textures/" + *e.low_file);
            if (e.phone_file) mark("textures/" + *e.phone_file);
            if (gpu_paths)
                if (auto path = pack->file_path(*name, pack->format)) mark(*path);
        }
    }
    return out;
}

std::optional<CachedTexture> Renderer::load_texture_cached(const std::string& name) {
    if (auto it = texture_cache.find(name); it != texture_cache.end()) return it->second;
    TextureLoadContext ctx = texture_context();
    TextureRequest request;
    if (pack && may_use_ktx2("textures/" + name, "")) {
        if (auto path = pack->file_path(name, pack->format)) {
            if (auto bytes = source->get(*path)) {
                if (auto ktx = parse_ktx2(*bytes)) {
                    const auto entry = pack->entry(name, pack->format);
                    const std::uint32_t first =
                        entry ? ktx_levels_to_drop(entry->width, entry->height, ctx.level_drop, ctx.size_limit) : 0;
                    request = KtxRequest{std::move(*ktx), first, *path};
                }
            }
        }
    }
    if (std::holds_alternative<std::monostate>(request)) {
        auto img = texture_request(ctx, name, true);
        if (!img) return std::nullopt;
        request = std::move(*img);
    }
    return upload_texture(ctx, device, queue, name, std::move(request));
}

bool Renderer::material_textures_ready(std::size_t index) {
    if (index >= bank.size()) return true;
    const MaterialDesc& m = bank[index].desc;
    std::vector<std::string> names;
    if (m.map) names.push_back(*m.map);
    if (m.normal && m.kind != static_cast<std::uint32_t>(MaterialKind::Crops)) names.push_back(*m.normal);
    bool ready = true;
    for (const std::string& name : names) {
        if (texture_cache.contains(name)) continue;
        auto it = world.textures.find(name);
        if (it == world.textures.end() || !it->second.file) continue;
        if (pack && may_use_ktx2(name, *it->second.file)) {
            if (auto path = pack->file_path(name, pack->format)) {
                if (source->contains(*path)) continue;
                if (!source->is_listed_again(*path)) {
                    (void)source->get(*path);
                    ready = false;
                    continue;
                }
            }
        }
        const std::string plain = "textures/" + *it->second.file;
        if (source->contains(plain)) continue;
        if (!source->is_listed(plain)) {
            (void)source->get(plain);
            ready = false;
        }
        // Known missing: the material uses its fallback.
    }
    return ready;
}

void Renderer::ensure_material(std::size_t index) {
    if (index >= bank.size() || bank[index].bind_group) return;
    BankMaterial& m = bank[index];
    const auto kind = static_cast<MaterialKind>(m.desc.kind);
    gpu::TextureView first = white.view;
    gpu::TextureView second = flat_normal.view;
    if (kind == MaterialKind::WallAtlas || kind == MaterialKind::RoofAtlas) {
        first = masonry_bricks.view;
        second = masonry_weather.view;
    } else {
        if (m.desc.map)
            if (auto t = load_texture_cached(*m.desc.map)) first = t->view;
        if (kind == MaterialKind::Crops) second = crop_detail.view;
        else if (m.desc.normal)
            if (auto t = load_texture_cached(*m.desc.normal)) second = t->view;
    }
    m.bind_group = make_material_bind_group(device, material_layout, m.buffer, m.params_offset, first, second,
                                            repeat_sampler);
    ++material_bind_groups;
}

void Renderer::install_texture(const std::string& name, TextureRequest request) {
    auto* image = std::get_if<ImageData>(&request);
    if (name.ends_with("#mosaic")) {
        if (!water_mosaic || !image || image->levels.empty()) return;
        ImageData rgba = std::move(*image).into_rgba8();
        water_mosaic->offer_texture(name, std::move(rgba.levels[0]));
        return;
    }
    if (name.ends_with("#follow")) {
        if (!follow) return;
        std::optional<ImageData> decoded;
        if (image) decoded = std::move(*image);
        follow->offer_image(name.substr(0, name.size() - 7), std::move(decoded));
    }
}

std::vector<std::string> vehicle_textures_missing(const Renderer& renderer, std::span<const VehiclePartRef> parts) {
    std::vector<std::string> out;
    auto want = [&](const std::optional<std::string>& name) {
        if (!name || renderer.texture_resident(*name)) return;
        if (std::find(out.begin(), out.end(), *name) == out.end()) out.push_back(*name);
    };
    for (const VehiclePartRef& part : parts) {
        if (part.draw_state == 2 || part.material >= renderer.bank.size()) continue;
        const BankMaterial& m = renderer.bank[part.material];
        if (m.bind_group) continue;
        want(m.desc.map);
        if (m.desc.kind != 8) want(m.desc.normal);
    }
    return out;
}

Result<std::unique_ptr<Renderer>> Renderer::create(Device device, Queue queue, OutputDesc output, std::uint32_t width,
                                                   std::uint32_t height, std::shared_ptr<AssetSource> source,
                                                   RenderSettings& settings) {
    core::CategoryScope memory(core::MemCategory::RenderGpuHost);
    std::unique_ptr<Renderer> r(new Renderer());
    r->device = device;
    r->queue = queue;
    r->output = output;
    r->width = std::max(width, 1u);
    r->height = std::max(height, 1u);
    r->source = source;
    PhaseClock clock(r->phase_ms);
    Device& dev = r->device;
    Queue& q = r->queue;
    AssetSource& src = *source;

    // ---- rn.index ------------------------------------------------------------------------------
    auto index_bytes = src.get("index.json");
    if (!index_bytes) return fail("index.json missing");
    {
        core::CategoryScope idx(core::MemCategory::Index);
        auto index = read_baked_index(*index_bytes);
        if (!index) return fail(index.error());
        r->index = std::move(*index);
    }
    const std::optional<data::TierBudget>& tier = settings.phone ? r->index.stream.phone : r->index.stream.desktop;
    if (tier) {
        settings.load_radius = settings_f32(tier->load_radius, settings.load_radius);
        settings.drop_radius = settings_f32(tier->drop_radius, settings.drop_radius);
        settings.far_distance = settings_f32(tier->far_distance, settings.far_distance);
        settings.first_ring = settings_f32(tier->first_ring, settings.first_ring);
        settings.tree_near = settings_f32(tier->tree_near, settings.tree_near);
        settings.tree_far = settings_f32(tier->tree_far, settings.tree_far);
        settings.detail_far = settings_f32(tier->detail_far, settings.detail_far);
        settings.terrain_far = settings_f32(tier->terrain_far, settings.terrain_far);
        if (tier->residency_mb) settings.residency_budget = data::residency_bytes(*tier->residency_mb);
    }
    r->settings = settings;
    if (settings.phone && r->index.render_chunks) {
        for (auto& c : r->index.chunks) r->phone_full_chunks[c.key] = c;
        r->index.chunks = std::move(*r->index.render_chunks);
    }
    r->index.render_chunks.reset();
    auto decode_doc = [](const std::vector<std::uint8_t>& bytes) -> Result<data::WorldPack> {
        auto plain = data::maybe_gunzip(bytes);
        if (!plain) return fail(plain.error().text);
        return data::decode_world_document(plain->bytes());
    };
    auto world_bytes = src.get(r->index.world);
    if (!world_bytes) return fail("world document missing");
    {
        auto world = decode_doc(*world_bytes);
        if (!world) return fail(world.error());
        r->world = std::move(*world);
    }
    if (auto fleet_bytes = src.get("fleet-world.dvb.gz")) {
        auto fleet_world = decode_doc(*fleet_bytes);
        if (!fleet_world) return fail(fleet_world.error());
        auto idx_bytes = load_fleet_index(src.get("vehicles/index.json"));
        if (!idx_bytes) return fail(idx_bytes.error());
        auto vidx = parse_vehicle_index(*idx_bytes);
        if (!vidx) return fail(vidx.error());
        r->fleet = Fleet{std::move(*fleet_world), std::move(*vidx)};
    }
    for (const data::Material& m : r->world.materials) r->materials.push_back(material_from_world(m));
    r->car_materials = car_material_indices(r->materials);
    // The default material is the first one: a world without materials has none to give.
    if (r->materials.empty()) return fail("world document has no materials");
    clock.end("rn.index");

    // ---- rn.layouts ----------------------------------------------------------------------------
    r->low_detail = settings.phone || settings.quality_level == 0;
    dev.push_error_scope(ErrorFilter::Validation);
    r->frame_layout = dev.create_bind_group_layout(frame_layout_desc());
    r->material_layout = dev.create_bind_group_layout(material_layout_desc());
    r->world_layout = dev.create_bind_group_layout(world_layout_desc());
    r->sample_count = msaa_sample_count(settings.msaa_mode, settings.phone, dev.adapter_info());
    const std::uint16_t aniso = r->low_detail ? 8 : 16;
    SamplerDesc repeat;
    repeat.address_u = repeat.address_v = AddressMode::Repeat;
    repeat.mag_filter = repeat.min_filter = repeat.mipmap_filter = FilterMode::Linear;
    repeat.max_anisotropy = aniso;
    r->repeat_sampler = dev.create_sampler(repeat);
    SamplerDesc clamp = repeat;
    clamp.address_u = clamp.address_v = AddressMode::ClampToEdge;
    r->clamp_sampler = dev.create_sampler(clamp);
    clock.end("rn.layouts");

    // ---- rn.globals ----------------------------------------------------------------------------
    const std::uint8_t choice = settings.compression;
    r->pack = GpuTexturePack::load(src, dev.features(), choice);
    if (r->pack) r->pack->set_tier_from_limit(settings.texture_size_limit, r->low_detail);
    r->white = solid_texture(dev, q, "white", 1, {255, 255, 255, 255}, false);
    r->flat_normal = solid_texture(dev, q, "flat normal", 1, {128, 128, 255, 255}, false);
    for (auto& slot : r->world_slots) slot = r->white.view;  // atlases arrive with their textures
    {
        const std::uint32_t side = (r->low_detail ? 128u : 256u) * 4u;
        std::vector<std::vector<std::vector<std::uint8_t>>> layers;
        for (std::uint8_t grey : {96, 160}) {
            std::vector<std::uint8_t> px(std::size_t{side} * side * 4, grey);
            layers.push_back(build_mip_chain(side, side, std::move(px), 4));
        }
        r->leaf_atlas = texture_from_levels(dev, q, "tree + window interior atlas", side, side, 2, layers,
                                            TextureFormat::Rgba8Unorm, ViewDimension::D2Array);
        r->gpu_bytes += r->leaf_atlas.bytes;
    }
    clock.end("rn.globals");

    // ---- rn.paint ------------------------------------------------------------------------------
    if (settings.national) {
        const GpuTexFormat fam = choose_gpu_format(dev.features(), choice);
        auto bytes = src.get("paint-gpu.json");
        std::optional<std::span<const std::uint8_t>> view;
        if (bytes) view = std::span<const std::uint8_t>(*bytes);
        r->paint_manifest = read_paint_gpu_manifest(view, fam, {});
        switch (r->paint_manifest->format) {
            case 0: r->paint_format = TextureFormat::Astc4x4Unorm; break;
            case 1: r->paint_format = TextureFormat::Bc7RgbaUnorm; break;
            case 2: r->paint_format = TextureFormat::Etc2Rgba8Unorm; break;
            default: r->paint_format = TextureFormat::Rgba8Unorm; break;
        }
        r->coarse_rect = {-1000000.0f, -1000000.0f, 2000000.0f, 2000000.0f};
        r->tint_coarse = load_coarse_paint(dev, q);
        r->mask_coarse = r->tint_coarse;
    } else {
        r->tint_coarse = r->white.view;
        r->mask_coarse = r->white.view;
    }
    r->tint_fine = r->white.view;
    r->mask_fine = r->white.view;
    if (auto fine = pick_paint_image(r->world.painted, "water-mask", true)) r->fine_rect = fine->rect;
    if (!settings.national)
        if (auto coarse = pick_paint_image(r->world.painted, "water-mask", false)) r->coarse_rect = coarse->rect;
    if (settings.national) {
        r->water_mosaic = create_water_mosaic_pass(dev, q);
        r->mask_coarse = r->water_mosaic->view;
    }
    clock.end("rn.paint");

    // ---- rn.detail_masonry ---------------------------------------------------------------------
    {
        const std::uint32_t cell = r->low_detail ? 256 : 512;
        {
            // Four detail pictures in a 2 x 2 grid; a missing one leaves its cell at 128.
            const std::uint32_t side = cell * 2;
            std::vector<std::uint8_t> atlas(std::size_t{side} * side * 4, 128);
            TextureLoadContext ctx = r->texture_context();
            const char* names[4] = {"landscape/crop", "landscape/soil", "landscape/flowers", "landscape/furrows-normal"};
            for (std::uint32_t i = 0; i < 4; ++i) {
                auto img = texture_request(ctx, names[i], false);
                if (!img) continue;
                ImageData rgba = std::move(*img).into_rgba8();
                blit_scaled(atlas, side, (i % 2) * cell, (i / 2) * cell, cell, rgba.width, rgba.height, rgba.levels[0]);
            }
            auto levels = build_mip_chain(side, side, std::move(atlas), 4);
            r->crop_detail = texture_from_levels(dev, q, "crop detail", side, side, 1, {levels}, TextureFormat::Rgba8Unorm,
                                                 ViewDimension::D2);
        }
        r->masonry_bricks = solid_texture(dev, q, "masonry bricks", r->low_detail ? 512 : 1024, {150, 80, 60, 255}, true);
        r->masonry_weather = solid_texture(dev, q, "masonry weather", 256, {128, 128, 128, 255}, true);
        r->gpu_bytes += r->crop_detail.bytes + r->masonry_bricks.bytes + r->masonry_weather.bytes;
        r->style_table.fill({3.0f, 2.9f, 0.15f, 0.0f});
    }
    clock.end("rn.detail_masonry");

    // ---- rn.shadow_env -------------------------------------------------------------------------
    {
        // The layer count follows the phone flag, as the shadow pass that fills them decides.
        const bool phone_far = core::env_switch("DV_PHONE_FAR_SHADOW") == std::optional<std::string>("1");
        r->far_cascades = !settings.phone || phone_far;
        const std::uint32_t layers = 3 + (r->far_cascades ? 1 : 0) + (settings.phone ? 0 : 1);
        const std::uint32_t side = settings.shadow_map_size;
        r->sun_shadow = blank_texture(dev, "sun shadow", side, side, layers, TextureFormat::Depth32Float,
                                      texture_usage::TextureBinding | texture_usage::RenderAttachment,
                                      ViewDimension::D2Array);
        r->shadow_array_view = r->sun_shadow.view;
        for (std::uint32_t l = 0; l < (r->far_cascades ? 2u : 1u); ++l) {
            TextureViewDesc v;
            v.dimension = ViewDimension::D2;
            v.base_array_layer = l;
            v.array_layer_count = 1;
            r->shadow_layer_views.push_back(dev.create_view(r->sun_shadow.texture, v));
        }
        SamplerDesc cmp;
        cmp.mag_filter = cmp.min_filter = FilterMode::Linear;
        cmp.mipmap_filter = FilterMode::Nearest;
        cmp.compare = CompareFunction::LessEqual;
        r->shadow_sampler = dev.create_sampler(cmp);
        r->shadow_dummy = blank_texture(dev, "shadow dummy", 1, 1, 1, TextureFormat::Depth32Float,
                                        texture_usage::TextureBinding, ViewDimension::D2Array);
        r->shadow_dummy_view = r->shadow_dummy.view;
        r->shadow_scroll = create_shadow_scroll_pass(dev, r->sun_shadow.texture, side, r->far_cascades, !settings.phone);
        static constexpr std::uint32_t kEnvSizes[4] = {64, 128, 128, 256};
        const std::uint32_t env = r->low_detail ? 64 : kEnvSizes[std::min<std::uint8_t>(settings.quality_level, 3)];
        r->env = create_env_filter_pass(dev, q, env);
        r->env_cube_view = r->env->cube_view;
        r->env_dummy_view = r->env->dummy_view;
        r->rut_cells = zero_buffer(dev, "rut cells", 256 * 256 / 4 * 4, buffer_usage::Storage | buffer_usage::CopyDst);
        r->refl_probe = zero_buffer(dev, "car reflection probe", 16 * 3, buffer_usage::Storage | buffer_usage::CopyDst);
        r->pool_cells = zero_buffer(dev, "lamp pools", 64 * 64 * 4, buffer_usage::Storage | buffer_usage::CopyDst);
        r->cloud_shade = zero_buffer(dev, "cloud shade", 64 * 64 * 4, buffer_usage::Storage | buffer_usage::CopyDst);
        const std::uint32_t u = texture_usage::TextureBinding | texture_usage::CopyDst;
        r->grass_height = blank_texture(dev, "grass height", 128, 128, 1, TextureFormat::R32Float, u, ViewDimension::D2);
        r->grass_mask = blank_texture(dev, "grass blocked", 128, 128, 1, TextureFormat::R32Float, u, ViewDimension::D2);
        r->crop_patch = blank_texture(dev, "crop patch", 256, 256, 1, TextureFormat::Rgba8Uint, u, ViewDimension::D2);
        r->crop_height = blank_texture(dev, "crop height", 256, 256, 1, TextureFormat::R32Float, u, ViewDimension::D2);
        r->crop_params = blank_texture(dev, "crop params", 64, 6, 1, TextureFormat::Rgba32Float, u, ViewDimension::D2);
        r->sky_panorama = blank_texture(dev, "sky panorama", 2048, 512, 1, TextureFormat::Rgba16Float,
                                        texture_usage::RenderAttachment | texture_usage::TextureBinding | texture_usage::CopyDst,
                                        ViewDimension::D2);
        auto world_group = [&](const char* label, const TextureView& shadow, const TextureView& env,
                               const TextureView& facade) {
            auto view = [](std::uint32_t b, const TextureView& v) { return BindGroupEntry{b, nullptr, 0, std::nullopt, v, nullptr}; };
            auto buf = [](std::uint32_t b, const Buffer& x) { return BindGroupEntry{b, x, 0, std::nullopt, nullptr, nullptr}; };
            auto smp = [](std::uint32_t b, const Sampler& s) { return BindGroupEntry{b, nullptr, 0, std::nullopt, nullptr, s}; };
            return dev.create_bind_group(
                {label,
                 r->world_layout,
                 {view(0, shadow), smp(1, r->shadow_sampler), view(2, facade), view(3, r->world_slots[1]),
                  view(4, r->world_slots[2]), view(5, r->world_slots[3]), view(6, r->leaf_atlas.view),
                  view(7, r->world_slots[5]), view(9, r->tint_fine), view(10, r->mask_fine), view(11, r->tint_coarse),
                  view(12, r->mask_coarse), view(13, r->world_slots[6]), smp(14, r->clamp_sampler),
                  view(15, r->world_slots[7]), view(16, env), view(17, r->grass_height.view), view(18, r->grass_mask.view),
                  buf(19, r->rut_cells), buf(20, r->refl_probe), view(21, r->crop_patch.view),
                  view(22, r->crop_height.view), view(23, r->crop_params.view), buf(24, r->pool_cells),
                  buf(25, r->cloud_shade)}});
        };
        r->world_textures[0] = world_group("world textures", r->shadow_array_view, r->env_cube_view, r->world_slots[0]);
        r->world_textures[1] = world_group("world textures (shadow pass)", r->shadow_dummy_view, r->env_dummy_view, r->world_slots[0]);
        r->world_textures[2] = world_group("world textures (environment pass)", r->shadow_dummy_view, r->env_dummy_view, r->world_slots[0]);
        r->world_textures[3] = world_group("world textures (sky panorama)", r->shadow_dummy_view, r->env_dummy_view, r->sky_panorama.view);
        r->frame_buffer = zero_buffer(dev, "frame", 4816, buffer_usage::Uniform | buffer_usage::CopyDst);
        r->zero_chunk_offset = zero_buffer(dev, "zero chunk offset", 16, buffer_usage::Uniform);
        r->sky_instance = zero_buffer(dev, "sky instance", 80, buffer_usage::Storage);
        r->sky_group = dev.create_bind_group({"sky",
                                              r->frame_layout,
                                              {{0, r->frame_buffer, 0, std::nullopt, nullptr, nullptr},
                                               {1, r->sky_instance, 0, std::nullopt, nullptr, nullptr},
                                               {2, r->zero_chunk_offset, 0, std::nullopt, nullptr, nullptr}}});
    }
    clock.end("rn.shadow_env");

    // ---- rn.materials --------------------------------------------------------------------------
    {
        r->default_material = dev.create_buffer_init("default material", buffer_usage::Uniform | buffer_usage::CopyDst,
                                                     params_bytes(r->materials[0].params));
        r->default_material_group = make_material_bind_group(dev, r->material_layout, r->default_material, 0,
                                                             r->white.view, r->flat_normal.view, r->repeat_sampler);
        const std::uint64_t stride = material_stride(dev.limits());
        std::vector<std::uint8_t> bank(r->materials.size() * stride, 0);
        for (std::size_t k = 0; k < r->materials.size(); ++k) {
            const auto p = params_bytes(r->materials[k].params);
            std::memcpy(bank.data() + k * stride, p.data(), p.size());
        }
        r->material_bank = dev.create_buffer_init("material bank", buffer_usage::Uniform | buffer_usage::CopyDst, bank);
        for (std::size_t k = 0; k < r->materials.size(); ++k)
            r->bank.push_back({r->materials[k], r->material_bank, nullptr, k * stride});
    }
    clock.end("rn.materials");

    // ---- rn.pipelines --------------------------------------------------------------------------
    {
        const auto cache = shared_pipeline_cache(dev).value_or(nullptr);
        r->world_module = dev.create_shader_module({"world", world_source_car(settings.phone)});
        r->world_pipeline_layout =
            dev.create_pipeline_layout({"world", {r->frame_layout, r->material_layout, r->world_layout}});
        WorldPipelineContext ctx{r->world_pipeline_layout, r->sample_count, cache};
        for (const auto& b : builtin_pipelines()) {
            if (b.motion_layout) continue;
            r->builtin[b.label] = dev.create_render_pipeline(
                builtin_pipeline_desc(b, r->world_pipeline_layout, r->world_module, r->sample_count, cache));
        }
        r->base_pipelines = create_world_pipelines(dev, ctx, r->world_module);
        const bool desk_variants = !settings.phone && trick_enabled("desk_variants");
        std::vector<PlanMaterial> plan_materials;
        for (const MaterialDesc& m : r->materials)
            plan_materials.push_back({m.flags[0] != 0, m.texture.value_or(""), variant_group_of(m), m.flags[2] != 0});
        r->variant_plan = make_variant_plan(plan_materials, settings.phone, desk_variants,
                                            desk_variants && trick_enabled("solid_walls"), r->sample_count);
        if (!settings.phone) {
            r->vehicle_module = dev.create_shader_module({"world (vehicles)", vehicle_world_source()});
            r->vehicle_pipelines = std::array<RenderPipeline, 2>{
                dev.create_render_pipeline(world_pipeline_desc(ctx, 0, 0, r->vehicle_module)),
                dev.create_render_pipeline(world_pipeline_desc(ctx, 0, 1, r->vehicle_module))};
            if (trick_enabled("car_lean")) {
                r->lean_module = dev.create_shader_module({"world (vehicles, lean)", world_source_for(388, false, true, true)});
                r->lean_vehicle_pipelines = std::array<RenderPipeline, 2>{
                    dev.create_render_pipeline(world_pipeline_desc(ctx, 0, 0, r->lean_module)),
                    dev.create_render_pipeline(world_pipeline_desc(ctx, 0, 1, r->lean_module))};
            }
        }
        r->tree_module = dev.create_shader_module({"world trees", tree_source()});
        r->motion_layout = dev.create_bind_group_layout(motion_layout_desc());
        r->motion_pipeline_layout = dev.create_pipeline_layout({"motion", {r->motion_layout}});
        for (const auto& b : builtin_pipelines())
            if (b.motion_layout)
                r->builtin[b.label] = dev.create_render_pipeline(
                    builtin_pipeline_desc(b, r->motion_pipeline_layout, r->world_module, r->sample_count, cache));
    }
    clock.end("rn.pipelines");

    // ---- rn.shared -----------------------------------------------------------------------------
    {
        auto scope = dev.pop_error_scope();
        if (scope && *scope) return fail("graphics initialisation: " + (*scope)->message);
    }
    clock.end("rn.shared");

    // ---- rn.hud_post ---------------------------------------------------------------------------
    r->post = create_post_chain(dev, q, output.format, static_cast<std::uint8_t>(std::min<std::uint32_t>(output.mode, 3)));
    r->upscale = create_upscale_pass(dev, output.format);
    clock.end("rn.hud_post");

    // ---- rn.finish -----------------------------------------------------------------------------
    {
        std::uint32_t usage = texture_usage::RenderAttachment | texture_usage::TextureBinding;
        if (void_probe()) usage |= texture_usage::CopySrc;
        r->depth = blank_texture(dev, "depth", r->width, r->height, 1, TextureFormat::Depth32Float, usage,
                                 ViewDimension::D2, 1, r->sample_count);
        r->render_width = r->width;
        r->render_height = r->height;
        r->targets_exist = true;
        r->effective_detail_far = settings.detail_far;
        r->effective_tree_far = settings.tree_far;
        r->effective_tree_near = settings.tree_near;
        r->effective_distance_a = settings.distance_a;
        r->effective_distance_b = settings.distance_b;
        r->effective_density = settings.density;
        const bool skip_cuts = should_skip_pass("cuts");
        if (auto look = look_text(src.get("look.json"))) {
            if (auto j = core::parse_json(*look); j && j->is_object()) r->look = std::move(*j);
        }
        r->water_sheet = water_sheet_enabled(true, water_sheet_material(r->materials, {}));
        r->spec = spawn_spec_pipelines(dev, r->world_pipeline_layout, r->variant_plan, skip_cuts);
    }
    clock.end("rn.finish");
    return r;
}

}  // namespace dv::render
