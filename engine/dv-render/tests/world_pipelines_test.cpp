#include "dv-gpu/headless.hpp"
#include "dv-render/shaders.hpp"
#include "dv-render/world_pipelines.hpp"

#include <gtest/gtest.h>

namespace dv::render {
namespace {

TEST(WorldPipelines, CacheSlotBelongsToOneDevice) {
    gpu::Instance inst = gpu::create_headless_instance();
    gpu::DeviceDesc d;
    d.required_features.insert(gpu::Feature::PipelineCache);
    gpu::Device a = *inst.request_adapter()->request_device(d);
    gpu::Device b = *inst.request_adapter()->request_device(d);
    auto cache = a.create_pipeline_cache({"dravena pipelines", {}, true});
    set_pipeline_cache_slot(a, cache);
    EXPECT_EQ(shared_pipeline_cache(a), cache);
    EXPECT_FALSE(shared_pipeline_cache(b).has_value());
    clear_pipeline_cache_slot(b);  // another device's clear leaves the slot
    EXPECT_TRUE(shared_pipeline_cache(a).has_value());
    clear_pipeline_cache_slot(a);
    EXPECT_FALSE(shared_pipeline_cache(a).has_value());
    EXPECT_EQ(base_pipeline_workers(0), 2u);
    EXPECT_EQ(base_pipeline_workers(1), 1u);
    EXPECT_EQ(base_pipeline_workers(32), 4u);
}

TEST(WorldPipelines, BaseSetInItsOrderOnOneOrManyWorkers) {
    gpu::Instance inst = gpu::create_headless_instance();
    gpu::Device dev = *inst.request_adapter()->request_device({});
    auto layout = dev.create_pipeline_layout({"world",
                                              {dev.create_bind_group_layout(frame_layout_desc()),
                                               dev.create_bind_group_layout(material_layout_desc()),
                                               dev.create_bind_group_layout(world_layout_desc())}});
    auto module = dev.create_shader_module({"world", world_source_car(false)});
    WorldPipelineContext ctx{layout, 4, nullptr};
    for (unsigned workers : {1u, 4u}) {
        auto set = create_world_pipelines(dev, ctx, module, workers);
        const char* entries[6] = {"vs_a", "vs_b", "vs_a", "vs_b", "shadow_vs_a", "shadow_vs_b"};
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(set[i] && set[i]->valid) << i;
            EXPECT_EQ(set[i]->desc.vertex.stage.entry_point, entries[i]);
        }
        EXPECT_EQ(set[4]->desc.multisample.count, 1u);  // shadows always single-sampled
        EXPECT_TRUE(set[2]->desc.fragment->targets[0]->blend.has_value());
    }
    // No plan: no thread.
    EXPECT_FALSE(spawn_spec_pipelines(dev, layout, std::nullopt, false).has_value());
    EXPECT_EQ(load_fleet_index(std::nullopt).error(), "fleet index missing");
    EXPECT_FALSE(look_text(std::vector<std::uint8_t>{0xff, 0xfe}).has_value());
    EXPECT_EQ(look_text(std::vector<std::uint8_t>{'{', '}'}), "{}");
}

}  // namespace
}  // namespace dv::render
