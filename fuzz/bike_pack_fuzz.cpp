// Bike packs: any bytes read, refit and index safely.
#include "dv-data/bike.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pack = dv::data::read_bike_pack({data, size});
    if (!pack) return 0;
    if (pack->vertices.size() != pack->edges.size()) __builtin_trap();
    if (pack->vertices.size() > 20000) return 0;  // keeps each run short; the reader is what is fuzzed
    dv::data::refit_bike_areas(*pack);
    const dv::data::BikePack* packs[] = {&*pack};
    auto built = dv::data::BikeIndex::build(packs, pack->origin_x, pack->origin_z, 500.0);
    if (!built) return 0;
    const dv::data::BikeIndex& index = *built;
    (void)index.path_at(pack->origin_x + 1.0, pack->origin_z + 1.0);
    dv::data::MaskScratch scratch;
    std::vector<std::uint32_t> mask(16 * 16);
    index.paint_mask(pack->origin_x - 4.0, pack->origin_z - 4.0, 16, 1.0f, mask, scratch);
    return 0;
}
