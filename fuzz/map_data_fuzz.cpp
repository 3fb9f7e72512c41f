// Map chunk files ("core/core.json") from the network: JSON text or a pack, gzip-compressed or
// not. Any bytes give a map or an error value; never a crash. What reads has node-safe accessors.
// A pack, read straight from its header text, ends exactly as the value tree of that header does.
#include "dv-data/gz.hpp"
#include "dv-data/map.hpp"
#include "dv-data/pack.hpp"
#include "dv-data/typed_map.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool same_numbers(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void compare_with_tree(std::span<const std::uint8_t> file, const dv::data::AssetResult<dv::data::MapData>& got) {
    auto doc = dv::data::read_pack(file);
    dv::data::AssetResult<dv::data::MapData> tree = std::unexpected(dv::data::AssetError::format(""));
    if (!doc) {
        tree = std::unexpected(doc.error());
    } else if (auto map = dv::data::read_map_data_doc(std::move(*doc)); map) {
        tree = std::move(*map);
    } else {
        tree = std::unexpected(dv::data::AssetError::json(map.error()));
    }
    if (got.has_value() != tree.has_value()) std::abort();
    if (!tree) {
        if (got.error().kind != tree.error().kind || got.error().text != tree.error().text) std::abort();
        return;
    }
    if (!same_numbers(got->nodes, tree->nodes) || got->roads.size() != tree->roads.size() ||
        got->land.size() != tree->land.size())
        std::abort();
    for (std::size_t i = 0; i < got->roads.size(); ++i)
        if (got->roads[i].n != tree->roads[i].n) std::abort();
    for (std::size_t i = 0; i < got->land.size(); ++i)
        if (!same_numbers(got->land[i], tree->land[i])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto map = dv::data::load_map_data(bytes);
    if (!dv::data::is_gzip(bytes) && dv::data::is_map_data_pack(bytes)) compare_with_tree(bytes, map);
    if (!map) return 0;
    for (const auto& road : map->roads)
        for (const auto n : road.n) (void)dv::data::node_position(*map, n);
    for (const auto& b : map->buildings) (void)dv::data::building_segment_range(b);
    (void)dv::data::profile_or_default(map->region);
    (void)dv::data::urban_speed_limit(map->region);
    return 0;
}
