#pragma once
// The streamed chunks of the sample world: one per 1000 m cell the map touches, each carrying the
// 256 m ground tiles of the map inside its cell as physics tiles that follow the terrain heights.
#include "testkit/map_generator.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dv::testkit {

inline constexpr double kSampleGroundTile = 256.0;
inline constexpr double kSampleGroundStep = 16.0;  // vertex spacing of a ground tile

struct SampleChunk {
    std::string key;                  // "x_z" of the 1000 m cell
    std::array<double, 4> bounds{};   // min x, min z, max x, max z
    std::vector<std::string> ground;  // physics tile keys "x_z" it carries
    std::vector<std::uint8_t> file;   // gzip-compressed game pack
};

// Terrain height of the generated map at (x, z), bilinear, clamped to the height grid.
double sample_terrain_height(const GeneratedMap& map, double x, double z);

std::vector<SampleChunk> sample_chunks(const GeneratedMap& map);

}  // namespace dv::testkit
