// The pipeline cache file: check value, size bounds, the atomic save and the save schedule.
#include "dv-native/host.hpp"
#include "dv-native/net/pipeline_cache.hpp"
#include "temp_dir.hpp"

#include "dv-core/log.hpp"
#include "dv-gpu/headless.hpp"
#include "dv-render/world_pipelines.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <iterator>

namespace dv::native {
namespace {

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PipelineCacheFile, SaveWritesCheckValueAndPayloadIntoANewFolder) {
    test::TempDir dir;
    const auto path = dir.path() / "pipelines" / "key.bin";
    std::vector<std::string> lines;
    auto old = core::set_log_sink([&](std::string_view l) { lines.emplace_back(l); });
    std::vector<std::uint8_t> payload(5000);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    pipeline_cache_thread(path, payload);
    core::set_log_sink(old);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[dv-native] pipeline cache: 4 KiB saved\n");
    const auto bytes = file_bytes(path);
    ASSERT_EQ(bytes.size(), 5008u);
    std::uint64_t check = 0;
    for (int i = 0; i < 8; ++i) check |= std::uint64_t{bytes[static_cast<std::size_t>(i)]} << (8 * i);
    EXPECT_EQ(check, fnv1a64(payload));
    EXPECT_EQ(load_pipeline_cache(path), payload);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pipelines" / "key.tmp"));
}

TEST(PipelineCacheFile, InvalidFilesGiveNoPayload) {
    test::TempDir dir;
    const auto p = dir.path() / "c.bin";
    std::ofstream(p, std::ios::binary) << std::string(8, '\0');
    EXPECT_FALSE(load_pipeline_cache(p));
    const std::uint8_t one[1] = {42};
    ASSERT_TRUE(save_pipeline_cache(p, one));
    EXPECT_EQ(load_pipeline_cache(p), std::vector<std::uint8_t>{42});
    auto bytes = file_bytes(p);
    bytes[8] ^= 1;
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()), 9);
    EXPECT_FALSE(load_pipeline_cache(p));
    EXPECT_FALSE(load_pipeline_cache(dir.path() / "missing.bin"));
}

TEST(PipelineCacheFile, FailedSaveLeavesTheOldFile) {
    test::TempDir dir;
    const auto p = dir.path() / "c.bin";
    const std::uint8_t a[3] = {1, 2, 3};
    ASSERT_TRUE(save_pipeline_cache(p, a));
    // The temporary twin cannot be created where a folder stands.
    std::filesystem::create_directories(dir.path() / "c.tmp");
    const std::uint8_t b[2] = {9, 9};
    EXPECT_FALSE(save_pipeline_cache(p, b));
    EXPECT_EQ(load_pipeline_cache(p), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(PipelineCacheSchedule, SaveFrames) {
    for (std::uint64_t f : {90u, 600u, 1800u, 3600u, 7200u}) EXPECT_TRUE(PipelineCache::is_save_frame(f)) << f;
    for (std::uint64_t f : {0u, 1u, 2700u, 3000u, 3601u}) EXPECT_FALSE(PipelineCache::is_save_frame(f)) << f;
}

TEST(PipelineCacheSchedule, SavesOnlyWhenTheDataGrew) {
    test::TempDir dir;
    std::vector<std::uint8_t> data(10, 1);
    int asked = 0;
    auto cache = PipelineCache::open(dir.path(), std::string("k"), [&] {
        ++asked;
        return std::optional(data);
    });
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->saved_size(), 0u);
    cache->save();
    EXPECT_EQ(cache->saved_size(), 10u);
    cache->save();  // same length: no second write
    EXPECT_EQ(cache->saved_size(), 10u);
    data.resize(kPipelinePayloadLimit + 1);
    cache->save();
    EXPECT_EQ(cache->saved_size(), 10u);
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(PipelineCache::open(std::nullopt, std::string("k"), {}));
    EXPECT_FALSE(PipelineCache::open(dir.path(), std::nullopt, {}));
}

// A headless adapter that reports itself as a Vulkan device, so the cache key exists without a GPU.
gpu::HeadlessAdapter vulkan_like_adapter(bool cache_feature) {
    gpu::HeadlessAdapter a = gpu::default_headless_adapter();
    a.info.backend = gpu::Backend::Vulkan;
    a.info.vendor = 0x10de;
    a.info.device = 0x2204;
    a.features.bits &= ~static_cast<std::uint32_t>(gpu::Feature::PipelineCache);
    if (cache_feature) a.features.insert(gpu::Feature::PipelineCache);
    return a;
}

gpu::Device device_of(const gpu::Adapter& adapter) {
    gpu::DeviceDesc desc;
    desc.required_features = adapter.features();
    auto device = adapter.request_device(desc);
    EXPECT_TRUE(device) << device.error();
    return *device;
}

TEST(PipelineCacheOpen, NeedsTheFeatureTheAdapterKeyAndAFolder) {
    test::TempDir dir;
    struct Case {
        const char* what;
        gpu::HeadlessAdapter adapter;
        bool folder;
        bool opened;
    };
    const Case cases[] = {
        {"vulkan adapter with the feature", vulkan_like_adapter(true), true, true},
        {"no pipelines folder", vulkan_like_adapter(true), false, false},
        {"device without the feature", vulkan_like_adapter(false), true, false},
        {"back end without a cache key", gpu::default_headless_adapter(), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto instance = gpu::create_headless_instance({{c.adapter}});
        auto adapter = instance.request_adapter(false);
        ASSERT_TRUE(adapter);
        auto device = device_of(*adapter);
        const auto folder = c.folder ? std::optional(dir.path()) : std::nullopt;
        auto cache = PipelineCache::open(*adapter, device, folder);
        EXPECT_EQ(cache.has_value(), c.opened);
        if (!cache) continue;
        EXPECT_EQ(cache->path(), dir.path() / "vulkan_10de_2204.bin");
        ASSERT_TRUE(cache->gpu_cache());
        // Every pipeline the renderer makes on this device now goes through the host's cache.
        EXPECT_EQ(render::shared_pipeline_cache(device), cache->gpu_cache());
        render::clear_pipeline_cache_slot(device);
    }
}

TEST(PipelineCacheOpen, WhatTheDeviceSavedSeedsTheNextStart) {
    test::TempDir dir;
    auto instance = gpu::create_headless_instance({{vulkan_like_adapter(true)}});
    auto adapter = instance.request_adapter(false);
    ASSERT_TRUE(adapter);
    auto device = device_of(*adapter);
    auto first = PipelineCache::open(*adapter, device, dir.path());
    ASSERT_TRUE(first);
    const auto data = device.pipeline_cache_data(first->gpu_cache());
    ASSERT_FALSE(data.empty());
    ASSERT_TRUE(save_pipeline_cache(first->path(), data));
    auto second = PipelineCache::open(*adapter, device, dir.path());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->saved_size(), data.size());
    render::clear_pipeline_cache_slot(device);
}

bool appears_within_seconds(const std::filesystem::path& p, int seconds) {
    for (int i = 0; i < seconds * 100 && !std::filesystem::exists(p); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(p);
}

TEST(HostPipelineCache, OpenedBesideTheCacheFolderSavedOnFlushAndKeptByAWorldReset) {
    test::TempDir dir;
    GpuRecord g;
    g.instance = gpu::create_headless_instance({{vulkan_like_adapter(true)}});
    g.adapter = *g.instance.request_adapter(false);
    g.device = device_of(g.adapter);
    g.queue = g.device.queue();
    Host h(g, 640, 360, 1.0f, (dir.path() / "cache").string());
    h.open_pipeline_cache();
    ASSERT_TRUE(h.pipeline_cache);
    const auto file = dir.path() / "pipelines" / "vulkan_10de_2204.bin";
    EXPECT_EQ(h.pipeline_cache->path(), file);
    const auto shared = h.pipeline_cache->gpu_cache();

    h.handle_message(R"({"type":"flush"})");
    EXPECT_TRUE(appears_within_seconds(file, 5));

    h.reset_world();
    ASSERT_TRUE(h.pipeline_cache);
    EXPECT_EQ(h.pipeline_cache->gpu_cache(), shared);
    EXPECT_EQ(render::shared_pipeline_cache(g.device), shared);
    render::clear_pipeline_cache_slot(g.device);
}

}  // namespace
}  // namespace dv::native
