#include "dv-render/renderer.hpp"

#include "dv-core/env.hpp"
#include "dv-gpu/headless.hpp"
#include "testkit/render_content.hpp"
#include "testkit/texture_files.hpp"

#include <gtest/gtest.h>

namespace dv::render {
namespace {

struct Built {
    gpu::Instance instance;
    gpu::Device device;
    Result<std::unique_ptr<Renderer>> renderer;
    std::shared_ptr<std::vector<std::string>> uncaptured;
};

std::shared_ptr<AssetSource> source_of(const std::map<std::string, std::vector<std::uint8_t>>& files) {
    AssetStore store;
    for (const auto& [path, bytes] : files) store.put(path, bytes);
    return std::make_shared<StoreAssetSource>(store);
}

Built build(const testkit::RenderContentOptions& content, RenderSettings& settings,
            gpu::HeadlessAdapter adapter = gpu::default_headless_adapter(), std::uint32_t w = 640, std::uint32_t h = 360) {
    gpu::Instance inst = gpu::create_headless_instance({{adapter}});
    gpu::DeviceDesc want;
    want.required_features = adapter.features;
    want.required_limits = adapter.limits;
    gpu::Device dev = *inst.request_adapter()->request_device(want);
    auto errors = std::make_shared<std::vector<std::string>>();
    dev.set_uncaptured_error_callback([errors](const gpu::Error& e) { errors->push_back(e.message); });
    auto r = Renderer::create(dev, dev.queue(), {}, w, h, source_of(testkit::render_content(content)), settings);
    return {inst, dev, std::move(r), errors};
}

TEST(RendererNew, BuildsEveryPhaseOnTheHeadlessAdapter) {
    RenderSettings s;
    auto b = build({}, s);
    ASSERT_TRUE(b.renderer.has_value()) << b.renderer.error();
    EXPECT_TRUE(b.uncaptured->empty()) << b.uncaptured->front();  // the passes outside the scope too
    Renderer& r = **b.renderer;
    ASSERT_TRUE(r.post && r.upscale && r.env && r.shadow_scroll);
    EXPECT_EQ(r.post->tonemap->desc.fragment->targets[0]->format, gpu::TextureFormat::Rgba8Unorm);  // mode 0
    EXPECT_EQ(r.env->texture->desc.mip_level_count, 5u);
    EXPECT_EQ(r.shadow_scroll->layer_views.size(), 5u);
    for (const char* phase : kRendererPhases) EXPECT_TRUE(r.phase_ms.contains(phase)) << phase;
    EXPECT_EQ(r.materials.size(), 3u);
    EXPECT_EQ(r.frame_buffer->desc.size, 4816u);
    EXPECT_EQ(r.material_bank->desc.size, 3u * 256u);
    EXPECT_EQ(r.sun_shadow.texture->desc.size.depth_or_layers, 5u);  // desktop
    for (const auto& p : r.base_pipelines) EXPECT_TRUE(p && p->valid);
    for (const auto& [label, p] : r.builtin) EXPECT_TRUE(p->valid) << label;
    EXPECT_TRUE(r.vehicle_pipelines.has_value());
    EXPECT_EQ(r.sample_count, 1u);  // automatic multisampling belongs to the phone tier
    EXPECT_FALSE(r.fleet.has_value());
    // Desktop without "desk_variants" (on by default) plans variants for the materials present.
    ASSERT_TRUE(r.variant_plan.has_value());
    EXPECT_TRUE(r.variant_plan->flags[2 * 6]);      // ground
    EXPECT_TRUE(r.variant_plan->flags[2 * 1 + 1]);  // the wide wall material
    EXPECT_TRUE(r.variant_plan->flags[2 * 4]);      // street stones
    for (int i = 0; i < 200 && r.spec; ++i) {
        r.poll_spec_pipelines();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(r.spec.has_value());
    ASSERT_EQ(r.variant_table.size(), 11u);
    EXPECT_TRUE(r.variant_table[6].first && r.variant_table[6].first->valid);
    EXPECT_FALSE(r.variant_table[6].second);  // no layout B material in the ground group
}

TEST(RendererNew, FailsWithTheTextOfTheFirstFailure) {
    struct Case {
        const char* name;
        std::function<void(testkit::RenderContentOptions&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"no world document", [](auto& o) { o.world = false; }, "world document missing"},
        {"fleet without its index", [](auto& o) { o.fleet = true; o.fleet_index = false; }, "fleet index missing"},
        {"no materials", [](auto& o) { o.materials.clear(); }, "world document has no materials"},
    };
    for (const Case& c : cases) {
        testkit::RenderContentOptions o;
        c.change(o);
        RenderSettings s;
        auto b = build(o, s);
        ASSERT_FALSE(b.renderer.has_value()) << c.name;
        EXPECT_EQ(b.renderer.error(), c.error) << c.name;
    }
    // Without index.json construction stops there.
    gpu::Instance inst = gpu::create_headless_instance();
    gpu::Device dev = *inst.request_adapter()->request_device({});
    AssetStore store;
    RenderSettings s;
    auto r = Renderer::create(dev, dev.queue(), {}, 1, 1, std::make_shared<StoreAssetSource>(store), s);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "index.json missing");
}

TEST(RendererNew, AGpuValidationErrorFailsWholeAndStartsNoThread) {
    // An adapter whose textures stop at 1024 cannot hold a 2048 shadow map.
    gpu::HeadlessAdapter small = gpu::default_headless_adapter();
    small.limits.max_texture_dimension_2d = 1024;
    RenderSettings s;
    s.shadow_map_size = 2048;
    auto b = build({}, s, small, 640, 360);
    ASSERT_FALSE(b.renderer.has_value());
    EXPECT_TRUE(b.renderer.error().starts_with("graphics initialisation: ")) << b.renderer.error();
    EXPECT_NE(b.renderer.error().find("sun shadow"), std::string::npos);
    // Nothing was left to compile variants: the pipelines made are the construction's only.
    const auto pipelines = b.device.counters().pipelines;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(b.device.counters().pipelines, pipelines);
}

TEST(RendererNew, PhoneTierTakesItsStreamValuesAndRenderChunks) {
    testkit::RenderContentOptions o;
    o.render_chunks = true;
    o.stream = R"({"phone":{"load_radius":700,"residency_mb":300},"desktop":{"load_radius":2500,"residency_mb":-5}})";
    RenderSettings phone;
    phone.phone = true;
    phone.msaa_mode = 2;
    auto b = build(o, phone, gpu::default_headless_adapter(), 0, 0);
    ASSERT_TRUE(b.renderer.has_value()) << b.renderer.error();
    Renderer& r = **b.renderer;
    EXPECT_EQ(phone.load_radius, 700.0f);  // written back into the caller's settings
    EXPECT_EQ(phone.residency_budget, 314572800u);
    EXPECT_EQ(r.settings.load_radius, 700.0f);
    ASSERT_EQ(r.index.chunks.size(), 1u);
    EXPECT_EQ(r.index.chunks[0].key, "render_a");
    EXPECT_EQ(r.phone_full_chunks.size(), 2u);
    EXPECT_EQ(r.width, 1u);
    EXPECT_EQ(r.height, 1u);
    EXPECT_FALSE(r.vehicle_pipelines.has_value());
    EXPECT_EQ(r.sample_count, 4u);
    EXPECT_EQ(r.sun_shadow.texture->desc.size.depth_or_layers, 3u);
    ASSERT_TRUE(r.variant_plan.has_value());
    EXPECT_FALSE(r.variant_plan->solid_walls);

    RenderSettings desk;
    auto d = build(o, desk);
    ASSERT_TRUE(d.renderer.has_value());
    EXPECT_EQ(desk.load_radius, 2500.0f);
    EXPECT_EQ(desk.residency_budget, 0u);  // negative megabytes give 0
    EXPECT_EQ((*d.renderer)->index.chunks.size(), 2u);
}

TEST(RendererNew, NationalPlayAddsTheWaterMosaic) {
    RenderSettings s;
    s.national = true;
    auto b = build({}, s);
    ASSERT_TRUE(b.renderer.has_value()) << b.renderer.error();
    EXPECT_TRUE(b.uncaptured->empty());
    Renderer& r = **b.renderer;
    ASSERT_TRUE(r.water_mosaic.has_value());
    EXPECT_EQ(r.coarse_rect[2], 2000000.0f);
    ASSERT_TRUE(r.paint_manifest.has_value());
    EXPECT_EQ(r.paint_manifest->format, kNoGpuFormat);  // no "paint-gpu.json"
    EXPECT_EQ(r.paint_format, gpu::TextureFormat::Rgba8Unorm);
    r.water_mosaic->awaited = "tile_3_4";
    EXPECT_FALSE(r.water_mosaic->offer_texture("tile_3_4", {1}));
    EXPECT_TRUE(r.water_mosaic->offer_texture("tile_3_4#mosaic", {1}));
}

TEST(RendererNew, FleetAndLookAreRead) {
    testkit::RenderContentOptions o;
    o.fleet = true;
    o.look = R"({"exposure":1.2})";
    RenderSettings s;
    auto b = build(o, s);
    ASSERT_TRUE(b.renderer.has_value()) << b.renderer.error();
    EXPECT_TRUE((*b.renderer)->fleet.has_value());
    ASSERT_TRUE((*b.renderer)->look.has_value());
    EXPECT_EQ((*(*b.renderer)->look)["exposure"], 1.2);
}

}  // namespace
}  // namespace dv::render

namespace dv::render {
namespace {

TEST(Quality, TableSizeRuleAndTimerReaders) {
    const RenderSettings l0 = render_settings_for_level(0, false, 0, false);
    EXPECT_EQ(l0.texture_size_limit, 512);
    EXPECT_EQ(l0.residency_budget, 200u * 1048576u);
    EXPECT_EQ(render_settings_for_level(3, false, 0, false).shadow_map_size, 4096);
    EXPECT_EQ(render_size(1000, 800, 0.1f), (std::pair<std::uint32_t, std::uint32_t>{250, 200}));
    EXPECT_EQ(render_size(1000, 800, 1.5f), (std::pair<std::uint32_t, std::uint32_t>{1000, 800}));
    EXPECT_EQ(render_size(1000, 800, std::nanf("")), (std::pair<std::uint32_t, std::uint32_t>{1000, 800}));
    EXPECT_EQ(texture_tier(2048, true), 4);
    EXPECT_EQ(texture_tier(2048, false), 3);
    EXPECT_EQ(median_of({4, 9, 1, 7, 3}), 4.0f);
    EXPECT_EQ(median_of({4, 9, 1, 7}), 5.5f);
    EXPECT_FALSE(median_of({}).has_value());

    RenderSettings s = render_settings_for_level(2, false, 0, false);
    auto b = build({}, s);
    ASSERT_TRUE(b.renderer.has_value()) << b.renderer.error();
    Renderer& r = **b.renderer;
    r.set_quality_level(3);
    r.set_quality_level(1);
    EXPECT_EQ(r.settings.texture_size_limit, 4096);
    EXPECT_EQ(r.settings.texture_level_drop, 0);
    r.set_quality_level(0);
    EXPECT_EQ(r.settings.texture_size_limit, 512);
    EXPECT_EQ(r.settings.texture_level_drop, 2);
    r.resize(0, 0, 0.2f);
    EXPECT_EQ(r.width, 1u);
    EXPECT_EQ(r.ui_scale, 0.5f);
    EXPECT_EQ(r.depth.texture->desc.size.width, 1u);

    EXPECT_TRUE(r.enable_gpu_timer());
    EXPECT_FALSE(r.gpu_frame_ms().has_value());
    for (float ms : {4.f, 9.f, 1.f, 7.f, 3.f, 8.f}) r.push_gpu_frame_sample(ms);
    EXPECT_EQ(r.gpu_frame_ms(), 8.0f);
    EXPECT_EQ(r.gpu_frame_ms_median(), 7.0f);  // the last five: 9, 1, 7, 3, 8
    for (int i = 0; i < 30; ++i) r.count_frame();
    EXPECT_TRUE(r.gpu_frame_ms().has_value());
    r.count_frame();
    EXPECT_FALSE(r.gpu_frame_ms().has_value());
    EXPECT_FALSE(r.gpu_frame_ms_median().has_value());
}

}  // namespace
}  // namespace dv::render

namespace dv::render {
namespace {

TEST(MaterialBank, ReadinessBindGroupsAndTheSweep) {
    testkit::RenderContentOptions o;
    o.materials = {R"({"name":"ground","kind":"Ground","map":"grass"})", R"({"name":"wall","kind":"WallAtlas"})",
                   R"({"name":"crops","kind":"Crops","map":"grass","normal":"never"})"};
    RenderSettings s;
    gpu::Instance inst = gpu::create_headless_instance();
    gpu::Device dev = *inst.request_adapter()->request_device({});
    AssetStore store;
    for (const auto& [path, bytes] : testkit::render_content(o)) store.put(path, bytes);
    auto r = Renderer::create(dev, dev.queue(), {}, 64, 64, std::make_shared<StoreAssetSource>(store), s);
    ASSERT_TRUE(r.has_value()) << r.error();
    Renderer& rr = **r;
    // The world document's texture table is empty here: names it does not list need nothing.
    EXPECT_TRUE(rr.material_textures_ready(0));
    EXPECT_TRUE(rr.material_textures_ready(99));
    rr.ensure_material(0);
    rr.ensure_material(0);
    rr.ensure_material(1);
    rr.ensure_material(2);
    EXPECT_EQ(rr.material_bind_groups, 3u);
    ASSERT_TRUE(rr.bank[0].bind_group && rr.bank[0].bind_group->valid);
    EXPECT_EQ(rr.bank[1].bind_group->desc.entries[0].view, rr.masonry_bricks.view);
    EXPECT_EQ(rr.bank[2].bind_group->desc.entries[1].view, rr.crop_detail.view);
    EXPECT_EQ(rr.bank[0].bind_group->desc.entries[0].view, rr.white.view);  // "grass" is not to be had
    const std::vector<std::string> paths = {"textures/a.webp"};
    EXPECT_EQ(rr.mark_used_assets(paths), std::vector<bool>{false});
    EXPECT_TRUE(rr.mark_used_assets({}).empty());
}

TEST(MaterialBank, ATextureArrivesIsUploadedAndKeepsItsFile) {
    testkit::RenderContentOptions o;
    o.materials = {R"({"name":"ground","kind":"Ground","map":"grass"})"};
    o.textures = {{"grass", "grass.png"}};
    RenderSettings s;
    gpu::Instance inst = gpu::create_headless_instance();
    gpu::Device dev = *inst.request_adapter()->request_device({});
    AssetStore store;
    for (const auto& [path, bytes] : testkit::render_content(o)) store.put(path, bytes);
    store.set_textures_on_demand(true);
    auto r = Renderer::create(dev, dev.queue(), {}, 64, 64, std::make_shared<StoreAssetSource>(store), s);
    ASSERT_TRUE(r.has_value()) << r.error();
    Renderer& rr = **r;
    EXPECT_FALSE(rr.material_textures_ready(0));
    store.take_wanted();
    store.put("textures/grass.png", testkit::encode_png(8, 8, 6, 8, std::vector<std::uint8_t>(256, 90)));
    EXPECT_TRUE(rr.material_textures_ready(0));
    rr.ensure_material(0);
    EXPECT_TRUE(rr.texture_resident("grass"));
    EXPECT_EQ(rr.bank[0].bind_group->desc.entries[0].view, rr.texture_cache.at("grass").view);
    const std::vector<std::string> paths = {"textures/grass.png", "textures/other.png"};
    EXPECT_EQ(rr.mark_used_assets(paths), (std::vector<bool>{true, false}));
}

TEST(RendererNew, CropDetailAtlasTakesTheSoilCell) {
    testkit::RenderContentOptions o;
    o.textures = {{"landscape/soil", "soil.png"}};
    RenderSettings s;
    s.phone = true;  // cells of 256
    gpu::Instance inst = gpu::create_headless_instance();
    gpu::Device dev = *inst.request_adapter()->request_device({});
    AssetStore store;
    for (const auto& [path, bytes] : testkit::render_content(o)) store.put(path, bytes);
    store.put("textures/soil.png", testkit::encode_png(2, 2, 6, 8, std::vector<std::uint8_t>(16, 40)));
    auto r = Renderer::create(dev, dev.queue(), {}, 64, 64, std::make_shared<StoreAssetSource>(store), s);
    ASSERT_TRUE(r.has_value()) << r.error();
    const auto& level0 = (*r)->crop_detail.texture->images[0];
    ASSERT_EQ((*r)->crop_detail.texture->desc.size.width, 512u);
    auto px = [&](std::uint32_t x, std::uint32_t y) { return level0[(std::size_t{y} * 512 + x) * 4]; };
    EXPECT_EQ(px(10, 10), 128);   // cell (0, 0): no crop picture
    EXPECT_EQ(px(300, 10), 40);   // cell (1, 0): the soil picture, scaled
    EXPECT_EQ(px(300, 300), 128);
}

}  // namespace
}  // namespace dv::render
