// KTX2 files as downloaded: the reader, the readiness test and the upload on a headless device.
#include "dv-gpu/headless.hpp"
#include "dv-render/gputex.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static dv::gpu::Device device = [] {
        dv::gpu::Instance inst = dv::gpu::create_headless_instance();
        dv::gpu::DeviceDesc d;
        d.required_features = dv::render::compression_features(inst.request_adapter()->features());
        return *inst.request_adapter()->request_device(d);
    }();
    static dv::gpu::Queue queue = device.queue();
    auto ktx = dv::render::parse_ktx2(std::span<const std::uint8_t>(data, size));
    if (!ktx) return 0;
    for (std::uint32_t first : {0u, 1u, 3u}) {
        (void)dv::render::ktx_levels_ready(*ktx, first, 4096);
        (void)dv::render::create_ktx_texture(device, queue, *ktx, first, "fuzz");
    }
    return 0;
}
