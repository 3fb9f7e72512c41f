#include "dv-data/indexes.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>

namespace dv::data {

namespace {

template <class R>
int field_id_or(std::string_view key) {
    const int i = identify_field<R>(key);
    return i < 0 ? static_cast<int>(field_count<R>) : i;
}

template <class T, class K>
Result<T> read_owned_node(core::Json value) {
    std::string err;
    T out{};
    if (!K::read(NodeIn{&value, &err, true}, out)) return fail(std::move(err));
    return out;
}

}  // namespace

Result<BakedIndex> read_baked_index(std::string_view text) {
    auto index = read_json_text<BakedIndex>(text);
    if (index) apply_national_defaults(*index);
    return index;
}

void apply_national_defaults(BakedIndex& index) {
    if (index.region != "nl") return;
    auto& desktop = index.stream.desktop;
    if (!desktop) {
        desktop.emplace();
        desktop->far_distance = 600.0;
        desktop->residency_mb = 400.0;
        return;
    }
    if (!desktop->residency_mb || *desktop->residency_mb < 400.0) desktop->residency_mb = 400.0;
    if (!desktop->far_distance) desktop->far_distance = 600.0;
}

Result<PackIndex> read_map_index(std::string_view text) { return read_json_text<PackIndex>(text); }

Result<VehicleIndex> read_vehicle_index(std::string_view text) { return read_json_text<VehicleIndex>(text); }

Result<std::vector<std::uint32_t>> fleet_material_positions(const VehicleIndex& index,
                                                            std::uint64_t material_count) {
    if (index.mat_map.empty()) {
        // The count is that of a material table in memory, so the positions fit in 32 bits.
        std::vector<std::uint32_t> all;
        all.reserve(material_count);
        for (std::uint64_t i = 0; i < material_count; ++i) all.push_back(static_cast<std::uint32_t>(i));
        return all;
    }
    for (const auto p : index.mat_map)
        if (p >= material_count) return fail("fleet material " + std::to_string(p) + " is absent");
    return index.mat_map;
}

std::vector<std::string> vehicle_model_files(const VehicleIndex& index) {
    std::vector<std::string> files;
    for (const auto& [id, entry] : index.types)
        if (entry.kind != "prop") files.push_back(entry.file);
    return files;
}

int stream_budget_field_id(std::string_view key) { return field_id_or<TierBudget>(key); }
int world_manifest_field_id(std::string_view key) { return field_id_or<BakedIndex>(key); }
int vehicle_index_field_id(std::string_view key) { return field_id_or<VehicleIndexEntry>(key); }
int baked_chunk_entry_field_id(std::string_view key) { return field_id_or<BakedChunkEntry>(key); }

ChunkName parse_chunk_name(std::string_view name) {
    if (name.starts_with("far/")) return {name.substr(4), true};
    return {name, false};
}

std::string_view chunk_file(const BakedChunkEntry& chunk, ChunkRole role, bool rich) {
    switch (role) {
        case ChunkRole::Far: return chunk.far_file ? std::string_view(*chunk.far_file) : std::string_view();
        case ChunkRole::Game: return chunk.game_file ? *chunk.game_file : chunk.file;
        case ChunkRole::Near: break;
    }
    return rich && chunk.rich_file ? *chunk.rich_file : chunk.file;
}

std::uint64_t chunk_file_bytes(const BakedChunkEntry& chunk, ChunkRole role, bool rich) {
    switch (role) {
        case ChunkRole::Far: return chunk.far_bytes;
        case ChunkRole::Game: return chunk.game_file ? chunk.game_bytes : chunk.bytes;
        case ChunkRole::Near: break;
    }
    return rich && chunk.rich_file ? chunk.rich_bytes : chunk.bytes;
}

double chunk_distance(const BakedChunkEntry& chunk, double x, double z) {
    const auto& c = chunk.cell;
    const double dx = std::max({c[0] - x, 0.0, x - c[2]});
    const double dz = std::max({c[1] - z, 0.0, z - c[3]});
    return std::sqrt(dx * dx + dz * dz);
}

bool chunk_has_aerial(const BakedChunkEntry& chunk, double chunk_size, bool far) {
    if (far) return false;
    if (chunk.has_aerial) return *chunk.has_aerial;
    return chunk.p.has_value() || chunk_size >= 1000.0;
}

bool chunk_has_houses(const BakedChunkEntry& chunk) {
    return chunk.houses_triangles > 0 || chunk.rich_houses_triangles > 0;
}

std::optional<SquareRange> world_index_squares(const std::array<double, 4>& bounds) {
    for (const double v : bounds)
        if (!std::isfinite(v) || std::abs(v) >= 1e9) return std::nullopt;
    const auto square = [](double v) { return static_cast<std::int64_t>(std::floor(v / 1024.0)); };
    const SquareRange r{square(bounds[0]), square(bounds[1]), square(bounds[2]), square(bounds[3])};
    if (r.col1 < r.col0 || r.row1 < r.row0) return std::nullopt;
    if ((r.col1 - r.col0 + 1) * (r.row1 - r.row0 + 1) > 256) return std::nullopt;
    return r;
}

double stream_view_radius(double own, std::optional<double> view_radius) {
    if (!view_radius) return own;
    return own < 1000.0 && own < *view_radius ? own : *view_radius;
}

std::uint64_t residency_bytes(double mb) { return saturating_cast<std::uint64_t>(mb * 1048576.0); }

std::unordered_map<std::string, std::string> clone_poi_name_map(const std::map<std::string, std::string>& names) {
    std::unordered_map<std::string, std::string> out;
    out.reserve(names.size());
    for (const auto& [k, v] : names) out.emplace(k, v);
    return out;
}

bool any_non_finite(std::span<const double> first, std::span<const double> second) {
    const auto bad = [](double v) { return !std::isfinite(v); };
    return std::any_of(first.begin(), first.end(), bad) || std::any_of(second.begin(), second.end(), bad);
}

Result<std::vector<std::int32_t>> typed_field_convert_a(core::Json value) {
    return read_owned_node<std::vector<std::int32_t>, I32ListKind>(std::move(value));
}

Result<std::vector<std::int32_t>> typed_field_convert_b(const core::Json& value) {
    return read_json_node<std::vector<std::int32_t>, I32ListKind>(value);
}

Result<std::vector<float>> typed_field_convert_c(core::Json value) {
    return read_owned_node<std::vector<float>, F32ListKind>(std::move(value));
}

Result<std::vector<std::uint32_t>> typed_field_convert_d(core::Json value) {
    return read_owned_node<std::vector<std::uint32_t>, U32ListKind>(std::move(value));
}

Result<std::vector<std::uint32_t>> typed_field_convert_e(const core::Json& value) {
    return read_json_node<std::vector<std::uint32_t>, U32ListKind>(value);
}

}  // namespace dv::data
