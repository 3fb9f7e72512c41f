// Chunk files from the network in any encoding (dvb, game pack, pack; plain or gzip): both
// decoding variants, the mesh sizes and the whole-document decoder must return a value or an
// error, never crash.
#include "dv-data/chunk.hpp"
#include "dv-data/ditch_mesh.hpp"
#include "dv-data/gamepack.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> in(data, size);
    (void)dv::data::read_world_chunk(in);
    (void)dv::data::read_chunk_document_b(in, [](std::size_t j) { return j % 2 == 0; });
    (void)dv::data::read_dvb_mesh_sizes(in);
    (void)dv::data::dvb_decode(in);
    (void)dv::data::read_ring_doc(in);
    if (size >= 4) (void)dv::data::read_game_pack(in);
    return 0;
}
