#include "dv-data/world_doc.hpp"

#include "dv-core/memtrack.hpp"
#include "dv-data/dvb_doc.hpp"

namespace dv::data {

Result<BoundedGeometry> bounded_geometry(RawMesh mesh) {
    BoundedGeometry out;
    for (auto& [name, ref] : mesh.attrs) {
        const std::uint32_t size = ref.components == 0 ? 1 : ref.components;
        const bool normalized = ref.normalized;
        out.geometry.attributes.insert_or_assign(name, MeshAttribute{std::move(ref), size, 1.0f, normalized});
    }
    if (mesh.index) {
        out.geometry.index = copy_index_buffer(*mesh.index->array);
        if (!out.geometry.index) return fail("dvb: index buffer is not u16/u32");
    }
    out.geometry.vertex_count = mesh.n;
    out.bounds = mesh.bounds;
    return out;
}

Result<WorldPack> check_world_document(TypedDocument doc) {
    auto raw = read_raw_world_doc(std::move(doc));
    if (!raw) return fail(std::move(raw.error()));
    if (raw->magic != "DVBW") return fail("dvb: expected an DVBW world document, found " + raw->magic);
    WorldPack w;
    w.shared_geometry.reserve(raw->shared_geometry.size());
    for (RawMesh& m : raw->shared_geometry) {
        auto g = bounded_geometry(std::move(m));
        if (!g) return fail(std::move(g.error()));
        w.shared_geometry.push_back(std::move(*g));
    }
    w.global_meshes.reserve(raw->global_meshes.size());
    for (RawGlobalMesh& m : raw->global_meshes) {
        auto g = bounded_geometry(std::move(m.mesh));
        if (!g) return fail(std::move(g.error()));
        w.global_meshes.push_back({std::move(m.layer), std::move(*g), m.mat, m.order, m.shadow, m.receive});
    }
    w.minimap.tile_dir.reserve(raw->minimap_tiles.size());
    for (const TilePair& t : raw->minimap_tiles) w.minimap.tile_dir.insert_or_assign(t, kNoMinimapDir);
    for (auto& [dir, tiles] : raw->minimap_dirs) {
        if (w.minimap.dirs.size() >= 65535) break;
        const auto k = static_cast<std::uint16_t>(w.minimap.dirs.size());
        w.minimap.dirs.push_back(dir);
        for (const TilePair& t : tiles) w.minimap.tile_dir.insert_or_assign(t, k);
    }
    w.minimap_pixels_per_metre = raw->minimap_pixels_per_metre;
    w.region = std::move(raw->region);
    w.materials = std::move(raw->materials);
    w.painted = std::move(raw->painted);
    w.minimap_tiles = std::move(raw->minimap_tiles);
    w.vehicles = std::move(raw->vehicles);
    w.terrain_material = raw->terrain_material;
    w.chunk_size = raw->chunk_size;
    w.textures = std::move(raw->textures);
    w.water_y = raw->water_y;
    w.version = raw->version;
    return w;
}

Result<WorldPack> decode_world_document(std::span<const std::uint8_t> bytes) {
    core::CategoryScope scope(core::MemCategory::PaletteMetadata);
    auto doc = dvb_decode_with(bytes, DvbProfile::World);
    if (!doc) return fail(std::move(doc.error().text));
    return check_world_document(std::move(*doc));
}

Result<VehicleModel> read_vehicle_document(std::span<const std::uint8_t> bytes) {
    auto doc = dvb_decode(bytes);
    if (!doc) return fail(std::move(doc.error().text));
    auto raw = read_raw_vehicle_shared(*doc);
    if (!raw) return fail(std::move(raw.error()));
    if (raw->magic != "DVVEH") return fail("dvb: expected an DVVEH vehicle document, found " + raw->magic);
    VehicleModel v;
    v.geoms.reserve(raw->geoms.size());
    for (RawMesh& m : raw->geoms) {
        auto g = bounded_geometry(std::move(m));
        if (!g) return fail(std::move(g.error()));
        v.geoms.push_back(std::move(*g));
    }
    v.type = std::move(raw->type);
    v.nodes = std::move(raw->nodes);
    v.wheels = std::move(raw->wheels);
    v.plate = std::move(raw->plate);
    v.length = raw->length;
    v.default_color = std::move(raw->default_color);
    v.wheel_radius = raw->wheel_radius;
    v.near_detail_m = raw->near_detail_m;
    v.spec = std::move(raw->spec);
    v.extra = std::move(raw->extra);
    return v;
}

Result<std::vector<std::uint32_t>> merge_fleet_materials(WorldPack& target, const WorldPack& fleet,
                                                         std::span<const std::uint32_t> needed) {
    std::vector<std::uint32_t> all;
    if (needed.empty()) {
        all.resize(fleet.materials.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint32_t>(i);
        needed = all;
    }
    std::map<std::uint32_t, std::uint32_t> merged;
    std::vector<std::uint32_t> out;
    out.reserve(needed.size());
    for (const std::uint32_t i : needed) {
        if (const auto it = merged.find(i); it != merged.end()) {
            out.push_back(it->second);
            continue;
        }
        if (i >= fleet.materials.size()) return fail("fleet material " + std::to_string(i) + " is absent");
        Material copy = fleet.materials[i];
        for (auto& [slot, name] : copy.textures) {
            std::string key = "fleet/" + name;
            if (!target.textures.contains(key)) {
                const auto src = fleet.textures.find(name);
                if (src == fleet.textures.end()) return fail("fleet texture " + name + " is absent");
                TextureEntry entry = src->second;
                if (entry.file) entry.file = "fleet/" + *entry.file;
                if (entry.low_file) entry.low_file = "fleet/" + *entry.low_file;
                target.textures.emplace(key, std::move(entry));
            }
            name = std::move(key);
        }
        const auto index = static_cast<std::uint32_t>(target.materials.size());
        target.materials.push_back(std::move(copy));
        merged.emplace(i, index);
        out.push_back(index);
    }
    return out;
}

}  // namespace dv::data
