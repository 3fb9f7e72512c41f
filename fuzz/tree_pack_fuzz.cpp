// Tree layer packs: any bytes give a pack whose every tree and raster cell reads in bounds, and
// whose trees plant into a chunk with a terrain tile safely.
#include "dv-data/tree_layer.hpp"

#include <cstddef>
#include <cstdint>

namespace {

// A trunk, its crown and the crown's impostor, two baked trees each, over a 2 x 2 cell tile.
dv::data::ChunkData chunk_with_trees() {
    using dv::data::ChunkMesh;
    std::vector<float> m;
    for (int i = 0; i < 2; ++i) {
        const float one[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i), 0, 0, 1};
        m.insert(m.end(), one, one + 16);
    }
    dv::data::ChunkData c;
    ChunkMesh trunk;
    trunk.instances = dv::data::MeshInstances{m, std::nullopt, std::nullopt};
    trunk.shared = 0;
    ChunkMesh crown;
    crown.name = "crown";
    crown.instances = dv::data::MeshInstances{m, std::nullopt, std::nullopt};
    ChunkMesh impostor;
    impostor.name = "impostor";
    impostor.same_instances_as = 1;
    c.meshes = {trunk, crown, impostor};
    c.circles = {{1, 2, 0.5, 7}};
    dv::data::TerrainTile t;
    t.n = 2;
    t.size = 1000;
    t.step = 500;
    t.heights = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    c.terrain.push_back(t);
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pack = dv::data::read_tree_pack({data, size});
    if (!pack) return 0;
    for (std::uint32_t i = 0; i < pack->count; ++i) (void)pack->tree(i);
    for (std::size_t i = 0; i < pack->palette.size(); ++i) (void)pack->palette_name(i);
    if (pack->raster)
        for (std::uint32_t r = 0; r <= pack->raster->height && r < 64; ++r)
            for (std::uint32_t c = 0; c <= pack->raster->width && c < 64; ++c) (void)pack->cell(c, r);
    if (pack->count <= 20000) {  // keeps each run short
        dv::data::ChunkData chunk = chunk_with_trees();
        (void)dv::data::build_tree_layer(chunk, *pack);
    }
    return 0;
}
