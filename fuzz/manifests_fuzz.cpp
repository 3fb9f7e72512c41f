// The content server's manifests as the loader reads them: the index document's two views, the
// fleet index, the raw-member map and the text pairs. Any bytes give a record or an error value.
#include "dv-render/manifests.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dv::render;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)read_baked_index(bytes);
    (void)parse_version_header(bytes);
    (void)parse_vehicle_index(bytes);
    (void)parse_raw_members(bytes);
    (void)parse_text_pairs(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
