#include "dv-data/typed_map.hpp"

#include "dv-data/gz.hpp"
#include "dv-data/pack.hpp"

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
    if (len + 4 > bytes.size() || bytes[4] != '{') return false;
    // A header may end in white space after its closing brace and still be a pack.
    std::uint64_t last = len + 3;
    while (last > 4 && (bytes[last] == ' ' || bytes[last] == '\t' || bytes[last] == '\n' || bytes[last] == '\r'))
        --last;
    return last > 4 && bytes[last] == '}';
}

Result<MapData> read_map_data_doc(TypedDocument doc) {
    auto map = read_typed_counting<MapData>(std::move(doc));
    if (map) trim_map_data(*map);
    return map;
}

namespace {

// The header read straight from its text into the record, its buffers decoded where the record
// takes them; none where the text holds anything the tree of the header would read otherwise
// (a repeated key, a description outside a number list, an error), which the tree path then
// reads or words exactly.
std::optional<MapData> read_map_data_streamed(std::span<const std::uint8_t> file) {
    auto layout = read_pack_layout(file);
    if (!layout) return std::nullopt;
    const PackSource pack{file, layout->data_offset};
    auto guard = TypedContext::enter_empty();
    JsonText r(layout->header_json);
    r.bind_pack(&pack);
    MapData map{};
    if (!Kind<MapData>::read(TextIn{&r}, map) || !r.end_of_document()) return std::nullopt;
    trim_map_data(map);
    return map;
}

}  // namespace

AssetResult<MapData> read_map_data_pack(std::span<const std::uint8_t> bytes) {
    auto inflated = maybe_gunzip(bytes);
    if (!inflated) return std::unexpected(std::move(inflated.error()));
    if (auto map = read_map_data_streamed(inflated->bytes())) return std::move(*map);
    auto doc = read_pack(inflated->bytes());
    if (!doc) return std::unexpected(std::move(doc.error()));
    auto map = read_map_data_doc(std::move(*doc));
    if (!map) return asset_fail(AssetError::json(std::move(map.error())));
    return std::move(*map);
}

AssetResult<MapData> load_map_data(std::span<const std::uint8_t> bytes) {
    auto inflated = maybe_gunzip(bytes);
    if (!inflated) return std::unexpected(std::move(inflated.error()));
    const auto file = inflated->bytes();
    if (is_map_data_pack(file)) return read_map_data_pack(file);
    auto map = read_map_data_text(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    if (!map) return asset_fail(AssetError::json(std::move(map.error())));
    return std::move(*map);
}

bool allow_list_contains(const std::optional<Region>& region, std::string_view name) {
    if (!region) return true;
    for (const auto& f : region->features)
        if (f == name) return true;
    return false;
}

}  // namespace dv::data
