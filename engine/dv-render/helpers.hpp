#pragma once
// Small renderer services called by name: the device-lost record, one-pixel images, the unpacking
// of two values packed into one float, and the vehicle materials to warm up.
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

}  // namespace dv::render
