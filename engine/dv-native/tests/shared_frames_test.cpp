// The shared-frame slot protocol on the headless GPU: handles, fences, generations and waits.
#include "dv-gpu/headless.hpp"
#include "dv-native/shared_frames.hpp"

#include <gtest/gtest.h>

namespace dv::native {
namespace {

gpu::Device make_device() {
    auto inst = gpu::create_headless_instance();
    auto adapter = inst.request_adapter(true);
    auto device = adapter->request_device({});
    return *device;
}

TEST(SharedFrames, SlotsAlternateAndFencesCount) {
    auto device = make_device();
    auto f = SharedFrames::create(device, 64, 32);
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->generation(), 1u);
    // The host imports both slots by handle, as its own device would.
    for (std::uint32_t s = 0; s < 2; ++s) {
        auto t = device.import_texture(f->texture_handle(s), shared_slot_desc(64, 32));
        EXPECT_TRUE(t && t->valid);
    }
    EXPECT_EQ(f->publish(), 1u);
    EXPECT_EQ(f->publish(), 0u);
    auto p = f->take_pending();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->slot, 1u);
    EXPECT_EQ(p->fence_value, 2u);
    EXPECT_EQ(device.shared_fence_value(f->frame_fence()), 2u);
    EXPECT_FALSE(f->take_pending());
}

TEST(SharedFrames, ResizeRenewsTexturesButKeepsCounting) {
    auto device = make_device();
    auto f = SharedFrames::create(device, 8, 8);
    ASSERT_TRUE(f);
    const auto h0 = f->texture_handle(0);
    ASSERT_TRUE(f->resize(8, 8));
    EXPECT_EQ(f->generation(), 1u);
    EXPECT_EQ(f->texture_handle(0), h0);
    f->publish();
    f->release_slot(1, 9);
    ASSERT_TRUE(f->resize(0, 0));
    EXPECT_EQ(f->width(), 1u);
    EXPECT_EQ(f->height(), 1u);
    EXPECT_EQ(f->generation(), 2u);
    EXPECT_NE(f->texture_handle(0), h0);
    EXPECT_FALSE(f->take_pending());  // the frame made before the resize is gone
    EXPECT_EQ(f->release_value(1), 0u);
    f->publish();
    EXPECT_EQ(f->take_pending()->fence_value, 2u);
}

TEST(SharedFrames, CopyFenceWaitsOnlyForReleasedSlots) {
    auto device = make_device();
    auto f = SharedFrames::create(device, 4, 4);
    ASSERT_TRUE(f);
    std::optional<CopyFenceWait> wait;
    f->release_slot(0, 5);
    f->acquire_target(&wait);
    EXPECT_FALSE(wait);  // no copy fence registered: no wait
    EXPECT_FALSE(f->open_copy_fence(0));
    ASSERT_TRUE(f->open_copy_fence(77));
    EXPECT_TRUE(f->acquire_target(&wait));
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->fence, 77u);
    EXPECT_EQ(wait->value, 5u);
    f->release_slot(2, 9);  // not a slot: ignored
    EXPECT_EQ(f->release_value(0), 5u);
    ASSERT_TRUE(f->open_copy_fence(78));  // a second fence replaces the first, values stay
    f->acquire_target(&wait);
    EXPECT_EQ(wait->fence, 78u);
    EXPECT_EQ(wait->value, 5u);
    f->publish();
    f->acquire_target(&wait);
    EXPECT_FALSE(wait);  // slot 1 was never released
}

TEST(SharedFrames, InteropRecordLayout) {
    auto device = make_device();
    auto f = SharedFrames::create(device, 300, 200);
    ASSERT_TRUE(f);
    const auto info = f->interop_info();
    auto u64 = [&](int at) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | info[static_cast<std::size_t>(at + i)];
        return v;
    };
    EXPECT_EQ(u64(0), 1u);
    EXPECT_EQ(u64(8), f->texture_handle(0));
    EXPECT_EQ(u64(16), f->texture_handle(1));
    EXPECT_EQ(u64(24), f->frame_fence());
    EXPECT_EQ(u64(40), 300u | (std::uint64_t{200} << 32));
}

}  // namespace
}  // namespace dv::native
