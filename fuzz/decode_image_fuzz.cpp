// Image files as downloaded: raw images, PNG and WebP, whole and as textures with dropped levels.
#include "dv-render/images.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)dv::render::decode_image(bytes);
    (void)dv::render::decode_texture_image(bytes, 1, size % 2 == 0, static_cast<std::uint32_t>(size % 3));
    if (size >= 2)
        (void)dv::render::decode_raw_table_texture(bytes.subspan(2), data[0] % 17, data[1] % 17,
                                                   size % 2 ? "u8x4" : "u8x1", size % 3 == 0);
    return 0;
}
