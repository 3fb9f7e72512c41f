#pragma once
// Ditches of a decoded chunk: a strip's runs of millimetre-coded centre points become a bank mesh
// (two slopes, a bed and reed tufts) and, where the ditch is at full depth, a water ribbon.
#include "dv-data/chunk_data.hpp"

#include <span>

namespace dv::data {

// The vertex lists of one ditch mesh under construction.
struct DitchMeshLists {
    std::vector<float> positions;  // x, y, z
    std::vector<float> colors;     // r, g, b
    std::vector<float> uvs;        // u, v
    std::vector<std::array<std::uint32_t, 4>> quads;
    std::vector<std::uint32_t> indices;
};

struct DitchMeshes {
    ChunkMesh bank;
    std::optional<ChunkMesh> water;
};

// None for a malformed strip or one without bank geometry.
std::optional<DitchMeshes> build_ditch_meshes(const DitchStripRaw& strip);

// A mesh named "ditches" from the lists; `with_surface` adds quad normals, colours and uvs.
ChunkMesh build_ditch_strip_mesh(std::uint32_t material, bool shadow, bool receive, const DitchMeshLists& lists,
                                 bool with_surface);

// Rings of a ring document (each a flat x, z list); empty when the bytes are no dvb document. A
// decoding failure is passed up as its text.
Result<std::vector<std::vector<float>>> read_ring_doc(std::span<const std::uint8_t> bytes);
std::vector<std::vector<float>> collect_rings(std::vector<ditch::Ring> rings);

}  // namespace dv::data
