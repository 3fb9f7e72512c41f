#include "dv-native/shared_frames.hpp"

#include <cstring>

namespace dv::native {

namespace {
void put_le(std::uint8_t* at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

gpu::TextureDesc shared_slot_desc(std::uint32_t width, std::uint32_t height) {
    gpu::TextureDesc d;
    d.label = "shared frame";
    d.size = {width, height, 1};
    d.format = gpu::TextureFormat::Bgra8Unorm;
    d.usage = gpu::texture_usage::RenderAttachment | gpu::texture_usage::CopySrc;
    d.view_formats = {gpu::TextureFormat::Bgra8UnormSrgb};
    return d;
}

Result<SharedFrames> SharedFrames::create(gpu::Device device, std::uint32_t width, std::uint32_t height) {
    if (!device.valid()) return fail("not a GPU device");
    SharedFrames f;
    f.device_ = std::move(device);
    f.frame_fence_ = f.device_.create_shared_fence();
    if (f.frame_fence_ == 0) return fail("fence: no fence was made");
    if (auto r = f.resize(width, height); !r) return fail(r.error());
    return f;
}

Result<void> SharedFrames::resize(std::uint32_t w, std::uint32_t h) {
    if (w == 0) w = 1;
    if (h == 0) h = 1;
    if (w == width_ && h == height_ && textures_[0]) return {};
    std::array<gpu::Texture, 2> textures{};
    std::array<gpu::TextureView, 2> views{};
    std::array<std::uint64_t, 2> handles{0, 0};
    for (std::uint32_t i = 0; i < 2; ++i) {
        device_.push_error_scope(gpu::ErrorFilter::Validation);
        textures[i] = device_.create_texture(shared_slot_desc(w, h));
        handles[i] = device_.export_texture(textures[i]);
        gpu::TextureViewDesc vd;
        vd.format = gpu::TextureFormat::Bgra8UnormSrgb;
        views[i] = device_.create_view(textures[i], vd);
        auto caught = device_.pop_error_scope();
        if (!caught || *caught) {
            for (auto& t : textures)
                if (t) device_.destroy_texture(t);
            const std::string why = caught ? (*caught)->message : caught.error();
            return fail("shared texture " + std::to_string(i) + ": " + why);
        }
    }
    for (auto& t : textures_)
        if (t) device_.destroy_texture(t);
    textures_ = std::move(textures);
    views_ = std::move(views);
    handles_ = handles;
    width_ = w;
    height_ = h;
    ++generation_;
    pending_.reset();
    release_ = {0, 0};
    return {};
}

gpu::TextureView SharedFrames::acquire_target(std::optional<CopyFenceWait>* wait) const {
    if (wait) {
        wait->reset();
        const std::uint64_t v = release_[current_slot_];
        if (copy_fence_ && v != 0) *wait = CopyFenceWait{*copy_fence_, v};
    }
    return views_[current_slot_];
}

std::uint32_t SharedFrames::publish() {
    ++frame_counter_;
    device_.signal_shared_fence(frame_fence_, frame_counter_);
    pending_ = PendingFrame{static_cast<std::uint32_t>(current_slot_), frame_counter_};
    current_slot_ = 1 - current_slot_;
    return static_cast<std::uint32_t>(current_slot_);
}

Result<void> SharedFrames::open_copy_fence(std::uint64_t handle) {
    if (handle == 0) return fail("copy fence: not a fence handle (0)");
    copy_fence_ = handle;
    return {};
}

std::optional<PendingFrame> SharedFrames::take_pending() {
    auto p = pending_;
    pending_.reset();
    return p;
}

void SharedFrames::release_slot(std::uint32_t slot, std::uint64_t fence_value) {
    if (slot > 1) return;
    release_[slot] = fence_value;
}

std::array<std::uint8_t, kGpuInteropInfoSize> SharedFrames::interop_info() const {
    std::array<std::uint8_t, kGpuInteropInfoSize> out{};
    put_le(out.data() + 0, generation_, 8);
    put_le(out.data() + 8, handles_[0], 8);
    put_le(out.data() + 16, handles_[1], 8);
    put_le(out.data() + 24, frame_fence_, 8);
    put_le(out.data() + 32, luid_low_, 4);
    put_le(out.data() + 36, static_cast<std::uint32_t>(luid_high_), 4);
    put_le(out.data() + 40, width_, 4);
    put_le(out.data() + 44, height_, 4);
    return out;
}

}  // namespace dv::native
