#include "dv-render/renderer.hpp"

#include "dv-core/env.hpp"
#include "dv-gpu/headless.hpp"
#include "testkit/render_content.hpp"

#include <gtest/gtest.h>

namespace dv::render {
namespace {

struct Built {
    gpu::Instance instance;
    gpu::Device device;
    Result<std::unique_ptr<Renderer>> renderer;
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
    want.required_features = compression_features(adapter.features);
    want.required_limits = adapter.limits;
    gpu::Device dev = *inst.request_adapter()->request_device(want);
    auto r = Renderer::create(dev, dev.queue(), {}, w, h, source_of(testkit::render_content(content)), settings);
    return {inst, dev, std::move(r)};
}

TEST(RendererNew, BuildsEveryPhaseOnTheHeadlessAdapter) {
    RenderSettings s;
    auto b = build({}, s);
    ASSERT_TRUE(b.renderer.has_value()) << b.renderer.error();
    Renderer& r = **b.renderer;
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
