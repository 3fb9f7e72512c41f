#include "dv-gpu/frame_reader.hpp"

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

namespace dv::gpu {

namespace {

std::uint64_t le(std::span<const std::uint8_t> at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{at[static_cast<std::size_t>(i)]} << (8 * i);
    return v;
}

// Copies out of a texture start rows on 256-byte boundaries.
constexpr std::uint64_t kRowAlign = 256;

TextureDesc slot_desc(std::uint32_t width, std::uint32_t height) {
    TextureDesc d;
    d.label = "shared frame";
    d.size = {width, height, 1};
    d.format = TextureFormat::Bgra8Unorm;
    d.usage = texture_usage::CopySrc;
    return d;
}

}  // namespace

Result<SharedFrameHandles> SharedFrameHandles::from_record(std::span<const std::uint8_t> r) {
    if (r.size() != 48) return fail("interop record: " + std::to_string(r.size()) + " bytes, not 48");
    SharedFrameHandles h;
    h.generation = le(r.subspan(0), 8);
    h.textures = {le(r.subspan(8), 8), le(r.subspan(16), 8)};
    h.frame_fence = le(r.subspan(24), 8);
    h.luid_low = static_cast<std::uint32_t>(le(r.subspan(32), 4));
    h.luid_high = static_cast<std::int32_t>(static_cast<std::uint32_t>(le(r.subspan(36), 4)));
    h.width = static_cast<std::uint32_t>(le(r.subspan(40), 4));
    h.height = static_cast<std::uint32_t>(le(r.subspan(44), 4));
    return h;
}

Result<void> SharedFrameReader::open(const SharedFrameHandles& h) {
    if (!device_.valid()) return fail("shared frames: no device");
    if (textures_[0] && h.generation == handles_.generation && h.textures == handles_.textures) return {};
    if (h.width == 0 || h.height == 0) return fail("shared frames: no textures yet");
    if (h.textures[0] == 0 || h.textures[1] == 0 || h.frame_fence == 0) return fail("shared frames: a null handle");
    std::array<Texture, 2> opened{};
    for (std::uint32_t i = 0; i < 2; ++i) {
        device_.push_error_scope(ErrorFilter::Validation);
        opened[i] = device_.import_texture(h.textures[i], slot_desc(h.width, h.height));
        auto caught = device_.pop_error_scope();
        if (!caught) return fail("shared texture " + std::to_string(i) + ": " + caught.error());
        if (*caught) return fail("shared texture " + std::to_string(i) + ": " + (*caught)->message);
    }
    textures_ = std::move(opened);
    handles_ = h;
    return {};
}

Result<FramePixels> SharedFrameReader::read(std::uint32_t slot, std::uint64_t fence_value, double timeout_ms) {
    if (slot > 1) return fail("shared frames: no slot " + std::to_string(slot));
    if (!textures_[slot]) return fail("shared frames: not open");
    // The fence is the engine's word that the slot is complete; its bytes are not read before.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(timeout_ms);
    while (device_.shared_fence_value(handles_.frame_fence) < fence_value) {
        if (std::chrono::steady_clock::now() >= give_up)
            return fail("frame fence: value " + std::to_string(fence_value) + " not reached (at " +
                        std::to_string(device_.shared_fence_value(handles_.frame_fence)) + ")");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const std::uint32_t w = handles_.width, h = handles_.height;
    const std::uint64_t row = (std::uint64_t{w} * 4 + kRowAlign - 1) / kRowAlign * kRowAlign;
    if (row > std::numeric_limits<std::uint32_t>::max()) return fail("shared frames: rows too wide");
    if (h != 0 && row > std::numeric_limits<std::uint64_t>::max() / h) return fail("shared frames: too large");
    const std::uint64_t size = row * h;
    if (!readback_ || readback_size_ != size) {
        BufferDesc bd;
        bd.label = "frame read-back";
        bd.size = size;
        bd.usage = buffer_usage::CopyDst | buffer_usage::MapRead;
        readback_ = device_.create_buffer(bd);
        readback_size_ = size;
    }
    device_.push_error_scope(ErrorFilter::Validation);
    auto encoder = device_.create_command_encoder("frame copy");
    TexelCopyBufferLayout layout;
    layout.bytes_per_row = static_cast<std::uint32_t>(row);
    layout.rows_per_image = h;
    encoder.copy_texture_to_buffer(TexelCopyTexture{textures_[slot]}, readback_, layout, Extent3d{w, h, 1});
    const CommandBuffer done = encoder.finish();
    device_.queue().submit(std::span<const CommandBuffer>(&done, 1));
    std::optional<MapStatus> status;
    device_.map_async(readback_, MapMode::Read, 0, size, [&](MapStatus s) { status = s; });
    while (!status) {
        if (device_.poll() || std::chrono::steady_clock::now() >= give_up + std::chrono::seconds(5)) break;
    }
    auto caught = device_.pop_error_scope();
    if (!caught) return fail("frame copy: " + caught.error());
    if (*caught) {
        readback_.reset();  // the next read starts from a fresh buffer
        return fail("frame copy: " + (*caught)->message);
    }
    if (!status || *status != MapStatus::Success) {
        readback_.reset();
        return fail("frame copy: the read-back could not be mapped");
    }
    FramePixels out;
    out.width = w;
    out.height = h;
    out.rgba.resize(std::size_t{w} * h * 4);
    const auto bytes = device_.mapped_range(readback_, 0, size);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = bytes.data() + y * row;
        std::uint8_t* dst = out.rgba.data() + std::size_t{y} * w * 4;
        for (std::uint32_t x = 0; x < w; ++x, src += 4, dst += 4) {
            dst[0] = src[2];  // the slots hold BGRA
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
        }
    }
    device_.unmap(readback_);
    return out;
}

}  // namespace dv::gpu
