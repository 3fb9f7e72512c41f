#pragma once
// A generated map chunk document ("DVBC") in a dvb file: meshes in every buffer codec and
// quantization, segments, circles, buildings, packed trees, terrain and physics tiles, ditch
// strips, ditches and gardens. Tests decode it; benchmarks use a large one.
#include <cstdint>
#include <string>
#include <vector>

namespace dv::testkit {

struct ChunkFixtureOptions {
    unsigned meshes = 4;       // codecs cycle every four meshes
    unsigned grid = 6;         // cells per side of each mesh grid
    unsigned buildings = 8;
    bool descending = false;   // buffers stored in descending offset order
    std::string magic = "DVBC";
};

std::vector<std::uint8_t> dvb_chunk_file(const ChunkFixtureOptions& options = {});

}  // namespace dv::testkit
