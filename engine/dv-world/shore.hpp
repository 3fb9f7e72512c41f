#pragma once
// Shore tiles: 128 m squares in which the boundary between water and land is traced once, from the
// world's own water test, into short segments with a normal toward the water. Built on demand,
// whole or a row at a time, and kept for the life of the world.
#include "dv-world/hits.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace dv::world {

struct World;

inline constexpr double kShoreTile = 128.0;

struct ShoreSegment {
    float ax, az, bx, bz;
    float nx, nz;  // unit normal toward the water side
};

struct ShoreTile {
    std::array<std::vector<ShoreSegment>, 256> buckets;  // 8 m cells, row × 16 + column
    double x0 = 0.0, z0 = 0.0;

    struct Candidate {
        bool found = false;
        double d = 0.0, qx = 0.0, qz = 0.0, nx = 0.0, nz = 0.0;
    };
    void nearest(double x, double z, double& best, Candidate& out) const;
};

struct ShoreTileBuilder {
    std::vector<std::uint8_t> cells = std::vector<std::uint8_t>(129 * 129, 0);
    std::array<std::vector<ShoreSegment>, 256> buckets;
    std::uint64_t sample_row = 0;
    std::uint64_t march_row = 0;
};

struct ShoreCache {
    struct KeyHash {
        std::size_t operator()(const std::pair<std::int32_t, std::int32_t>& k) const;
    };
    std::mutex lock;
    std::unordered_map<std::pair<std::int32_t, std::int32_t>, std::shared_ptr<const ShoreTile>, KeyHash> ready;
    std::unordered_map<std::pair<std::int32_t, std::int32_t>, ShoreTileBuilder, KeyHash> pending;
};

std::pair<std::int32_t, std::int32_t> shore_tile_of(double x, double z);
// One step of `rows` rows; true once the tile is traced.
bool build_shore_tile(ShoreTileBuilder& b, const World& world, std::int32_t tx, std::int32_t tz, std::uint64_t rows);
void shore_add_segment(std::array<std::vector<ShoreSegment>, 256>& buckets, double x0, double z0,
                       std::optional<std::array<double, 2>> a, std::optional<std::array<double, 2>> b, double qx,
                       double qz, bool q_water);
double shore_cell_distance(double x, double z, std::int32_t tx, std::int32_t tz);

std::shared_ptr<const ShoreTile> shore_tile(const World& world, std::int32_t tx, std::int32_t tz);
ShoreHit nearest_shore(const World& world, double x, double z, double radius);
void prepare_shore_tiles(const World& world, double x0, double z0, double x1, double z1, double budget_ms);
bool shore_tile_ready(const World& world, double x, double z);
// The point on a → b where the water test changes from `start`.
std::array<double, 2> find_shoreline(const World& world, double ax, double az, double bx, double bz, bool start);

}  // namespace dv::world
