#pragma once
// Bike packs "DVBIKE": the cycling surfaces of one tile as areas of polygon rings with per-edge
// markers, plus point features; and the bike index that merges the packs around the player into
// a 32 m grid for point lookups, box queries and the renderer's coverage masks.
#include "dv-data/asset_error.hpp"
#include "dv-data/typed_index.hpp"
#include "dv-data/typed_read.hpp"

#include <algorithm>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace dv::data {

namespace bike {

// Reads the JSON header of a bike pack.
Result<Header> read_header(std::string_view text);

// How many area records to reserve room for: the header's count, but no more than a body of
// `body_length` bytes can hold (each area record takes at least 5 bytes).
inline std::uint64_t area_reserve(const Header& h, std::uint64_t body_length) {
    return std::min<std::uint64_t>(h.areas, body_length / 5);
}

}  // namespace bike

struct RingSpan {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

struct BikeArea {
    std::array<float, 4> box{};  // min x, min z, max x, max z
    std::uint32_t first_ring = 0;
    std::uint32_t ring_count = 0;
    std::uint8_t flags = 0;  // bit 2: left out of lookups, masks and boundary merging
    std::uint8_t heading = 0;
    std::uint8_t surface = 0;
    std::uint8_t kind = 0;
};

struct BikePoint {
    double x = 0.0, z = 0.0;
    float angle = 0.0f;
    std::uint8_t kind = 0;
};

struct BikeVertex {
    float x = 0.0f, z = 0.0f;
    bool operator==(const BikeVertex&) const = default;
};

inline constexpr std::uint8_t kBikeNoMerge = 4;
inline constexpr std::uint32_t kBikeMaxRingVertices = 1048576;

struct BikePack {
    std::string tile;
    std::vector<BikeArea> areas;
    std::vector<RingSpan> rings;
    std::vector<BikeVertex> vertices;
    std::vector<std::uint8_t> edges;
    std::vector<BikePoint> points;
    double origin_x = 0.0, origin_z = 0.0;

    void retain_near(double x, double z, double radius);
};

// The body's cursor.
struct BikeReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    AssetResult<std::uint8_t> read_byte();
    AssetResult<std::uint32_t> read_leb128();
    AssetResult<std::int32_t> read_zigzag();
};

std::uint8_t bike_kind_priority(std::uint8_t kind);

AssetResult<BikePack> read_bike_pack(std::span<const std::uint8_t> bytes);
// read_bike_pack, then refit_bike_areas when surface logic is enabled.
AssetResult<BikePack> load_bike_pack(std::span<const std::uint8_t> bytes);
void refit_bike_areas(BikePack& pack);
double ring_twice_area(std::span<const BikeVertex> vertices, std::size_t first, std::size_t count);

struct BikeHeightGrid {
    std::vector<float> heights;
    std::uint64_t cols = 0, rows = 0;
    float x0 = 0.0f, z0 = 0.0f;
    float spacing = 0.0f;
};

struct BikeHit {
    float heading = 0.0f;
    std::uint8_t flags = 0;
    std::uint8_t surface = 0;
    std::uint8_t kind = 0;
};

// One ring edge of the area being painted: its two vertices and its marker byte.
struct MaskEdge {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::uint8_t marker = 0;
};

struct MaskScratch {
    std::vector<std::uint32_t> candidates;
    std::vector<float> dist;
    std::vector<std::uint8_t> edge_class;
    std::vector<std::uint8_t> fill_priority;
    std::vector<std::uint8_t> fill_class;
    std::vector<float> fill_height;
    std::vector<float> edge_height;
    std::vector<MaskEdge> area_edges;
    std::vector<std::pair<float, int>> crossings;
};

struct BikeIndex {
    std::vector<BikeArea> areas;
    std::vector<RingSpan> rings;
    std::vector<BikeVertex> vertices;
    std::vector<std::uint8_t> edges;
    std::vector<BikePoint> points;
    std::vector<float> area_heights;
    BikeHeightGrid height_grid;
    std::vector<std::uint32_t> cell_starts;
    std::vector<std::uint32_t> cell_items;
    double origin_x = 0.0, origin_z = 0.0;
    double grid_min_x = 0.0, grid_min_z = 0.0;
    std::uint64_t cols = 0, rows = 0;

    // Fails when the areas would register more cell entries than a play area can need.
    static Result<BikeIndex> build(std::span<const BikePack* const> packs, double cx, double cz, double radius);
    std::vector<float> mean_area_heights(const std::function<double(double, double)>& terrain) const;
    std::optional<BikeHit> path_at(double x, double z) const;
    void paths_in_box(float min_x, float min_z, float max_x, float max_z, std::vector<std::uint32_t>& out) const;
    bool area_contains(std::uint32_t area, float x, float z) const;
    // n × n cells of `cell` metres from the world corner, row-major (rows along z).
    void paint_mask(double corner_x, double corner_z, std::uint32_t n, float cell, std::span<std::uint32_t> out,
                    MaskScratch& scratch) const;
};

}  // namespace dv::data
