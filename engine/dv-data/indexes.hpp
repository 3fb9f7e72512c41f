#pragma once
// Readers of the content indexes: the baked world manifest "index.json" with its national
// defaults, the map index, the vehicle index "vehicles/index.json", their member-key tables, and
// the rules by which the renderer and the status report read a chunk entry.
#include "dv-data/manifest.hpp"
#include "dv-data/typed_index.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dv::data {

// "index.json" with the national defaults applied.
Result<BakedIndex> read_baked_index(std::string_view text);
// Region "nl" only: the desktop budget gets a forced far distance of 600 m when it gives none and
// a residency of at least 400 MiB; a manifest without one gets exactly that. Phone stays as is.
void apply_national_defaults(BakedIndex& index);

Result<PackIndex> read_map_index(std::string_view text);
Result<VehicleIndex> read_vehicle_index(std::string_view text);

// The fleet material positions to build, in slot order: mat_map, or every material in table order
// when it is empty; "fleet material N is absent" for a position at or past `material_count`.
Result<std::vector<std::uint32_t>> fleet_material_positions(const VehicleIndex& index, std::uint64_t material_count);
// The model file of every type that is not a "prop", in id order.
std::vector<std::string> vehicle_model_files(const VehicleIndex& index);

// Member-key tables: the field's position, or the "other" number (17, 13, 9, 24) for a key that
// names no field.
int stream_budget_field_id(std::string_view key);
int world_manifest_field_id(std::string_view key);
int vehicle_index_field_id(std::string_view key);
int baked_chunk_entry_field_id(std::string_view key);

// ---- chunk entries ----

// A chunk name "far/<key>" names the far version of chunk <key>.
struct ChunkName {
    std::string_view key;
    bool far = false;
};
ChunkName parse_chunk_name(std::string_view name);

enum class ChunkRole : std::uint8_t { Near, Far, Game };

// The file of a chunk for a role: far_file (empty when none); rich_file when rich detail is on
// and the chunk has one, else file; game_file when given, else file.
std::string_view chunk_file(const BakedChunkEntry& chunk, ChunkRole role, bool rich);
// The recorded size of that file.
std::uint64_t chunk_file_bytes(const BakedChunkEntry& chunk, ChunkRole role, bool rich);

// Distance in the ground plane from (x, z) to the chunk's cell; 0 inside.
double chunk_distance(const BakedChunkEntry& chunk, double x, double z);

// A near chunk has an aerial image when has_aerial says so; when it is absent, when the chunk
// names a province or the manifest's chunks are at least 1000 m.
bool chunk_has_aerial(const BakedChunkEntry& chunk, double chunk_size, bool far);
bool chunk_has_houses(const BakedChunkEntry& chunk);

// The squares of 1024 m (column floor(x / 1024), row floor(z / 1024)) that a chunk's bounds box
// covers in the game's world index, inclusive; none for a box that goes on the list every query
// consults instead: a number not finite or of magnitude 1e9 or more, squares that run backwards,
// or more than 256 squares.
struct SquareRange {
    std::int64_t col0 = 0, row0 = 0, col1 = 0, row1 = 0;
};
std::optional<SquareRange> world_index_squares(const std::array<double, 4>& bounds);

// The world stream's radius under a map index's view radius: its own only when below 1000 m and
// below the view radius.
double stream_view_radius(double own, std::optional<double> view_radius);

// The renderer's residency budget in bytes: MiB × 1048576, cut toward zero and saturated.
std::uint64_t residency_bytes(double mb);

// ---- small utilities of the pack readers ----

std::unordered_map<std::string, std::string> clone_poi_name_map(const std::map<std::string, std::string>& names);
bool any_non_finite(std::span<const double> first, std::span<const double> second);

// A typed-array member read as a vector: owned nodes may give their arrays away.
Result<std::vector<std::int32_t>> typed_field_convert_a(core::Json value);
Result<std::vector<std::int32_t>> typed_field_convert_b(const core::Json& value);
Result<std::vector<float>> typed_field_convert_c(core::Json value);
// A member that refers to a typed array, as u32 values; fails when it is no typed-array reference.
Result<std::vector<std::uint32_t>> typed_field_convert_d(core::Json value);
Result<std::vector<std::uint32_t>> typed_field_convert_e(const core::Json& value);

}  // namespace dv::data
