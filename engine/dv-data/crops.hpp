#pragma once
// Crop packs "DVCROP": the agricultural fields of one tile (crop class, row direction, seed and
// outline rings), the queries over decoded tiles, the work mask of one field, and the crop
// calendar that says how each class looks on a given day.
#include "dv-data/asset_error.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace dv::data {

inline constexpr std::uint8_t kCropClassCount = 20;

struct CropField {
    float min_x = 3.4028235e38f, min_z = 3.4028235e38f;
    float max_x = -3.4028235e38f, max_z = -3.4028235e38f;
    float row_angle = 0.0f;
    std::uint32_t first_ring = 0;
    std::uint8_t row_dir = 0;
    std::uint8_t seed = 0;
    std::uint8_t ring_count = 0;
    std::uint8_t kind = 0;
};

struct CropRing {
    std::uint32_t first_point = 0;
    std::uint32_t n_points = 0;
};

struct CropTile {
    std::string tile;
    std::vector<CropField> fields;
    std::vector<CropRing> rings;
    std::vector<std::pair<float, float>> points;
    std::uint32_t year = 0;

    float field_area(const CropField& field) const;
    bool field_contains(const CropField& field, float x, float z) const;
};

AssetResult<CropTile> read_crop_pack(std::span<const std::uint8_t> bytes);

struct CropCellGrid {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    float origin_x = 0.0f;
    float origin_z = 0.0f;
    float cell = 1.0f;
};

struct CropPack {
    std::vector<std::shared_ptr<const CropTile>> tiles;

    // The first (tile, field) whose outline holds the point, whatever its kind.
    std::optional<std::pair<std::size_t, std::size_t>> field_at(float x, float z) const;
    // Paints kind, row_dir and seed of every field into 4-byte cells; returns the cells newly
    // covered. `out` must hold width × height × 4 bytes.
    std::uint64_t render_cells(const CropCellGrid& grid, std::span<std::uint8_t> out, std::vector<float>& scratch) const;
};

struct CropMaskClip {
    float centre_x = 0.0f, centre_z = 0.0f;
    float angle = 0.0f;
    float half_length = 0.0f;
    float half_width = 0.0f;
};

// A field box never asks for more cells than this (4096 × 4096 m); a larger one gives the empty
// mask rather than an allocation the content chose.
inline constexpr std::uint64_t kCropMaskMaxCells = 1ull << 24;

struct CropMask {
    std::vector<std::uint8_t> cells;  // two bytes per cell: class, state
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::int32_t origin_col = 0;
    std::int32_t origin_row = 0;
    std::uint8_t row_dir = 0;
    std::uint8_t seed = 0;

    static CropMask build(const std::vector<std::vector<std::pair<float, float>>>& rings,
                          const std::optional<CropMaskClip>& clip, std::uint8_t cls, std::uint8_t row_dir,
                          std::uint8_t seed, std::uint8_t state);
    std::optional<std::pair<std::uint8_t, std::uint8_t>> cell(std::int32_t col, std::int32_t row) const;
    bool set_state(std::int32_t col, std::int32_t row, std::uint8_t state);
    void replace_state(std::uint8_t from, std::uint8_t to);
    void set_all_states(std::uint8_t state);
    std::uint64_t count_set() const;
    float share_of(std::uint8_t stage) const;
    bool is_untouched() const;
    std::pair<float, float> centroid() const;
};

struct CropStage {
    float h = 0.0f;
    float green = 0.0f;
    float ripe = 0.0f;
    float bloom = 0.0f;
    float soil = 0.0f;
    float stubble = 0.0f;
};

using CropParamRow = std::array<float, 4>;

CropStage crop_stage_at(std::uint8_t cls, float day, float shift);
// The six rows of each class on that day (120 rows).
std::vector<CropParamRow> crop_growth_table(float day);
// Seven days ahead, the day, seven days behind (360 rows).
std::vector<CropParamRow> crop_params_for_day(float day);
float day_of_year_utc(std::int64_t seconds);
float srgb_to_linear(std::uint8_t v);

}  // namespace dv::data
