#pragma once
// dvb documents: the header read for what a reader wants of it (members it does not need are
// dropped unparsed, a few large ones folded into compact ones), and the whole file decoded into a
// typed document: buffers read from memory or in one pass from a gzip stream, codecs undone and
// quantized streams dequantized, within the per-buffer and per-document limits.
#include "dv-data/asset_error.hpp"
#include "dv-data/typed.hpp"
#include "dv-data/typed_dvb.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace dv::data {

// What a reader wants from a dvb document.
enum class DvbProfile : std::uint8_t { Full, World, ChunkWorld, ChunkRender, Ditch };

struct DvbContainer {
    dvb::Header header;  // its doc already rewritten for the profile
    std::uint64_t binary_offset = 0;
};

// The header of an uncompressed file (or of the header block of a stream) read for `profile`.
AssetResult<DvbContainer> read_dvb_container(std::span<const std::uint8_t> bytes, DvbProfile profile);
inline AssetResult<DvbContainer> validate_dvb_header(std::span<const std::uint8_t> bytes) {
    return read_dvb_container(bytes, DvbProfile::Full);
}

// "buildings" of a chunk doc as rows [s, y (0 when none), 1 when hz is true or a number above 0
// else 0, cx, cz], one per fact with s; a number that is not finite is written as null.
AssetResult<core::Json> fold_building_facts(std::string_view text);

// Whether the geometry of mesh j of the doc's "meshes" is wanted; empty means no filter.
using DvbMeshFilter = std::function<bool(std::size_t)>;

// The whole file, plain or gzip-compressed, as a typed document: one array per buffer entry in
// header order, a skipped buffer an empty u8 array.
AssetResult<TypedDocument> dvb_decode_with(std::span<const std::uint8_t> bytes, DvbProfile profile,
                                           const DvbMeshFilter& filter = {});
inline AssetResult<TypedDocument> dvb_decode(std::span<const std::uint8_t> bytes) {
    return dvb_decode_with(bytes, DvbProfile::Full);
}

// (vertex count, index count) of each entry of the doc's "meshes", from the header alone.
AssetResult<std::vector<std::pair<std::uint64_t, std::uint64_t>>> read_dvb_mesh_sizes(
    std::span<const std::uint8_t> bytes);

// Items of the buffer a reference {"$": i} names; 0 for anything that is not a usable reference.
std::uint64_t buffer_item_count(const core::Json* value, std::span<const BufEntry> entries);
// (vertex count, index count) of one header mesh.
std::pair<std::uint64_t, std::uint64_t> mesh_sizes(const core::Json& mesh, std::span<const BufEntry> entries);

}  // namespace dv::data
