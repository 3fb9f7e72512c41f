// Index and header documents from the network: the baked world manifest, the map and vehicle
// indexes, dvb headers (whole, split and from a file), POI and bike pack headers, the furniture and
// smash documents, logic tile headers and the container side records. Every reader gives a record
// or an error value for any bytes.
#include "dv-data/bike.hpp"
#include "dv-data/dvb_doc.hpp"
#include "dv-data/dvb_header.hpp"
#include "dv-data/furniture.hpp"
#include "dv-data/indexes.hpp"
#include "dv-data/logic_tile.hpp"
#include "dv-data/map.hpp"
#include "dv-data/poi.hpp"
#include "dv-data/smash.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dv::data;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto m = read_baked_index(text)) {
        for (const auto& c : m->chunks) (void)chunk_distance(c, 0, 0);
    }
    (void)read_map_index(text);
    (void)read_vehicle_index(text);
    (void)read_dvb_header(text);
    (void)read_dvb_split(text);
    (void)validate_dvb_header({data, size});
    (void)poi::read_header(text);
    (void)bike::read_header(text);
    (void)furniture::read_doc(text);
    (void)smash::read_doc(text);
    (void)read_logic_tile_header(text);
    (void)fold_building_facts(text);
    (void)read_dvb_file_entry(text);
    (void)read_region_text(text);
    (void)parse_tile_key(text);
    return 0;
}
