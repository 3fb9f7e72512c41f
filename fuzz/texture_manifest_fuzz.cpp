// Texture manifests as downloaded: the scene manifest with its lookups, and the paint manifest.
#include "dv-render/gputex.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto pack = dv::render::read_gpu_texture_manifest(bytes)) {
        for (const auto& [name, fams] : pack->by_name)
            for (const auto& [fam, e] : fams) {
                (void)pack->file_path(name, fam);
                (void)pack->has_head_for(pack->base + e.path, 1, 1024);
            }
        (void)pack->head_sizes(1);
    }
    for (dv::render::GpuTexFormat f : {0, 1, 2})
        (void)dv::render::read_paint_gpu_manifest(bytes, f, {{"mask", "tint"}});
    return 0;
}
