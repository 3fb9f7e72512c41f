#pragma once
// Off-screen frames shared with the host application: two slot textures with numeric handles, a
// frame fence the engine signals when a frame is complete, and the host's copy fence that marks a
// slot free again. The host reads where to find them from the 48-byte interop record.
#include "dv-core/result.hpp"
#include "dv-gpu/gpu.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace dv::native {

inline constexpr std::size_t kGpuInteropInfoSize = 48;

struct PendingFrame {
    std::uint32_t slot = 0;
    std::uint64_t fence_value = 0;
};

// A wait the engine's queue must make before it renders into a slot again.
struct CopyFenceWait {
    std::uint64_t fence = 0;
    std::uint64_t value = 0;
};

class SharedFrames {
public:
    static Result<SharedFrames> create(gpu::Device device, std::uint32_t width, std::uint32_t height);

    // A zero side becomes 1; the same size changes nothing. On failure the old textures stay.
    Result<void> resize(std::uint32_t width, std::uint32_t height);
    // The current slot's render view, and the queue wait that must come first (none when the
    // host has not registered a copy fence or not released the slot yet).
    gpu::TextureView acquire_target(std::optional<CopyFenceWait>* wait = nullptr) const;
    // Signals the frame fence for the rendered slot, marks it pending, moves to the other slot.
    std::uint32_t publish();
    Result<void> open_copy_fence(std::uint64_t handle);

    std::optional<PendingFrame> take_pending();
    void release_slot(std::uint32_t slot, std::uint64_t fence_value);
    std::array<std::uint8_t, kGpuInteropInfoSize> interop_info() const;

    std::uint64_t generation() const { return generation_; }
    std::uint32_t current_slot() const { return static_cast<std::uint32_t>(current_slot_); }
    std::uint64_t frame_fence() const { return frame_fence_; }
    std::uint64_t texture_handle(std::uint32_t slot) const { return handles_[slot & 1]; }
    std::uint64_t release_value(std::uint32_t slot) const { return release_[slot & 1]; }
    const gpu::Texture& texture(std::uint32_t slot) const { return textures_[slot & 1]; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    gpu::Device device_;
    std::array<gpu::Texture, 2> textures_{};
    std::array<gpu::TextureView, 2> views_{};
    std::array<std::uint64_t, 2> handles_{0, 0};
    std::array<std::uint64_t, 2> release_{0, 0};
    std::optional<PendingFrame> pending_;
    std::optional<std::uint64_t> copy_fence_;
    std::uint64_t frame_fence_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t frame_counter_ = 0;
    std::uint64_t current_slot_ = 0;
    // The headless adapter has no locally unique id; the host then matches by other means.
    std::uint32_t luid_low_ = 0;
    std::int32_t luid_high_ = 0;
    std::uint32_t width_ = 0, height_ = 0;
};

// The slot texture as the host expects to import it.
gpu::TextureDesc shared_slot_desc(std::uint32_t width, std::uint32_t height);

}  // namespace dv::native
