#pragma once
// Hanging flower baskets: the chunk bake marks them in the street-furniture mesh with placeholder
// blobs in six reserved colours; this turns them into baskets, and hangs the ones beside a street
// lamp from it with an arm, a strut, three chains and a moss dome. Vertices are only moved and
// recoloured, never added or removed.
#include "dv-data/chunk_data.hpp"

namespace dv::data {

// 0 basket body, 1 to 4 flowers, 5 leaves; none for any other colour.
std::optional<std::uint8_t> basket_part_code(float r, float g, float b);

// Rewrites the furniture meshes in place; returns the number of baskets found.
std::uint64_t build_lamp_basket_mesh(std::vector<ChunkMesh>& meshes);

}  // namespace dv::data
