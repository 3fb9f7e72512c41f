#include "dv-data/typed_map.hpp"

namespace dv::data {

void trim_map_data(MapData& map) {
    map.nodes.shrink_to_fit();
    map.roads.shrink_to_fit();
    for (auto& r : map.roads) {
        r.n.shrink_to_fit();
        r.blocked.shrink_to_fit();
    }
    map.areas.shrink_to_fit();
    for (auto& a : map.areas) {
        a.p.shrink_to_fit();
        a.h.shrink_to_fit();
        for (auto& hole : a.h) hole.shrink_to_fit();
    }
    map.waterways.shrink_to_fit();
    for (auto& w : map.waterways) w.p.shrink_to_fit();
    map.features.shrink_to_fit();
    for (auto& f : map.features) {
        f.line.shrink_to_fit();
        f.p.shrink_to_fit();
    }
    map.land.shrink_to_fit();
    for (auto& l : map.land) l.shrink_to_fit();
}

Result<MapData> read_map_data_text(std::string_view text) {
    auto map = read_json_text<MapData>(text);
    if (map) trim_map_data(*map);
    return map;
}

Result<MapData> read_map_data_shared(const TypedDocument& doc) {
    auto map = read_typed_shared<MapData>(doc);
    if (map) trim_map_data(*map);
    return map;
}

bool is_map_data_pack(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 6) return false;
    const std::uint64_t len = std::uint64_t{bytes[0]} | std::uint64_t{bytes[1]} << 8 | std::uint64_t{bytes[2]} << 16 |
                              std::uint64_t{bytes[3]} << 24;
    return len + 4 <= bytes.size() && bytes[4] == '{' && bytes[len + 3] == '}';
}

bool allow_list_contains(const std::optional<Region>& region, std::string_view name) {
    if (!region) return true;
    for (const auto& f : region->features)
        if (f == name) return true;
    return false;
}

}  // namespace dv::data
