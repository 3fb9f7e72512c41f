#include "dv-gpu/headless.hpp"
#include "dv-render/gpu.hpp"
#include "dv-render/shaders.hpp"

#include <gtest/gtest.h>

namespace dv::render {
namespace {

TEST(WorldShaderLayout, FrameInstanceAndMaterialMatchTheirBuffers) {
    const std::string text = assemble_world_shader(true);
    struct Case {
        const char* name;
        std::uint32_t size;
        std::uint32_t buffer_bytes;  // what construction allocates for one record
    };
    for (const Case& c : {Case{"Frame", 4816, 4816}, Case{"Instance", 80, 80}, Case{"Material", 96, 96}}) {
        auto l = wgsl_struct_layout(text, c.name);
        ASSERT_TRUE(l.has_value()) << c.name;
        EXPECT_EQ(l->size, c.size) << c.name;
        EXPECT_EQ(l->size, c.buffer_bytes) << c.name;
    }
    // Members the frame graph and the post chain address by offset, read from the text itself.
    auto frame = *wgsl_struct_layout(text, "Frame");
    auto at = [&](const char* name) {
        for (const auto& m : frame.members)
            if (m.name == name) return m.offset;
        return ~0u;
    };
    EXPECT_EQ(at("eye"), 192u);
    EXPECT_EQ(at("layouts"), 288u);
    EXPECT_EQ(at("lights"), 848u);
    EXPECT_EQ(at("sky"), 4656u);
    auto post = wgsl_struct_layout(post_shader_source(), "Frame");
    ASSERT_TRUE(post.has_value());
    EXPECT_EQ(post->size, frame.size);
    auto mat = *wgsl_struct_layout(text, "Material");
    EXPECT_EQ(mat.members.back().name, "bounds");
    EXPECT_EQ(mat.members.back().offset, 80u);
}

TEST(WgslText, CutsSpecialisesAndPrunes) {
    // A marked section: the marker line's text replaces the section when cut.
    const std::string marked = "a\n//DV_FACADE{ x = 1;\nwin();\n//}DV_FACADE\nb";
    EXPECT_EQ(cut_marked_section(marked, "//DV_FACADE{", "//}DV_FACADE"), "a\nx = 1;\nb");
    EXPECT_EQ(cut_marked_section("a //DV_CUT{ q\nno end", "//DV_CUT{", "//}DV_CUT"), "a //DV_CUT{ q\nno end");

    const std::string guarded = "if dv_grp(4u) && k > 0.5 { car(); } else { other(); }";
    EXPECT_EQ(specialise_groups(guarded, 1), "if false{} else { other(); }");
    EXPECT_EQ(specialise_groups(guarded, 4), guarded);
    const std::string combined = "if dv_grp(1032u) { road(); }";
    EXPECT_EQ(specialise_groups(combined, 8), combined);
    EXPECT_EQ(specialise_groups(combined, 1024), combined);
    EXPECT_EQ(specialise_groups(combined, 16), "if false{}");
    const std::string behind = "if a && dv_grp(4u) { car(); }";
    EXPECT_EQ(specialise_groups(behind, 1), behind);

    const std::string fns = "struct S { a: f32 }\nfn used() { }\n// fn ghost() {}\nfn unused() { used(); }\n"
                            "@fragment fn entry() { used(); // unused()\n}\n";
    const std::string pruned = prune_to_entries(fns, {"entry"});
    EXPECT_NE(pruned.find("fn used()"), std::string::npos);
    EXPECT_NE(pruned.find("fn unused()"), std::string::npos);  // named in a comment of a kept function
    EXPECT_NE(pruned.find("struct S"), std::string::npos);
    const std::string none = prune_to_entries(fns, {"nothing"});
    EXPECT_EQ(none.find("fn "), none.find("fn ghost"));  // only the commented one is left
}

TEST(WgslText, BuildersKeepWhatEachModuleNeeds) {
    const std::string variant = world_source_for(1024, false, true, false);
    EXPECT_NE(variant.find("const DV_GROUPS:u32=1024u;"), std::string::npos);
    EXPECT_EQ(variant.find("fn vs_skid"), std::string::npos);
    EXPECT_EQ(variant.find("fn sky_fs"), std::string::npos);
    EXPECT_EQ(variant.find("fn vs_crop"), std::string::npos);
    EXPECT_NE(variant.find("fn transform"), std::string::npos);
    EXPECT_NE(variant.find("@group(2) @binding(25)"), std::string::npos);
    EXPECT_EQ(variant.find("//DV_CUT{"), std::string::npos);
    EXPECT_EQ(variant.find("//DV_WALL{"), std::string::npos);  // no facade bit
    EXPECT_NE(variant.find("const DV_CAR_PROBE:bool=false;"), std::string::npos);
    // The car group on a phone keeps the probe; on a desktop it drops it unless asked.
    EXPECT_NE(world_source_for(4, true, false, false).find("const DV_CAR_PROBE:bool=true;"), std::string::npos);
    EXPECT_NE(world_source_for(4, false, false, false).find("const DV_CAR_PROBE:bool=false;"), std::string::npos);
    const std::string trees = tree_source();
    for (const char* e : {"fn vs_tree", "fn shadow_vs_tree", "fn fs_tree", "fn shadow_fs", "fn treeLit", "override TREE_LITE"})
        EXPECT_NE(trees.find(e), std::string::npos) << e;
    EXPECT_EQ(trees.find("fn vs_a"), std::string::npos);
    EXPECT_NE(trees.find("if (TREE_LITE) { return treeLit(in); }"), std::string::npos);
    EXPECT_NE(assemble_world_shader(false).find("const DV_WIN_CAT:bool=false;"), std::string::npos);
    EXPECT_EQ(assemble_world_shader(false).find("fn vs_crop"), std::string::npos);
}

TEST(VariantPlan, FollowsTierTricksAndMaterials) {
    const std::vector<PlanMaterial> mats = {
        {false, "wall", 1, true},             // facade, layout B
        {false, "engine:house_trim", 7, false},  // never counts
        {true, "skipped", 2, false},
        {false, "road", 10, false},
        {false, "thing", 0, false},           // others
    };
    EXPECT_FALSE(make_variant_plan(mats, false, false, true, 1).has_value());
    auto phone = make_variant_plan(mats, true, false, true, 4);
    ASSERT_TRUE(phone.has_value());
    EXPECT_EQ(phone->group_count, 11);
    EXPECT_FALSE(phone->solid_walls);
    std::array<bool, 22> want{};
    want[2] = want[3] = true;    // facade A and B
    want[20] = true;             // roads A
    want[0] = true;              // others A
    EXPECT_EQ(phone->flags, want);
    auto desk = make_variant_plan(mats, false, true, true, 1);
    ASSERT_TRUE(desk.has_value());
    EXPECT_TRUE(desk->solid_walls);
    EXPECT_FALSE(make_variant_plan({{false, "engine:house_trim", 7, false}}, true, false, false, 1).has_value());
    // Solid walls give the facade group mask 1 with its cut blocks gone; skipping cuts makes all solid.
    EXPECT_EQ(variant_module_source(1, false, true, false).find("//DV_CUT{"), std::string::npos);
    EXPECT_NE(variant_module_source(3, false, true, false).find("//DV_CUT{"), std::string::npos);
    EXPECT_EQ(variant_module_source(3, false, false, true).find("//DV_CUT{"), std::string::npos);
}

TEST(WorldPipelines, BuildCleanOnTheHeadlessDeviceAndCatchAMismatch) {
    gpu::Instance inst = gpu::create_headless_instance();
    gpu::Device dev = *inst.request_adapter()->request_device({});
    dev.push_error_scope(gpu::ErrorFilter::Validation);
    auto frame = dev.create_bind_group_layout(frame_layout_desc());
    auto material = dev.create_bind_group_layout(material_layout_desc());
    auto world = dev.create_bind_group_layout(world_layout_desc());
    auto layout = dev.create_pipeline_layout({"world", {frame, material, world}});
    auto module = dev.create_shader_module({"world", world_source_car(false)});
    WorldPipelineContext ctx{layout, 4, nullptr};
    for (int l = 0; l < 2; ++l)
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(dev.create_render_pipeline(world_pipeline_desc(ctx, l, k, module))->valid);
    for (const auto& b : builtin_pipelines()) {
        if (b.motion_layout) continue;
        auto d = builtin_pipeline_desc(b, layout, module, 4, nullptr);
        EXPECT_EQ(d.multisample.count, b.single_sample ? 1u : 4u) << b.label;
        EXPECT_TRUE(dev.create_render_pipeline(d)->valid) << b.label;
    }
    auto e = dev.pop_error_scope();
    ASSERT_TRUE(e && !*e) << (*e)->message;
    // Layout A without its colour attribute no longer feeds vs_a.
    auto d = world_pipeline_desc(ctx, 0, 0, module);
    d.vertex.buffers[0].attributes.pop_back();
    dev.push_error_scope(gpu::ErrorFilter::Validation);
    dev.create_render_pipeline(d);
    auto bad = dev.pop_error_scope();
    ASSERT_TRUE(bad && *bad);
    EXPECT_NE((*bad)->message.find("location 3"), std::string::npos);
}

}  // namespace
}  // namespace dv::render
