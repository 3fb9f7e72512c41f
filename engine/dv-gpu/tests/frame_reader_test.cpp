// The host's reading of shared frames: the record it is given, opening the slots on a device of
// its own, waiting for the frame fence and the bytes it reads back.
#include "dv-gpu/frame_reader.hpp"
#include "dv-gpu/headless.hpp"
#include "dv-gpu/vulkan/vulkan.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <optional>

namespace dv::gpu {
namespace {

// See backends_test.cpp: keeps Mesa's software driver loaded so its allocation is not reported.
[[maybe_unused]] const void* const kKeepSoftwareDriver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);

std::array<std::uint8_t, 48> record(std::uint64_t gen, std::uint64_t t0, std::uint64_t t1, std::uint64_t fence,
                                    std::uint32_t w, std::uint32_t h) {
    std::array<std::uint8_t, 48> r{};
    auto put = [&](std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) r[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, gen, 8);
    put(8, t0, 8);
    put(16, t1, 8);
    put(24, fence, 8);
    put(32, 0x11223344u, 4);
    put(36, 0xFFFFFFFEu, 4);
    put(40, w, 4);
    put(44, h, 4);
    return r;
}

TEST(SharedFrameRecord, ReadsEveryFieldLittleEndian) {
    const auto r = record(7, 0x0102030405060708ull, 9, 0xA0000000000000B0ull, 1280, 720);
    auto h = SharedFrameHandles::from_record(r);
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ(h->generation, 7u);
    EXPECT_EQ(h->textures[0], 0x0102030405060708ull);
    EXPECT_EQ(h->textures[1], 9u);
    EXPECT_EQ(h->frame_fence, 0xA0000000000000B0ull);
    EXPECT_EQ(h->luid_low, 0x11223344u);
    EXPECT_EQ(h->luid_high, -2);
    EXPECT_EQ(h->width, 1280u);
    EXPECT_EQ(h->height, 720u);
    for (std::size_t n : {0u, 47u, 49u}) {
        std::vector<std::uint8_t> bytes(n);
        EXPECT_FALSE(SharedFrameHandles::from_record(bytes)) << n;
    }
}

// The engine's side: two shareable slots of an odd width (the read-back rows are padded) and a fence.
struct EngineSide {
    Device device;
    std::array<Texture, 2> slots;
    SharedFrameHandles handles;

    EngineSide(Device d, std::uint32_t w, std::uint32_t h) : device(std::move(d)) {
        TextureDesc desc;
        desc.label = "shared frame";
        desc.size = {w, h, 1};
        desc.format = TextureFormat::Bgra8Unorm;
        desc.usage = texture_usage::RenderAttachment | texture_usage::CopySrc;
        for (std::size_t i = 0; i < 2; ++i) {
            slots[i] = device.create_texture(desc);
            handles.textures[i] = device.export_texture(slots[i]);
        }
        handles.frame_fence = device.create_shared_fence();
        handles.generation = 1;
        handles.width = w;
        handles.height = h;
    }

    void clear(std::size_t slot, Color c) {
        auto enc = device.create_command_encoder("clear");
        RenderPassColorAttachment a;
        a.view = device.create_view(slots[slot]);
        a.clear_value = c;
        RenderPassDesc pass;
        pass.color_attachments.push_back(a);
        enc.begin_render_pass(pass).end();
        const CommandBuffer done = enc.finish();
        device.queue().submit(std::span<const CommandBuffer>(&done, 1));
    }
};

bool all_pixels(const FramePixels& f, std::array<std::uint8_t, 4> rgba) {
    if (f.rgba.size() != std::size_t{f.width} * f.height * 4) return false;
    for (std::size_t i = 0; i < f.rgba.size(); i += 4)
        if (f.rgba[i] != rgba[0] || f.rgba[i + 1] != rgba[1] || f.rgba[i + 2] != rgba[2] || f.rgba[i + 3] != rgba[3])
            return false;
    return true;
}

Device headless_device() {
    auto d = create_headless_instance().request_adapter()->request_device({});
    EXPECT_TRUE(d.has_value());
    return d ? *d : Device{};
}

TEST(SharedFrameReader, HostDeviceOfAnotherInstanceReadsEachSlotAfterItsFence) {
    EngineSide engine(headless_device(), 70, 3);
    SharedFrameReader host(headless_device());
    ASSERT_TRUE(host.open(engine.handles));
    // Slot 0 red-ish, slot 1 blue-ish: the bytes come back as RGBA, not in the slots' BGRA order.
    engine.clear(0, {0.2, 0.4, 0.6, 1.0});
    engine.clear(1, {1.0, 0.0, 0.8, 1.0});
    engine.device.signal_shared_fence(engine.handles.frame_fence, 2);
    auto zero = host.read(0, 1);
    ASSERT_TRUE(zero) << zero.error();
    EXPECT_EQ(zero->width, 70u);
    EXPECT_EQ(zero->height, 3u);
    EXPECT_TRUE(all_pixels(*zero, {51, 102, 153, 255}));
    auto one = host.read(1, 2);
    ASSERT_TRUE(one) << one.error();
    EXPECT_TRUE(all_pixels(*one, {255, 0, 204, 255}));
}

TEST(SharedFrameReader, RefusesWhatItCannotRead) {
    EngineSide engine(headless_device(), 16, 16);
    SharedFrameReader host(headless_device());
    EXPECT_FALSE(host.read(0, 0)) << "nothing open yet";
    struct Case {
        const char* what;
        std::uint64_t texture0;
        std::uint32_t w, h;
        std::uint64_t fence;
    };
    const Case cases[] = {
        {"unknown handle", 0xFFFFFFF0ull, 16, 16, engine.handles.frame_fence},
        {"null handle", 0, 16, 16, engine.handles.frame_fence},
        {"other size", engine.handles.textures[0], 16, 8, engine.handles.frame_fence},
        {"no textures yet", engine.handles.textures[0], 0, 0, engine.handles.frame_fence},
        {"no fence", engine.handles.textures[0], 16, 16, 0},
    };
    for (const Case& c : cases) {
        SharedFrameHandles h = engine.handles;
        h.textures[0] = c.texture0;
        h.width = c.w;
        h.height = c.h;
        h.frame_fence = c.fence;
        EXPECT_FALSE(host.open(h)) << c.what;
    }
    ASSERT_TRUE(host.open(engine.handles));
    EXPECT_FALSE(host.read(2, 0));
    // A fence that never reaches the value gives an error, not a hang and not stale bytes.
    auto late = host.read(0, 5, 5.0);
    ASSERT_FALSE(late);
    EXPECT_NE(late.error().find("not reached"), std::string::npos) << late.error();
}

TEST(SharedFrameReader, OpensTheSlotsAgainForANewGeneration) {
    EngineSide first(headless_device(), 8, 8);
    SharedFrameReader host(headless_device());
    ASSERT_TRUE(host.open(first.handles));
    EngineSide second(first.device, 12, 4);
    second.handles.generation = 2;
    second.handles.frame_fence = first.handles.frame_fence;
    ASSERT_TRUE(host.open(second.handles));
    second.clear(1, {0.0, 1.0, 0.0, 1.0});
    first.device.signal_shared_fence(first.handles.frame_fence, 1);
    auto f = host.read(1, 1);
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->width, 12u);
    EXPECT_TRUE(all_pixels(*f, {0, 255, 0, 255}));
}

// On Vulkan the slots can only be opened on the device that made them (no driver-exported memory
// is used yet), so the reader there shares the engine's device.
TEST(SharedFrameReader, ReadsFramesOnVulkan) {
    std::vector<std::string> messages;
    VulkanOptions o;
    o.validation = true;
    o.on_message = [&](const std::string& m) { messages.push_back(m); };
    auto inst = create_vulkan_instance(o);
    if (!inst) GTEST_SKIP() << "no Vulkan: " << inst.error();
    if (inst->enumerate_adapters().empty()) GTEST_SKIP() << "no Vulkan 1.3 device present";
    {
        auto dev = inst->request_adapter()->request_device({});
        ASSERT_TRUE(dev) << dev.error();
        EngineSide engine(*dev, 70, 5);
        SharedFrameReader host(*dev);
        ASSERT_TRUE(host.open(engine.handles));
        engine.clear(1, {0.2, 0.4, 0.6, 1.0});
        engine.device.signal_shared_fence(engine.handles.frame_fence, 1);
        auto f = host.read(1, 1);
        ASSERT_TRUE(f) << f.error();
        EXPECT_TRUE(all_pixels(*f, {51, 102, 153, 255}));
        // A device of its own cannot open them, and says so.
        auto other = inst->request_adapter()->request_device({});
        ASSERT_TRUE(other);
        SharedFrameReader elsewhere(*other);
        auto refused = elsewhere.open(engine.handles);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("not available"), std::string::npos) << refused.error();
    }
    for (const auto& m : messages) ADD_FAILURE() << "validation layer: " << m;
}

}  // namespace
}  // namespace dv::gpu
