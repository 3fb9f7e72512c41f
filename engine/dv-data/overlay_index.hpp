#pragma once
// The overlay index "overlays.json" of a stage: hand-made detail worlds laid over the base world.
// It is checked so that everything it points at lies inside the stage, and then folds the
// overlays into the base world's logic tile index, chunk index and content paths.
#include "dv-core/json_write.hpp"
#include "dv-core/result.hpp"
#include "dv-data/surface_logic.hpp"
#include "dv-data/typed_dvb.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::data {

struct OverlayEntry {
    std::string id;
    std::vector<Ring> rings;  // of more than two points each
};

struct OverlayTile {
    std::int32_t x = 0;
    std::int32_t z = 0;
    std::uint32_t palette = 0;  // index into OverlayIndex::palettes
    std::uint32_t number = 0;
};

struct OverlayRender {
    std::string palette;
    std::vector<core::Json> chunks;
};

struct OverlayIndex {
    std::string base;
    std::vector<std::string> palettes;
    std::vector<OverlayEntry> overlays;
    std::vector<OverlayTile> tiles;
    std::optional<OverlayRender> render;
};

Result<OverlayIndex> load_overlay_index(std::span<const std::uint8_t> bytes);

// "staging/world-" or "staging/overlay-" and an id of 1 to 48 of [0-9a-z-].
bool is_staging_name(std::string_view name);

// A logic tile path of an overlay pack, moved into the stage.
std::string overlay_logic_path(const OverlayIndex& index, std::string_view path);

// A texture path of an overlay pack inside the stage; none leaves the caller's path.
std::optional<std::string> overlay_texture_path(const OverlayIndex& index, std::string_view path);

// "logic.json" with the overlay tiles entered (replacing the base's entry for the same key).
std::vector<std::uint8_t> merge_overlay_tiles(const OverlayIndex& index, std::span<const std::uint8_t> bytes,
                                              std::uint64_t first_code);

// "index.json" with the overlay render chunks entered.
std::vector<std::uint8_t> merge_overlay_chunks(const OverlayIndex& index, std::span<const std::uint8_t> bytes,
                                               std::uint64_t first_code);

using LogicTileIndex = std::map<std::pair<std::int32_t, std::int32_t>, std::pair<std::uint8_t, std::uint32_t>>;

// Enters the overlay tiles into a logic tile index; pack names gain the overlay palettes. A pack
// code above 255 cannot be stored, so such tiles are skipped and logged.
std::size_t register_overlay_tiles(const OverlayIndex& index, LogicTileIndex& tiles, std::vector<std::string>& packs);

// Which variant file of a texture to load, and at which detail level; none means the plain file.
std::optional<std::pair<std::string, std::uint32_t>> texture_detail_file(const TextureEntry& entry, bool want_low,
                                                                         bool want_phone);

}  // namespace dv::data
