#pragma once
// The host application's side of shared frames: it opens the engine's two slot textures on a
// device of its own, waits for the frame fence, copies the finished slot out and reads it back.
#include "dv-core/result.hpp"
#include "dv-gpu/gpu.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace dv::gpu {

// Where the host finds the engine's shared frames, as the 48-byte interop record gives them.
struct SharedFrameHandles {
    std::uint64_t generation = 0;
    std::array<std::uint64_t, 2> textures{0, 0};
    std::uint64_t frame_fence = 0;
    std::uint32_t luid_low = 0;
    std::int32_t luid_high = 0;
    std::uint32_t width = 0, height = 0;

    static Result<SharedFrameHandles> from_record(std::span<const std::uint8_t> record);
};

// One finished frame, RGBA with 8 bits a channel, top row first; the bytes are as the engine
// stored them (sRGB-encoded).
struct FramePixels {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

class SharedFrameReader {
public:
    explicit SharedFrameReader(Device device) : device_(std::move(device)) {}

    // Opens both slot textures; a record of the generation already open changes nothing.
    Result<void> open(const SharedFrameHandles& handles);
    // The frame of `slot` once the frame fence reached `fence_value`. The fence is waited on for
    // at most `timeout_ms`: a fence that never gets there is the engine's fault, not a reason to hang.
    Result<FramePixels> read(std::uint32_t slot, std::uint64_t fence_value, double timeout_ms = 2000.0);

    const SharedFrameHandles& handles() const { return handles_; }

private:
    Device device_;
    SharedFrameHandles handles_;
    std::array<Texture, 2> textures_{};
    Buffer readback_;
    std::uint64_t readback_size_ = 0;
};

}  // namespace dv::gpu
