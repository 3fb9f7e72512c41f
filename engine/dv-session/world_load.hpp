#pragma once
// Turning the start-up files into the session's world and game, and the province remap that the
// chunk decode workers apply to national chunks.
#include "dv-core/json_write.hpp"
#include "dv-core/result.hpp"
#include "dv-data/chunk_data.hpp"
#include "dv-data/overlay_index.hpp"
#include "dv-render/assets.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dv::session {

// The national window's twelve values, one column for desktops and one for phones.
struct NationalWindowSettings {
    double window_half = 2000.0;      // half-size of the window box, m
    double first_half = 1000.0;       // half-size of the first box around the start, m
    double move_distance = 700.0;     // player to window centre before the window moves, m
    double look_ahead = 8.0;          // times the speed
    double look_ahead_max = 3000.0;   // m
    double margin = 800.0;            // m
    double keep = 900.0;              // m
    double budget_factor = 3.0;       // of the slice jobs' frame budget
    std::uint64_t max_requests = 6;   // logic tiles asked for and not yet in
    std::uint64_t corridor_max = 72;  // tiles a route corridor may hold
    double corridor_distance = 300.0; // m
    std::uint64_t margin_until = 64;  // tiles held or asked for before the margin is dropped
};
NationalWindowSettings national_window_settings(bool phone);

// "<path> ontbreekt".
std::string missing_file_text(std::string_view path);
// The file's bytes without queueing a fetch when it is absent.
std::optional<render::Bytes> stored_file(const render::AssetStore& store, std::string_view path);

// The key of a stored logic tile: the last path component with every trailing ".dvl.gz" removed.
std::string logic_tile_key(std::string_view path);
// The text "id" of each element of "maps.json"'s "provinces" array, in order; empty when the
// document is unreadable or has no such array.
std::vector<std::string> province_ids(std::span<const std::uint8_t> maps_json);
// The tiles of "logic.json": tile (x, z) -> (pack code, tile number); the reader's text on failure.
Result<data::LogicTileIndex> parse_logic_index(std::span<const std::uint8_t> logic_json);
// The four numbers of "logic.json"'s "bounds" member (min x, min z, max x, max z), when it holds
// exactly four numbers.
std::optional<std::array<double, 4>> logic_bounds(std::span<const std::uint8_t> logic_json);

// How one national province's local numbers become national ones.
struct ProvinceRemap {
    std::vector<std::uint32_t> mat;
    std::vector<std::uint32_t> geo;
    std::optional<std::uint32_t> terrain;
    std::uint32_t seg = 0;
    std::uint32_t circle = 0;
    std::uint32_t building = 0;
    std::uint32_t area = 0;

    friend bool operator==(const ProvinceRemap&, const ProvinceRemap&) = default;
};

// The decode worker's own context: the remap table and a private store for one tile's side files.
struct ChunkLoadContext {
    std::vector<ProvinceRemap> remap;
    render::AssetStore side_files;
    std::uint64_t mesh_batch_limit = 0;
    bool far_tiles = false;

    // Replaces the table from "maps.json"; on failure the old table stays.
    Result<void> load_province_remap(std::span<const std::uint8_t> maps_json);
    // The entry of a province. A province past the end of the table is an error as well: applying
    // no remap would mix that province's local numbers into the national ones.
    Result<const ProvinceRemap*> remap_for(std::uint32_t province) const;

    void put_roofs(std::string_view tile, render::Bytes bytes) const;
    void put_trees(std::string_view tile, render::Bytes bytes) const;
    void put_aerial(std::string_view tile, render::Bytes bytes) const;
    void put_facades(std::string_view tile, render::Bytes bytes) const;
    // Drops the four side files of a tile, whichever are present.
    void clear_side_files(std::string_view tile) const;
    // Whether a tile is prepared in the far form.
    bool far_form(std::string_view tile) const;

    // The chunk file decoded for the game world, remapped when asked (chunk_decode.cpp).
    Result<data::ChunkData> decode_chunk(std::span<const std::uint8_t> chunk, bool remap_wanted,
                                         std::uint32_t province) const;
    // The same, finished, with the tile's natural trees added; the tree file leaves the store.
    Result<data::ChunkData> decode_world_chunk(std::string_view tile, std::span<const std::uint8_t> chunk,
                                               bool remap_wanted, std::uint32_t province) const;
};

// Side file paths of a tile inside the private store.
std::string roofs_path(std::string_view tile);
std::string treesnat_path(std::string_view tile);
std::string aerial_path(std::string_view tile);
std::string facades_path(std::string_view tile);

}  // namespace dv::session
