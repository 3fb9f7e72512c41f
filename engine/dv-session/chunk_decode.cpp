#include "dv-session/chunk_decode.hpp"

#include "dv-data/chunk.hpp"
#include "dv-data/map.hpp"
#include "dv-data/tree_layer.hpp"
#include "dv-session/world_load.hpp"

#include <cmath>
#include <utility>

namespace dv::session {

namespace {

data::ChunkRemap as_chunk_remap(const ProvinceRemap& r) {
    data::ChunkRemap out;
    out.material_map = r.mat;
    out.shared_map = r.geo;
    out.default_terrain_material = r.terrain;
    out.segment_base = r.seg;
    out.circle_base = r.circle;
    out.building_base = r.building;
    out.area_base = r.area;
    return out;
}

}  // namespace

Result<data::ChunkData> ChunkLoadContext::decode_chunk(std::span<const std::uint8_t> chunk, bool remap_wanted,
                                                       std::uint32_t province) const {
    auto decoded = data::read_world_chunk(chunk);
    if (!decoded) return fail(decoded.error().display());
    if (remap_wanted) {
        auto entry = remap_for(province);
        if (!entry) return fail(std::move(entry.error()));
        data::rebase_chunk_ids(*decoded, as_chunk_remap(**entry));
    }
    return std::move(*decoded);
}

Result<data::ChunkData> ChunkLoadContext::decode_world_chunk(std::string_view tile, std::span<const std::uint8_t> chunk,
                                                             bool remap_wanted, std::uint32_t province) const {
    auto decoded = decode_chunk(chunk, remap_wanted, province);
    // The tree file leaves the store whatever the outcome, so the next request starts empty.
    const auto trees = side_files.take(treesnat_path(tile));
    if (!decoded) return decoded;
    if (trees)
        if (auto pack = data::read_tree_pack(*trees)) data::build_tree_layer(*decoded, *pack);
    return decoded;
}

std::optional<std::string> ground_tile_name(std::string_view key) {
    std::string text(key);
    if (const auto comma = text.find(','); comma != std::string::npos) text[comma] = '_';
    const auto xz = data::parse_tile_key(text);
    if (!xz) return std::nullopt;
    return std::to_string(xz->first) + "," + std::to_string(xz->second);
}

game::GameChunk game_chunk_from_world(std::string key, const data::ChunkData& chunk) {
    game::GameChunk out;
    out.key = std::move(key);
    out.bounds = chunk.bounds;
    for (const data::PhysicsTile& t : chunk.physics) {
        auto name = ground_tile_name(t.key);
        if (!name || t.v.size() % 3 != 0 || t.i.size() % 3 != 0) continue;
        const std::uint64_t vertices = t.v.size() / 3;
        bool in_range = true;
        for (const std::uint32_t i : t.i) in_range = in_range && i < vertices;
        if (!in_range) continue;
        game::ChunkTile tile;
        tile.name = std::move(*name);
        tile.vertices.resize(t.v.size());
        bool finite = true;
        for (std::size_t v = 0; v < t.v.size(); v += 3) {
            const double x = t.x0 + double(t.v[v]) * t.scale;
            const double y = double(t.v[v + 1]) * t.scale;
            const double z = t.z0 + double(t.v[v + 2]) * t.scale;
            finite = finite && std::isfinite(float(x)) && std::isfinite(float(y)) && std::isfinite(float(z));
            tile.vertices[v] = float(x);
            tile.vertices[v + 1] = float(y);
            tile.vertices[v + 2] = float(z);
        }
        if (!finite) continue;
        tile.indices = t.i;
        out.tiles.push_back(std::move(tile));
    }
    out.obstacles.name = out.key;
    out.obstacles.walls.reserve(chunk.segments.size());
    for (const data::ChunkSegment& s : chunk.segments)
        out.obstacles.walls.push_back({s.ax, s.az, s.bx, s.bz, s.id, s.h});
    out.obstacles.rounds.reserve(chunk.circles.size());
    for (const data::ChunkCircle& c : chunk.circles) out.obstacles.rounds.push_back({c.x, c.z, c.radius, c.id});
    return out;
}

}  // namespace dv::session
