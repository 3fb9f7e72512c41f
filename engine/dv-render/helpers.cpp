#include "dv-render/helpers.hpp"

#include "dv-core/log.hpp"

#include <algorithm>
#include <cmath>

namespace dv::render {

std::string device_lost_reason_name(gpu::DeviceLostReason r) {
    return r == gpu::DeviceLostReason::Destroyed ? "Destroyed" : "Unknown";
}

void on_device_lost(DeviceLostSlot& slot, gpu::DeviceLostReason reason, const std::string& message) {
    const std::string text = device_lost_reason_name(reason) + ": " + message;
    core::log_line("device lost: " + text);
    std::lock_guard lock(slot.mutex);
    slot.text = text;  // a later report replaces an earlier one
}

std::string device_lost_text(DeviceLostSlot& slot) {
    std::lock_guard lock(slot.mutex);
    return slot.text.value_or("");
}

ImageData solid_pixel_image(std::uint32_t value, std::uint8_t layout) {
    ImageData d;
    d.width = 1;
    d.height = 1;
    d.layout = layout;
    d.levels.push_back({static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
    return d;
}

std::array<float, 6> unpack_paired_params(const std::array<float, 4>& p) {
    std::array<float, 6> o{};
    o[0] = p[0];
    o[1] = std::clamp(p[1], 0.0f, 1.0f);
    auto unpack = [](float v) -> std::optional<std::pair<float, float>> {
        if (!(v >= 1000.0f && v < 1202.0f)) return std::nullopt;
        const float n = std::floor(v - 1000.0f);
        const float f = v - 1000.0f - n;
        return std::pair<float, float>{n / 100.0f - 1.0f, std::clamp(f / 0.49f - 1.0f, -1.0f, 1.0f)};
    };
    if (auto ab = unpack(p[2])) {
        o[2] = ab->first;
        o[3] = (ab->second + 1.0f) / 2.0f;
    }
    if (auto ab = unpack(p[3])) {
        o[4] = ab->first;
        o[5] = ab->second;
    }
    return o;
}

std::vector<std::uint64_t> car_material_indices(const std::vector<MaterialDesc>& materials) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < materials.size(); ++i)
        if (materials[i].name.starts_with("car_")) out.push_back(i);
    return out;
}

void LiveryTable::begin_frame() {
    built.fill(0);
    slots_in_use = 0;
}

void LiveryTable::ensure_slot(std::size_t slot, const core::Livery& livery, const core::BodyFrame& body,
                              const std::array<float, 16>& transform) {
    if (slot >= kSlots || built[slot]) return;
    built[slot] = 1;
    slots_in_use = std::max(slots_in_use, static_cast<std::uint32_t>(slot + 1));
    const auto block = core::livery_gpu_block(livery, core::livery_catalog(), body, transform, atlas);
    for (std::size_t v = 0; v < kVec4PerSlot; ++v)
        for (std::size_t c = 0; c < 4; ++c) values[slot * kVec4PerSlot + v][c] = block[v * 4 + c];
}

}  // namespace dv::render
