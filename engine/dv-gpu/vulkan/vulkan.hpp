#pragma once
// The Vulkan back end of the GPU layer: the same API as the headless back end, its work run on the
// machine's Vulkan 1.3 devices (on a machine without a GPU, Mesa's software device llvmpipe).
#include "dv-core/result.hpp"
#include "dv-gpu/gpu.hpp"

#include <functional>
#include <string>
#include <vector>

namespace dv::gpu {

struct VulkanOptions {
    // Turns on the Khronos validation layer; each validation or performance warning or error it
    // reports goes to `on_message`.
    bool validation = false;
    std::function<void(const std::string&)> on_message;
    // The helper that translates WGSL to SPIR-V (run with node); empty for the source tree's own.
    std::string translator;
};

// An instance whose adapters are the Vulkan 1.3 devices present; fails when the loader, a driver
// or (when asked for) the validation layer is missing.
Result<Instance> create_vulkan_instance(const VulkanOptions& options = {});

// The back ends to try, in order, for a value of DV_GPU_BACKEND (none when unset).
std::vector<Backend> backends_from_switch(const char* value);

}  // namespace dv::gpu
