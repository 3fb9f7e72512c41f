// Liveries arrive from the interface and from stored progress: reading one must never fail or
// crash, and what is written back reads back to the same livery.
#include "dv-core/json_read.hpp"
#include "dv-core/livery.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto& catalog = dv::core::livery_catalog();
    const auto value = dv::core::parse_json(text);
    if (!value) return 0;
    const auto livery = dv::core::Livery::from_json(*value, catalog);
    if (livery.decals.size() > catalog.decal_limit) __builtin_trap();
    const auto written = livery.to_json();
    if (dv::core::Livery::from_json(written, catalog).to_json() != written) __builtin_trap();
    const auto body = dv::core::livery_body_frame(*value);
    (void)dv::core::livery_gpu_block(livery, catalog, body, {}, 1);
    (void)dv::core::load_livery_catalogue(text);
    return 0;
}
