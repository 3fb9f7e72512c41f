// The renderer on the Vulkan back end (Mesa's software device where no GPU is present): every
// pipeline it builds is translated by naga and made by the driver, with the validation layer on.
#include "dv-gpu/vulkan/vulkan.hpp"
#include "dv-render/renderer.hpp"
#include "testkit/render_content.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace dv::render {
namespace {

// Keeps Mesa's software driver loaded for the leak checker (see the GPU layer's tests).
[[maybe_unused]] const void* const kKeepSoftwareDriver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);

TEST(RendererOnVulkan, BuildsEveryPipelineWithTheValidationLayerSilent) {
    auto messages = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    gpu::VulkanOptions o;
    o.validation = true;
    o.on_message = [messages, mutex](const std::string& m) {
        std::lock_guard lock(*mutex);
        messages->push_back(m);
    };
    auto inst = gpu::create_vulkan_instance(o);
    if (!inst) GTEST_SKIP() << "no Vulkan: " << inst.error();
    if (inst->enumerate_adapters().empty()) GTEST_SKIP() << "no Vulkan 1.3 device present";
    {
        auto adapter = inst->request_adapter();
        gpu::DeviceDesc want;
        want.required_features = adapter->features();
        auto dev = adapter->request_device(want);
        ASSERT_TRUE(dev.has_value()) << dev.error();
        std::vector<std::string> errors;
        dev->set_uncaptured_error_callback([&](const gpu::Error& e) { errors.push_back(e.message); });
        AssetStore store;
        for (const auto& [path, bytes] : testkit::render_content({})) store.put(path, bytes);
        RenderSettings s;
        auto r = Renderer::create(*dev, dev->queue(), {}, 320, 180, std::make_shared<StoreAssetSource>(store), s);
        ASSERT_TRUE(r.has_value()) << r.error();
        for (const auto& p : (*r)->base_pipelines) EXPECT_TRUE(p && p->valid);
        for (const auto& [label, p] : (*r)->builtin) EXPECT_TRUE(p->valid) << label;
        for (int i = 0; i < 2000 && (*r)->spec; ++i) {
            (*r)->poll_spec_pipelines();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE((*r)->spec.has_value());
        EXPECT_FALSE((*r)->variant_table.empty());
        for (const auto& [a, b] : (*r)->variant_table) {
            if (a) EXPECT_TRUE(a->valid);
            if (b) EXPECT_TRUE(b->valid);
        }
        for (const auto& e : errors) ADD_FAILURE() << "GPU error: " << e;
        EXPECT_GT(dev->counters().pipelines, 20u);
    }
    std::lock_guard lock(*mutex);
    for (const auto& m : *messages) ADD_FAILURE() << "validation layer: " << m;
}

}  // namespace
}  // namespace dv::render
