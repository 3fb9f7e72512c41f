// The renderer on the Vulkan back end (Mesa's software device where no GPU is present): every
// pipeline it builds is translated by naga and made by the driver, and a world pipeline draws a
// small scene that is compared with its golden image. The validation layer is on throughout.
#include "dv-gpu/vulkan/vulkan.hpp"
#include "dv-render/renderer.hpp"
#include "testkit/golden_image.hpp"
#include "testkit/render_content.hpp"
#include "testkit/world_scene.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace dv::render {
namespace {

// Keeps Mesa's software driver loaded for the leak checker (see the GPU layer's tests).
[[maybe_unused]] const void* const kKeepSoftwareDriver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);

class RendererOnVulkan : public ::testing::Test {
protected:
    void SetUp() override {
        gpu::VulkanOptions o;
        o.validation = true;
        o.on_message = [this](const std::string& m) {
            std::lock_guard lock(mutex_);
            messages_.push_back(m);
        };
        auto inst = gpu::create_vulkan_instance(o);
        if (!inst) GTEST_SKIP() << "no Vulkan: " << inst.error();
        if (inst->enumerate_adapters().empty()) GTEST_SKIP() << "no Vulkan 1.3 device present";
        instance_ = *inst;
        auto adapter = instance_.request_adapter();
        gpu::DeviceDesc want;
        want.required_features = adapter->features();
        auto dev = adapter->request_device(want);
        ASSERT_TRUE(dev.has_value()) << dev.error();
        dev_ = *dev;
        dev_.set_uncaptured_error_callback([this](const gpu::Error& e) {
            std::lock_guard lock(mutex_);
            errors_.push_back(e.message);
        });
        AssetStore store;
        for (const auto& [path, bytes] : testkit::render_content({})) store.put(path, bytes);
        auto r = Renderer::create(dev_, dev_.queue(), {}, 256, 256, std::make_shared<StoreAssetSource>(store), settings_);
        ASSERT_TRUE(r.has_value()) << r.error();
        renderer_ = std::move(*r);
    }

    void TearDown() override {
        renderer_.reset();
        dev_ = {};
        instance_ = {};
        std::lock_guard lock(mutex_);
        for (const auto& e : errors_) ADD_FAILURE() << "GPU error: " << e;
        for (const auto& m : messages_) ADD_FAILURE() << "validation layer: " << m;
    }

    gpu::Instance instance_;
    gpu::Device dev_;
    RenderSettings settings_;
    std::unique_ptr<Renderer> renderer_;
    std::mutex mutex_;
    std::vector<std::string> messages_, errors_;
};

TEST_F(RendererOnVulkan, BuildsEveryPipelineWithTheValidationLayerSilent) {
    Renderer& r = *renderer_;
    for (const auto& p : r.base_pipelines) EXPECT_TRUE(p && p->valid);
    for (const auto& [label, p] : r.builtin) EXPECT_TRUE(p->valid) << label;
    for (int i = 0; i < 2000 && r.spec; ++i) {
        r.poll_spec_pipelines();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(r.spec.has_value());
    EXPECT_FALSE(r.variant_table.empty());
    for (const auto& [a, b] : r.variant_table) {
        if (a) EXPECT_TRUE(a->valid);
        if (b) EXPECT_TRUE(b->valid);
    }
    EXPECT_GT(dev_.counters().pipelines, 20u);
}

float half_to_float(std::uint16_t h) {
    const int exponent = (h >> 10) & 31, mantissa = h & 1023;
    const float sign = (h & 0x8000) ? -1.0f : 1.0f;
    if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
    if (exponent == 31) return mantissa ? NAN : sign * INFINITY;
    return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

// A ground plane and an upright wall, drawn with the renderer's opaque world pipeline.
TEST_F(RendererOnVulkan, AWorldPipelineDrawsASmallScene) {
    Renderer& r = *renderer_;
    constexpr std::uint32_t kSize = 256;
    ASSERT_EQ(r.sample_count, 1u);
    const auto scene = testkit::make_world_scene(r, kSize, kSize);
    const std::uint64_t row = kSize * 8;
    auto readback = dev_.create_buffer({"readback", row * kSize, gpu::buffer_usage::MapRead | gpu::buffer_usage::CopyDst});
    auto enc = dev_.create_command_encoder();
    testkit::encode_world_scene(r, scene, enc);
    enc.copy_texture_to_buffer({scene.color}, readback, {0, static_cast<std::uint32_t>(row), kSize}, {kSize, kSize, 1});
    auto cb = enc.finish();
    dev_.queue().submit(std::span(&cb, 1));
    bool mapped = false;
    dev_.map_async(readback, gpu::MapMode::Read, 0, row * kSize, [&](gpu::MapStatus s) { mapped = s == gpu::MapStatus::Success; });
    while (!dev_.poll()) {
    }
    ASSERT_TRUE(mapped);
    const auto half = dev_.mapped_range(readback, 0, row * kSize);
    // The HDR picture through x / (1 + x), rounded to eight bits for the golden.
    std::vector<std::uint8_t> px(std::size_t{kSize} * kSize * 4);
    int non_finite = 0;
    for (std::size_t i = 0; i < px.size(); ++i) {
        std::uint16_t h;
        std::memcpy(&h, half.data() + i * 2, 2);
        const float v = half_to_float(h);
        if (!std::isfinite(v)) ++non_finite;
        const float c = std::isfinite(v) ? std::max(v, 0.0f) : 0.0f;
        px[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(std::lround(c / (1.0f + c) * 255.0f));
    }
    dev_.unmap(readback);
    EXPECT_EQ(non_finite, 0);
    auto at = [&](std::uint32_t x, std::uint32_t y) { return &px[(std::size_t{y} * kSize + x) * 4]; };
    // The sky is the clear colour, above the wall; the ground and the wall are drawn over it.
    EXPECT_EQ(at(128, 5)[2], 85);  // 0.5 / 1.5
    int drawn = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x)
            if (std::memcmp(at(x, y), at(128, 5), 3) != 0) ++drawn;
    EXPECT_GT(drawn, 5000);
    // The wall is nearer than the ground behind it and keeps its red; the ground below is green.
    EXPECT_GT(at(128, 110)[0], at(128, 110)[1]);
    EXPECT_GT(at(128, 240)[1], at(128, 240)[0]);
    const auto g = testkit::match_golden(std::string(DV_TEST_DIR) + "/../../dv-gpu/tests/golden/world_scene_256.png",
                                         kSize, kSize, px);
    EXPECT_TRUE(g.ok) << g.detail;
}

}  // namespace
}  // namespace dv::render
