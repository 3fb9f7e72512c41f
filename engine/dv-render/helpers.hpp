#pragma once
// Small renderer services called by name: the device-lost record, one-pixel images, the unpacking
// of two values packed into one float, the vehicle materials to warm up and the livery slots.
#include "dv-core/livery.hpp"
#include "dv-gpu/types.hpp"
#include "dv-render/images.hpp"
#include "dv-render/material.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dv::render {

// Shared between the play session and the device's lost-callback.
struct DeviceLostSlot {
    std::mutex mutex;
    std::optional<std::string> text;
};

std::string device_lost_reason_name(gpu::DeviceLostReason r);
// Logs "device lost: <reason>: <message>" and keeps "<reason>: <message>" in the slot.
void on_device_lost(DeviceLostSlot& slot, gpu::DeviceLostReason reason, const std::string& message);
// The slot's text, or empty.
std::string device_lost_text(DeviceLostSlot& slot);

ImageData solid_pixel_image(std::uint32_t value, std::uint8_t layout);
std::array<float, 6> unpack_paired_params(const std::array<float, 4>& p);
std::vector<std::uint64_t> car_material_indices(const std::vector<MaterialDesc>& materials);

// The paint blocks of the cars drawn this frame: 8 slots of 24 vec4, as the world shader reads them
// at its livery base. Blocks of earlier frames stay until their slot is built again.
struct LiveryTable {
    static constexpr std::size_t kSlots = 8;
    static constexpr std::size_t kVec4PerSlot = 24;
    std::vector<std::array<float, 4>> values = std::vector<std::array<float, 4>>(kSlots * kVec4PerSlot);
    std::array<std::uint8_t, kSlots> built{};  // built this frame
    std::uint32_t slots_in_use = 0;            // highest built slot + 1
    std::uint32_t atlas = 0;                   // the sticker atlas value handed to the builder

    // The vehicle preparation's start of a frame.
    void begin_frame();
    // Builds a slot once a frame; a slot index above 7 is ignored.
    void ensure_slot(std::size_t slot, const core::Livery& livery, const core::BodyFrame& body,
                     const std::array<float, 16>& transform);
};

}  // namespace dv::render
