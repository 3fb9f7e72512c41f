#include "testkit/sample_chunks.hpp"

#include "dv-data/gz.hpp"
#include "dv-data/heights.hpp"
#include "testkit/gamepack_writer.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dv::testkit {

namespace {

double bilinear(const data::HeightFile& h, double x, double z) {
    if (h.cols == 0 || h.rows == 0 || !(h.cell > 0)) return 0.0;
    const double gx = std::clamp((x - h.x0) / h.cell, 0.0, double(h.cols - 1));
    const double gz = std::clamp((z - h.z0) / h.cell, 0.0, double(h.rows - 1));
    const auto c0 = std::uint32_t(gx), r0 = std::uint32_t(gz);
    const std::uint32_t c1 = std::min(c0 + 1, h.cols - 1), r1 = std::min(r0 + 1, h.rows - 1);
    const double fx = gx - c0, fz = gz - r0;
    auto at = [&](std::uint32_t c, std::uint32_t r) { return double(h.heights[std::size_t(r) * h.cols + c]); };
    return (at(c0, r0) * (1 - fx) + at(c1, r0) * fx) * (1 - fz) + (at(c0, r1) * (1 - fx) + at(c1, r1) * fx) * fz;
}

data::HeightFile heights_of(const GeneratedMap& map) {
    auto h = data::decode_height_file(map.heights);
    if (!h) throw std::runtime_error("sample chunks: the generated height file does not decode");
    return std::move(*h);
}

// A square tile of ground, vertices relative to its corner, two triangles per grid cell.
data::PhysicsTile ground_tile(const data::HeightFile& h, int tx, int tz) {
    data::PhysicsTile t;
    t.key = std::to_string(tx) + "_" + std::to_string(tz);
    t.x0 = tx * kSampleGroundTile;
    t.z0 = tz * kSampleGroundTile;
    t.scale = 1.0;
    const int n = int(kSampleGroundTile / kSampleGroundStep) + 1;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const double dx = c * kSampleGroundStep, dz = r * kSampleGroundStep;
            t.v.push_back(float(dx));
            t.v.push_back(float(bilinear(h, t.x0 + dx, t.z0 + dz)));
            t.v.push_back(float(dz));
        }
    for (int r = 0; r + 1 < n; ++r)
        for (int c = 0; c + 1 < n; ++c) {
            const std::uint32_t a = std::uint32_t(r * n + c), b = a + 1, d = a + std::uint32_t(n), e = d + 1;
            t.i.insert(t.i.end(), {a, d, b, b, d, e});
        }
    return t;
}

int cell_of(double v, double size) { return int(std::floor(v / size)); }

}  // namespace

double sample_terrain_height(const GeneratedMap& map, double x, double z) { return bilinear(heights_of(map), x, z); }

std::vector<SampleChunk> sample_chunks(const GeneratedMap& map) {
    constexpr double kCell = 1000.0;
    const data::HeightFile h = heights_of(map);
    const double half = map.facts.half_size;
    const int t0 = cell_of(-half, kSampleGroundTile), t1 = cell_of(half, kSampleGroundTile);
    std::vector<SampleChunk> out;
    for (int cx = cell_of(-half, kCell); cx <= cell_of(half, kCell); ++cx)
        for (int cz = cell_of(-half, kCell); cz <= cell_of(half, kCell); ++cz) {
            data::ChunkData chunk;
            chunk.key = std::to_string(cx) + "_" + std::to_string(cz);
            chunk.bounds = {cx * kCell, cz * kCell, (cx + 1) * kCell, (cz + 1) * kCell};
            SampleChunk s;
            for (int tx = t0; tx <= t1; ++tx)
                for (int tz = t0; tz <= t1; ++tz) {
                    if (cell_of(tx * kSampleGroundTile, kCell) != cx || cell_of(tz * kSampleGroundTile, kCell) != cz)
                        continue;
                    chunk.physics.push_back(ground_tile(h, tx, tz));
                    s.ground.push_back(chunk.physics.back().key);
                }
            if (chunk.physics.empty()) continue;
            s.key = chunk.key;
            s.bounds = chunk.bounds;
            s.file = data::gzip_to_vec(game_pack_file(chunk), 6);
            out.push_back(std::move(s));
        }
    return out;
}

}  // namespace dv::testkit
