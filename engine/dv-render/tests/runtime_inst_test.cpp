#include "dv-gpu/headless.hpp"
#include "dv-render/runtime_inst.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::render {
namespace {

RuntimeInstance at(float x, float z) {
    RuntimeInstance r;
    r.x = x;
    r.z = z;
    return r;
}

TEST(RuntimeInstances, GroupsByCellWithSlackAndKeepsBadSlots) {
    SharedMeshInfo mesh;
    mesh.bounds_min = {-1, 0, -1};
    mesh.bounds_max = {1, 2, 1};
    mesh.base_scale = {2, 2, 2};
    RuntimeInstance bad = at(10, 10);
    bad.m00 = NAN;
    RuntimeSet set{{at(255.9f, 10), at(270, 10), at(272, 10), bad, at(300, 10), at(-0.5f, 10)}, 0, 3, 5};
    auto [inst, recs] = build_runtime_instances({set, RuntimeSet{{at(1, 1)}, 9, 0, 9}}, {mesh});
    ASSERT_EQ(inst.size(), 7u);
    ASSERT_EQ(recs.size(), 2u);
    const auto& g = recs[0].groups;
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].count, 2u);  // 255.9 and 270 share cell 0's slack
    EXPECT_EQ(g[1].cell_x, 1);  // 272 starts cell 1
    EXPECT_EQ(g[1].count, 1u);  // the NaN instance ends the run
    EXPECT_EQ(g[2].first, 4u);
    EXPECT_EQ(g[3].cell_x, -1);
    EXPECT_EQ(inst[3].model, (std::array<float, 16>{}));
    EXPECT_EQ(inst[0].model[0], 2.0f);  // model times the base scale
    EXPECT_EQ(inst[0].model[12], 255.9f);
    EXPECT_FLOAT_EQ(g[0].max[1], 2.0f);  // bounds by the model alone
    EXPECT_TRUE(recs[1].groups.empty());  // a mesh beyond the list draws nothing
    EXPECT_EQ(inst[6].model, (std::array<float, 16>{}));

    gpu::Instance instance = gpu::create_headless_instance();
    gpu::Device dev = *instance.request_adapter()->request_device({});
    gpu::Queue q = dev.queue();
    RuntimeTable table;
    table.set_runtime_instances(dev, q, "a_b", {set}, {mesh});
    ASSERT_NE(table.find("a_b"), nullptr);
    EXPECT_EQ(table.find("a_b")->buffer->desc.size, 6u * 80u);
    table.set_runtime_instances(dev, q, "empty", {RuntimeSet{}}, {mesh});
    EXPECT_FALSE(table.find("empty")->buffer);
    auto buffer = table.find("a_b")->buffer;
    table.clear_chunk_runtime(dev, "a_b");
    EXPECT_EQ(table.find("a_b"), nullptr);
    EXPECT_TRUE(buffer->destroyed);
    table.clear_chunk_runtime(dev, "never");
}

}  // namespace
}  // namespace dv::render
