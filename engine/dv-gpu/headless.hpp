#pragma once
// The headless back end: every call validated, buffer and texture bytes kept in memory, draws
// counted. Its adapters, their features and limits, device refusal, device loss and the outcomes
// of surface acquisition are set here, so that tests can stand in for any machine.
#include "dv-gpu/gpu.hpp"

#include <optional>
#include <string>
#include <vector>

namespace dv::gpu {

struct HeadlessAdapter {
    AdapterInfo info;
    Features features;
    Limits limits;
    std::optional<std::string> refuse_device;  // request_device fails with this text
};

struct HeadlessConfig {
    std::vector<HeadlessAdapter> adapters;
};

// One discrete adapter "Dravena headless" with BC, ETC2 and ASTC compression, timestamp queries
// and the default limits.
HeadlessAdapter default_headless_adapter();
Instance create_headless_instance(HeadlessConfig config = {{default_headless_adapter()}});

// The device is lost as a driver would lose it: the lost callback runs with reason Unknown.
void headless_lose_device(Device& device, const std::string& message);
// The next acquisitions of the surface report `status` (Success again clears it).
void headless_set_acquire_status(Surface& surface, SurfaceStatus status);
// The window changes size: the next acquisition reports Outdated until the surface is configured.
void headless_resize_surface(Surface& surface, std::uint32_t width, std::uint32_t height);

}  // namespace dv::gpu
