// POI packs: any bytes give a pack whose every item, cover test and replacement query is safe.
#include "dv-data/poi_pack.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pack = dv::data::read_poi_pack({data, size});
    if (!pack) return 0;
    if (pack->body.size() != pack->n * 10) __builtin_trap();
    for (std::uint64_t i = 0; i < pack->n; ++i) {
        auto item = pack->item(i);
        (void)dv::data::poi_in_radius(*pack, 0, 0, 1e6, i);
        if (item) {
            (void)item->draw_distance();
            (void)pack->covered("lamp", item->x, item->z);
        }
    }
    auto shared = std::make_shared<const dv::data::PoiPack>(*pack);
    auto index = dv::data::PoiReplaceIndex::build({shared}, pack->origin_x, pack->origin_z, 100.0);
    for (std::uint64_t i = 0; i < pack->n && i < 64; ++i)
        if (auto item = pack->item(i)) (void)index.is_replaced(*item);
    pack->retain_near(pack->origin_x, pack->origin_z, [](const auto&) { return 50.0; }, 0.0);
    if (pack->body.size() != pack->n * 10) __builtin_trap();
    return 0;
}
