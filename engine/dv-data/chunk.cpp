#include "dv-data/chunk.hpp"

#include "dv-core/num.hpp"
#include "dv-data/ditch_mesh.hpp"
#include "dv-data/dvb_container.hpp"
#include "dv-data/gamepack.hpp"
#include "dv-data/gz.hpp"
#include "dv-data/lamp_basket.hpp"
#include "dv-data/pack.hpp"
#include "dv-data/smash_build.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <unordered_map>

namespace dv::data {

namespace {

AssetError chunk_error(const char* text) { return AssetError::format(text); }

// IEEE total order of f32 as an unsigned key: negative NaN first, positive NaN last.
std::uint32_t total_order_key(float f) {
    const auto bits = std::bit_cast<std::uint32_t>(f);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

std::vector<BuildingFact> building_facts(const std::vector<std::array<double, 5>>& rows) {
    std::vector<BuildingFact> out;
    out.reserve(rows.size());
    for (const auto& r : rows)
        out.push_back({float(r[0]), float(r[3]), float(r[4]), saturating_cast<std::uint16_t>(r[1]), r[2] > 0.0});
    std::stable_sort(out.begin(), out.end(), [](const BuildingFact& a, const BuildingFact& b) {
        return total_order_key(a.s) < total_order_key(b.s);
    });
    return out;
}

AssetResult<std::vector<ChunkSegment>> segments_of(const DvbSegments& s) {
    const auto ids = s.ids.array->to_u32_vec();
    const auto data = s.data.array->to_f64_vec();
    if (data.size() / 5 != ids.size() || data.size() % 5 != 0)
        return asset_fail(chunk_error("dvb: segment data length mismatch"));
    std::vector<ChunkSegment> out;
    out.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const double* d = &data[5 * i];
        out.push_back({d[0], d[1], d[2], d[3], ids[i], float(d[4])});
    }
    return out;
}

AssetResult<std::vector<ChunkCircle>> circles_of(const DvbCircles& c) {
    const auto ids = c.ids.array->to_u32_vec();
    const auto data = c.data.array->to_f64_vec();
    if (data.size() / 3 != ids.size() || data.size() % 3 != 0)
        return asset_fail(chunk_error("dvb: circle data length mismatch"));
    std::vector<ChunkCircle> out;
    out.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) out.push_back({data[3 * i], data[3 * i + 1], data[3 * i + 2], ids[i]});
    return out;
}

AssetResult<std::vector<Tree>> unpack_trees(TreesRaw trees) {
    if (auto* list = std::get_if<std::vector<Tree>>(&trees)) return std::move(*list);
    const TreesPacked& p = std::get<TreesPacked>(trees);
    const auto pos = p.pos.array->to_i32_vec();
    const auto at = p.at.array->to_f64_vec();
    const auto fl = p.fl.array->to_u32_vec();
    const std::size_t n = fl.size();
    if (pos.size() / 3 != n || pos.size() % 3 != 0 || at.size() != pos.size())
        return asset_fail(chunk_error("dvb: packed tree columns disagree"));
    std::vector<Tree> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = fl[i];
        const std::uint32_t k = c & 0x7F;
        if (k >= p.kinds.size()) return asset_fail(chunk_error("dvb: tree kind out of range"));
        Tree t;
        t.kind = std::get<0>(p.kinds[k]);
        t.species = std::get<1>(p.kinds[k]);
        t.x = pos[3 * i] / 1000.0;
        t.y = pos[3 * i + 1] / 1000.0;
        t.z = pos[3 * i + 2] / 1000.0;
        t.scale = at[3 * i] / 10000.0;
        t.stretch = at[3 * i + 1] / 10000.0;
        t.rot = at[3 * i + 2] / 65535.0 * 6.283185307179586;
        t.solid = (c & 0x80) != 0;
        out.push_back(std::move(t));
    }
    return out;
}

// The breakable-building data of the world variant and of pack chunks.
void breakable_data(ChunkData& c, std::span<const Building> buildings,
                    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs) {
    c.shed_parts = smash_shed_parts(buildings, c.segments);
    c.smash_buildings = smash_buildings_from_chunk(buildings, c.segments, c.gardens);
    c.wall_heights = collect_wall_heights(buildings);
    if (pairs.empty()) pairs = collect_smash_keys(buildings);
    c.smash_index = smash_chunk_index(c.segments, pairs);
}

std::vector<core::Json> ditches_json(std::vector<DitchRaw> ditches) {
    std::vector<core::Json> out;
    out.reserve(ditches.size());
    for (DitchRaw& d : ditches) out.push_back(ditch_to_json(std::move(d)));
    return out;
}

AssetResult<ChunkData> decode_dvb(std::span<const std::uint8_t> bytes, ChunkVariant variant,
                                  const DvbMeshFilter& filter) {
    const DvbProfile profile = variant == ChunkVariant::World ? DvbProfile::ChunkWorld : DvbProfile::ChunkRender;
    auto doc = dvb_decode_with(bytes, profile, filter);
    if (!doc) return asset_fail(std::move(doc.error()));
    auto chunk = read_dvb_chunk_doc(std::move(*doc));
    if (!chunk) return asset_fail(AssetError::json(std::move(chunk.error())));
    if (chunk->magic != "DVBC")
        return asset_fail(AssetError::format("dvb: expected an DVBC chunk, found " + chunk->magic));
    return convert_dvb_chunk(std::move(*chunk), variant);
}

bool is_game_pack(std::span<const std::uint8_t> b) { return b.size() >= 8 && std::memcmp(b.data(), "DVGP", 4) == 0; }

std::optional<std::uint64_t> json_u64(const core::Json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return std::uint64_t(v.get<std::int64_t>());
    return std::nullopt;
}

// "12:rest" or "+12:rest" with the number moved by `base`; none for any other text.
std::optional<std::string> rebased_garden_id(const std::string& id, std::uint32_t base) {
    const std::size_t colon = id.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string_view prefix(id.data(), colon);
    if (prefix.starts_with('+')) prefix.remove_prefix(1);
    if (prefix.empty()) return std::nullopt;
    for (const char ch : prefix)
        if (ch < '0' || ch > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), value);
    if (ec != std::errc() || end != prefix.data() + prefix.size()) return std::nullopt;
    return std::to_string(value + base) + id.substr(colon);
}

std::uint32_t remap(std::uint32_t index, const std::vector<std::uint32_t>& map) {
    return index < map.size() ? map[index] : index;
}

}  // namespace

core::Json ditch_to_json(DitchRaw ditch) {
    core::Json out = core::Json::object();
    for (auto& [name, value] : ditch.extra) out[name] = std::move(value);
    out["pts"] = std::move(ditch.pts);
    return out;
}

AssetResult<ChunkData> convert_dvb_chunk(DvbChunk chunk, ChunkVariant variant) {
    ChunkData c;
    c.meshes.reserve(chunk.meshes.size());
    for (DvbMesh& m : chunk.meshes) {
        auto cm = chunk_mesh_from_dvb(std::move(m));
        if (!cm) return asset_fail(std::move(cm.error()));
        c.meshes.push_back(std::move(*cm));
    }
    if (variant == ChunkVariant::Render) {
        for (const DitchStripRaw& strip : chunk.ditch_strips) {
            auto made = build_ditch_meshes(strip);
            if (!made) continue;
            c.meshes.push_back(std::move(made->bank));
            if (made->water) c.meshes.push_back(std::move(*made->water));
        }
        build_lamp_basket_mesh(c.meshes);
    }
    if (chunk.segments) {
        auto s = segments_of(*chunk.segments);
        if (!s) return asset_fail(std::move(s.error()));
        c.segments = std::move(*s);
    }
    if (chunk.circles) {
        auto s = circles_of(*chunk.circles);
        if (!s) return asset_fail(std::move(s.error()));
        c.circles = std::move(*s);
    }
    c.gardens = std::move(chunk.gardens);
    if (variant == ChunkVariant::World) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
        pairs.reserve(chunk.wall_owned.size() / 2);
        for (std::size_t i = 0; i + 1 < chunk.wall_owned.size(); i += 2)
            pairs.emplace_back(chunk.wall_owned[i], chunk.wall_owned[i + 1]);
        breakable_data(c, chunk.buildings, std::move(pairs));
    }
    std::erase_if(chunk.buildings, [](const Building& b) { return b.p.empty(); });
    c.buildings = std::move(chunk.buildings);
    c.building_facts = building_facts(chunk.building_facts);
    auto trees = unpack_trees(std::move(chunk.trees));
    if (!trees) return asset_fail(std::move(trees.error()));
    c.trees = std::move(*trees);
    c.ditches = ditches_json(std::move(chunk.ditches));
    c.cell = chunk.cell;
    c.key = std::move(chunk.key);
    c.bounds = chunk.bounds;
    c.terrain = std::move(chunk.terrain);
    c.terrain_material = chunk.terrain_material;
    c.physics = std::move(chunk.physics);
    c.areas = std::move(chunk.areas);
    c.features = std::move(chunk.features);
    c.waterways = std::move(chunk.waterways);
    return c;
}

AssetResult<ChunkData> decode_pack_chunk(std::span<const std::uint8_t> bytes) {
    auto doc = read_pack(bytes);
    if (!doc) return asset_fail(std::move(doc.error()));
    auto pack = read_pack_chunk_shared(*doc);
    if (!pack) return asset_fail(AssetError::json(std::move(pack.error())));
    ChunkData c;
    c.meshes.reserve(pack->meshes.size());
    for (PackMesh& m : pack->meshes) {
        auto cm = chunk_mesh_from_pack(std::move(m));
        if (!cm) return asset_fail(std::move(cm.error()));
        c.meshes.push_back(std::move(*cm));
    }
    c.segments.reserve(pack->segments.size());
    for (const auto& [id, ax, az, bx, bz, h] : pack->segments) c.segments.push_back({ax, az, bx, bz, id, float(h)});
    c.gardens = std::move(pack->gardens);
    breakable_data(c, pack->buildings, {});
    c.circles.reserve(pack->circles.size());
    for (const auto& [id, x, z, r] : pack->circles) c.circles.push_back({x, z, r, id});
    c.ditches = ditches_json(std::move(pack->ditches));
    c.key = std::move(pack->key);
    c.bounds = pack->bounds;
    c.physics = std::move(pack->physics);
    c.buildings = std::move(pack->buildings);
    c.areas = std::move(pack->areas);
    c.features = std::move(pack->features);
    c.waterways = std::move(pack->waterways);
    c.trees = std::move(pack->trees);
    return c;
}

// A chunk file in memory is inflated once, whole, and every encoding read from the plain bytes.
AssetResult<ChunkData> read_world_chunk(std::span<const std::uint8_t> bytes) {
    auto plain = maybe_gunzip(bytes);
    if (!plain) return asset_fail(std::move(plain.error()));
    if (is_dvb_document(plain->bytes())) return decode_dvb(plain->bytes(), ChunkVariant::World, {});
    if (is_game_pack(plain->bytes())) return read_game_pack(plain->bytes());
    return decode_pack_chunk(plain->bytes());
}

AssetResult<ChunkData> read_chunk_document(std::span<const std::uint8_t> bytes) {
    return read_chunk_document_b(bytes, {});
}

AssetResult<ChunkData> read_chunk_document_b(std::span<const std::uint8_t> bytes, const DvbMeshFilter& filter) {
    auto plain = maybe_gunzip(bytes);
    if (!plain) return asset_fail(std::move(plain.error()));
    if (is_dvb_document(plain->bytes())) return decode_dvb(plain->bytes(), ChunkVariant::Render, filter);
    return decode_pack_chunk(plain->bytes());
}

void rebase_chunk_ids(ChunkData& c, const ChunkRemap& r) {
    for (ChunkMesh& m : c.meshes) {
        m.mat = remap(m.mat, r.material_map);
        if (m.shared) m.shared = remap(*m.shared, r.shared_map);
    }
    if (c.terrain_material) c.terrain_material = remap(*c.terrain_material, r.material_map);
    else if (!c.terrain.empty()) c.terrain_material = r.default_terrain_material;
    for (ChunkSegment& s : c.segments) s.id += r.segment_base;
    for (ChunkCircle& s : c.circles) s.id += r.circle_base;
    for (PhysicsTile& t : c.physics)
        for (auto& list : t.light)
            for (LightWall& w : list) w.id += r.segment_base;
    for (Building& b : c.buildings) {
        b.id += r.building_base;
        if (b.seg0) *b.seg0 += r.segment_base;
    }
    for (ShedPart& p : c.shed_parts) p.seg0 += r.segment_base;
    for (WallHeight& w : c.wall_heights) w.first += r.segment_base;
    for (Area& a : c.areas)
        if (a.id) *a.id += r.area_base;
    for (core::Json& d : c.ditches) {
        if (!d.is_object()) continue;
        const auto it = d.find("seg0");
        if (it == d.end()) continue;
        if (const auto n = json_u64(*it)) *it = *n + r.segment_base;
    }
    for (core::Json& g : c.gardens) {
        if (!g.is_object()) continue;
        if (const auto it = g.find("building"); it != g.end())
            if (const auto n = json_u64(*it)) *it = *n + r.building_base;
        if (const auto it = g.find("id"); it != g.end() && it->is_string())
            if (auto id = rebased_garden_id(it->get_ref<const std::string&>(), r.building_base)) *it = std::move(*id);
    }
}

std::pair<std::vector<float>, std::vector<std::uint32_t>> weld_physics_tile(std::span<const float> v,
                                                                            std::span<const std::uint32_t> i) {
    using Key = std::array<std::uint32_t, 3>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = k[0];
            h = h * 0x9E3779B97F4A7C15ull ^ k[1];
            h = h * 0x9E3779B97F4A7C15ull ^ k[2];
            return std::size_t(h ^ (h >> 29));
        }
    };
    const std::size_t m = v.size() / 3;
    std::unordered_map<Key, std::uint32_t, KeyHash> seen;
    seen.reserve(m / 2);
    std::vector<float> welded;
    welded.reserve(v.size() / 2);
    std::vector<std::uint32_t> table;
    table.reserve(m);
    for (std::size_t k = 0; k < m; ++k) {
        const Key key{std::bit_cast<std::uint32_t>(v[3 * k]), std::bit_cast<std::uint32_t>(v[3 * k + 1]),
                      std::bit_cast<std::uint32_t>(v[3 * k + 2])};
        const auto [it, fresh] = seen.try_emplace(key, static_cast<std::uint32_t>(welded.size() / 3));
        if (fresh) welded.insert(welded.end(), {v[3 * k], v[3 * k + 1], v[3 * k + 2]});
        table.push_back(it->second);
    }
    std::vector<std::uint32_t> indices(i.begin(), i.end());
    for (std::uint32_t& x : indices)
        if (x < m) x = table[x];
    return {std::move(welded), std::move(indices)};
}

std::uint8_t bike_path_class(std::string_view kind) {
    if (kind == "path") return 1;
    if (kind == "track") return 2;
    if (kind == "lane") return 3;
    if (kind == "street") return 4;
    if (kind == "crossing") return 5;
    return 0;
}

}  // namespace dv::data
